// The codec module's table (codec_module.h).
#include "host/pictures/codec_module.h"

// Returns the decoder table, built once, whose ABI number and two entry points the loader checks.
extern "C" __attribute__((visibility("default"))) const lv::decode::CodecModule* lv_codec_module() {
  static const lv::decode::CodecModule module{lv::decode::kCodecModuleAbi, &lv::decode::codec::tiff,
                                              &lv::decode::codec::exr};
  return &module;
}
