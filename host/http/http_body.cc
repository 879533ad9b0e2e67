/*
 * Hands out the memory HttpBody grows into. Requests under 256 KiB come from malloc; larger ones
 * come from anonymous mappings aligned to 2 MiB. A request of up to 1 MiB takes a 64-byte-aligned
 * share of the one open 2 MiB chunk, guarded by a mutex, while a larger one gets a chunk of its
 * own. Each chunk counts its bodies, plus one while it is open, and whichever release drops the
 * count to zero unmaps it, on any thread. HttpBody keeps the chunk pointer beside its data so that
 * release knows whether to unreference or free.
 */
#include "host/http/http_body.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it and pages arrive on touch
#endif

namespace lv {

struct BodyChunk {
  uint8_t* base = nullptr;
  std::size_t size = 0;
  std::size_t used = 0;            // guarded by the arena lock
  std::atomic<int> references{0};  // bodies in it, plus one while it takes new bodies
};

namespace {

constexpr std::size_t kChunkedBytes = 256 * 1024;
constexpr std::size_t kChunkBytes = 2 * 1024 * 1024;
constexpr std::size_t kAlignment = 64;

std::size_t round_up(std::size_t value, std::size_t unit) {
  return (value + unit - 1) / unit * unit;
}

BodyChunk* map_chunk(std::size_t size) {
  // Map one chunk more and trim, so the chunk starts on a huge-page boundary.
  const std::size_t mapped = size + kChunkBytes;
  void* memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  auto* start = static_cast<uint8_t*>(memory);
  auto* base =
      reinterpret_cast<uint8_t*>(round_up(reinterpret_cast<std::uintptr_t>(start), kChunkBytes));
  // Example with 4 KiB pages: a 2 MiB chunk maps 4 MiB; if that starts 0x1000 past a boundary,
  // base lies 0x1FF000 further on, that head is unmapped, and the tail left after base+size is
  // 0x1000 bytes.
  if (base != start) munmap(start, static_cast<std::size_t>(base - start));
  if (const std::size_t tail = mapped - static_cast<std::size_t>(base - start) - size; tail != 0) {
    munmap(base + size, tail);
  }
  // Both advices are only hints: if either fails, the mapping is still usable, so their results go
  // unchecked.
  madvise(base, size, MADV_HUGEPAGE);
  madvise(base, size, MADV_POPULATE_WRITE);
  auto* chunk = new BodyChunk;
  chunk->base = base;
  chunk->size = size;
  return chunk;
}

// The caller that takes the count from 1 to 0 unmaps the chunk; acq_rel makes every other holder's
// writes visible before that happens.
void unreference(BodyChunk* chunk) {
  if (chunk->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  munmap(chunk->base, chunk->size);
  delete chunk;
}

std::mutex g_arena_mutex;
BodyChunk* g_open_chunk = nullptr;  // the chunk that takes the next bodies of up to half a chunk

// `bytes` of chunk memory: a share of the open chunk, or a chunk of its own for large bodies.
uint8_t* allocate_chunked(std::size_t bytes, BodyChunk** chunk) {
  // Over 1 MiB a body gets its own chunk: 3 MiB, for example, rounds to a 4 MiB chunk whose only
  // reference is the body's.
  if (bytes > kChunkBytes / 2) {
    *chunk = map_chunk(round_up(bytes, kChunkBytes));
    if (*chunk == nullptr) return nullptr;
    (*chunk)->references = 1;
    return (*chunk)->base;
  }
  const std::size_t share = round_up(bytes, kAlignment);
  std::lock_guard<std::mutex> lock(g_arena_mutex);
  // A share that does not fit retires the open chunk; dropping its open reference keeps it mapped
  // until its last body goes.
  if (g_open_chunk == nullptr || g_open_chunk->size - g_open_chunk->used < share) {
    BodyChunk* fresh = map_chunk(kChunkBytes);
    if (fresh == nullptr) return nullptr;
    fresh->references = 1;
    if (g_open_chunk != nullptr) unreference(g_open_chunk);
    g_open_chunk = fresh;
  }
  *chunk = g_open_chunk;
  uint8_t* memory = g_open_chunk->base + g_open_chunk->used;
  // used advances by the rounded share, so the next body starts 64-byte aligned; 300001 bytes, for
  // example, take 300032.
  g_open_chunk->used += share;
  g_open_chunk->references.fetch_add(1, std::memory_order_relaxed);
  return memory;
}

}  // namespace

HttpBody::~HttpBody() { release(); }

HttpBody::HttpBody(HttpBody&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      chunk_(std::exchange(other.chunk_, nullptr)) {}

HttpBody& HttpBody::operator=(HttpBody&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    chunk_ = std::exchange(other.chunk_, nullptr);
  }
  return *this;
}

void HttpBody::release() {
  if (chunk_ != nullptr) {
    unreference(chunk_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
  chunk_ = nullptr;
}

bool HttpBody::reserve(std::size_t bytes) {
  if (bytes <= capacity_) return true;
  BodyChunk* chunk = nullptr;
  // Bodies of 256 KiB and more go to chunks; capacity_ records the requested bytes, not the
  // rounded share.
  uint8_t* memory = bytes >= kChunkedBytes ? allocate_chunked(bytes, &chunk)
                                           : static_cast<uint8_t*>(std::malloc(bytes));
  if (memory == nullptr) return false;
  if (size_ != 0) std::memcpy(memory, data_, size_);
  const std::size_t size = size_;
  // The old bytes are already copied, so release may free or unreference the old memory; the size
  // is saved because release zeroes it.
  release();
  data_ = memory;
  size_ = size;
  capacity_ = bytes;
  chunk_ = chunk;
  return true;
}

bool HttpBody::append(const void* data, std::size_t size) {
  if (size == 0) return true;
  // Doubling the capacity keeps the number of moves logarithmic in the size; from empty, repeated
  // 4-byte appends reserve 4, then 8, then 16 and so on.
  if (size_ + size > capacity_ && !reserve(std::max(size_ + size, capacity_ * 2))) return false;
  std::memcpy(data_ + size_, data, size);
  size_ += size;
  return true;
}

}  // namespace lv
