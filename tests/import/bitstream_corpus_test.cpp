// The bit stream and the CLOD decoder on files written by other programs: every CLOD base
// mesh of the corpus is decoded into an author mesh and held to the independent decode in
// expected.json.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <cstring>

#include "geometry/clod/clod.h"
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

// The declaration fields the decoder needs, in file order.
IFXCLODDeclaration ParseDeclaration(Cursor c) {
  c.Str();
  c.U32();  // chain index
  IFXCLODDeclaration d;
  d.ExcludeNormals = c.U32() & 1;
  d.NumFaces = c.U32();
  d.NumPositions = c.U32();
  d.NumNormals = c.U32();
  d.NumDiffuseColors = c.U32();
  d.NumSpecularColors = c.U32();
  d.NumTexCoords = c.U32();
  const uint32_t shadings = c.U32();
  for (uint32_t i = 0; i < shadings; ++i) {
    IFXCLODShading s;
    s.Attributes = c.U32();
    const uint32_t layers = c.U32();
    s.NumTexLayers = layers;
    for (uint32_t l = 0; l < layers; ++l) {
      const uint32_t dim = c.U32();
      if (l < IFX_MAX_TEXUNITS) s.TexCoordDimensions[l] = dim;
    }
    s.OriginalShadingID = c.U32();
    d.Shadings.push_back(s);
  }
  d.MinResolution = c.U32();
  d.MaxResolution = c.U32();
  c.Skip(3 * 4);  // quality factors
  float* factors[] = {&d.PositionIQ, &d.NormalIQ, &d.TexCoordIQ, &d.DiffuseIQ, &d.SpecularIQ};
  for (float* f : factors) {
    const uint32_t v = c.U32();
    std::memcpy(f, &v, 4);
  }
  return d;
}

struct Decoded {
  uint32_t counts[6];  // faces, positions, normals, diffuse, specular, texture coordinates
  std::vector<float> positions;
  std::vector<uint32_t> corners;
};

// The base mesh through the CLOD decoder, read back out of its author mesh.
Decoded DecodeBaseMesh(_IFXAuthorCLODDecoder& dec, const IFXCLODDeclaration& decl, const uint8_t* data,
                       size_t bytes) {
  Decoded d{};
  EXPECT_EQ(dec.InitializeX(decl), IFX_OK);
  uint32_t positions = 0;
  EXPECT_EQ(dec.DecodeBaseBlock(data, bytes, 0, positions), IFX_OK);
  IFXAuthorCLODMesh* mesh = dec.GetAuthorMesh();
  const IFXAuthorMeshDesc& desc = *mesh->GetMeshDesc();
  EXPECT_EQ(positions, desc.NumPositions);
  const uint32_t counts[6] = {desc.NumFaces,       desc.NumPositions,      desc.NumNormals,
                              desc.NumDiffuseColors, desc.NumSpecularColors, desc.NumTexCoords};
  std::copy(counts, counts + 6, d.counts);
  for (uint32_t i = 0; i < desc.NumPositions; ++i) {
    IFXVector3 v;
    EXPECT_EQ(mesh->GetPosition(i, &v), IFX_OK);
    d.positions.insert(d.positions.end(), {v.XC(), v.YC(), v.ZC()});
  }
  for (uint32_t f = 0; f < desc.NumFaces; ++f) {
    IFXAuthorFace face;
    EXPECT_EQ(mesh->GetPositionFace(f, &face), IFX_OK);
    d.corners.insert(d.corners.end(), {face.VertexA(), face.VertexB(), face.VertexC()});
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

  std::map<std::string, IFXCLODDeclaration> declarations;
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

    _IFXAuthorCLODDecoder dec;
    const Decoded d = DecodeBaseMesh(dec, declarations[name], c.p + c.pos, c.size - c.pos);
    ASSERT_NE(dec.GetBitStream(), nullptr);
    EXPECT_EQ(dec.GetBitStream()->GetOverrunCount(), 0u);
    EXPECT_EQ(dec.GetBitStream()->GetBadCodeCount(), 0u);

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
