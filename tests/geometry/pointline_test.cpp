// Point-set and line-set continuations: positions predicted from their split position, lines
// and their colours predicted from the lines around it, the bounds of every index and count,
// and sets that arrive in several blocks.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "tests/fixture/bitwriter.h"
#include "tests/fixture/pointlinewriter.h"
#include "tests/geometry/meshimport_expect.h"
#include "tests/geometry/meshimport_files.h"
#include "tests/geometry/meshimport_host.h"

using namespace u3dfix;

namespace {

// A mesh with the line arrays the mesh road's own fake does not make.
class LineMesh final : public readertest::Fake<zq_MESH, ZQ_T_MESH> {
 public:
  zq_OBJECT* Copy(int) override { return nullptr; }
  int AttachBone(zq_OBJECT*) override { return 0; }
  int SetParam(int, zq_PARAMVALUE, zq_VALUETYPE) override { return 1; }
  int MakeLines(unsigned n, int corners, int) override {
    if (corners != 2) return 0;
    lineIdx.assign(size_t(n) * 2, 7u);
    lines.assign(n, zq_FACE{});
    for (unsigned i = 0; i < n; ++i) lines[i].m_points = lineIdx.data() + size_t(i) * 2;
    m_lines = lines.data();
    m_lineCount = n;
    return 1;
  }
  int MakeLineColors() override {
    lineColors.assign(m_lineCount, POINT3D{0, 0, 0});
    m_lineColors = lineColors.data();
    return 1;
  }
  int MakePositions(unsigned n, int) override {
    if (refusePositions) return 0;
    positions.assign(n, POINT3D{0, 0, 0});
    m_positions = positions.data();
    m_positionCount = n;
    return 1;
  }
  int MakeNormals(unsigned, int) override { return 0; }
  int MakeColors(unsigned, int) override { return 0; }
  int MakeFaces(unsigned, int, int) override { return 0; }
  int MakeNormalFaces(int, int) override { return 0; }
  int MakeColorFaces(int, int) override { return 0; }
  int MakeFaceMaterials() override { return 0; }
  int MakeLineMaterials() override {
    lineMaterials.assign(m_lineCount, nullptr);
    m_lineMaterials = lineMaterials.data();
    return 1;
  }
  MESHITEM* GetItem(uint16_t) override { return nullptr; }
  int ItemChanged(int) override { return 1; }
  int MakeTexFaces(int, int, int) override { return 0; }
  int MakeTexCoords(int, unsigned, int) override { return 0; }

  std::array<uint32_t, 2> Line(uint32_t i) const { return {m_lines[i][0], m_lines[i][1]}; }

  bool refusePositions = false;

 private:
  std::vector<POINT3D> positions, lineColors;
  std::vector<zq_MATERIAL*> lineMaterials;
  std::vector<uint32_t> lineIdx;
  std::vector<zq_FACE> lines;
};

class LineScene final : public readertest::StubScene {
 public:
  ~LineScene() override {
    for (zq_MESH* m : meshes) m->Release();
    for (int i = 0; i < m_materials->Count(); ++i) static_cast<zq_MATERIAL*>(m_materials->At(i))->Release();
  }
  int SetParam(int, zq_PARAMVALUE, zq_VALUETYPE) override { return 1; }
  zq_OBJECT* NewObject(const char* objectClass) override {
    if (std::string(objectClass) != "zq_mesh") return nullptr;
    auto* mesh = new LineMesh();
    mesh->refusePositions = refusePositions;
    mesh->AddRef();
    meshes.push_back(mesh);
    return mesh;
  }
  zq_MATERIAL* NewMaterial(int) override {
    auto* m = new meshtest::FakeMaterial();
    m_materials->Insert(m);
    return m;
  }

  LineMesh* Mesh() { return meshes.empty() ? nullptr : static_cast<LineMesh*>(meshes[0]); }

