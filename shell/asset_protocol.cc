/*
 * Decodes an asset address into an absolute local path and answers a page's request for that file.
 * serve_asset runs its checks in a fixed order: requesting document, method, address form, scope,
 * then file kind. The first check that fails picks the status. It then reads the whole file into
 * memory and labels it with a Content-Type chosen from the extension.
 */
#include "shell/asset_protocol.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <system_error>

#include "shell/command_message.h"
#include "shell/page_protocol.h"
#include "shell/path_scope.h"

namespace lv::shell {
namespace fs = std::filesystem;

namespace {

ProtocolResponse refusal(int status, std::string text) {
  // Refusals carry only a Content-Type and no cross-origin header, so no refusal can be read by
  // script on another origin.
  return ProtocolResponse{status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(text)};
}

}  // namespace

std::optional<fs::path> decode_asset_address(std::string_view address) {
  constexpr std::string_view kPrefix = "asset://localhost/";
  if (address.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string_view segment = address.substr(kPrefix.size());
  // Query and fragment are cut before the slash test, so '%2Ftmp%2Fa.jpg?v=1#x' keeps only
  // '%2Ftmp%2Fa.jpg'.
  segment = segment.substr(0, segment.find_first_of("?#"));
  if (segment.find('/') != std::string_view::npos) return std::nullopt;
  // The view is given an explicit length of one because a view of the literal alone would stop at
  // its NUL and be empty.
  std::optional<std::string> decoded = percent_decode(segment, std::string_view("\0", 1));
  if (!decoded) return std::nullopt;
  fs::path path(*decoded);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::string asset_content_type(const fs::path& path) {
  std::string ext = path.extension().string();
  // The extension is lower-cased first, so '图 1.PNG' matches '.png'. path::extension gives only
  // the last suffix, so 'a.tar.gz' looks up '.gz'.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},   {".png", "image/png"},
      {".gif", "image/gif"},         {".webp", "image/webp"},   {".bmp", "image/bmp"},
      {".ico", "image/x-icon"},      {".svg", "image/svg+xml"}, {".avif", "image/avif"},
      {".tif", "image/tiff"},        {".tiff", "image/tiff"},   {".txt", "text/plain"},
      {".json", "application/json"}, {".mp4", "video/mp4"},     {".webm", "video/webm"},
  };
  for (const auto& [known, type] : kTypes) {
    if (ext == known) return std::string(type);
  }
  return "application/octet-stream";
}

ProtocolResponse serve_asset(const ProtocolRequest& request,
                             const std::vector<std::string>& scope) {
  if (!is_app_page(request.document_address)) {
    return refusal(403, "local files are served to the application's own pages only");
  }
  if (request.method != "GET" && request.method != "HEAD") {
    return refusal(405, "method not allowed");
  }
  std::optional<fs::path> path = decode_asset_address(request.address);
  if (!path) return refusal(400, "not a local-file address");
  if (!path_in_scope(*path, scope)) return refusal(403, "the path is outside the allowed scope");
  std::error_code ec;
  if (!fs::is_regular_file(*path, ec)) return refusal(404, "not a file");
  std::ifstream in(*path, std::ios::binary);
  if (!in.is_open()) return refusal(500, "the file could not be read");
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reading to the end sets both eof and fail, so good() alone would refuse every file. Only a
  // failure without eof counts as a read error.
  if (!in.good() && !in.eof()) return refusal(500, "the file could not be read");
  ProtocolResponse response;
  response.status = 200;
  response.headers = {{"Content-Type", asset_content_type(*path)},
                      {"Access-Control-Allow-Origin", std::string(kAppOrigin)}};
  // HEAD gets the same status and headers with an empty body, although the file was still read.
  if (request.method == "GET") response.body = std::move(body);
  return response;
}

}  // namespace lv::shell
