#include "platform/linux/sealed_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace lv::platform {
namespace {

TEST(SealedMemoryTest, HoldsExactlyTheBytesGiven) {
  for (const std::string& bytes :
       {std::string(), std::string("\0\xFF\n", 3), std::string(3 * 1024 * 1024 + 7, 'q')}) {
    int fd = sealed_memory_file(bytes);
    ASSERT_GE(fd, 0) << -fd;
    EXPECT_EQ(sealed_size(fd), bytes.size());
    std::optional<std::string> read = read_sealed_memory_file(fd);
    ASSERT_TRUE(read);
    EXPECT_TRUE(*read == bytes) << bytes.size();
    // Sealed: neither the holder nor anyone it is sent to can change what a reader gets.
    EXPECT_LT(write(fd, "x", 1), 0);
    EXPECT_NE(ftruncate(fd, 1), 0);
    close(fd);
  }
}

// What another process may send in place of a sealed memory file is never read: a pipe would
// block the reader, a file or an unsealed memory file could change size under it.
TEST(SealedMemoryTest, AnythingButASealedMemoryFileIsRefused) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  char path[] = "/tmp/lv-sealed-XXXXXX";
  int file = mkstemp(path);
  ASSERT_GE(file, 0);
  ASSERT_EQ(write(file, "data", 4), 4);
  unlink(path);
  int unsealed = memfd_create("t", MFD_ALLOW_SEALING);
  ASSERT_EQ(write(unsealed, "data", 4), 4);
  int write_sealed_only = memfd_create("t", MFD_ALLOW_SEALING);
  ASSERT_EQ(write(write_sealed_only, "data", 4), 4);
  ASSERT_EQ(fcntl(write_sealed_only, F_ADD_SEALS, F_SEAL_WRITE), 0);
  for (int fd : {pipe_ends[0], file, unsealed, write_sealed_only, -1}) {
    EXPECT_FALSE(sealed_size(fd)) << fd;
    EXPECT_FALSE(read_sealed_memory_file(fd)) << fd;
  }
  for (int fd : {pipe_ends[0], pipe_ends[1], file, unsealed, write_sealed_only}) close(fd);
}

}  // namespace
}  // namespace lv::platform