  std::vector<zq_MESH*> meshes;
  bool refusePositions = false;
};

struct SetImport : readertest::HarnessOf<readertest::FakeApi, LineScene> {
  explicit SetImport(const Bytes& file, bool refusePositions = false) : HarnessOf(file) {
    g_pContext = &context;
    scene.refusePositions = refusePositions;
    status = Read();
  }
  int status = -1;
};

meshtest::Decl SetDecl(int kind, uint32_t positions, uint32_t lines, bool diffuse) {
  meshtest::Decl d;
  d.kind = kind;
  d.positions = positions;
  d.faces = lines;
  d.shadings = {meshtest::Shading{diffuse ? 1u : 0u, {}, 0}};
  d.iq[0] = 0.5f;   // positions
  d.iq[3] = 0.25f;  // diffuse colours
  return d;
}

Header Uncompressed() {
  Header h;
  h.profile = 0x4;
  return h;
}

// A file of the set's declaration and continuation blocks of (start, end, steps).
struct Part {
  uint32_t start, end;
  std::vector<PLStep> steps;
};
// With `shaders`, a shading modifier of the set's name follows the declaration: one list of
// one shader per name.
Bytes SetFile(const meshtest::Decl& d, const std::vector<Part>& parts, bool noCompression = false,
              const std::vector<std::string>& shaders = {}) {
  File file(noCompression ? Uncompressed() : Header{});
  Chain chain;
  chain.name = d.name;
  chain.chainType = 1;
  chain.modifiers.push_back(Block{meshtest::DeclarationType(d.kind), meshtest::DeclarationData(d), {}});
  if (!shaders.empty()) {
    Fields f;
    f.Str(d.name).U32(0).U32(0).U32(uint32_t(shaders.size()));
    for (const std::string& s : shaders) f.U32(1).Str(s);
    chain.modifiers.push_back(Block{kShadingModifier, f, {}});
  }
  file.AddChain(chain);
  const bool lines = d.kind == 1;
  std::vector<PLShading> shadings;
  for (const auto& s : d.shadings) shadings.push_back(PLShading{bool(s.attributes & 1), bool(s.attributes & 2), uint32_t(s.dimensions.size())});
  for (const Part& p : parts)
    file.Add(lines ? kLineSetContinuation : kPointSetContinuation,
             PointLineContinuation(d.name, p.start, p.end, WritePointLineSteps(lines, p.start, p.steps, shadings, noCompression)));
  return file.Build();
}

// The messages of counts that the import's budget refused.
std::vector<std::wstring> Refusals(const SetImport& in) {
  std::vector<std::wstring> out;
  for (const auto& m : in.context.messages)
    if (m.text.find(L"more than the import may still hold") != std::wstring::npos) out.push_back(m.text);
  return out;
}

PLItem LineFrom(uint32_t first, std::array<uint32_t, 4> colour = {}) {
  PLItem item;
  item.first = first;
  PLEnd e;
  e.diffuse.difference = colour;
  PLEnd second;
  second.diffuse.difference = {9, 9, 9, 9};  // read, never kept
  item.ends = {e, second};
  return item;
}

// Three positions and two lines with colours: (1, 2, 3), then (0, 2, 3) from split 0 with x
// negated, then (0, 2, 103) from split 1 (far enough for a position quality); line (0, 1) coloured (1, 2, 3) with no prediction, line
// (1, 2) coloured (1, 0, 0) plus the mean of the lines at position 1, which is (1, 2, 3).
std::vector<PLStep> ThreeSteps() {
  return {PLStep{0, 0, {2, 4, 6}, 0, {}},
          PLStep{0, 1, {2, 0, 0}, 1, {LineFrom(0, {4, 8, 12, 0})}},
          PLStep{1, 0, {0, 0, 200}, 0, {LineFrom(1, {4, 0, 0, 0})}}};
}

}  // namespace

