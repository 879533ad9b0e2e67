// For tests: a real write failure without filling a disk. Past the process's file-size limit the
// kernel refuses every write with EFBIG, the same path a full disk's ENOSPC takes.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace lv::testing {

// Runs `body` with the file-size limit at `bytes` (SIGXFSZ ignored, so a refused write fails
// instead of ending the process), then restores both.
template <typename Body>
void with_file_size_limit(rlim_t bytes, Body body) {
  struct rlimit saved;
  ::getrlimit(RLIMIT_FSIZE, &saved);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &small);
  body();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
}

}  // namespace lv::testing
