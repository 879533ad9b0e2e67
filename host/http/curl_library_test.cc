/*
 * Tests the lazy libcurl loading: a missing library makes both a plain HTTP fetch and a picture
 * download fail with the loader's reason without sending any request, and a library lacking curl's
 * functions is refused. Because curl_library keeps its first outcome for the process, the missing
 * file must be named before anything else loads the library.
 */
#include "host/http/curl_library.h"

#include <gtest/gtest.h>

#include <future>

#include "host/http/download.h"
#include "host/http/download_test_support.h"
#include "host/http/http.h"
#include "host/http/http_test_server.h"

// The library is opened once per process: only one test here may name the file it opens.
namespace lv {
namespace {

using testing::TempFolder;
using testing::TestHttpServer;
using testing::TestPool;

// A picture that would download fine, had the library been there.
TEST(CurlLibraryTest, WithoutTheLibraryDownloadsFailWithTheLoadersReasonAndSendNothing) {
  // Must come before any download in this process, since the first curl_library call fixes the
  // outcome.
  set_curl_library_file_for_testing("liblumivane-no-such-curl.so.4");
  testing::connect_directly_to_loopback();
  TestHttpServer server;
  server.serve("/p.png", {.body = testing::fixture("small.png")});

  // The failure is remembered: the second call neither loads again nor succeeds.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::promise<HttpResponse> answer;
    http_get_bytes(server.url("/p.png"), {},
                   [&answer](HttpResponse response) { answer.set_value(std::move(response)); });
    const HttpResponse response = answer.get_future().get();
    EXPECT_FALSE(response.ok);
    EXPECT_EQ(response.body.size(), 0u);
    // The text is the prefix added at load time followed by the loader's own message, which names
    // the file.
    EXPECT_EQ(response.error.rfind("libcurl could not be loaded: ", 0), 0u) << response.error;
    EXPECT_NE(response.error.find("liblumivane-no-such-curl.so.4: cannot open"), std::string::npos)
        << response.error;
  }

  TempFolder folder;
  TestPool pool;
  std::promise<DownloadResult> result;
  // The download goes through the same failed library and must stop before creating anything in
  // the folder.
  download_picture(server.url("/p.png"), folder.path(), {}, pool.executor(),
                   [&result](DownloadResult done) { result.set_value(std::move(done)); });
  const DownloadResult download = result.get_future().get();
  EXPECT_FALSE(download.ok);
  EXPECT_NE(download.error.find("libcurl could not be loaded"), std::string::npos)
      << download.error;
  EXPECT_TRUE(testing::list_names(folder.path()).empty());
  // The server saw no request at all, so nothing left the process.
  EXPECT_TRUE(server.requests().empty());
}

TEST(CurlLibraryTest, ALibraryWithoutCurlsFunctionsIsRefused) {
  CurlLibrary library;
  std::string error;
  // The file opens, but the first symbol lookup fails with the loader's "undefined symbol" reason.
  EXPECT_FALSE(load_curl_library("libm.so.6", &library, &error));
  EXPECT_NE(error.find("undefined symbol: curl_global_init"), std::string::npos) << error;
  // The caller's table stays unset because it is only written once every function resolved.
  EXPECT_EQ(library.global_init, nullptr);

  error.clear();
  // Calls load_curl_library directly, not curl_library, so the once-per-process outcome above does
  // not apply.
  EXPECT_TRUE(load_curl_library("libcurl.so.4", &library, &error)) << error;
}

}  // namespace
}  // namespace lv
