// The compressed mesh: its value streams, decoded from hand-made bytes and from our encoder,
// and whole blocks through the reader into a host mesh, with the ways a block fails.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/meshchunk/meshchunk.h"
#include "import/bitstream/bitstream.h"
#include "import/limits.h"
#include "tests/fixture/meshchunkwriter.h"
#include "tests/fixture/nodewriter.h"
#include "tests/geometry/meshimport_host.h"

using namespace u3dfix;

namespace {

// A decoder's surroundings: the bytes, their stream, and a context for its messages.
struct Streams {
  explicit Streams(Bytes b) : bytes(std::move(b)), context(&fakeApi) {
    api = &fakeApi;
    g_pContext = &context;
    bs.SetDataBlock(bytes.data(), unsigned(bytes.size()));
  }
  ~Streams() {
    api = nullptr;
    g_pContext = nullptr;
  }
  std::vector<uint32_t> Values(unsigned range, size_t n, bool* failed = nullptr) {
    cMeshChunkDecoder d(&bs, range);
    std::vector<uint32_t> out;
    for (size_t i = 0; i < n; ++i) out.push_back(d.ReadValue());
    if (failed) *failed = d.ChunkReadingFailed();
    return out;
  }
  Bytes bytes;
  readertest::FakeApi fakeApi;
  readertest::FakeContext context;
  _IFXBitStreamX bs{0};
};

using V = std::vector<uint32_t>;

}  // namespace

