#include "host/http/download_test_support.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "host/pictures/codec_module.h"

namespace lv::testing {

// Downloads of TIFF and OpenEXR pictures get their thumbnails through the module built with the
// tests.
[[maybe_unused]] const bool kCodecModuleForTests =
    (decode::set_codec_module_file_for_testing(LV_CODEC_MODULE), true);

TestPool::TestPool(int workers) {
  for (int i = 0; i < workers; ++i) {
    threads_.emplace_back([this] {
      for (;;) {
        std::function<void()> task;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
          if (tasks_.empty()) return;
          task = std::move(tasks_.front());
          tasks_.pop_front();
        }
        task();
      }
    });
  }
}

TestPool::~TestPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

Executor TestPool::executor() {
  return [this](std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
  };
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lv-test-XXXXXX").string();
  path_ = mkdtemp(pattern.data());
}

TempFolder::~TempFolder() { std::filesystem::remove_all(path_); }

void connect_directly_to_loopback() {
  for (const char* name :
       {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
    unsetenv(name);
  }
  setenv("NO_PROXY", "127.0.0.1", 1);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> list_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string fixture(const std::string& name) {
  return read_file(std::filesystem::path(LV_TESTDATA_DIR) / name);
}

}  // namespace lv::testing
