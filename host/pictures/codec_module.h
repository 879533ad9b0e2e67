// The TIFF and OpenEXR decoders live in a module of their own, liblumivane-codecs.so, which the
// program opens the first time such a picture arrives.
//
// Linking libtiff and OpenEXR makes the dynamic loader map them, and the half dozen libraries
// behind them, in every session (about 1.5 MiB of the program's memory), although few sessions
// ever see either format. The module is built from the same sources as the program, in the same
// build, so the two share every type; `abi` still guards against a module left from another
// release.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "host/pictures/decode_formats.h"

namespace lv::decode {

// The decoders inside the module.
namespace codec {
bool tiff(Bytes bytes, const DecodeLimits& limits, const RowSink& sink, std::string* err);
bool exr(Bytes bytes, const DecodeLimits& limits, const RowSink& sink, std::string* err);
}  // namespace codec

struct CodecModule {
  uint32_t abi = 0;
  decltype(&codec::tiff) tiff = nullptr;
  decltype(&codec::exr) exr = nullptr;
};

// Raised whenever CodecModule or a decoder's signature changes.
inline constexpr uint32_t kCodecModuleAbi = 2;
inline constexpr char kCodecModuleFile[] = "liblumivane-codecs.so";
// The module's one exported function: `const CodecModule* lv_codec_module()`.
inline constexpr char kCodecModuleEntry[] = "lv_codec_module";

// The folders the program looks in, in order: <prefix>/lib/lumivane/codecs beside an installed
// <prefix>/bin/lumivane, then codecs/ beside the program (the build tree).
std::string installed_codec_module(const std::filesystem::path& program_folder);
std::string build_tree_codec_module(const std::filesystem::path& program_folder);

// Opens `file` and reads its table. False with the loader's reason in `error` when the file
// cannot be opened, has no table, or was built by another release.
bool load_codec_module(const char* file, CodecModule* module, std::string* error);

// For tests: the file the decoders open, in place of the program's own. Only before the first
// TIFF or OpenEXR picture.
void set_codec_module_file_for_testing(const char* file);

}  // namespace lv::decode
