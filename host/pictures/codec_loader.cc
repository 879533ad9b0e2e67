// The TIFF and OpenEXR decoders of the program: the first call opens the codec module
// (codec_module.h), from any thread, and keeps it for the rest of the process.
#include <dlfcn.h>
#include <unistd.h>

#include "host/pictures/codec_module.h"
#include "platform/folders/known_folders.h"

namespace lv::decode {
namespace {

const char* module_file_for_testing = nullptr;

struct Loaded {
  CodecModule module;
  bool ok = false;
  std::string error;
};

Loaded load() {
  Loaded loaded;
  if (module_file_for_testing != nullptr) {
    loaded.ok = load_codec_module(module_file_for_testing, &loaded.module, &loaded.error);
  } else {
    const std::filesystem::path folder = platform::program_folder();
    const std::string installed = installed_codec_module(folder);
    const std::string beside = build_tree_codec_module(folder);
    loaded.ok = access(installed.c_str(), F_OK) == 0
                    ? load_codec_module(installed.c_str(), &loaded.module, &loaded.error)
                    : load_codec_module(beside.c_str(), &loaded.module, &loaded.error);
  }
  if (!loaded.ok)
    loaded.error = "the TIFF and OpenEXR decoders could not be loaded: " + loaded.error;
  return loaded;
}

const CodecModule* module(std::string* err) {
  static const Loaded loaded = load();
  if (!loaded.ok) {
    fail(err, loaded.error);
    return nullptr;
  }
  return &loaded.module;
}

}  // namespace

std::string installed_codec_module(const std::filesystem::path& program_folder) {
  return (program_folder.parent_path() / "lib/lumivane/codecs" / kCodecModuleFile).string();
}

std::string build_tree_codec_module(const std::filesystem::path& program_folder) {
  return (program_folder / "codecs" / kCodecModuleFile).string();
}

bool load_codec_module(const char* file, CodecModule* module, std::string* error) {
  // Local: the module's libraries must not stand in for anything another library looks up later.
  void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    *error = reason != nullptr ? reason : std::string(file) + " cannot be opened";
    return false;
  }
  dlerror();
  auto* entry = reinterpret_cast<const CodecModule* (*)()>(dlsym(handle, kCodecModuleEntry));
  const CodecModule* table = entry != nullptr ? entry() : nullptr;
  if (table == nullptr || table->abi != kCodecModuleAbi || table->tiff == nullptr ||
      table->exr == nullptr) {
    *error = std::string(file) +
             (entry == nullptr ? " has no decoder table" : " was built for another release");
    dlclose(handle);
    return false;
  }
  // The handle stays open for the rest of the process: the table points into it.
  *module = *table;
  return true;
}

void set_codec_module_file_for_testing(const char* file) { module_file_for_testing = file; }

bool tiff(Bytes bytes, const DecodeLimits& limits, const RowSink& sink, std::string* err) {
  const CodecModule* loaded = module(err);
  return loaded != nullptr && loaded->tiff(bytes, limits, sink, err);
}

bool exr(Bytes bytes, const DecodeLimits& limits, const RowSink& sink, std::string* err) {
  const CodecModule* loaded = module(err);
  return loaded != nullptr && loaded->exr(bytes, limits, sink, err);
}

}  // namespace lv::decode
