#include "platform/linux/wallpaper_backend.h"

namespace lv::platform::wallpaper {

// Not supported yet: every call fails rather than pretend.
std::unique_ptr<Backend> make_lxqt_backend() { return make_unsupported_backend("lxqt"); }
std::unique_ptr<Backend> make_lxde_backend() { return make_unsupported_backend("lxde"); }

}  // namespace lv::platform::wallpaper