TEST(LineSet, PositionsLinesAndPredictedColours) {
  for (bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "uncompressed" : "compressed");
    SetImport in(SetFile(SetDecl(1, 3, 2, true), {{0, 3, ThreeSteps()}}, raw));
    ASSERT_EQ(in.status, 0);
    LineMesh* m = in.scene.Mesh();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->m_positionCount, 3u);
    const POINT3D want[3] = {{1, 2, 3}, {0, 2, 3}, {0, 2, 103}};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(m->m_positions[i].x, want[i].x) << i;
      EXPECT_EQ(m->m_positions[i].y, want[i].y) << i;
      EXPECT_EQ(m->m_positions[i].z, want[i].z) << i;
    }
    ASSERT_EQ(m->m_lineCount, 2u);
    EXPECT_EQ(m->Line(0), (std::array<uint32_t, 2>{0, 1}));
    EXPECT_EQ(m->Line(1), (std::array<uint32_t, 2>{1, 2}));
    ASSERT_NE(m->m_lineColors, nullptr);
    EXPECT_EQ(m->m_lineColors[0].x, 1.0f);
    EXPECT_EQ(m->m_lineColors[0].z, 3.0f);
    EXPECT_EQ(m->m_lineColors[1].x, 2.0f);
    EXPECT_EQ(m->m_lineColors[1].y, 2.0f);
    EXPECT_EQ(m->m_lineColors[1].z, 3.0f);
    EXPECT_TRUE(in.options.IsValueSet(103));
    EXPECT_TRUE(in.scene.errors.empty());
  }
}

TEST(LineSet, PredictionFunctionAveragesTouchingLines) {
  SetImport in(SetFile(SetDecl(1, 3, 2, true), {{0, 3, ThreeSteps()}}));
  LineMesh* m = in.scene.Mesh();
  ASSERT_NE(m, nullptr);
  const POINT3D at1 = GetColorPredictionForSplitPos(m, 1, 2);  // both lines: ((1,2,3) + (2,2,3)) / 2
  EXPECT_EQ(at1.x, 1.5f);
  EXPECT_EQ(at1.y, 2.0f);
  const POINT3D only = GetColorPredictionForSplitPos(m, 2, 1);  // line 1 not among the first one
  EXPECT_EQ(only.x, 0.0f);
  EXPECT_EQ(GetColorPredictionForSplitPos(m, 1, 99).x, 1.5f);  // counts beyond the lines are cut
}

// A point set reads every colour of its points and keeps none; the next step still decodes.
TEST(PointSet, ColoursAreReadAndDropped) {
  PLItem point;
  point.ends = {PLEnd{3, PLValue{false, 7, {100, 200, 300, 400}}, {}, {}}};
  std::vector<PLStep> steps = {PLStep{0, 0, {2, 2, 2}, 2, {point, point}}, PLStep{0, 0, {4, 0, 0}, 0, {point}}};
  SetImport in(SetFile(SetDecl(2, 2, 0, true), {{0, 2, steps}}));
  ASSERT_EQ(in.status, 0);
  LineMesh* m = in.scene.Mesh();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->m_positions[1].x, 3.0f);
  EXPECT_EQ(m->m_positions[1].y, 1.0f);
  EXPECT_EQ(m->m_lineColors, nullptr);
  EXPECT_EQ(m->m_lines, nullptr);
}

