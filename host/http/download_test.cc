#include "host/http/download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <regex>
#include <set>

#include "host/http/download_test_support.h"
#include "host/http/http_test_server.h"
#include "shell/file_size_limit_test_util.h"

namespace lv {
namespace {

namespace fs = std::filesystem;
using testing::fixture;
using testing::list_names;
using testing::read_file;
using testing::TestRequest;
using testing::TestResponse;

struct Outcome {
  DownloadResult result;
  std::string console;
};

class DownloadTest : public testing::DownloadTestBase {
 protected:
  Outcome run(const std::string& url, const fs::path& folder,
              const DownloadSettings& settings = {}) {
    ::testing::internal::CaptureStdout();
    std::promise<DownloadResult> promise;
    download_picture(url, folder, settings, pool_.executor(),
                     [&promise](DownloadResult result) { promise.set_value(std::move(result)); });
    DownloadResult result = promise.get_future().get();
    return {std::move(result), ::testing::internal::GetCapturedStdout()};
  }

  std::string lines(const std::string& url, const std::string& path, bool done) {
    std::string text = "downloading... " + url + " \n\n";
    if (!path.empty()) text += "create file at " + path + " \n\n";
    if (done) text += "file_path " + path + " \n\n";
    return text;
  }
};

// The path that the console's "create file at" line names: match[1]; empty when there is none.
std::smatch match_named_file(const std::string& console) {
  static const std::regex line("create file at (.*/[0-9]{13}\\.jpg) \n\n");
  std::smatch match;
  std::regex_search(console, match, line);
  return match;
}

std::optional<Picture> decode_file(const fs::path& path) {
  const std::string bytes = read_file(path);
  return decode_image_from_memory(
      std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), {}, nullptr);
}

TEST_F(DownloadTest, StoresThePictureByteForByteWithItsThumbnail) {
  const std::string png = fixture("small.png");  // 40 x 20
  server_.serve("/small.png", {200, {{"Content-Type", "image/png"}}, png});
  const fs::path folder = temp_.path() / "pics";
  fs::create_directory(folder);
  const std::string url = server_.url("/small.png?w=40");

  const Outcome outcome = run(url, folder);
  ASSERT_TRUE(outcome.result.ok) << outcome.result.error;
  const fs::path picture = outcome.result.path;
  EXPECT_EQ(picture.parent_path(), folder);
  EXPECT_TRUE(std::regex_match(picture.filename().string(), std::regex("[1-9][0-9]{12}\\.jpg")));
  EXPECT_EQ(read_file(picture), png);  // a PNG under a .jpg name, untouched
  EXPECT_EQ(outcome.console, lines(url, outcome.result.path, true));

  const fs::path thumbnail = folder / "thumbnail" / picture.filename();
  ASSERT_EQ(read_file(thumbnail).substr(0, 2), "\xFF\xD8");
  std::optional<Picture> thumb = decode_file(thumbnail);
  ASSERT_TRUE(thumb.has_value());
  EXPECT_EQ(thumb->width, 300u);
  EXPECT_EQ(thumb->height, 150u);
  EXPECT_EQ(list_names(folder),
            (std::vector<std::string>{picture.filename().string(), "thumbnail"}));
}

TEST_F(DownloadTest, ABodyThatIsNoPictureLeavesNothing) {
  const std::pair<std::string, TestResponse> cases[] = {
      {"/gone.jpg", {404, {{"Content-Type", "text/html"}}, "<html><body>Not here</body></html>"}},
      {"/empty", {200, {}, ""}},
      {"/cut.jpg", {200, {}, fixture("bad_truncated.jpg")}},
  };
  for (const auto& [path, response] : cases) {
    server_.serve(path, response);
    const std::string url = server_.url(path);
    const Outcome outcome = run(url, temp_.path());
    EXPECT_FALSE(outcome.result.ok) << path;
    EXPECT_TRUE(list_names(temp_.path()).empty()) << path;
    // The file that the console announced is said to have failed, with the reason.
    const std::smatch named = match_named_file(outcome.console);
    ASSERT_FALSE(named.empty()) << outcome.console;
    EXPECT_EQ(outcome.console, lines(url, named[1], false) + "failed to create file at " +
                                   named[1].str() + ": " + outcome.result.error + " \n\n");
    EXPECT_EQ(outcome.result.error.rfind("not a picture: ", 0), 0u) << outcome.result.error;
  }
}

TEST_F(DownloadTest, DeepSamplesGetAnEightBitThumbnail) {
  // 16-bit PNG, TIFF and PNM, floating-point TIFF, OpenEXR and Radiance HDR.
  for (const char* name : {"deep16.png", "png_rgb16.png", "tiff_be_rgb16.tif", "pnm_p5_16.pgm",
                           "tiff_gray_float.tif", "exr_rgba_float.exr", "hdr_rgb.hdr"}) {
    const std::string body = fixture(name);
    server_.serve("/deep", {200, {}, body});
    const Outcome outcome = run(server_.url("/deep"), temp_.path());
    ASSERT_TRUE(outcome.result.ok) << name << ": " << outcome.result.error;
    const fs::path picture = outcome.result.path;
    EXPECT_EQ(read_file(picture), body) << name;
    std::optional<Picture> thumb = decode_file(temp_.path() / "thumbnail" / picture.filename());
    ASSERT_TRUE(thumb.has_value()) << name;
    EXPECT_EQ(thumb->sample, SampleType::kU8) << name;
    EXPECT_EQ(std::max(thumb->width, thumb->height), 300u) << name;
  }
}

TEST_F(DownloadTest, AStallOrAFullDiskLeavesNoPictureNamedFile) {
  // The server sends half of a picture, then nothing.
  const std::string png = fixture("small.png");
  TestResponse stalled;
  stalled.stall = true;
  stalled.body = png.substr(0, png.size() / 2);
  server_.serve("/stall.png", stalled);
  DownloadSettings settings;
  settings.http.stall_timeout = std::chrono::seconds(1);
  Outcome outcome = run(server_.url("/stall.png"), temp_.path(), settings);
  EXPECT_FALSE(outcome.result.ok);
  EXPECT_NE(outcome.result.error.find("too slow"), std::string::npos) << outcome.result.error;
  EXPECT_TRUE(list_names(temp_.path()).empty());

  // No room for the body: past the file-size limit every write fails with EFBIG.
  server_.serve("/big.png", {200, {}, png + std::string(200000, '\0')});
  lv::testing::with_file_size_limit(65536,
                                    [&] { outcome = run(server_.url("/big.png"), temp_.path()); });
  EXPECT_FALSE(outcome.result.ok);
  EXPECT_NE(outcome.result.error.find("File too large"), std::string::npos) << outcome.result.error;
  EXPECT_TRUE(list_names(temp_.path()).empty());
}

TEST_F(DownloadTest, AMissingPictureFolderIsNotCreated) {
  server_.serve("/small.png", {200, {}, fixture("small.png")});
  const fs::path missing = temp_.path() / "missing";
  const std::string url = server_.url("/small.png");
  const Outcome outcome = run(url, missing);
  EXPECT_FALSE(outcome.result.ok);
  EXPECT_FALSE(fs::exists(missing));
  const std::smatch named = match_named_file(outcome.console);
  ASSERT_FALSE(named.empty()) << outcome.console;
  EXPECT_EQ(fs::path(named[1].str()).parent_path(), missing);
  EXPECT_EQ(outcome.console, lines(url, named[1], false) + "failed to create file at " +
                                 named[1].str() + ": " + outcome.result.error + " \n\n");
}

TEST_F(DownloadTest, FailuresBeforeTheBodyWriteNothing) {
  // "/hop/N" redirects N times before answering the picture.
  server_.route("/hop/", [this](const TestRequest& request) {
    const int left = std::stoi(request.path.substr(5));
    if (left == 0) return TestResponse{200, {}, fixture("small.png")};
    return TestResponse{302, {{"Location", server_.url("/hop/" + std::to_string(left - 1))}}, ""};
  });
  TestResponse stalled;
  stalled.stall = true;
  server_.serve("/stall", stalled);
  server_.serve("/big", {200, {}, std::string(4096, 'x')});

  DownloadSettings settings;
  settings.http.max_body_bytes = 4095;
  settings.http.total_timeout = std::chrono::milliseconds(400);
  for (const std::string& url :
       {server_.url("/hop/11"), server_.url("/stall"), server_.url("/big"),
        std::string("/home/me/picture.jpg"), std::string("data:image/png;base64,iVBORw0K"),
        std::string("ftp://127.0.0.1/a.jpg")}) {
    const Outcome outcome = run(url, temp_.path(), settings);
    EXPECT_FALSE(outcome.result.ok) << url;
    EXPECT_EQ(outcome.console, lines(url, "", false));
    EXPECT_TRUE(list_names(temp_.path()).empty()) << url;
  }
  const Outcome ten = run(server_.url("/hop/10"), temp_.path());
  EXPECT_TRUE(ten.result.ok) << ten.result.error;
}

TEST_F(DownloadTest, AFolderWithoutATextFormWritesNothing) {
  server_.serve("/small.png", {200, {}, fixture("small.png")});
  const fs::path folder = temp_.path() / "bad\xFFname";  // a valid Linux name, but not UTF-8
  fs::create_directory(folder);
  const std::string url = server_.url("/small.png");
  const Outcome outcome = run(url, folder);
  EXPECT_FALSE(outcome.result.ok);
  EXPECT_EQ(outcome.console, lines(url, "", false));
  EXPECT_TRUE(list_names(folder).empty());
}

TEST_F(DownloadTest, AFileNamedThumbnailFailsTheThumbnailButKeepsThePicture) {
  server_.serve("/small.png", {200, {}, fixture("small.png")});
  std::ofstream(temp_.path() / "thumbnail") << "not a folder";
  const Outcome outcome = run(server_.url("/small.png"), temp_.path());
  EXPECT_FALSE(outcome.result.ok);
  EXPECT_EQ(list_names(temp_.path()).size(), 2u);
  EXPECT_EQ(read_file(temp_.path() / "thumbnail"), "not a folder");
  const std::smatch named = match_named_file(outcome.console);
  ASSERT_FALSE(named.empty()) << outcome.console;
  EXPECT_NE(outcome.console.find(" \n\nfailed to create thumbnail at " + temp_.path().string() +
                                 "/thumbnail/" + fs::path(named[1].str()).filename().string() +
                                 ": " + outcome.result.error + " \n\n"),
            std::string::npos)
      << outcome.console;
}

TEST_F(DownloadTest, NeverOverwritesAPictureOrAThumbnail) {
  server_.serve("/small.png", {200, {}, fixture("small.png")});
  // Every name of the next two seconds is taken, by a picture or by an orphaned thumbnail.
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const int64_t last = now + 2000;
  fs::create_directory(temp_.path() / "thumbnail");
  for (int64_t ms = now; ms < last; ++ms) {
    const fs::path taken = ms % 2 ? temp_.path() / "thumbnail" / (std::to_string(ms) + ".jpg")
                                  : temp_.path() / (std::to_string(ms) + ".jpg");
    std::ofstream(taken) << "old";
  }
  const Outcome outcome = run(server_.url("/small.png"), temp_.path());
  ASSERT_TRUE(outcome.result.ok) << outcome.result.error;
  EXPECT_GE(std::stoll(fs::path(outcome.result.path).stem().string()), last);
  for (int64_t ms = now; ms < last; ++ms) {
    const fs::path taken = ms % 2 ? temp_.path() / "thumbnail" / (std::to_string(ms) + ".jpg")
                                  : temp_.path() / (std::to_string(ms) + ".jpg");
    ASSERT_EQ(read_file(taken), "old") << taken;
  }
  // The console names the path that was really created, once.
  EXPECT_EQ(outcome.console, lines(server_.url("/small.png"), outcome.result.path, true));
}

TEST_F(DownloadTest, AHundredDownloadsAtOnceGiveAHundredFiles) {
  const std::string png = fixture("small.png");
  server_.serve("/small.png", {200, {}, png});
  std::mutex mutex;
  std::condition_variable all_done;
  std::vector<DownloadResult> results;
  ::testing::internal::CaptureStdout();
  for (int i = 0; i < 100; ++i) {
    download_picture(server_.url("/small.png"), temp_.path(), {}, pool_.executor(),
                     [&](DownloadResult result) {
                       std::lock_guard<std::mutex> lock(mutex);
                       results.push_back(std::move(result));
                       all_done.notify_one();
                     });
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    all_done.wait(lock, [&] { return results.size() == 100; });
  }
  const std::string console = ::testing::internal::GetCapturedStdout();
  std::set<std::string> paths;
  for (const DownloadResult& result : results) {
    ASSERT_TRUE(result.ok) << result.error;
    paths.insert(result.path);
    EXPECT_EQ(read_file(result.path), png);
    EXPECT_TRUE(fs::exists(temp_.path() / "thumbnail" / fs::path(result.path).filename()));
    EXPECT_NE(console.find("file_path " + result.path + " \n\n"), std::string::npos);
  }
  EXPECT_EQ(paths.size(), 100u);
  EXPECT_EQ(list_names(temp_.path()).size(), 101u);
  EXPECT_EQ(list_names(temp_.path() / "thumbnail").size(), 100u);
}

TEST(JoinPath, AddsOneSeparatorOnlyWhereNeeded) {
  EXPECT_EQ(join_path("", "1.jpg"), "1.jpg");
  EXPECT_EQ(join_path("/pics", "1.jpg"), "/pics/1.jpg");
  EXPECT_EQ(join_path("/pics/", "1.jpg"), "/pics/1.jpg");
  EXPECT_EQ(join_path("/", "1.jpg"), "/1.jpg");
  EXPECT_EQ(join_path("rel", "thumbnail"), "rel/thumbnail");
}

}  // namespace
}  // namespace lv
