// Large byte strings between the program and its web processes travel as sealed memory files
// beside a message, not inside it: the engine copies a message's contents into its own buffers on
// both sides, several times over, and a script made of the text would be parsed and held again.
// The receiver reads the file; the seals promise it that the size it reads is final.
//
// Used by both sides (the program and platform/linux/webext), any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lv::platform {

// A new memory file (close-on-exec) holding `bytes`, sealed against any change in size or
// content. A negative errno value on failure, with nothing left open.
int sealed_memory_file(std::string_view bytes);

// The size of `fd` when it is a memory file sealed against changes in size and content (so that
// what it holds cannot move under a reader), else nullopt. A descriptor from another process may
// name anything (a pipe, a device, a file still being written): only a sealed one is read.
std::optional<size_t> sealed_size(int fd);

// The bytes of a sealed memory file; nullopt when `fd` is not one or a read fails.
std::optional<std::string> read_sealed_memory_file(int fd);

}  // namespace lv::platform
