// lv_thumbnail_bench IN OUT: makes the thumbnail of the picture file IN at OUT, the way a download
// does with a body it holds in memory. OUT is removed first, since thumbnails are never written
// over an existing file and the benchmark runs the driver many times.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/pictures/thumbnail.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IN OUT\n", argv[0]);
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<uint8_t> body(size_t(info.st_size));
  size_t got = 0;
  while (got < body.size()) {
    const ssize_t n = read(fd, body.data() + got, body.size() - got);
    if (n <= 0) {
      std::perror(argv[1]);
      return 1;
    }
    got += size_t(n);
  }
  close(fd);
  unlink(argv[2]);
  std::string err;
  if (!lv::make_thumbnail(body, argv[2], lv::DecodeLimits{}, &err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  return 0;
}
