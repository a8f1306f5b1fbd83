// Small pieces the CLOD decoder's base and progressive parts share.
#pragma once

#include <cstdint>

#include <exception>

#include "geometry/authormesh/component.h"
#include "geometry/clod/clod.h"
#include "import/bitstream/bitstream.h"

namespace clod {

// The coded-read context of an index over `count` values: the static context over the count,
// or the raw context once the count is past what a static context can span.
inline unsigned IndexContext(uint32_t count) {
  const uint64_t c = uint64_t(_IFXBitStreamX::kStaticFull) + count;
  return c >= _IFXBitStreamX::kMaxRange ? _IFXBitStreamX::kMaxRange : unsigned(c);
}

// A block refused, with why: bad data, or a budget that cannot pay for what it decodes.
struct Refusal : IFXException {
  const char* why;
};

// Why a block that the memory budget cannot pay for is refused.
inline constexpr const char* kMemoryShort = "it needs more memory than the import may still take";

// Bad data: stops the block; the public entries answer IFX_E_DECODE_FAILED.
[[noreturn]] inline void Fail(const char* why) { throw Refusal{{}, why}; }

}  // namespace clod

template <class Body>
IFXRESULT _IFXAuthorCLODDecoder::Guard(Body&& body) {
  IFXRESULT r = IFX_OK;
  try {
    r = body();
  } catch (const clod::Refusal& e) {
    m_why = e.why;
    r = m_overBudget ? IFX_E_OVER_BUDGET : IFX_E_DECODE_FAILED;
  } catch (const IFXException&) {
    // Thrown by the sets and the adjacency for an index past them.
    m_why = "it names a member past its set or a position past the mesh";
    r = IFX_E_DECODE_FAILED;
  } catch (const std::exception&) {  // memory short: nothing else throws these
    r = IFX_E_OUT_OF_MEMORY;
  }
  NoteOverruns();
  return r;
}
