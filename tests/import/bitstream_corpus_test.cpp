// The decoder on files written by other programs: every CLOD base mesh of the corpus is
// decoded straight from its block (positions raw, faces through the adaptive shading context
// and the static index contexts) and held to the independent decode in expected.json.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "import/bitstream/bitstream.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kModifierChain = 0xFFFFFF14;
constexpr uint32_t kMeshDeclaration = 0xFFFFFF31;
constexpr uint32_t kBaseMesh = 0xFFFFFF3B;

// A bounded little-endian cursor over one block's data; a short read fails the test.
struct Cursor {
  const uint8_t* p;
  size_t size;
  size_t pos = 0;
  uint32_t U32() {
    if (size - pos < 4) throw std::runtime_error("short block");
    const uint32_t v = p[pos] | p[pos + 1] << 8 | p[pos + 2] << 16 | uint32_t(p[pos + 3]) << 24;
    pos += 4;
    return v;
  }
  std::string Str() {
    if (size - pos < 2) throw std::runtime_error("short block");
    const size_t n = p[pos] | p[pos + 1] << 8;
    pos += 2;
    if (size - pos < n) throw std::runtime_error("short block");
    std::string s(reinterpret_cast<const char*>(p + pos), n);
    pos += n;
    return s;
  }
  void Skip(size_t n) {
    if (size - pos < n) throw std::runtime_error("short block");
    pos += n;
  }
};

struct Shading {
  uint32_t attributes;
  uint32_t layers;
};
struct Declaration {
  bool excludeNormals;
  std::vector<Shading> shadings;
};
struct Block {
  uint32_t type;
  Cursor data;
};

// Blocks framed as type, data size, metadata size, then data and metadata padded to 4.
std::vector<Block> Blocks(const uint8_t* p, size_t size, size_t pos, size_t count = SIZE_MAX) {
  std::vector<Block> out;
  while (out.size() < count && size - pos >= 12) {
    Cursor head{p, size, pos};
    const uint32_t type = head.U32(), dataSize = head.U32(), metaSize = head.U32();
    const size_t data = pos + 12, padded = (size_t(dataSize) + 3) & ~size_t(3);
    if (padded > size - data) throw std::runtime_error("block past the file's end");
    out.push_back({type, Cursor{p + data, dataSize}});
    pos = data + padded + ((size_t(metaSize) + 3) & ~size_t(3));
  }
  return out;
}

Declaration ParseDeclaration(Cursor c) {
  c.Str();
  c.U32();  // chain index
  Declaration d;
  d.excludeNormals = c.U32() & 1;
  c.Skip(6 * 4);  // face, position, normal, diffuse, specular and texture coordinate counts
  const uint32_t shadings = c.U32();
  for (uint32_t i = 0; i < shadings; ++i) {
    Shading s;
    s.attributes = c.U32();
    s.layers = c.U32();
    c.Skip(size_t(s.layers) * 4);  // dimensions
    c.U32();                        // original shading id
    d.shadings.push_back(s);
  }
  return d;
}

struct Decoded {
  uint32_t counts[6];  // faces, positions, normals, diffuse, specular, texture coordinates
  std::vector<float> positions;
  std::vector<uint32_t> corners;
};

// The base mesh: six raw counts, the raw attribute values, then per face its shading id in
// the adaptive context 1 and per corner its indices in the static contexts over the counts.
Decoded DecodeBaseMesh(_IFXBitStreamX& bs, const Declaration& decl, size_t bytes) {
  Decoded d;
  for (uint32_t& n : d.counts) bs.ReadU32X(n);
  const uint32_t faces = d.counts[0], positions = d.counts[1];
  // Each position takes 12 bytes and each face at least 3 bits.
  if (positions > bytes / 12 || faces > bytes * 8 / 3) throw std::runtime_error("counts beyond the block");
  d.positions.resize(size_t(positions) * 3);
  for (float& f : d.positions) bs.ReadF32X(f);
  float skip;
  const uint64_t others = uint64_t(d.counts[2]) * 3 + (uint64_t(d.counts[3]) + d.counts[4] + d.counts[5]) * 4;
  for (uint64_t i = 0; i < others && !bs.IsOverrun(); ++i) bs.ReadF32X(skip);
  for (uint32_t f = 0; f < faces && !bs.IsOverrun(); ++f) {
    uint32_t id, v;
    bs.ReadCompressedU32X(1, id);
    if (id >= decl.shadings.size()) throw std::runtime_error("shading id out of range");
    const Shading& s = decl.shadings[id];
    for (int corner = 0; corner < 3; ++corner) {
      bs.ReadCompressedU32X(1024 + positions, v);
      d.corners.push_back(v);
      if (!decl.excludeNormals) bs.ReadCompressedU32X(1024 + d.counts[2], v);
      if (s.attributes & 1) bs.ReadCompressedU32X(1024 + d.counts[3], v);
      if (s.attributes & 2) bs.ReadCompressedU32X(1024 + d.counts[4], v);
      for (uint32_t layer = 0; layer < s.layers; ++layer) bs.ReadCompressedU32X(1024 + d.counts[5], v);
    }
  }
  return d;
}