// Continuations laid out by hand in an uncompressed file (every coded value is then its
// plain bytes), in the file format's field order, without the step writer: per step the
// split position, the position difference, the normals, the item count; per item the
// shading id, a line's first position, then per end the normal index and the colour.
TEST(PointLineSet, HandLaidContinuationsInTheFormatsFieldOrder) {
  for (int kind : {1, 2}) {
    SCOPED_TRACE(kind == 1 ? "line set" : "point set");
    const bool lines = kind == 1;
    const meshtest::Decl d = SetDecl(kind, 2, lines ? 1 : 0, true);
    Fields c;
    c.Str(d.name).U32(0).U32(0).U32(2);  // name, chain index, start, end
    c.U32(0).U8(0).U32(2).U32(4).U32(6).U32(0);  // step 0: (1, 2, 3), no normal
    if (lines)
      c.U32(0);  // no line
    else
      c.U32(1).U32(0).U32(0).U8(0).U8(0).U32(4).U32(8).U32(12).U32(0);  // a point, colour dropped
    c.U32(0).U8(0x01).U32(2).U32(0).U32(0);     // step 1: (-1, 0, 0) + position 0
    c.U32(1).U8(0x07).U32(1).U32(1).U32(1);     // one normal, dropped
    if (lines) {
      c.U32(1).U32(0).U32(0);                   // a line from position 0, shading 0
      c.U32(0).U8(0).U8(0).U32(4).U32(8).U32(12).U32(0);  // first end: colour (1, 2, 3)
      c.U32(0).U8(1);                           // second end: a duplicate colour
    } else {
      c.U32(0);
    }
    Chain chain;
    chain.name = d.name;
    chain.chainType = 1;
    chain.modifiers.push_back(Block{meshtest::DeclarationType(d.kind), meshtest::DeclarationData(d), {}});
    SetImport in(File(Uncompressed()).AddChain(chain).Add(lines ? kLineSetContinuation : kPointSetContinuation, c).Build());
    ASSERT_EQ(in.status, 0);
    EXPECT_TRUE(in.scene.errors.empty());
    LineMesh* m = in.scene.Mesh();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->m_positionCount, 2u);
    EXPECT_EQ((std::array<float, 3>{m->m_positions[1].x, m->m_positions[1].y, m->m_positions[1].z}),
              (std::array<float, 3>{0, 2, 3}));
    if (lines) {
      EXPECT_EQ(m->Line(0), (std::array<uint32_t, 2>{0, 1}));
      ASSERT_NE(m->m_lineColors, nullptr);
      EXPECT_EQ((std::array<float, 3>{m->m_lineColors[0].x, m->m_lineColors[0].y, m->m_lineColors[0].z}),
                (std::array<float, 3>{1, 2, 3}));
    }
  }
}

TEST(LineSet, SetInTwoBlocksCompletesWithTheSecond) {
  const std::vector<PLStep> all = ThreeSteps();
  {
    SetImport in(SetFile(SetDecl(1, 3, 2, true), {{0, 2, {all[0], all[1]}}}));
    ASSERT_EQ(in.status, 0);
    EXPECT_FALSE(in.options.IsValueSet(103));
  }
  SetImport in(SetFile(SetDecl(1, 3, 2, true), {{0, 2, {all[0], all[1]}}, {2, 3, {all[2]}}}));
  ASSERT_EQ(in.status, 0);
  LineMesh* m = in.scene.Mesh();
  EXPECT_EQ(m->Line(1), (std::array<uint32_t, 2>{1, 2}));
  EXPECT_EQ(m->m_lineColors[1].x, 2.0f);  // predicted from the line of the first block
  EXPECT_EQ(m->m_positions[2].z, 103.0f);
  EXPECT_TRUE(in.options.IsValueSet(103));
}

// With a material per shading id, the lines of the set's first block take theirs; a later
// block has no table and leaves its lines without.
TEST(LineSet, LineMaterialsOnlyInTheFirstBlock) {
  meshtest::Decl d = SetDecl(1, 3, 3, false);
  d.shadings = {meshtest::Shading{}, meshtest::Shading{}};
  PLItem one = LineFrom(0), zero = LineFrom(0);
  one.shading = 1;
  SetImport in(SetFile(d, {{0, 2, {PLStep{}, PLStep{0, 0, {}, 0, {one, zero}}}}, {2, 3, {PLStep{0, 0, {}, 0, {one}}}}},
                       false, {"s0", "s1"}));
  ASSERT_EQ(in.status, 0);
  ASSERT_EQ(in.scene.GetMaterialCount(), 2);
  LineMesh* m = in.scene.Mesh();
  ASSERT_NE(m->m_lineMaterials, nullptr);
  EXPECT_EQ(m->m_lineMaterials[0]->m_name.Compare(L"s1"), 0);
  EXPECT_EQ(m->m_lineMaterials[1]->m_name.Compare(L"s0"), 0);
  EXPECT_EQ(m->m_lineMaterials[2], nullptr);
  EXPECT_EQ(m->Line(2), (std::array<uint32_t, 2>{0, 2}));
}

