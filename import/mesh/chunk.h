// The compressed mesh block's readers below the block itself: its material table and its
// float arrays, read from the block's bit stream into the declaration record and the host
// mesh (import/mesh/chunk.cpp).
#pragma once

#include <cstdint>

class _IFXBitStreamX;
struct POINT3D;
struct sMeshParams;
class cReadOptions;

// Answers of DecodeFloatArray.
enum : uint32_t {
  kFloatArrayDone = 0,
  kFloatArrayMethod = 0x80000001u,   // a method that cannot be decoded
  kFloatArrayMemory = 0x80000002u,
  kFloatArrayStream = 0x80000003u,   // a value stream failed or was not used up
  kFloatArrayNoPoints = 0x80000008u, // unit vectors without a point array
};

// count values of `components` components into points ([index][component], at most 3) and/or
// flat (index * components + component), whichever is given. Level counts store their quality
// under option (0: none).
uint32_t DecodeFloatArray(_IFXBitStreamX* stream, uint32_t count, unsigned components, POINT3D* points, float* flat,
                          unsigned option, cReadOptions* options);

// The material table of the block: 0, 3 (a count or id beyond its limit, or more than 7
// layers) or 5 (no material). `bytesLeft` bounds the count before anything is allocated.
int ReadMaterials(_IFXBitStreamX* stream, sMeshParams& record, unsigned widthCode, uint64_t bytesLeft);
