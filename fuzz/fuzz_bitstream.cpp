// The bit stream and the CLOD decoder over arbitrary bytes, without the reader's framing in
// front, so that the fuzzer reaches the decoder's inner checks quickly.
//
// Input: byte 0 picks the mode.
//   bit 7 set: a script of raw and coded reads over the rest (see RunScript).
//   else: a CLOD mesh declaration taken from the next bytes, a base mesh block and up to three
//   progressive blocks (see RunClod). bit 0: no compression; bit 1: normals excluded; bit 2:
//   the declared counts are full 32-bit words (hostile sizes), else single bytes.
// Every result is checked against what the decoder promises: no crash, leak or sanitizer
// report, counts within the declaration, face corners within the positions.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "geometry/clod/clod.h"
#include "import/bitstream/bitstream.h"

namespace {

// Takes fields from the front of the input; past its end every field reads 0.
struct Input {
  const uint8_t* p;
  size_t left;
  uint32_t U8() {
    if (left == 0) return 0;
    --left;
    return *p++;
  }
  uint32_t U16() { return U8() | U8() << 8; }
  uint32_t U32() { return U16() | U16() << 16; }
  // The next n bytes (fewer at the end).
  const uint8_t* Take(size_t& n) {
    if (n > left) n = left;
    const uint8_t* at = p;
    p += n;
    left -= n;
    return at;
  }
};

void Check(bool ok) {
  if (!ok) std::abort();
}

// A script of reads: byte n (the number of reads), then n reads of 3 bytes each (kind, and a
// 16-bit context or bit position), then the data the reads go over.
void RunScript(Input in) {
  const uint32_t reads = in.U8();
  size_t scriptBytes = size_t(reads) * 3;
  Input ops{in.Take(scriptBytes), 0};
  ops.left = scriptBytes;

  _IFXBitStreamX bs(uint8_t(reads & 1));
  bs.SetDataBlock(in.p, unsigned(in.left));
  const uint64_t dataBits = uint64_t(in.left) * 8;
  for (uint32_t i = 0; i < reads; ++i) {
    const uint32_t kind = ops.U8();
    const unsigned context = ops.U16();
    const uint32_t before = bs.GetOverrunCount();
    switch (kind % 10) {
      case 0: { uint8_t v; bs.ReadU8X(v); break; }
      case 1: { uint16_t v; bs.ReadU16X(v); break; }
      case 2: { uint32_t v; bs.ReadU32X(v); break; }
      case 3: { uint64_t v; bs.ReadU64X(v); break; }
      case 4: { float v; bs.ReadF32X(v); break; }
      case 5: { uint8_t v; bs.ReadCompressedU8X(context, v); break; }
      case 6: { uint16_t v; bs.ReadCompressedU16X(context, v); break; }
      case 7: { uint32_t v; bs.ReadCompressedU32X(context, v); break; }
      case 8: bs.SeekToBitReadOnly(context * 4); continue;
      case 9: {
        IFXOSHistogramDynamic* h = nullptr;
        bs.GetContext(context, h);
        // Only the adaptive contexts have a table.
        Check((h != nullptr) == (context >= 1 && context <= _IFXBitStreamX::kStaticFull));
        continue;
      }
    }
    // A read that ends past the data is counted.
    uint32_t bits = 0;
    bs.GetBitCount(bits);
    if (bits > dataBits) Check(bs.GetOverrunCount() > before || before == UINT32_MAX);
  }
}

void RunClod(uint32_t flags, Input in) {
  const bool wide = flags & 4;
  IFXCLODDeclaration decl;
  uint32_t* counts[] = {&decl.NumFaces, &decl.NumPositions, &decl.NumNormals, &decl.NumDiffuseColors,
                        &decl.NumSpecularColors, &decl.NumTexCoords, &decl.MinResolution, &decl.MaxResolution};
  for (uint32_t* c : counts) *c = wide ? in.U32() : in.U8();
  decl.ExcludeNormals = flags & 2;
  decl.PositionIQ = 1.0f / 64;
  decl.NormalIQ = decl.TexCoordIQ = decl.DiffuseIQ = decl.SpecularIQ = 1.0f / 16;
  const uint32_t shadings = 1 + in.U8() % 4;
  for (uint32_t i = 0; i < shadings; ++i) {
    IFXCLODShading s;
    s.Attributes = in.U8() & 3;
    s.NumTexLayers = in.U8() % (IFX_MAX_TEXUNITS + 2);
    for (uint32_t l = 0; l < IFX_MAX_TEXUNITS; ++l) s.TexCoordDimensions[l] = 1 + l % 4;
    s.OriginalShadingID = i;
    decl.Shadings.push_back(s);
  }
  const unsigned char noCompression = flags & 1;

  _IFXAuthorCLODDecoder dec;
  if (IFXFAILURE(dec.InitializeX(decl))) return;

  // Base block: a 16-bit length, then its bytes.
  size_t n = in.U16();
  const uint8_t* base = in.Take(n);
  uint32_t positions = 0;
  const IFXRESULT r = dec.DecodeBaseBlock(base, n, noCompression, positions);
  IFXAuthorCLODMesh* mesh = dec.GetAuthorMesh();
  Check(mesh != nullptr);
  const bool baseOk = IFXSUCCESS(r);
  if (baseOk) {
    Check(positions != 0 && positions <= decl.NumPositions);
    const IFXAuthorMeshDesc* d = mesh->GetMeshDesc();
    Check(d->NumFaces <= decl.NumFaces && d->NumPositions <= decl.NumPositions);
    for (uint32_t f = 0; f < d->NumFaces; ++f) {
      IFXAuthorFace face{};
      Check(IFXSUCCESS(mesh->GetPositionFace(f, &face)));
      Check(face.VertexA() < d->NumPositions && face.VertexB() < d->NumPositions && face.VertexC() < d->NumPositions);
    }
  }

  // Progressive blocks: a 16-bit number of updates and a 16-bit length, then its bytes. Each
  // continues where the mesh stands; after a failure the mesh is not used again.
  uint32_t resolution = baseOk ? mesh->GetResolution() : 0;
  for (int b = 0; b < 3 && in.left > 0; ++b) {
    const uint32_t updates = in.U16();
    size_t bytes = in.U16();
    const uint8_t* data = in.Take(bytes);
    const uint32_t end = resolution + updates;
    if (IFXFAILURE(dec.DecodeProgressiveBlock(data, bytes, noCompression, resolution, end))) break;
    Check(end <= decl.NumPositions);
    resolution = end;
    const IFXAuthorMeshDesc* d = mesh->GetMeshDesc();
    Check(d->NumFaces <= decl.NumFaces && d->NumPositions <= decl.NumPositions);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  const uint32_t mode = in.U8();
  if (mode & 0x80)
    RunScript(in);
  else
    RunClod(mode, in);
  return 0;
}
