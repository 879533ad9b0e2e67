/*
 * Serves the application's embedded page files: an address is stripped to its path,
 * percent-decoded with separators and NUL refused, checked for ".." segments and matched exactly
 * against the embedded list, falling back to the entry page. The matching file is
 * brotli-decompressed and sent with a content type taken from its extension; HTML also gets a
 * Content-Security-Policy built from the configured policy plus script hashes. Requests from
 * documents outside the application origin get 403.
 */
#include "shell/page_protocol.h"

#include <brotli/decode.h>

#include <cctype>

namespace lv::shell {
namespace {

// Returns -1 for any character that is not a hex digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits on '/' and tests each whole segment: "/a/../b" and "/.." are caught, "/a..b" is not. The
// `<=` bound also tests the segment after a trailing '/'.
bool has_dot_dot_segment(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// First suffix match wins and the match is case-sensitive, so "logo.PNG" gets
// application/octet-stream.
std::string_view content_type(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},        {".js", "text/javascript"},
      {".mjs", "text/javascript"},   {".css", "text/css"},
      {".json", "application/json"}, {".map", "application/json"},
      {".png", "image/png"},         {".jpg", "image/jpeg"},
      {".svg", "image/svg+xml"},     {".ico", "image/vnd.microsoft.icon"},
      {".txt", "text/plain"},        {".woff2", "font/woff2"},
      {".woff", "font/woff"},        {".webp", "image/webp"},
  };
  for (const auto& [extension, type] : kTypes) {
    if (path.size() >= extension.size() &&
        path.substr(path.size() - extension.size()) == extension) {
      return type;
    }
  }
  return "application/octet-stream";
}

// The engine reports canonical addresses, so the application's origin is exactly this prefix
// followed by the end, a path, a query or a fragment; anything else (another port, user
// information, a longer host) is another origin.
bool is_app_document(std::string_view address) {
  if (!address.starts_with(kAppHttpsOrigin)) return false;
  address.remove_prefix(kAppHttpsOrigin.size());
  // Example: the origin followed by ":8080" or by "x" is a different origin and fails here.
  return address.empty() || address.front() == '/' || address.front() == '?' ||
         address.front() == '#';
}

}  // namespace

// Returns nullopt for a '%' without two hex digits after it or for a decoded character in
// `refused`; other characters pass unchanged.
std::optional<std::string> percent_decode(std::string_view text, std::string_view refused) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Example: "%41" has size 3, so i + 2 = 2 passes; "%4" has size 2 and is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // Example: "%2f" gives 2 * 16 + 15 = 47, the '/' character, which find_embedded_file refuses.
    const char c = static_cast<char>(high * 16 + low);
    if (refused.find(c) != std::string_view::npos) return std::nullopt;
    out += c;
    i += 2;
  }
  return out;
}

std::optional<std::string> brotli_decompress(std::string_view compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  size_t available_in = compressed.size();
  const auto* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  uint8_t buffer[1 << 16];
  // Drains 64 KiB at a time while the decoder has more output; a truncated stream ends with a
  // result other than success and is refused below.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t available_out = sizeof buffer;
    uint8_t* next_out = buffer;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  // Bytes left after the end of the stream also count as damage.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

const EmbeddedFile* find_embedded_file(const EmbeddedAssets& assets, std::string_view path) {
  // An encoded separator or NUL names nothing: it could only smuggle a segment past the checks.
  std::optional<std::string> decoded = percent_decode(path, std::string_view("/\\\0", 3));
  // After decoding the path must start with '/' and hold no ".." segment; anything else names no
  // file.
  if (!decoded || decoded->empty() || decoded->front() != '/' || has_dot_dot_segment(*decoded)) {
    return nullptr;
  }
  // The bare root maps to the entry page.
  if (*decoded == "/") *decoded = std::string(kPageEntry);
  // Exact, case-sensitive comparison against each embedded path in turn.
  for (const EmbeddedFile& file : assets.files) {
    if (file.path == *decoded) return &file;
  }
  return nullptr;
}

// The configured policy followed by this page's script hashes and then every script file's hash,
// each after a single space.
std::string page_policy(const AppContext& context, std::string_view page_path) {
  std::string policy = context.csp;
  for (const PageScriptHashes& page : context.assets.page_hashes) {
    if (page.page != page_path) continue;
    for (std::string_view hash : page.hashes) policy.append(" ").append(hash);
  }
  for (std::string_view hash : context.assets.script_file_hashes) policy.append(" ").append(hash);
  return policy;
}

PageResponse serve_page(const AppContext& context, std::string_view address,
                        std::string_view document_address) {
  // An empty document address skips the origin check.
  if (!document_address.empty() && !is_app_document(document_address)) {
    return PageResponse{403, {{"Content-Type", "text/plain"}}, "Forbidden"};
  }
  std::string_view path = address;
  if (path.starts_with(kAppOrigin)) path.remove_prefix(kAppOrigin.size());
  // Query and fragment are cut: "/app.js?v=2#top" looks up "/app.js".
  if (const size_t cut = path.find_first_of("?#"); cut != std::string_view::npos) {
    path = path.substr(0, cut);
  }
  if (path.empty()) path = "/";

  const EmbeddedFile* file = find_embedded_file(context.assets, path);
  // Any path that names no file, including refused ones, gets the entry page; 404 only when the
  // entry page itself is missing.
  if (file == nullptr) file = find_embedded_file(context.assets, kPageEntry);
  PageResponse response;
  if (file == nullptr) {
    response.status = 404;
    response.headers.emplace_back("Content-Type", "text/plain");
    response.body = "Not found";
    return response;
  }
  // A file that does not decompress completely answers 500 rather than a partial body.
  std::optional<std::string> body = brotli_decompress(file->brotli);
  if (!body) {
    response.status = 500;
    response.headers.emplace_back("Content-Type", "text/plain");
    response.body = "Damaged page file";
    return response;
  }
  const std::string_view type = content_type(file->path);
  response.headers.emplace_back("Content-Type", std::string(type));
  // Only HTML responses carry the policy; the hashes added to it are looked up by the served
  // file's path, which is the entry page after a fallback.
  if (type == "text/html") {
    response.headers.emplace_back("Content-Security-Policy", page_policy(context, file->path));
  }
  response.body = std::move(*body);
  return response;
}

}  // namespace lv::shell
