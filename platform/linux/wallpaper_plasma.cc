#include "platform/linux/wallpaper_backend.h"

namespace lv::platform::wallpaper {

// Not supported yet: every call fails rather than pretend.
std::unique_ptr<Backend> make_plasma_backend() { return make_unsupported_backend("plasma"); }

}  // namespace lv::platform::wallpaper