// Ten lines declared: the block that brings the eleventh fails; the lines before it stay.
TEST(LineSet, MoreLinesThanDeclaredFailTheBlock) {
  std::vector<PLStep> first{PLStep{}}, second;
  for (uint32_t r = 1; r <= 5; ++r) first.push_back(PLStep{0, 0, {}, 0, {LineFrom(0), LineFrom(0)}});
  second.push_back(PLStep{0, 0, {}, 0, {LineFrom(0)}});
  SetImport in(SetFile(SetDecl(1, 12, 10, false), {{0, 6, first}, {6, 7, second}}));
  EXPECT_NE(in.status, 0);
  EXPECT_EQ(in.context.Count(116), 1);
  EXPECT_EQ(in.scene.errors, std::vector<int>{130});
  EXPECT_EQ(in.report.errorKind, 7);
  EXPECT_EQ(in.scene.Mesh()->Line(9), (std::array<uint32_t, 2>{0, 5}));
}

// Indices and ids from the file that point past what was decoded or declared.
TEST(LineSet, OutOfRangeIndicesFailTheBlock) {
  PLItem badShading = LineFrom(0);
  badShading.shading = 1;
  struct Case {
    const char* what;
    std::vector<PLStep> steps;
    int text;
  } cases[] = {
      {"split position not yet decoded", {PLStep{}, PLStep{1, 0, {}, 0, {}}}, 116},
      {"first end beyond the new position", {PLStep{}, PLStep{0, 0, {}, 0, {LineFrom(2)}}}, 116},
      {"shading id beyond the materials", {PLStep{}, PLStep{0, 0, {}, 0, {badShading}}}, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetImport in(SetFile(SetDecl(1, 3, 2, true), {{0, 2, c.steps}}, true));
    EXPECT_NE(in.status, 0);
    EXPECT_EQ(in.context.Count(c.text), 1);
    EXPECT_EQ(in.report.errorKind, 7);
    EXPECT_EQ(in.scene.Mesh()->Line(0), (std::array<uint32_t, 2>{7, 7}));  // nothing written
  }
}

TEST(LineSet, SkippedAndRefusedBlocks) {
  {
    // A range beyond the declared positions is skipped with 116.
    SetImport in(SetFile(SetDecl(1, 3, 2, false), {{0, 4, {}}}));
    EXPECT_EQ(in.status, 0);
    EXPECT_EQ(in.context.Count(116), 1);
  }
  {
    // No host mesh of that name: 119, skipped.
    File f(Header{});
    f.Add(kLineSetContinuation, PointLineContinuation("none", 0, 1, {}));
    SetImport in(f.Build());
    EXPECT_EQ(in.status, 0);
    EXPECT_EQ(in.context.Count(119), 1);
  }
  {
    // A CLOD mesh of that name: skipped without a word.
    meshtest::Decl d = SetDecl(0, 3, 1, false);
    File f = meshtest::FileWith({d});
    f.Add(kLineSetContinuation, PointLineContinuation("mesh", 0, 1, {}));
    SetImport in(f.Build());
    EXPECT_EQ(in.status, 0);
    EXPECT_TRUE(in.scene.errors.empty());
  }
  {
    // The host refuses the positions: 114 and a failed block.
    SetImport in(SetFile(SetDecl(1, 3, 2, false), {{0, 3, ThreeSteps()}}), true);
    EXPECT_NE(in.status, 0);
    EXPECT_EQ(in.context.Count(114), 1);
  }
  {
    // A later block whose set never had its first: no arrays to write into.
    SetImport in(SetFile(SetDecl(1, 3, 2, false), {{1, 3, {ThreeSteps()[1], ThreeSteps()[2]}}}));
    EXPECT_NE(in.status, 0);
    EXPECT_EQ(in.context.Count(116), 1);
  }
}

// A block that announces far more steps than it holds stops at its end; a set larger than the
// whole file could describe asks the host for nothing.
TEST(PointSet, CountsBeyondTheDataFailTheBlock) {
  for (bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "uncompressed" : "compressed");
    SetImport in(SetFile(SetDecl(2, 5000, 0, true), {{0, 5000, {PLStep{}}}}, raw));
    EXPECT_NE(in.status, 0);
    EXPECT_EQ(in.report.errorKind, 7);
    EXPECT_EQ(in.scene.Mesh()->m_positionCount, 5000u);
    EXPECT_EQ(in.context.Count(116), 0);
  }
  for (int kind : {1, 2}) {
    SCOPED_TRACE(kind);
    const bool lines = kind == 1;
    SetImport in(SetFile(SetDecl(kind, lines ? 3 : 0x7FFFFFFF, lines ? 0x7FFFFFFF : 0, false), {{0, 1, {PLStep{}}}}));
    EXPECT_NE(in.status, 0);
    const std::vector<std::wstring> refusals = Refusals(in);
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals[0].find(lines ? L"Line set \"mesh\"" : L"Point set \"mesh\""), std::wstring::npos);
    EXPECT_NE(refusals[0].find(L"2147483647"), std::wstring::npos);
    EXPECT_EQ(in.scene.Mesh()->m_positions, nullptr);
  }
}

