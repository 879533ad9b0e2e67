// The page protocol: the application's own pages, served from the embedded web build.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/app_context.h"

namespace lv::shell {

// The protocol's name, and the application origin in the engine's and in the https form.
inline constexpr std::string_view kPageProtocol = "lumivane";
inline constexpr std::string_view kAppOrigin = "lumivane://localhost";
inline constexpr std::string_view kAppHttpsOrigin = "https://lumivane.localhost";
inline constexpr std::string_view kPageEntry = "/index.html";

struct PageResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Percent-decodes `text` once. nullopt for a malformed escape, or for an escape that decodes to one
// of the characters in `refused` (an encoded separator must not become a real one).
std::optional<std::string> percent_decode(std::string_view text, std::string_view refused = {});

// Decompresses one brotli stream; nullopt when it is damaged.
std::optional<std::string> brotli_decompress(std::string_view compressed);

// The table entry for a request path, or nullptr. The path is percent-decoded once; "/" names the
// page entry. Paths with a ".." segment, an encoded separator or a NUL name nothing: they can only
// ever select an entry of the table, never anything outside it.
const EmbeddedFile* find_embedded_file(const EmbeddedAssets& assets, std::string_view path);

// The policy text of a served page: the configured policy, then the page's own script hashes,
// then the hashes of the build's script files.
std::string page_policy(const AppContext& context, std::string_view page_path);

// Answers a request for `address` ("lumivane://localhost/<path>[?query][#fragment]") made while the
// webview shows `document_address` (https form; empty before its first document). A path that
// names no file gets the page entry; 404 only when the build has no page entry at all.
// A request from a webview whose document is another origin's is refused with 403: an outside
// page must not frame the application's pages, whose messages the bridge would take for the
// application's own (the engine ignores frame-ancestors for custom schemes).
PageResponse serve_page(const AppContext& context, std::string_view address,
                        std::string_view document_address = {});

}  // namespace lv::shell
