/*
 * Tests address decoding and the asset handler against real files in a temporary folder. Addresses
 * are built with encode, which turns a whole path into one escaped segment, so decoding is checked
 * on paths with spaces, non-ASCII bytes and escapes.
 */
#include "shell/asset_protocol.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace lv::shell {
namespace {

namespace fs = std::filesystem;

// The page library's encoding: letters, digits and - _ . ! ~ * ' ( ) stay, the rest is escaped.
std::string encode(const std::string& path) {
  std::string out = "asset://localhost/";
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::string_view("-_.!~*'()").find(c) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      char escape[4];
      // Each byte outside the kept set becomes three characters: '/' gives '%2F' and a space gives
      // '%20'. The buffer holds those three plus the terminating NUL.
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      out += escape;
    }
  }
  return out;
}

TEST(DecodeAssetAddressTest, DecodesExactlyOneSegmentOnce) {
  // Each UTF-8 byte of the non-ASCII folder name is escaped on its own and comes back unchanged.
  EXPECT_EQ(decode_asset_address(encode("/home/a b/图片/x.jpg")), fs::path("/home/a b/图片/x.jpg"));
  EXPECT_EQ(decode_asset_address("asset://localhost/%2Ftmp%2Fa.jpg?v=1#x"), fs::path("/tmp/a.jpg"));
  // Decoded once only: an escaped escape stays an escape in the path.
  EXPECT_EQ(decode_asset_address("asset://localhost/%2Ftmp%2F%252F.jpg"), fs::path("/tmp/%2F.jpg"));
  const char* refused[] = {
      "asset://localhost/tmp/a.jpg",  // more than one segment
      "asset://localhost//tmp/a.jpg",
      "asset://localhost/%2Ftmp/a.jpg",
      "asset://localhost/a.jpg",  // not absolute
      "asset://localhost/",
      "asset://localhost/%2Ftmp%2Fa%2",  // broken escapes
      "asset://localhost/%2Ftmp%2Fa%zz",
      "asset://localhost/%2Ftmp%2Fa%00.jpg",  // NUL
      "asset://otherhost/%2Ftmp%2Fa.jpg",
      "lumivane://localhost/%2Ftmp%2Fa.jpg",
      "",
  };
  // Each address is streamed into the failure message, so a failing case names itself.
  for (const char* address : refused) EXPECT_FALSE(decode_asset_address(address)) << address;
}

class ServeAssetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent runs apart. The spaces, the non-ASCII name and the
    // upper-case extension exercise encoding, decoding and the case-folded type lookup.
    dir_ = fs::temp_directory_path() / ("asset test " + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "sub folder");
    picture_ = dir_ / "sub folder" / "图 1.PNG";
    // The count of nine keeps the embedded NUL and the bytes after it, which a plain literal would
    // cut off.
    std::ofstream(picture_, std::ios::binary) << std::string("\x89PNG\0data", 9);
  }
  void TearDown() override { fs::remove_all(dir_); }

  ProtocolRequest request(const std::string& address,
                          const std::string& document = "https://lumivane.localhost/playlist") {
    return ProtocolRequest{"GET", address, {}, {}, document};
  }

  fs::path dir_;
  fs::path picture_;
};

TEST_F(ServeAssetTest, ServesARegularFileToApplicationPagesOnly) {
  ProtocolResponse ok = serve_asset(request(encode(picture_.string())), {"*"});
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, std::string("\x89PNG\0data", 9));
  using Headers = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(ok.headers, (Headers{{"Content-Type", "image/png"},
                                 {"Access-Control-Allow-Origin", "lumivane://localhost"}}));

  // A loopback origin, a host that only begins with the application's host, the application's host
  // on another port, and no document are all refused. None of them gets the file or the
  // cross-origin header.
  for (const char* document : {"http://127.0.0.1:8080/", "https://lumivane.localhost.evil.test/",
                               "https://lumivane.localhost:444/", ""}) {
    ProtocolResponse refused = serve_asset(request(encode(picture_.string()), document), {"*"});
    EXPECT_EQ(refused.status, 403) << document;
    EXPECT_NE(refused.body, ok.body);
    for (const auto& [name, value] : refused.headers)
      EXPECT_NE(name, "Access-Control-Allow-Origin");
  }
}

TEST_F(ServeAssetTest, RefusesWhatIsNotARegularFileInScope) {
  // A directory and a missing file both fail the regular-file check. The relative address fails
  // decoding before scope is looked at.
  EXPECT_EQ(serve_asset(request(encode(dir_.string())), {"*"}).status, 404);
  EXPECT_EQ(serve_asset(request(encode((dir_ / "missing.jpg").string())), {"*"}).status, 404);
  EXPECT_EQ(serve_asset(request("asset://localhost/relative.jpg"), {"*"}).status, 400);
  EXPECT_EQ(serve_asset(request(encode(picture_.string())), {"/elsewhere/*"}).status, 403);
  ProtocolRequest post = request(encode(picture_.string()));
  post.method = "POST";
  EXPECT_EQ(serve_asset(post, {"*"}).status, 405);
}

}  // namespace
}  // namespace lv::shell
