/*
 * Exercises serve_page on a small embedded build that the fixture makes with a local brotli
 * helper. It checks that files come back decoded with a content type, that unknown and hostile
 * paths fall back to the page entry, that the policy header joins the configured policy with the
 * hashes, and that documents of other origins get 403. Two standalone tests cover a context with
 * no build and a damaged compressed stream.
 */
#include "shell/page_protocol.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lv::shell {
namespace {

std::string compress(const std::string& text) {
  // size is in and out: the buffer's capacity on entry, the bytes written on return, so the resize
  // trims out to the stream itself.
  size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::string out(size, '\0');
  // Quality 11 with a 22-bit window; a failed compression is recorded as a test failure, but the
  // buffer is still returned.
  EXPECT_TRUE(BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

class PageProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    index_ = compress("<html>entry</html>");
    script_ = compress("console.log('app')");
    files_ = {{"/assets/app.js", script_}, {"/index.html", index_}};
    context_.csp = "default-src 'self'";
    context_.assets.files = files_;
    // The page hashes are tied to "/index.html", the path that "/" resolves to, so the policy test
    // sees them.
    context_.assets.page_hashes.push_back({"/index.html", {"'sha256-page'"}});
    context_.assets.script_file_hashes = {"'sha256-file'"};
  }

  std::string index_;
  std::string script_;
  std::vector<EmbeddedFile> files_;
  AppContext context_;
};

TEST_F(PageProtocolTest, RoundTripsEmbeddedFiles) {
  PageResponse script = serve_page(context_, "lumivane://localhost/assets/app.js");
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.body, "console.log('app')");
  ASSERT_FALSE(script.headers.empty());
  EXPECT_EQ(script.headers[0].second, "text/javascript");

  // Query and fragment are dropped before the lookup, and the bare "/" names the page entry.
  PageResponse root = serve_page(context_, "lumivane://localhost/?x=1#top");
  EXPECT_EQ(root.body, "<html>entry</html>");
}

TEST_F(PageProtocolTest, UnknownAndHostilePathsGetThePageEntry) {
  // Each address names no file: a path outside the table, a plain or percent-encoded "..", an
  // encoded backslash, an encoded NUL, a malformed escape, or a trailing slash after a real file.
  // Each gets 200 with the entry's body.
  for (const char* address :
       {"lumivane://localhost/playlist", "lumivane://localhost/setting?x",
        "lumivane://localhost/../etc/passwd", "lumivane://localhost/assets/..%2F..%2Fetc%2Fpasswd",
        "lumivane://localhost/%2e%2e/index.html", "lumivane://localhost/assets%5capp.js",
        "lumivane://localhost/%00", "lumivane://localhost/%zz",
        "lumivane://localhost/assets/app.js/"}) {
    SCOPED_TRACE(address);
    PageResponse response = serve_page(context_, address);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "<html>entry</html>");
  }
}

TEST_F(PageProtocolTest, PolicyOfThePageCarriesItsHashesThenTheScriptFiles) {
  PageResponse response = serve_page(context_, "lumivane://localhost/");
  std::string policy;
  for (const auto& [name, value] : response.headers) {
    if (name == "Content-Security-Policy") policy = value;
  }
  // The order is the configured policy, then the page's own hashes, then the script-file hashes,
  // with single spaces between them.
  EXPECT_EQ(policy, "default-src 'self' 'sha256-page' 'sha256-file'");
}

TEST_F(PageProtocolTest, OnlyTheApplicationsOwnDocumentsGetPages) {
  // An empty address (no document yet) and the https origin, with or without path, query and
  // fragment, all count as the application's own.
  for (const char* document : {"", "https://lumivane.localhost", "https://lumivane.localhost/",
                               "https://lumivane.localhost/setting?x#y"}) {
    EXPECT_EQ(serve_page(context_, "lumivane://localhost/", document).status, 200) << document;
  }
  // Each refused address differs from the https origin in scheme, host suffix, port or user info,
  // or carries the origin only inside its path.
  for (const char* document :
       {"http://127.0.0.1:8080/", "https://lumivane.localhost.evil.example/",
        "https://lumivane.localhost:8443/", "https://user@lumivane.localhost/",
        "http://lumivane.localhost/", "https://evil.example/https://lumivane.localhost/"}) {
    EXPECT_EQ(serve_page(context_, "lumivane://localhost/", document).status, 403) << document;
  }
}

TEST(PageProtocol, NoBuildAnswersNotFound) {
  AppContext empty;
  // A default AppContext has no files, so even the page entry is missing and the answer is 404.
  EXPECT_EQ(serve_page(empty, "lumivane://localhost/").status, 404);
}

TEST(PageProtocol, DamagedStreamIsNotServed) {
  EXPECT_FALSE(brotli_decompress("definitely not brotli").has_value());
  // Empty input counts as damaged too, not as an empty stream.
  EXPECT_EQ(brotli_decompress(""), std::nullopt);
}

}  // namespace
}  // namespace lv::shell