class CorpusBaseMesh : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusBaseMesh, DecodesAsExpected) {
  const std::string dir = U3D_CORPUS_DIR;
  std::ifstream file(dir + "/" + GetParam(), std::ios::binary);
  std::ifstream expectedFile(dir + "/expected.json");
  if (!file || !expectedFile) GTEST_SKIP() << "corpus not present";
  const Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const nlohmann::json expected = nlohmann::json::parse(expectedFile)[GetParam()];

  std::map<std::string, Declaration> declarations;
  std::vector<Block> meshes;
  for (const Block& b : Blocks(bytes.data(), bytes.size(), 0)) {
    std::vector<Block> inner{b};
    if (b.type == kModifierChain) {
      Cursor c = b.data;
      c.Str();
      c.U32();  // chain type
      const uint32_t attributes = c.U32();
      c.Skip((attributes & 1 ? 16 : 0) + (attributes & 2 ? 24 : 0));
      c.Skip((4 - c.pos % 4) % 4);
      const uint32_t count = c.U32();
      inner = Blocks(c.p, c.size, c.pos, count);
    }
    for (const Block& m : inner) {
      if (m.type == kMeshDeclaration) {
        Cursor c = m.data;
        declarations[c.Str()] = ParseDeclaration(m.data);
      }
      if (m.type == kBaseMesh) meshes.push_back(m);
    }
  }
  ASSERT_EQ(meshes.size(), expected.size());

  for (const Block& m : meshes) {
    Cursor c = m.data;
    const std::string name = c.Str();
    c.U32();  // chain index
    SCOPED_TRACE(name);
    const nlohmann::json* want = nullptr;
    for (const auto& e : expected)
      if (e["name"] == name) want = &e;
    ASSERT_NE(want, nullptr);
    ASSERT_TRUE(declarations.count(name));

    _IFXBitStreamX bs;
    bs.SetDataBlock(c.p + c.pos, unsigned(c.size - c.pos));
    const Decoded d = DecodeBaseMesh(bs, declarations[name], c.size - c.pos);
    EXPECT_EQ(bs.GetOverrunCount(), 0u);
    EXPECT_EQ(bs.GetBadCodeCount(), 0u);

    EXPECT_EQ(d.counts[0], (*want)["faces"]);
    EXPECT_EQ(d.counts[1], (*want)["positions"]);
    EXPECT_EQ(d.counts[2], (*want)["normals"]);
    EXPECT_EQ(d.counts[5], (*want)["textureCoordinates"]);
    ASSERT_EQ(d.corners.size(), size_t(d.counts[0]) * 3);
    for (int i = 0; i < 2; ++i)
      for (int k = 0; k < 3; ++k) EXPECT_EQ(d.positions[i * 3 + k], float((*want)["firstPositions"][i][k]));
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) EXPECT_EQ(d.corners[i * 3 + k], (*want)["firstFaces"][i][k]);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(d.corners[d.corners.size() - 3 + k], (*want)["lastFace"][0][k]);

    uint64_t sum = 0;
    for (uint32_t v : d.corners) sum += v;
    EXPECT_EQ(sum, (*want)["cornerSum"]);
    // Little-endian host: the arrays are the little-endian bytes the checksums are taken over.
    const uLong crcPositions = crc32(0, reinterpret_cast<const Bytef*>(d.positions.data()),
                                     uInt(d.positions.size() * 4));
    const uLong crcFaces = crc32(0, reinterpret_cast<const Bytef*>(d.corners.data()), uInt(d.corners.size() * 4));
    EXPECT_EQ(crcPositions, (*want)["crc32Positions"]);
    EXPECT_EQ(crcFaces, (*want)["crc32Faces"]);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusBaseMesh, ::testing::Values("haru-animal.u3d", "aspose-Ring.u3d"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
