// Small pieces the CLOD decoder's base and progressive parts share.
#pragma once

#include <cstdint>

#include "geometry/authormesh/component.h"
#include "import/bitstream/bitstream.h"

namespace clod {

// The coded-read context of an index over `count` values: the static context over the count,
// or the raw context once the count is past what a static context can span.
inline unsigned IndexContext(uint32_t count) {
  const uint64_t c = uint64_t(_IFXBitStreamX::kStaticFull) + count;
  return c >= _IFXBitStreamX::kMaxRange ? _IFXBitStreamX::kMaxRange : unsigned(c);
}

// Bad data: stops the block; the public entries answer IFX_E_DECODE_FAILED.
inline void Fail() { IFXCHECKXTHROW(IFX_E_DECODE_FAILED); }

}  // namespace clod
