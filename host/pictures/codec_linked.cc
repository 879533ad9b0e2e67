// The TIFF and OpenEXR decoders called directly, for builds that compile them in (the fuzzer,
// whose coverage must reach them).
#include "host/pictures/codec_module.h"

namespace lv::decode {

bool tiff(Bytes bytes, const DecodeLimits& limits, const RowSink& sink, std::string* err) {
  return codec::tiff(bytes, limits, sink, err);
}

bool exr(Bytes bytes, const DecodeLimits& limits, const RowSink& sink, std::string* err) {
  return codec::exr(bytes, limits, sink, err);
}

}  // namespace lv::decode