// Adaptive contexts that have learnt an entry code it in a fraction of a bit: sets of many
// identical points or lines fit in a few hundred bytes and come in whole.
TEST(PointLineSet, SetsOfManyIdenticalEntriesComeInWhole) {
  const uint32_t n = 100000;
  {
    const Bytes file = IdenticalPointsFile(n);
    EXPECT_LT(file.size(), n / 8) << "the fixture is dense";
    SetImport in(file);
    EXPECT_EQ(in.status, 0);
    EXPECT_TRUE(Refusals(in).empty());
    EXPECT_EQ(in.context.Count(116) + in.context.Count(114) + in.context.Count(120), 0);
    ASSERT_NE(in.scene.Mesh(), nullptr);
    EXPECT_EQ(in.scene.Mesh()->m_positionCount, 1u);
  }
  {
    const Bytes file = IdenticalLinesFile(n);
    EXPECT_LT(file.size(), n / 8) << "the fixture is dense";
    SetImport in(file);
    EXPECT_EQ(in.status, 0);
    EXPECT_TRUE(Refusals(in).empty());
    EXPECT_EQ(in.context.Count(116) + in.context.Count(114) + in.context.Count(120), 0);
    LineMesh* m = in.scene.Mesh();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->m_lineCount, n);
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(m->Line(i), (std::array<uint32_t, 2>{0, 1})) << i;
  }
}

