// The local-file protocol "asset": the application's own pages show local files (pictures and
// their thumbnails) at "asset://localhost/<the whole absolute path, percent-encoded as one
// segment>".
//
// It answers the application's own pages only, serves regular files only, and lets only the
// application's own origin read its answers from script.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/webview_setup.h"

namespace lv::shell {

inline constexpr std::string_view kAssetProtocol = "asset";

// The local path of an asset address ("asset://localhost/<segment>[?query][#fragment]"): the one
// segment, percent-decoded exactly once. nullopt when the address has another form, more than one
// segment, a broken escape, a NUL byte, or does not decode to an absolute path.
std::optional<std::filesystem::path> decode_asset_address(std::string_view address);

// The Content-Type of a file, by its extension.
std::string asset_content_type(const std::filesystem::path& path);

// Answers one request: 403 for a document that is not an application page or a path outside
// `scope`, 400 for an address that does not decode, 405 for a method other than GET or HEAD, 404
// for a path that is not a regular file, 500 when the file cannot be read; 200 with the file's
// bytes otherwise, with Access-Control-Allow-Origin naming the application's origin.
ProtocolResponse serve_asset(const ProtocolRequest& request, const std::vector<std::string>& scope);

}  // namespace lv::shell