TEST(MeshChunkDecoder, HandMadeStreams) {
  Bytes longRun{0x8F, 0xFF};
  V longValues;
  for (uint32_t i = 0; i < 4112; ++i) {
    for (int k = 0; k < 4; ++k) longRun.push_back(uint8_t(i >> (8 * k)));
    longValues.push_back(i);
  }
  struct Case {
    const char* what;
    Bytes bytes;
    V expected;
    bool usedUp;
  } cases[] = {
      {"method 0: zeros, no payload", {0x00, 0x00}, {0, 0, 0}, true},
      {"method 1: a constant", {0x01, 0x04, 0x78, 0x56, 0x34, 0x12}, {0x12345678, 0x12345678}, true},
      {"method 2: low nibble first", {0x02, 0x01, 0xA5}, {5, 10}, true},
      {"method 3: bytes", {0x03, 0x02, 0x34, 0x12}, {0x34, 0x12}, true},
      {"method 3: a third value is past the payload", {0x03, 0x02, 0x34, 0x12}, {0x34, 0x12, 0}, false},
      {"method 4: words", {0x04, 0x04, 0x01, 0x02, 0x03, 0x04}, {0x0201, 0x0403}, true},
      {"method 6 with a two-byte length", {0x46, 0x04, 0x00, 0xEF, 0xBE, 0xAD, 0xDE}, {0xDEADBEEF}, true},
      {"method 7: base 10000, then base + bytes",
       {0x07, 0x08, 0x72, 0x10, 0x27, 0x00, 0x22, 0x01, 0x02, 0x03},
       {10001, 10002, 10003},
       true},
      {"method 7: nibbles of a run, then the base alone",
       {0x07, 0x05, 0x70, 0x05, 0x11, 0x21, 0x51},
       {6, 7, 5, 5},
       true},
      {"method 7: long run header, 4112 values", ValueStream(7, longRun), longValues, true},
      {"method 7: a base longer than 4 bytes fails", {0x07, 0x06, 0x74, 1, 2, 3, 4, 5}, {0}, false},
      {"method 10: back value 3, then predictor + 2", {0x0A, 0x02, 0x30, 0x13}, {3, 1}, true},
      {"method 10: op 2 is no command", {0x0A, 0x01, 0xE2}, {0}, false},
      {"method 10: op 14 repeats the value four more times",
       {0x0A, 0x02, 0x30, 0x2E},
       {3, 3, 3, 3, 3, 3},
       true},
      {"method 10: op 15 with a of 14 fails", {0x0A, 0x01, 0xEF}, {0}, false},
      {"length beyond the block", {0x06, 0xFF, 0x01, 0x02}, {0, 0}, false},
      {"4 GiB length, method 8", {0xC8, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, {0, 0}, false},
      {"4 GiB length, unknown method", {0xCB, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, {0}, false},
      {"method 11: payload skipped, values 0", {0x0B, 0x02, 0xAA, 0xBB}, {0, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Streams s(c.bytes);
    bool failed = false;
    EXPECT_EQ(s.Values(256, c.expected.size(), &failed), c.expected);
    EXPECT_EQ(failed, !c.usedUp);
  }
}

// The first value of a fresh method-10 stream: previous 0, predictors 0xFFFFFFFF, back value
// k = k, back differences 1.
TEST(MeshChunkDecoder, CommandsOnAFreshStream) {
  struct Case {
    Bytes commands;
    uint32_t value;
  } cases[] = {
      {{0x50}, 5},                 // op 0: back value 5
      {{0x31}, 2},                 // op 1, bit 4 set: previous + 1 + 1
      {{0x21}, 0xFFFFFFFEu},       // op 1, bit 4 clear: previous - 1 - 1
      {{0x03}, 0},                 // op 3: predictor + 0 + 1
      {{0x14}, 0xFFFFFFFDu},       // op 4: predictor - 1 - 1
      {{0x15}, 17},                // op 5: back value 16 + 1
      {{0x06}, 1},                 // op 6: previous + back difference 0
      {{0x07}, 16},                // op 7: predictor + 17
      {{0x08}, 0xFFFFFFEEu},       // op 8: predictor - 17
      {{0x29, 0x01}, 21},          // op 9: previous + 16 + 2 + 3
      {{0x2A, 0x01}, 0xFFFFFFEBu}, // op 10: previous - 18 - 3
      {{0x7B, 0x02}, 39},          // op 11: 16 * 2 + 7
      {{0x7C, 0x01, 0x01}, 16 * 257 + 7},
      {{0x5F}, 0xFF},
      {{0xAF}, 0xFFFFFFFFu},
      {{0xBF, 0x01, 0x02, 0x00}, 0x201},
      {{0xCF, 0x78, 0x56, 0x34, 0x12}, 0x12345678},
      {{0x8D}, 2},                 // op 13: back value a >> 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << int(c.commands[0]));
    Streams s(ValueStream(10, c.commands));
    bool failed = true;
    EXPECT_EQ(s.Values(0, 1, &failed), V{c.value});
    EXPECT_FALSE(failed);
  }
}

// The rings: op 13 repeats back value (a & 3) once; op 6 adds a recorded difference.
TEST(MeshChunkDecoder, RingsRememberValuesAndDifferences) {
  // 0x70: back value 7 (difference +7); 0x21: 7 - 2 (-2); 0x06: 5 + (-2); 0x26: 3 + 7, the
  // difference two pushes ago.
  Streams a(ValueStream(10, {0x70, 0x21, 0x06, 0x26}));
  EXPECT_EQ(a.Values(0, 4), (V{7, 5, 3, 10}));
  // 0x70: 7; 0x30: back value 3, which the push of 7 made the former 2; 0x5D (op 13, a = 5):
  // back value 1 (7), then once more back value 1 without a command (2); then nothing left.
  Streams b(ValueStream(10, {0x70, 0x30, 0x5D}));
  EXPECT_EQ(b.Values(0, 5), (V{7, 2, 7, 2, 0}));
}

TEST(MeshChunkDecoder, CodedStreamsRoundTrip) {
  for (bool adaptive : {false, true})
    for (unsigned range : {1u, 5u, 256u, 300u, 70000u}) {
      SCOPED_TRACE(testing::Message() << (adaptive ? "adaptive" : "static") << " range " << range);
      V values;
      for (uint32_t i = 0; i < 200; ++i) values.push_back((i * 7919u + (i % 3)) % range);
      Streams s(CodedStream(values, range, adaptive));
      bool failed = true;
      EXPECT_EQ(s.Values(range, values.size(), &failed), values);
      EXPECT_FALSE(failed);
    }
}

// Streams follow each other: an untouched one takes no bytes, an unknown method and unread
// payload are skipped (with their messages), so the next stream starts in its place.
TEST(MeshChunkDecoder, NextStreamStartsAfterThePayload) {
  Bytes b = {0x0B, 0x02, 0xAA, 0xBB,  // method 11
             0x03, 0x03, 1, 2, 3,     // method 3, one value read of three
             0x03, 0x01, 9};
  Streams s(b);
  { cMeshChunkDecoder untouched(&s.bs, 10); }
  uint32_t bits = 1;
  s.bs.GetBitCount(bits);
  EXPECT_EQ(bits, 0u);
  EXPECT_EQ(s.Values(10, 1), V{0});
  EXPECT_EQ(s.context.Count(164), 1);
  EXPECT_EQ(s.Values(10, 1), V{1});
  EXPECT_EQ(s.context.Count(163), 1);
  EXPECT_EQ(s.Values(10, 1), V{9});
}

// --- whole blocks ---------------------------------------------------------------------------

namespace {

constexpr uint32_t kOwnType = 0xFFFFFF80;

Bytes ChunkFile(const MeshChunk& m, bool declareMesh = true) {
  Chain chain;
  chain.name = "chain";
  if (declareMesh) chain.modifiers.push_back(ModelNode("M", {{""}}, "mesh"));
  chain.modifiers.push_back(Block{kNewObjectType, NewObjectTypeData({}), {}});
  chain.modifiers.push_back(Block{kOwnType, MeshChunkData(m), {}});
  return File(Header{}).AddChain(chain).Build();
}

// The host mesh the block made (the last one).
meshtest::FakeMesh* Made(meshtest::Import& in) {
  return in.scene.meshes.empty() ? nullptr : in.scene.Mesh(in.scene.meshes.size() - 1);
}

ChunkFloats Raw(std::vector<std::array<float, 4>> v) {
  ChunkFloats f;
  f.values = std::move(v);
  return f;
}

// Two triangles over four positions, with normals, colours and one texture layer.
MeshChunk Quad() {
  MeshChunk m;
  m.materials = {ChunkMaterial{true, false, 1, 0, {2}}};
  m.positions = Raw({{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}});
  m.normals = Raw({{0, 0, 1, 0}, {0, 0, -1, 0}});
  m.diffuse = Raw({{0.5f, 0.25f, 1.0f, 0.75f}});
  m.texCoords = Raw({{0.25f, 0.75f, 0, 0}, {1, 0, 0, 0}});
  m.faces = {{0, 1, 2}, {0, 2, 3}};
  m.normalFaces = {{0, 0, 0}, {1, 1, 1}};
  m.colourFaces = {{0, 0, 0}, {0, 0, 0}};
  m.texFaces = {{{0, 1, 0}, {1, 0, 1}}};
  return m;
}

}  // namespace

TEST(MeshChunk, QuadFillsTheHostMesh) {
  meshtest::Import in(ChunkFile(Quad()));
  ASSERT_EQ(in.Read(), 0);
  meshtest::FakeMesh* m = Made(in);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->m_name.Compare(L"mesh"), 0);
  ASSERT_EQ(m->m_positionCount, 4u);
  EXPECT_EQ(m->m_positions[2].x, 1.0f);
  EXPECT_EQ(m->m_positions[2].y, 1.0f);
  ASSERT_EQ(m->m_faceCount, 2u);
  EXPECT_EQ(meshtest::FakeMesh::Corners(m->m_faces, 1), (std::array<uint32_t, 3>{0, 2, 3}));
  EXPECT_EQ(meshtest::FakeMesh::Corners(m->m_normalFaces, 1), (std::array<uint32_t, 3>{1, 1, 1}));
  EXPECT_EQ(m->m_normals[1].z, -1.0f);
  EXPECT_EQ(m->m_colors[0].x, 0.5f);
  EXPECT_EQ(m->m_colors[0].y, 0.25f);
  EXPECT_EQ(m->m_colors[0].z, 1.0f);
  const auto* tc = m->TexCoords(0);
  ASSERT_NE(tc, nullptr);
  EXPECT_EQ((*tc)[0].x, 0.25f);
  EXPECT_EQ((*tc)[0].y, 0.25f);  // v is turned over
  EXPECT_EQ(meshtest::FakeMesh::Corners(m->TexFaces(0), 1), (std::array<uint32_t, 3>{1, 0, 1}));
  EXPECT_EQ(in.Option(102), 1u);
  EXPECT_EQ(in.Option(101), 1u);
  EXPECT_EQ(m->m_pluginData, 0);
  EXPECT_TRUE(in.scene.errors.empty());
}

TEST(MeshChunk, QuantizedAndUnitVectorArrays) {
  MeshChunk m;
  ChunkFloats& p = m.positions;
  p.quantized = true;
  p.low = {0, 1.5f, -1};
  p.high = {10, 1.5f, 1};
  p.levels = {4, 0, 2};
  p.steps = {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 0, 0}, {4, 0, 1}};
  p.values.resize(5);
  m.normals.values.resize(1);
  // Method 3, 4 levels: t = 1, p = 1 are a quarter turn each.
  m.normals.raw = Fields().U8(3).U32(4).Raw(FixedStream({1, 1}, 1)).data;
  m.faces = {{0, 1, 4}};
  m.normalFaces = {{0, 0, 0}};
  meshtest::Import in(ChunkFile(m));
  ASSERT_EQ(in.Read(), 0);
  meshtest::FakeMesh* mesh = Made(in);
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(mesh->m_positionCount, 5u);
  const float xs[5] = {0, 2.5f, 5, 7.5f, 10}, zs[5] = {-1, 0, 1, -1, 0};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(mesh->m_positions[i].x, xs[i]) << i;
    EXPECT_EQ(mesh->m_positions[i].y, 1.5f) << i;
    EXPECT_EQ(mesh->m_positions[i].z, zs[i]) << i;
  }
  EXPECT_NEAR(mesh->m_normals[0].x, 0.0f, 1e-6);
  EXPECT_NEAR(mesh->m_normals[0].y, 1.0f, 1e-6);
  EXPECT_NEAR(mesh->m_normals[0].z, 0.0f, 1e-6);
  // The last component with levels (2, the z ends) gives the quality, the normal's its own.
  cReadOptions expect;
  expect.Init();
  TranslateQMMeshQuantizationToU3DGeneralSettings(103, 2, &expect);
  TranslateQMMeshQuantizationToU3DGeneralSettings(104, 4, &expect);
  EXPECT_EQ(in.Option(103), expect.Get(103, nullptr));
  EXPECT_EQ(in.Option(104), expect.Get(104, nullptr));
}

// A constant array takes a few bytes whatever its count: counts far beyond the block's bytes
// are the import's memory's to bound, and come in whole.
TEST(MeshChunk, DenselyCodedArraysComeInWhole) {
  MeshChunk m = Quad();
  constexpr uint32_t kNormals = 50000;
  m.normals = ChunkFloats{};
  m.normals.quantized = true;
  m.normals.low = m.normals.high = {0, 0, 1, 0};
  m.normals.values.resize(kNormals);
  m.normalFaces = {{0, kNormals - 1, 7}, {kNormals / 2, 0, 0}};
  const Bytes file = ChunkFile(m);
  ASSERT_LT(file.size() * 64, kNormals) << "denser than any bound by the block's bytes";
  meshtest::Import in(file);
  ASSERT_EQ(in.Read(), 0);
  meshtest::FakeMesh* mesh = Made(in);
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(mesh->m_normalCount, kNormals);
  for (uint32_t i = 0; i < kNormals; i += 997) {
    EXPECT_EQ(mesh->m_normals[i].z, 1.0f) << i;
  }
  EXPECT_EQ(meshtest::FakeMesh::Corners(mesh->m_normalFaces, 0), (std::array<uint32_t, 3>{0, kNormals - 1, 7}));
  EXPECT_TRUE(in.scene.errors.empty());
}

TEST(MeshChunk, MaterialsByOriginalIdAndPerFace) {
  {
    // One material whose id names the scene's second material.
    MeshChunk m = Quad();
    m.materials[0].originalId = 1;
    meshtest::Import in(ChunkFile(m));
    zq_MATERIAL* a = in.scene.NewMaterial(0);
    zq_MATERIAL* b = in.scene.NewMaterial(0);
    ASSERT_EQ(in.Read(), 0);
    EXPECT_EQ(Made(in)->m_material, b);
    EXPECT_NE(a, b);
  }
  {
    // Two materials: per-face materials by id, an id beyond the scene's none.
    MeshChunk m = Quad();
    m.materials = {ChunkMaterial{true, false, 1, 0, {2}}, ChunkMaterial{true, false, 1, 7, {2}}};
    m.faceMaterials = {1, 0};
    meshtest::Import in(ChunkFile(m));
    zq_MATERIAL* a = in.scene.NewMaterial(0);
    ASSERT_EQ(in.Read(), 0);
    meshtest::FakeMesh* mesh = Made(in);
    ASSERT_NE(mesh->m_faceMaterials, nullptr);
    EXPECT_EQ(mesh->m_faceMaterials[0], nullptr);
    EXPECT_EQ(mesh->m_faceMaterials[1], a);
  }
}

TEST(MeshChunk, SkeletonBuildsBones) {
  MeshChunk m = Quad();
  ChunkBone root{"root", "", 0, 2.0f, {1, 0, 0}, {1, 0, 0, 0}};
  ChunkBone tip{"tip", "root", 0xC0, 1.0f, {0, 0, 0}, {1, 0, 0, 0}};
  m.skeleton = std::vector<ChunkBone>{root, tip};
  meshtest::Import in(ChunkFile(m));
  ASSERT_EQ(in.Read(), 0);
  zq_STRING name(L"mesh");
  sMeshParams* record = in.reader->FindMeshParams(name);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->boneCount, 2u);
  ASSERT_NE(record->boneNodes, nullptr);
  zq_NODE* b0 = record->boneNodes[0];
  zq_NODE* b1 = record->boneNodes[1];
  ASSERT_TRUE(b0 && b1);
  EXPECT_EQ(b1->m_parent, b0);
  auto* bone = static_cast<zq_BONE*>(b0->m_object);
  EXPECT_EQ(bone->m_end.x, 2.0f);
  ASSERT_NE(b1->m_bindMatrix, nullptr);
  // The tip's bind matrix is chained along the root's length and displacement.
  EXPECT_FLOAT_EQ(float(b1->m_bindMatrix->m[3][0]), 3.0f);
}