// Normals and points are read and dropped, yet their counts drive the decoding: they are
// charged as if kept, and a count beyond the budget fails the block with one message, not a
// loop over billions of values that a dense stream could feed.
TEST(PointLineSet, DroppedValuesBeyondTheBudgetFailTheBlock) {
  for (int kind : {1, 2}) {
    SCOPED_TRACE(kind);
    const bool lines = kind == 1;
    u3dfix::BitWriter w;
    w.WriteCompressedU32(1025, 0);  // split
    w.WriteCompressedU8(20, 0);
    for (unsigned i = 0; i < 3; ++i) w.WriteCompressedU32(21 + i, 0);
    w.WriteCompressedU32(40, 0xFFFFFFFFu);  // new normals, more than any budget
    for (int i = 0; i < 20000; ++i) {
      w.WriteCompressedU8(41, 0);
      for (unsigned c = 0; c < 3; ++c) w.WriteCompressedU32(42 + c, 0);
    }
    const meshtest::Decl d = SetDecl(kind, 1, lines ? 1 : 0, false);
    File file(Header{});
    Chain chain;
    chain.name = d.name;
    chain.chainType = 1;
    chain.modifiers.push_back(Block{meshtest::DeclarationType(d.kind), meshtest::DeclarationData(d), {}});
    file.AddChain(chain).Add(lines ? kLineSetContinuation : kPointSetContinuation, PointLineContinuation(d.name, 0, 1, w.Finish()));
    SetImport in(file.Build());
    EXPECT_NE(in.status, 0);
    const std::vector<std::wstring> refusals = Refusals(in);
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals[0].find(L"\"mesh\": 4294967295 new normals"), std::wstring::npos);
  }

  // Points that a small budget cannot cover stop the set once it is spent.
  const sImportLimits saved = ImportLimits();
  ImportLimits().memoryFixed = 64 * 1024;
  ImportLimits().memoryPerFileByte = 0;
  SetImport in(IdenticalPointsFile(100000));
  ImportLimits() = saved;
  EXPECT_NE(in.status, 0);
  const std::vector<std::wstring> refusals = Refusals(in);
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_NE(refusals[0].find(L"Point set \"Points\": 100000 new points at resolution 0"), std::wstring::npos);
}

// A large set sent a position per block: each block predicts from the colour sums that the
// blocks before it left, not from a new walk over every line decoded so far.
TEST(LineSet, ManyBlocksOfALargeSetComeInWhole) {
  const uint32_t lines = 1000000, blocks = 4000;
  const auto start = std::chrono::steady_clock::now();
  SetImport in(ManyBlockLineSetFile(lines, blocks));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(in.status, 0);
  EXPECT_TRUE(Refusals(in).empty());
  LineMesh* m = in.scene.Mesh();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->m_positionCount, 2 + blocks);
  EXPECT_EQ(m->m_lineCount, lines);
  EXPECT_EQ(m->Line(lines - 1), (std::array<uint32_t, 2>{0, 1}));
  // A guard against a walk per block (billions of steps), not a speed goal.
  EXPECT_LT(seconds, 30.0);
}

// The ring of the corpus sends its eleven line sets as line-set continuations: 16882 lines in
// all, every end a decoded position, every position finite.
TEST(LineSet, CorpusRingLineSets) {
  if (!meshexpect::CorpusPresent()) GTEST_SKIP() << "corpus folder absent";
  meshtest::Import in(meshexpect::ReadFile(meshexpect::CorpusDir() + "/aspose-Ring.u3d"));
  ASSERT_EQ(in.Read(), 0);
  uint32_t sets = 0, lines = 0;
  for (zq_MESH* m : in.scene.meshes) {
    if (!m->m_lines) continue;
    ++sets;
    lines += m->m_lineCount;
    for (uint32_t i = 0; i < m->m_lineCount; ++i)
      for (int k = 0; k < 2; ++k) ASSERT_LT(m->m_lines[i][k], m->m_positionCount);
    for (uint32_t i = 0; i < m->m_positionCount; ++i)
      ASSERT_TRUE(std::isfinite(m->m_positions[i].x) && std::isfinite(m->m_positions[i].y) &&
                  std::isfinite(m->m_positions[i].z));
  }
  EXPECT_EQ(sets, 11u);
  EXPECT_EQ(lines, 16882u);
  EXPECT_EQ(in.context.Count(116) + in.context.Count(114) + in.context.Count(120), 0);
}
