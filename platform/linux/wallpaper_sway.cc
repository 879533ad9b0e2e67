#include "platform/linux/wallpaper_backend.h"

namespace lv::platform::wallpaper {

// Not supported yet: every call fails rather than pretend.
std::unique_ptr<Backend> make_sway_backend() { return make_unsupported_backend("sway"); }

}  // namespace lv::platform::wallpaper
