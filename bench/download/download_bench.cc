// Driver of the download benchmark (run.sh):
//
//   lv_download_bench serve <bytes>        serves <bytes> at every path on 127.0.0.1 and prints the
//                                          port; runs until killed
//   lv_download_bench get <url> <count>    starts <count> downloads of <url> (each with its own
//                                          query) at once through the one network loop, waits for
//                                          all of them and checks that each body arrived whole
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/http/http.h"
#include "host/http/http_test_server.h"

namespace {

int serve(uint64_t bytes) {
  lv::testing::TestHttpServer server;
  auto body = std::make_shared<std::string>(bytes, '\0');
  for (uint64_t i = 0; i < bytes; ++i) (*body)[i] = static_cast<char>(i * 131 + (i >> 12));
  lv::testing::TestResponse response{200, {{"Content-Type", "image/jpeg"}}, ""};
  response.shared_body = std::move(body);  // sent as is: no copy per request
  server.serve("/", std::move(response));
  std::printf("%u\n", server.port());
  std::fflush(stdout);
  for (;;) pause();
}

int get(const std::string& url, int count) {
  std::mutex mutex;
  std::condition_variable all_done;
  int done = 0;
  int failed = 0;
  uint64_t total = 0;
  // Every body is kept to the end, as callers hold theirs until they are stored.
  std::vector<lv::HttpBody> bodies;
  lv::HttpLimits limits;
  limits.max_body_bytes = 1ull << 30;
  for (int i = 0; i < count; ++i) {
    lv::http_get_bytes(url + "?" + std::to_string(i), limits, [&](lv::HttpResponse response) {
      std::lock_guard<std::mutex> lock(mutex);
      if (!response.ok) {
        std::fprintf(stderr, "download failed: %s\n", response.error.c_str());
        ++failed;
      }
      total += response.body.size();
      bodies.push_back(std::move(response.body));
      ++done;
      all_done.notify_one();
    });
  }
  std::unique_lock<std::mutex> lock(mutex);
  all_done.wait(lock, [&] { return done == count; });
  std::fprintf(stderr, "%d downloads, %llu bytes\n", count, static_cast<unsigned long long>(total));
  // _exit: the network thread lives for the whole process and is not torn down.
  std::fflush(stderr);
  _exit(failed == 0 ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve" && argc == 3) return serve(std::strtoull(argv[2], nullptr, 10));
  if (mode == "get" && argc == 4) return get(argv[2], std::atoi(argv[3]));
  std::fprintf(stderr, "usage: %s serve <bytes> | get <url> <count>\n", argv[0]);
  return 2;
}
