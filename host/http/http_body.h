// The memory a response body is received into: a growable byte buffer, written once front to back.
//
// Writing a large body into fresh memory costs more in first touches of its pages than in copying
// the bytes. Bodies of 256 KiB and more therefore live in 2 MiB-aligned chunks that are made
// present in one kernel call, as huge pages where the system offers them; a chunk holds several
// bodies of up to 1 MiB, and larger bodies get chunks of their own. Small bodies come from the
// heap. A HttpBody is move-only and used by one thread at a time; bodies may be released on any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace lv {

struct BodyChunk;

class HttpBody {
 public:
  HttpBody() = default;
  ~HttpBody();
  HttpBody(HttpBody&& other) noexcept;
  HttpBody& operator=(HttpBody&& other) noexcept;
  HttpBody(const HttpBody&) = delete;
  HttpBody& operator=(const HttpBody&) = delete;

  // Makes room for `bytes` in all, so appends up to that size copy without moving the buffer.
  // Returns false when the memory cannot be had.
  bool reserve(std::size_t bytes);
  // Appends `size` bytes, growing the buffer when needed; false when the memory cannot be had.
  bool append(const void* data, std::size_t size);

  const uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return capacity_; }
  const uint8_t* begin() const { return data_; }
  const uint8_t* end() const { return data_ + size_; }
  std::span<const uint8_t> bytes() const { return {data_, size_}; }

 private:
  void release();

  uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  BodyChunk* chunk_ = nullptr;  // the chunk holding data_, or null for heap memory
};

}  // namespace lv
