// The TIFF and OpenEXR decoders called directly, for builds that compile them in (the fuzzer,
// whose coverage must reach them).
#include "host/src/lv/codec_module.h"

namespace lv::decode {

std::optional<Picture> tiff(Bytes bytes, const DecodeLimits& limits, std::string* err) {
  return codec::tiff(bytes, limits, err);
}

std::optional<Picture> exr(Bytes bytes, const DecodeLimits& limits, std::string* err) {
  return codec::exr(bytes, limits, err);
}

}  // namespace lv::decode
