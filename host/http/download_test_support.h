// Shared pieces of the download and command tests: a worker pool standing in for the task runtime,
// a temporary folder, the local server, and file helpers.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/http/download.h"
#include "host/http/http_test_server.h"

namespace lv::testing {

// A fixed pool of worker threads; tasks run in any order on any worker.
class TestPool {
 public:
  explicit TestPool(int workers = 4);
  ~TestPool();
  Executor executor();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// A fresh folder below the system temporary folder, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Keeps the machine's proxy variables from rerouting requests to the local test server.
void connect_directly_to_loopback();

std::string read_file(const std::filesystem::path& path);
// The names in `folder` (not recursive), sorted; empty when the folder does not exist.
std::vector<std::string> list_names(const std::filesystem::path& folder);
// A file of the test data folder, read whole.
std::string fixture(const std::string& name);

// The set-up the download and command tests share: requests to the local server go to it
// directly, with a worker pool and a fresh folder for what they write.
class DownloadTestBase : public ::testing::Test {
 protected:
  void SetUp() override { connect_directly_to_loopback(); }

  TestPool pool_;
  TempFolder temp_;
  TestHttpServer server_;
};

}  // namespace lv::testing
