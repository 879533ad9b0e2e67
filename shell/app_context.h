// The compiled-in configuration the program hands whole to the shell at start.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lv::shell {

// One window the shell creates at start, by the keys of the shell's window configuration.
struct WindowConfig {
  std::string label;
  // A page path of the application ("index.html" stands for the application origin itself), or an
  // absolute http(s) address.
  std::string url;
  std::optional<std::string> user_agent;
  bool file_drop_enabled = true;
  bool center = false;
  std::optional<int> x;
  std::optional<int> y;
  int width = 800;
  int height = 600;
  std::optional<int> min_width;
  std::optional<int> min_height;
  std::optional<int> max_width;
  std::optional<int> max_height;
  bool resizable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
};

// One file of the web build: its path ("/index.html") and its bytes as one brotli stream.
struct EmbeddedFile {
  std::string_view path;
  std::string_view brotli;
};

// Script hashes ("'sha256-…'") that the policy of a served page carries.
struct PageScriptHashes {
  std::string_view page;  // "/index.html"
  std::vector<std::string_view> hashes;
};

struct EmbeddedAssets {
  std::span<const EmbeddedFile> files;
  // Per HTML page, one hash per script element in document order.
  std::vector<PageScriptHashes> page_hashes;
  // One hash per script file of the build, in key order; added to every page's policy.
  std::vector<std::string_view> script_file_hashes;
};

struct AppContext {
  std::string package_name;
  std::string version;
  std::string authors;
  std::string description;
  // Reverse-domain text of three labels; names the application and data folders.
  std::string identifier;
  std::vector<WindowConfig> windows;
  // The content security policy of the application's own pages, without script hashes.
  std::string csp;
  // 32x32 RGBA pixels (4096 bytes): the default window icon and the tray picture.
  std::string_view icon_rgba;
  bool tray_icon_as_template = false;
  bool menu_on_left_click = false;
  // Path patterns of the file module and of the local-file protocol ("*": every path).
  std::vector<std::string> fs_scope;
  std::vector<std::string> asset_scope;
  EmbeddedAssets assets;
};

}  // namespace lv::shell
