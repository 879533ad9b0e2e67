// Plain X11 window managers draw nothing of their own: the wallpaper is the root window's
// background pixmap. We paint the picture into a pixmap of the screen's size ourselves, keep it
// after we disconnect (close-down mode RetainPermanent) and name it in _XROOTPMAP_ID and
// ESETROOT_PMAP_ID, where terminals and panels with see-through backgrounds look for it. The
// pixmap a previous setter kept the same way is freed by killing its owner's retained resources;
// one named in _XROOTPMAP_ID alone belongs to a running program (a desktop window) and is left
// alone. X cannot tell which picture a pixmap shows, so the read-back is our own record.
//
// Spoken through xcb, not Xlib: an X error here comes back as a value on our own connection,
// while Xlib's error handler is shared with the toolkit and ends the process by default.
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/wallpaper/wallpaper_backend.h"
#include "platform/wallpaper/wallpaper_support.h"

namespace lv::platform::wallpaper {
namespace {

constexpr char kRecordName[] = "x11";

template <typename T>
struct Reply {
  T* value = nullptr;
  ~Reply() { std::free(value); }
};

xcb_atom_t intern(xcb_connection_t* connection, const char* name) {
  Reply<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name),
      nullptr)};
  return reply.value != nullptr ? reply.value->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_pixmap_t pixmap_property(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t atom) {
  Reply<xcb_get_property_reply_t> reply{xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, root, atom, XCB_ATOM_PIXMAP, 0, 1), nullptr)};
  if (reply.value == nullptr || reply.value->type != XCB_ATOM_PIXMAP || reply.value->format != 32 ||
      xcb_get_property_value_length(reply.value) != 4) {
    return XCB_NONE;
  }
  xcb_pixmap_t pixmap;
  std::memcpy(&pixmap, xcb_get_property_value(reply.value), 4);
  return pixmap;
}

bool checked(xcb_connection_t* connection, xcb_void_cookie_t cookie) {
  xcb_generic_error_t* error = xcb_request_check(connection, cookie);
  std::free(error);
  return error == nullptr;
}

// How the screen's pixels are laid out in memory.
struct PixelFormat {
  uint8_t bits_per_pixel = 0;
  uint32_t masks[3] = {0, 0, 0};
  bool msb_first = false;
};

int lowest_bit(uint32_t mask) { return mask == 0 ? 0 : __builtin_ctz(mask); }
int bit_count(uint32_t mask) { return __builtin_popcount(mask); }

bool pixel_format(const xcb_setup_t* setup, const xcb_screen_t* screen, PixelFormat* format) {
  for (xcb_format_iterator_t it = xcb_setup_pixmap_formats_iterator(setup); it.rem;
       xcb_format_next(&it)) {
    if (it.data->depth == screen->root_depth) format->bits_per_pixel = it.data->bits_per_pixel;
  }
  for (xcb_depth_iterator_t depth = xcb_screen_allowed_depths_iterator(screen); depth.rem;
       xcb_depth_next(&depth)) {
    for (xcb_visualtype_iterator_t visual = xcb_depth_visuals_iterator(depth.data); visual.rem;
         xcb_visualtype_next(&visual)) {
      if (visual.data->visual_id != screen->root_visual) continue;
      if (visual.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR &&
          visual.data->_class != XCB_VISUAL_CLASS_DIRECT_COLOR) {
        return false;
      }
      format->masks[0] = visual.data->red_mask;
      format->masks[1] = visual.data->green_mask;
      format->masks[2] = visual.data->blue_mask;
    }
  }
  format->msb_first = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  return (format->bits_per_pixel == 32 || format->bits_per_pixel == 16) && format->masks[0] != 0;
}

// The picture in the screen's pixel layout.
std::vector<uint8_t> screen_pixels(const RgbPicture& picture, const PixelFormat& format) {
  const std::size_t bytes = format.bits_per_pixel / 8;
  const std::size_t count = std::size_t{picture.width} * picture.height;
  std::vector<uint8_t> out(count * bytes);
  int shifts[3];
  int drops[3];
  for (int c = 0; c < 3; ++c) {
    shifts[c] = lowest_bit(format.masks[c]);
    drops[c] = 8 - std::min(bit_count(format.masks[c]), 8);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t* rgb = &picture.pixels[i * 3];
    uint32_t pixel = 0;
    for (int c = 0; c < 3; ++c) {
      pixel |= ((uint32_t(rgb[c]) >> drops[c]) << shifts[c]) & format.masks[c];
    }
    uint8_t* dest = &out[i * bytes];
    for (std::size_t b = 0; b < bytes; ++b) {
      const std::size_t shift = 8 * (format.msb_first ? bytes - 1 - b : b);
      dest[b] = static_cast<uint8_t>(pixel >> shift);
    }
  }
  return out;
}