// Every refusal: the answer of the block, and the scene error states in order (the block's
// own, then the modifier chain's).
TEST(MeshChunk, RefusedBlocks) {
  auto with = [](auto change) {
    MeshChunk m = Quad();
    change(m);
    return m;
  };
  struct Case {
    const char* what;
    MeshChunk chunk;
    int answer;
    std::vector<int> errors;
    const wchar_t* said = nullptr;  // the block's message after its place, for an index past its array
  } cases[] = {
      {"empty name", with([](MeshChunk& m) { m.name = ""; }), 2, {130, 130, 130}},
      {"version 2", with([](MeshChunk& m) { m.version = 2; }), 6, {130, 130, 130}},
      {"no material", with([](MeshChunk& m) { m.materialWidthCode = 1, m.materialCount = 0, m.materials.clear(); }), 5,
       {130, 130, 130}},
      {"eight texture layers", with([](MeshChunk& m) { m.materials[0].layers = 8; }), 3, {130, 130, 130}},
      {"material count the block cannot hold",
       with([](MeshChunk& m) { m.materialWidthCode = 3, m.materialCount = 0x0FFFFFFF; }), 3, {130, 130, 130}},
      {"count above 0x0FFFFFFF",
       with([](MeshChunk& m) { m.counts = std::array<uint32_t, 6>{2, 0x10000000, 2, 1, 0, 2}; }), 3, {130, 130, 130}},
      {"counts beyond the import's memory",
       with([](MeshChunk& m) { m.counts = std::array<uint32_t, 6>{0x00FFFFFF, 4, 2, 1, 0, 2}; }), 3, {130, 130, 130},
       L"its arrays would take 1342177348 bytes, more than the % the import has left; the mesh was left out"},
      {"texture coordinates without layers", with([](MeshChunk& m) { m.materials[0].layers = 0; }), 5,
       {130, 130, 130}},
      {"position index beyond the positions", with([](MeshChunk& m) { m.faces[1][2] = 4; }), 5, {-12, 130, 130},
       L"face 1 names position 4, but the mesh has 4 positions; its faces were read up to there"},
      {"normal index beyond the normals", with([](MeshChunk& m) { m.normalFaces[0][1] = 2; }), 5, {-12, 130, 130},
       L"face 0 names normal 2, but the mesh has 2 normals; its faces were read up to there"},
      {"texture index beyond the coordinates", with([](MeshChunk& m) { m.texFaces[0][0][0] = 9; }), 5,
       {-12, 130, 130}, L"face 0 names texture coordinate 9, but the mesh has 2 texture coordinates; its faces were "
                        L"read up to there"},
      {"colour faces but no colours", with([](MeshChunk& m) { m.diffuse.values.clear(); }), 5, {-12, 130, 130},
       L"face 0 names diffuse colour 0, but the mesh has 0 diffuse colours; its faces were read up to there"},
      {"face material beyond the materials",
       with([](MeshChunk& m) {
         m.materials.push_back(m.materials[0]);
         m.faceMaterials = {0, 2};
       }),
       5, {-12, 130, 130}, L"face 1 names material 2, but the mesh has 2 materials; its faces were read up to there"},
      {"face stream not used up",
       with([](MeshChunk& m) { m.faceStreams[1] = FixedStream({0, 1, 2, 0, 2, 3, 0}, 4); }), 2, {-12, 130, 130}},
      {"more than 0xFFFFF bones", with([](MeshChunk& m) { m.boneCount = 0x100000; }), 4, {130, 130, 130}},
      {"bones the block cannot hold", with([](MeshChunk& m) { m.boneCount = 1000; }), 4, {130, 130, 130}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = ChunkFile(c.chunk);
    meshtest::Import in(file);
    EXPECT_EQ(in.Read(), c.answer);
    EXPECT_EQ(in.scene.errors, c.errors);
    std::vector<std::wstring> said;
    for (const auto& m : in.context.messages)
      if (m.text.rfind(L"0xFFFFFF80 \"mesh\" at byte ", 0) == 0) said.push_back(m.text.substr(m.text.find(L"): ") + 3));
    std::vector<std::wstring> expected;
    if (c.said) {
      // % stands for what the import may take for a file of this size.
      std::wstring text = c.said;
      if (const size_t at = text.find(L'%'); at != std::wstring::npos)
        text.replace(at, 1, std::to_wstring(ImportLimits().MemoryFor(file.size())));
      expected.push_back(text);
    }
    EXPECT_EQ(said, expected);
  }
}

TEST(MeshChunk, BlockWithoutDeclarationRecord) {
  meshtest::Import in(ChunkFile(Quad(), false));
  EXPECT_EQ(in.Read(), 255);
  EXPECT_EQ(in.context.Count(113), 1);
}

// A value stream of the block past the block's end reads nothing more and fails the block,
// however many faces the counts announce.
TEST(MeshChunk, TruncatedBlockEndsQuickly) {
  Fields data = MeshChunkData(Quad());
  for (size_t cut = 3; cut < data.data.size(); cut += 5) {
    SCOPED_TRACE(cut);
    Fields shorter;
    shorter.Raw(data.data.data(), cut);
    Chain chain;
    chain.name = "chain";
    chain.modifiers = {ModelNode("M", {{""}}, "mesh"), Block{kNewObjectType, NewObjectTypeData({}), {}},
                       Block{kOwnType, shorter, {}}};
    meshtest::Import in(File(Header{}).AddChain(chain).Build());
    in.Read();  // whatever the outcome: no fault, no hang
  }
}
