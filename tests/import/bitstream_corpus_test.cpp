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

#include "geometry/clod/clod.h"
#include "import/bitstream/bitstream.h"
#include "tests/fixture/blockwalk.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kModifierChain = 0xFFFFFF14;
constexpr uint32_t kMeshDeclaration = 0xFFFFFF31;
constexpr uint32_t kBaseMesh = 0xFFFFFF3B;

using u3dfix::FieldReader;
using u3dfix::FramedBlock;

// The declaration fields the decoder needs, in file order.
IFXCLODDeclaration ParseDeclaration(FieldReader c) {
  // The name is read only to move past it; the caller takes the map key from a second reader over
  // the same data.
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
  // The shading count comes from the file, so the loop also stops once the reader has run out of
  // data, however large the count is.
  for (uint32_t i = 0; i < shadings && !c.Short(); ++i) {
    IFXCLODShading s;
    s.Attributes = c.U32();
    const uint32_t layers = c.U32();
    s.NumTexLayers = layers;
    for (uint32_t l = 0; l < layers && !c.Short(); ++l) {
      const uint32_t dim = c.U32();
      // The dimension is read for every layer, even one the array has no slot for, because the
      // next field is found only by reading through them all.
      if (l < IFX_MAX_TEXUNITS) s.TexCoordDimensions[l] = dim;
    }
    s.OriginalShadingID = c.U32();
    d.Shadings.push_back(s);
  }
  d.MinResolution = c.U32();
  d.MaxResolution = c.U32();
  c.Skip(3 * 4);  // quality factors
  // The array's order is the order of reading: texture coordinates come before the colors here,
  // but after them in the counts above.
  float* factors[] = {&d.PositionIQ, &d.NormalIQ, &d.TexCoordIQ, &d.DiffuseIQ, &d.SpecularIQ};
  for (float* f : factors) *f = c.F32();
  EXPECT_FALSE(c.Short()) << "a declaration cut short";
  return d;
}

// Both arrays are flat, three entries to a position or face: corner 1 of face 2 is corners[7].
struct Decoded {
  uint32_t counts[6];  // faces, positions, normals, diffuse, specular, texture coordinates
  std::vector<float> positions;
  std::vector<uint32_t> corners;
};

// The base mesh through the CLOD decoder, read back out of its author mesh.
Decoded DecodeBaseMesh(_IFXAuthorCLODDecoder& dec, const IFXCLODDeclaration& decl, const uint8_t* data,
                       size_t bytes) {
  // This function returns a value, so its checks are EXPECTs; gtest's ASSERT macros need a void
  // function.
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

// The parameter is both a file name in the corpus directory and that file's key in expected.json.
class CorpusBaseMesh : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusBaseMesh, DecodesAsExpected) {
  const std::string dir = U3D_CORPUS_DIR;
  std::ifstream file(dir + "/" + GetParam(), std::ios::binary);
  std::ifstream expectedFile(dir + "/expected.json");
  if (!file || !expectedFile) GTEST_SKIP() << "corpus not present";
  const Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const nlohmann::json expected = nlohmann::json::parse(expectedFile)[GetParam()];

  // Declarations and meshes are gathered over the whole file before any decoding, so their order
  // in it does not matter. A later declaration of the same name replaces an earlier one.
  std::map<std::string, IFXCLODDeclaration> declarations;
  std::vector<FramedBlock> meshes;
  for (const FramedBlock& b : u3dfix::WalkBlocks(bytes)) {
    ASSERT_TRUE(b.whole) << "block at " << b.start << " past the file's end";
    // Blocks inside a chain are reached only by unpacking it; any other block becomes a list of
    // one, so the same loop serves both.
    const std::vector<FramedBlock> inner = b.type == kModifierChain ? u3dfix::ChainModifiers(b) : std::vector{b};
    for (const FramedBlock& m : inner) {
      if (m.type == kMeshDeclaration) declarations[FieldReader(m.data).Str()] = ParseDeclaration(FieldReader(m.data));
      if (m.type == kBaseMesh) meshes.push_back(m);
    }
  }
  // Without this, a mesh the walk did not find would go unchecked, as the loop below visits only
  // those found.
  ASSERT_EQ(meshes.size(), expected.size());

  for (const FramedBlock& m : meshes) {
    FieldReader c(m.data);
    const std::string name = c.Str();
    c.U32();  // chain index
    ASSERT_FALSE(c.Short());
    SCOPED_TRACE(name);
    const nlohmann::json* want = nullptr;
    for (const auto& e : expected)
      if (e["name"] == name) want = &e;
    ASSERT_NE(want, nullptr);
    // Checked first, since the map's operator[] would quietly add an empty declaration for an
    // unknown name.
    ASSERT_TRUE(declarations.count(name));

    // A new decoder for each mesh, so no coder state carries over from the one before.
    _IFXAuthorCLODDecoder dec;
    const Decoded d = DecodeBaseMesh(dec, declarations[name], c.Rest().data(), c.Rest().size());
    ASSERT_NE(dec.GetBitStream(), nullptr);
    EXPECT_EQ(dec.GetBitStream()->GetOverrunCount(), 0u);
    EXPECT_EQ(dec.GetBitStream()->GetBadCodeCount(), 0u);

    EXPECT_EQ(d.counts[0], (*want)["faces"]);
    EXPECT_EQ(d.counts[1], (*want)["positions"]);
    EXPECT_EQ(d.counts[2], (*want)["normals"]);
    EXPECT_EQ(d.counts[5], (*want)["textureCoordinates"]);
    ASSERT_EQ(d.corners.size(), size_t(d.counts[0]) * 3);
    // JSON numbers are parsed as doubles, so they are narrowed to float before the exact
    // comparison.
    for (int i = 0; i < 2; ++i)
      for (int k = 0; k < 3; ++k) EXPECT_EQ(d.positions[i * 3 + k], float((*want)["firstPositions"][i][k]));
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) EXPECT_EQ(d.corners[i * 3 + k], (*want)["firstFaces"][i][k]);
    // With 100 faces these are entries 297 to 299.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(d.corners[d.corners.size() - 3 + k], (*want)["lastFace"][0][k]);

    // The sum is 64 bits wide so that adding many indices does not wrap. It ignores order: two
    // swapped corners leave it unchanged but alter the checksum below.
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
                           // gtest accepts only letters, digits and underscores in these names, so
                           // haru-animal.u3d becomes haru_animal_u3d.
                           std::string n = info.param;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