// Sends the image in strips that fit the server's request size.
xcb_void_cookie_t put_image(xcb_connection_t* connection, xcb_pixmap_t pixmap, xcb_gcontext_t gc,
                            const std::vector<uint8_t>& image, uint16_t width, uint16_t height,
                            uint8_t depth) {
  const std::size_t row_bytes = image.size() / height;
  const std::size_t max_bytes = std::size_t{xcb_get_maximum_request_length(connection)} * 4 - 64;
  const uint16_t rows =
      static_cast<uint16_t>(std::clamp<std::size_t>(max_bytes / row_bytes, 1, height));
  xcb_void_cookie_t last{};
  for (uint16_t y = 0; y < height; y = static_cast<uint16_t>(y + rows)) {
    const uint16_t strip = std::min<uint16_t>(rows, static_cast<uint16_t>(height - y));
    last = xcb_put_image_checked(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, width, strip, 0,
                                 static_cast<int16_t>(y), 0, depth,
                                 static_cast<uint32_t>(row_bytes * strip), &image[y * row_bytes]);
  }
  return last;
}

std::mutex& set_mutex() {
  static std::mutex* const mutex = new std::mutex();
  return *mutex;
}

class X11Backend : public Backend {
 public:
  std::string_view name() const override { return kRecordName; }

  uint32_t get(std::string* path) override {
    *path = read_record(kRecordName);
    return 0;
  }

  uint32_t set(const std::string& path) override {
    std::lock_guard lock(set_mutex());
    int screen_number = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(connection)) {
      xcb_disconnect(connection);
      return ENOTSUP;
    }
    const uint32_t error = paint(connection, screen_number, path);
    xcb_disconnect(connection);
    if (error != 0) return error;
    return write_record(kRecordName, path);
  }

 private:
  static uint32_t paint(xcb_connection_t* connection, int screen_number, const std::string& path) {
    const bool plain = path.empty();
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) return ENOTSUP;
    const xcb_screen_t* screen = screens.data;
    const xcb_window_t root = screen->root;
    const xcb_atom_t root_atom = intern(connection, "_XROOTPMAP_ID");
    const xcb_atom_t esetroot_atom = intern(connection, "ESETROOT_PMAP_ID");
    if (root_atom == XCB_ATOM_NONE || esetroot_atom == XCB_ATOM_NONE) return EIO;
    const xcb_pixmap_t old_root = pixmap_property(connection, root, root_atom);
    const xcb_pixmap_t old_esetroot = pixmap_property(connection, root, esetroot_atom);

    xcb_pixmap_t pixmap = XCB_NONE;
    if (!plain) {
      PixelFormat format;
      if (!pixel_format(setup, screen, &format)) return ENOTSUP;
      const uint16_t width = screen->width_in_pixels;
      const uint16_t height = screen->height_in_pixels;
      RgbPicture picture;
      if (const uint32_t error = decode_picture(path, width, height, &picture)) return error;
      const std::vector<uint8_t> image = screen_pixels(picture, format);
      pixmap = xcb_generate_id(connection);
      const xcb_gcontext_t gc = xcb_generate_id(connection);
      xcb_create_pixmap(connection, screen->root_depth, pixmap, root, width, height);
      xcb_create_gc(connection, gc, pixmap, 0, nullptr);
      const bool drawn = checked(
          connection, put_image(connection, pixmap, gc, image, width, height, screen->root_depth));
      xcb_free_gc(connection, gc);
      if (!drawn) return EIO;
      const uint32_t background[] = {pixmap};
      xcb_change_window_attributes(connection, root, XCB_CW_BACK_PIXMAP, background);
      xcb_change_property(connection, XCB_PROP_MODE_REPLACE, root, root_atom, XCB_ATOM_PIXMAP, 32,
                          1, &pixmap);
      xcb_change_property(connection, XCB_PROP_MODE_REPLACE, root, esetroot_atom, XCB_ATOM_PIXMAP,
                          32, 1, &pixmap);
    } else {
      const uint32_t background[] = {screen->black_pixel};
      xcb_change_window_attributes(connection, root, XCB_CW_BACK_PIXEL, background);
      xcb_delete_property(connection, root, root_atom);
      xcb_delete_property(connection, root, esetroot_atom);
    }
    if (!checked(connection, xcb_clear_area_checked(connection, 0, root, 0, 0, 0, 0))) return EIO;
    // Freed only now, so the screen never falls back to black between two pictures. A stale id
    // answers an error that changes nothing.
    if (old_esetroot != XCB_NONE && old_esetroot == old_root && old_root != pixmap) {
      checked(connection, xcb_kill_client_checked(connection, old_root));
    }
    if (!plain) {
      xcb_set_close_down_mode(connection, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
      // What the server holds now: both properties name our pixmap.
      if (pixmap_property(connection, root, root_atom) != pixmap ||
          pixmap_property(connection, root, esetroot_atom) != pixmap) {
        return EIO;
      }
    } else if (pixmap_property(connection, root, root_atom) != XCB_NONE) {
      return EIO;
    }
    return 0;
  }
};

}  // namespace

std::unique_ptr<Backend> make_x11_backend() { return std::make_unique<X11Backend>(); }

}  // namespace lv::platform::wallpaper
