/*
 * Converts the platform's UTF-16 wallpaper path to and from the UTF-8 text used elsewhere, and
 * reports failures as WallpaperError. Reading fills a zeroed fixed-size buffer through the system,
 * converts all of it strictly and then drops the trailing zero bytes. Setting converts UTF-8 to
 * UTF-16, turning broken bytes into U+FFFD, and passes the path with the update and send-change
 * flags. describe turns either kind of error into one line of text.
 */
#include "host/src/lv/desktop_wallpaper.h"

#include <array>

namespace lv {
namespace {

// Strict: an unpaired surrogate anywhere fails the whole conversion.
bool utf16_to_utf8(const char16_t* units, std::size_t count, std::string* out) {
  // Appends to out without clearing it, so on failure out holds a partial text that the caller
  // discards.
  for (std::size_t i = 0; i < count; ++i) {
    uint32_t code = units[i];
    if (code >= 0xD800 && code <= 0xDBFF) {
      // A high surrogate that is the last unit, or that is not followed by a low surrogate, fails.
      if (i + 1 >= count || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
      // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
      // A low surrogate with no high surrogate before it fails.
      return false;
    }
    // Code points below 0x80 take 1 byte, below 0x800 take 2, below 0x10000 take 3, and all others
    // take 4. For example, U+00E9 becomes C3 A9.
    if (code < 0x80) {
      out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (code >> 6)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (code >> 12)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      // U+1F600 becomes F0 9F 98 80.
      out->push_back(static_cast<char>(0xF0 | (code >> 18)));
      out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return true;
}

// Our texts are valid UTF-8 (they come from JSON); a broken sequence would become U+FFFD.
std::u16string utf8_to_utf16(const std::string& text) {
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length. A continuation byte (10xxxxxx) or a byte of 0xF8 or
    // above gives 0, which marks the sequence invalid.
    const std::size_t length = byte < 0x80             ? 1
                               : (byte & 0xE0) == 0xC0 ? 2
                               : (byte & 0xF0) == 0xE0 ? 3
                               : (byte & 0xF8) == 0xF0 ? 4
                                                       : 0;
    // For length 0 this value is computed but never used, because valid is false.
    uint32_t code = length == 1   ? byte
                    : length == 2 ? byte & 0x1F
                    : length == 3 ? byte & 0x0F
                                  : byte & 0x07;
    // A sequence that would run past the end of the text is invalid.
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    // One U+FFFD is written per bad lead byte, and only one byte is skipped, so the following
    // bytes are examined again. For example, a trailing "\xE5\xA3" yields two U+FFFD: E5 lacks its
    // third byte, and A3 alone is a continuation byte.
    if (!valid) {
      out.push_back(u'\xFFFD');
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      // Splits code points above 0xFFFF into a pair: U+1F600 becomes D83D DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return out;
}

}  // namespace

std::string describe(const WallpaperError& error) {
  if (error.kind == WallpaperError::Kind::kTextConversion) {
    return "text conversion error: the wallpaper path is not valid UTF-16";
  }
  // Gives, for example, "system error 13 (permission denied): Permission denied", using the
  // platform's category name and message for the code.
  return "system error " + std::to_string(error.code) + " (" +
         platform::system_error_category(error.code) +
         "): " + platform::system_error_message(error.code);
}

std::optional<std::string> get_desktop_wallpaper(platform::WallpaperSystem& system,
                                                 WallpaperError* err) {
  // The buffer is zero-initialised, so every unit after the path is 0 and converts to a '\0' byte
  // that is stripped afterwards.
  std::array<char16_t, platform::kWallpaperBufferUnits> buffer{};
  uint32_t last_error = 0;
  // Only a return value of exactly 1 counts as success. Any other value reports the system's last
  // error.
  if (system.get_wallpaper(buffer.data(), platform::kWallpaperBufferUnits, &last_error) != 1) {
    *err = {WallpaperError::Kind::kSystem, last_error};
    return std::nullopt;
  }
  // The whole buffer is decoded, the zeros behind the path included, so that a broken unit anywhere
  // is a failure; only then are the trailing zeros dropped.
  std::string text;
  // A broken unit anywhere in the buffer fails the conversion, even one that lies past the path's
  // terminating zero.
  if (!utf16_to_utf8(buffer.data(), buffer.size(), &text)) {
    *err = {WallpaperError::Kind::kTextConversion, 0};
    return std::nullopt;
  }
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

bool set_desktop_wallpaper(platform::WallpaperSystem& system, const std::string& path,
                           WallpaperError* err) {
  const std::u16string units = utf8_to_utf16(path);  // c_str() supplies the one terminating 0 unit
  uint32_t last_error = 0;
  if (system.set_wallpaper(units.c_str(), platform::SPIF_UPDATEINIFILE | platform::SPIF_SENDCHANGE,
                           &last_error) != 1) {
    *err = {WallpaperError::Kind::kSystem, last_error};
    return false;
  }
  return true;
}

}  // namespace lv
