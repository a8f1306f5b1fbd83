// Point-set and line-set continuations: positions predicted from their split position, lines
// and their colours predicted from the lines around it, the bounds of every index and count,
// and sets that arrive in several blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "import/reader/reader.h"
#include "tests/fixture/bitwriter.h"
#include "tests/fixture/pointlinewriter.h"
#include "tests/import/mesh_expect.h"
#include "tests/import/mesh_scene.h"

using namespace u3dfix;
using namespace meshscene;

namespace {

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

// A file of the set's declaration, a node that shows it and continuation blocks of (start,
// end, steps).
struct Part {
  uint32_t start, end;
  std::vector<PLStep> steps;
};
// With `shaders`, a shading modifier of the set's name follows the declaration: one list of
// one shader per name.
Bytes SetFile(const meshtest::Decl& d, const std::vector<Part>& parts, bool noCompression = false,
              const std::vector<std::string>& shaders = {}) {
  File file(noCompression ? Uncompressed() : Header{});
  Chain chain = meshtest::DeclarationChain({d});
  if (!shaders.empty()) {
    Fields f;
    f.Str(d.name).U32(0).U32(0).U32(uint32_t(shaders.size()));
    for (const std::string& s : shaders) f.U32(1).Str(s);
    chain.modifiers.push_back(Block{kShadingModifier, f, {}});
  }
  file.AddChain(chain);
  Show(file, {d.name});
  const bool lines = d.kind == 1;
  std::vector<PLShading> shadings;
  for (const auto& s : d.shadings)
    shadings.push_back(PLShading{bool(s.attributes & 1), bool(s.attributes & 2), uint32_t(s.dimensions.size())});
  for (const Part& p : parts)
    file.Add(lines ? kLineSetContinuation : kPointSetContinuation,
             PointLineContinuation(d.name, p.start, p.end, WritePointLineSteps(lines, p.start, p.steps, shadings, noCompression)));
  return file.Build();
}

// The messages of counts that the import's budget refused.
std::vector<std::wstring> Refusals(const ImportResult& r) {
  std::vector<std::wstring> out;
  for (const std::wstring& text : u3dtest::MessageTexts(r))
    if (text.find(L"more than the import may still hold") != std::wstring::npos) out.push_back(text);
  return out;
}

std::array<uint32_t, 2> Line(const HostMesh* m, uint32_t i) { return {m->m_lines[i][0], m->m_lines[i][1]}; }

bool StoppedInASet(const ImportResult& r) {
  const std::wstring stop = Stop(r);
  const std::wstring why = L": a point set or line set continuation could not be read";
  return stop.size() > why.size() && stop.compare(stop.size() - why.size(), why.size(), why) == 0;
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
// negated, then (0, 2, 103) from split 1 (far enough for a position quality); line (0, 1)
// coloured (1, 2, 3) with no prediction, line (1, 2) coloured (1, 0, 0) plus the mean of the
// lines at position 1, which is (1, 2, 3).
std::vector<PLStep> ThreeSteps() {
  return {PLStep{0, 0, {2, 4, 6}, 0, {}},
          PLStep{0, 1, {2, 0, 0}, 1, {LineFrom(0, {4, 8, 12, 0})}},
          PLStep{1, 0, {0, 0, 200}, 0, {LineFrom(1, {4, 0, 0, 0})}}};
}

}  // namespace

TEST(LineSet, PositionsLinesAndPredictedColours) {
  for (bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "uncompressed" : "compressed");
    const ImportResult r = u3dtest::Import(SetFile(SetDecl(1, 3, 2, true), {{0, 3, ThreeSteps()}}, raw));
    ASSERT_TRUE(r.ok);
    const HostMesh* m = MeshNamed(r).mesh;
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->m_positionCount, 3u);
    const std::array<float, 3> want[3] = {{1, 2, 3}, {0, 2, 3}, {0, 2, 103}};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Xyz(m->m_positions[i]), want[i]) << i;
    ASSERT_EQ(m->m_lineCount, 2u);
    EXPECT_EQ(Line(m, 0), (std::array<uint32_t, 2>{0, 1}));
    EXPECT_EQ(Line(m, 1), (std::array<uint32_t, 2>{1, 2}));
    ASSERT_NE(m->m_lineColors, nullptr);
    EXPECT_EQ(Xyz(m->m_lineColors[0]), (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(Xyz(m->m_lineColors[1]), (std::array<float, 3>{2, 2, 3}));
    EXPECT_TRUE(OptionSet(r, 103));
    EXPECT_TRUE(Errors(r).empty());
  }
}

// The mean colour of the lines that end at a position, over the first lines of a set.
TEST(LineSet, PredictionFunctionAveragesTouchingLines) {
  const ImportResult r = u3dtest::Import(SetFile(SetDecl(1, 3, 2, true), {{0, 3, ThreeSteps()}}));
  HostMesh* m = MeshNamed(r).mesh;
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
  const ImportResult r = u3dtest::Import(SetFile(SetDecl(2, 2, 0, true), {{0, 2, steps}}));
  ASSERT_TRUE(r.ok);
  const HostMesh* m = MeshNamed(r).mesh;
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
    File f(Uncompressed());
    f.AddChain(meshtest::DeclarationChain({d}));
    Show(f, {d.name});
    const ImportResult r = u3dtest::Import(f.Add(lines ? kLineSetContinuation : kPointSetContinuation, c).Build());
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(Errors(r).empty());
    const HostMesh* m = MeshNamed(r).mesh;
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->m_positionCount, 2u);
    EXPECT_EQ(Xyz(m->m_positions[1]), (std::array<float, 3>{0, 2, 3}));
    if (lines) {
      EXPECT_EQ(Line(m, 0), (std::array<uint32_t, 2>{0, 1}));
      ASSERT_NE(m->m_lineColors, nullptr);
      EXPECT_EQ(Xyz(m->m_lineColors[0]), (std::array<float, 3>{1, 2, 3}));
    }
  }
}

TEST(LineSet, SetInTwoBlocksCompletesWithTheSecond) {
  const std::vector<PLStep> all = ThreeSteps();
  {
    const ImportResult r = u3dtest::Import(SetFile(SetDecl(1, 3, 2, true), {{0, 2, {all[0], all[1]}}}));
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(OptionSet(r, 103));
  }
  const ImportResult r = u3dtest::Import(SetFile(SetDecl(1, 3, 2, true), {{0, 2, {all[0], all[1]}}, {2, 3, {all[2]}}}));
  ASSERT_TRUE(r.ok);
  const HostMesh* m = MeshNamed(r).mesh;
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Line(m, 1), (std::array<uint32_t, 2>{1, 2}));
  EXPECT_EQ(m->m_lineColors[1].x, 2.0f);  // predicted from the line of the first block
  EXPECT_EQ(m->m_positions[2].z, 103.0f);
  EXPECT_TRUE(OptionSet(r, 103));
}

// With a material per shading id, the lines of the set's first block take theirs; a later
// block has no table and leaves its lines without.
TEST(LineSet, LineMaterialsOnlyInTheFirstBlock) {
  meshtest::Decl d = SetDecl(1, 3, 3, false);
  d.shadings = {meshtest::Shading{}, meshtest::Shading{}};
  PLItem one = LineFrom(0), zero = LineFrom(0);
  one.shading = 1;
  const ImportResult r = u3dtest::Import(
      SetFile(d, {{0, 2, {PLStep{}, PLStep{0, 0, {}, 0, {one, zero}}}}, {2, 3, {PLStep{0, 0, {}, 0, {one}}}}}, false,
              {"s0", "s1"}));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.scene->GetMaterialCount(), 2);
  const HostMesh* m = MeshNamed(r).mesh;
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->m_lineMaterials, nullptr);
  EXPECT_TRUE(Named(m->m_lineMaterials[0], L"s1"));
  EXPECT_TRUE(Named(m->m_lineMaterials[1], L"s0"));
  EXPECT_EQ(m->m_lineMaterials[2], nullptr);
  EXPECT_EQ(Line(m, 2), (std::array<uint32_t, 2>{0, 2}));
}

// Ten lines declared: the block that brings the eleventh fails; the lines before it stay.
TEST(LineSet, MoreLinesThanDeclaredFailTheBlock) {
  std::vector<PLStep> first{PLStep{}}, second;
  for (uint32_t r = 1; r <= 5; ++r) first.push_back(PLStep{0, 0, {}, 0, {LineFrom(0), LineFrom(0)}});
  second.push_back(PLStep{0, 0, {}, 0, {LineFrom(0)}});
  const ImportResult r = u3dtest::Import(SetFile(SetDecl(1, 12, 10, false), {{0, 6, first}, {6, 7, second}}));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(Count(r, 116), 1);
  EXPECT_EQ(Errors(r), std::vector<int>{130});
  EXPECT_TRUE(StoppedInASet(r)) << Stop(r);
  const HostMesh* m = MeshNamed(r).mesh;
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Line(m, 9), (std::array<uint32_t, 2>{0, 5}));
}

// Indices and ids from the file that point past what was decoded or declared: nothing of the
// step is written.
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
    const ImportResult r = u3dtest::Import(SetFile(SetDecl(1, 3, 2, true), {{0, 2, c.steps}}, true));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(Count(r, c.text), 1);
    EXPECT_TRUE(StoppedInASet(r)) << Stop(r);
    const HostMesh* m = MeshNamed(r).mesh;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Line(m, 0), (std::array<uint32_t, 2>{0, 0}));  // as the host made it
  }
}

TEST(LineSet, SkippedAndRefusedBlocks) {
  {
    // A range beyond the declared positions is skipped with 116.
    const ImportResult r = u3dtest::Import(SetFile(SetDecl(1, 3, 2, false), {{0, 4, {}}}));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(Count(r, 116), 1);
  }
  {
    // No host mesh of that name: 119, skipped.
    File f(Header{});
    f.Add(kLineSetContinuation, PointLineContinuation("none", 0, 1, {}));
    const ImportResult r = u3dtest::Import(f.Build());
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(Count(r, 119), 1);
  }
  {
    // A CLOD mesh of that name: skipped without a word.
    File f = meshtest::FileWith({SetDecl(0, 3, 1, false)});
    f.Add(kLineSetContinuation, PointLineContinuation("mesh", 0, 1, {}));
    const ImportResult r = u3dtest::Import(f.Build());
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(Errors(r).empty());
    EXPECT_EQ(Count(r, 116) + Count(r, 119), 0);
  }
  {
    // The host refuses the positions (more than it gives out, though the import may take
    // them): 114 and a failed block.
    sImportLimits roomy;
    roomy.memoryFixed = 8ull << 30;
    u3dtest::ScopedLimits limits(roomy);
    const ImportResult r =
        u3dtest::Import(SetFile(SetDecl(1, scenovar::kMaxMeshItems + 1, 2, false), {{0, 3, ThreeSteps()}}));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(Count(r, 114), 1);
    EXPECT_TRUE(StoppedInASet(r)) << Stop(r);
  }
  {
    // A later block whose set never had its first: no arrays to write into.
    const ImportResult r = u3dtest::Import(SetFile(SetDecl(1, 3, 2, false), {{1, 3, {ThreeSteps()[1], ThreeSteps()[2]}}}));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(Count(r, 116), 1);
  }
}

// A block that announces far more steps than it holds stops at its end; a set larger than the
// whole file could describe asks the host for nothing.
TEST(PointSet, CountsBeyondTheDataFailTheBlock) {
  for (bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "uncompressed" : "compressed");
    const ImportResult r = u3dtest::Import(SetFile(SetDecl(2, 5000, 0, true), {{0, 5000, {PLStep{}}}}, raw));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(StoppedInASet(r)) << Stop(r);
    const HostMesh* m = MeshNamed(r).mesh;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->m_positionCount, 5000u);
    EXPECT_EQ(Count(r, 116), 0);
  }
  for (int kind : {1, 2}) {
    SCOPED_TRACE(kind);
    const bool lines = kind == 1;
    const ImportResult r =
        u3dtest::Import(SetFile(SetDecl(kind, lines ? 3 : 0x7FFFFFFF, lines ? 0x7FFFFFFF : 0, false), {{0, 1, {PLStep{}}}}));
    EXPECT_FALSE(r.ok);
    const std::vector<std::wstring> refusals = Refusals(r);
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals[0].find(lines ? L"Line set \"mesh\"" : L"Point set \"mesh\""), std::wstring::npos);
    EXPECT_NE(refusals[0].find(L"2147483647"), std::wstring::npos);
    const HostMesh* m = MeshNamed(r).mesh;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->m_positions, nullptr);
  }
}

// Adaptive contexts that have learnt an entry code it in a fraction of a bit: sets of many
// identical points or lines fit in a few hundred bytes and come in whole.
TEST(PointLineSet, SetsOfManyIdenticalEntriesComeInWhole) {
  const uint32_t n = 100000;
  {
    const Bytes file = IdenticalPointsFile(n);
    EXPECT_LT(file.size(), n / 8) << "the fixture is dense";
    const ImportResult r = u3dtest::Import(Shown(file, {"Points"}));
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(Refusals(r).empty());
    EXPECT_EQ(Count(r, 116) + Count(r, 114) + Count(r, 120), 0);
    const HostMesh* m = MeshNamed(r, L"Points").mesh;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->m_positionCount, 1u);
  }
  {
    const Bytes file = IdenticalLinesFile(n);
    EXPECT_LT(file.size(), n / 8) << "the fixture is dense";
    const ImportResult r = u3dtest::Import(Shown(file, {"Lines"}));
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(Refusals(r).empty());
    EXPECT_EQ(Count(r, 116) + Count(r, 114) + Count(r, 120), 0);
    const HostMesh* m = MeshNamed(r, L"Lines").mesh;
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->m_lineCount, n);
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(Line(m, i), (std::array<uint32_t, 2>{0, 1})) << i;
  }
}

// Normals and points are read and dropped, yet their counts drive the decoding: they are
// charged as if kept, and a count beyond the budget fails the block with one message, not a
// loop over billions of values that a dense stream could feed.
TEST(PointLineSet, DroppedValuesBeyondTheBudgetFailTheBlock) {
  for (int kind : {1, 2}) {
    SCOPED_TRACE(kind);
    const bool lines = kind == 1;
    BitWriter w;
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
    file.AddChain(meshtest::DeclarationChain({d}));
    Show(file, {d.name});
    file.Add(lines ? kLineSetContinuation : kPointSetContinuation, PointLineContinuation(d.name, 0, 1, w.Finish()));
    const ImportResult r = u3dtest::Import(file.Build());
    EXPECT_FALSE(r.ok);
    const std::vector<std::wstring> refusals = Refusals(r);
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals[0].find(L"\"mesh\": 4294967295 new normals"), std::wstring::npos);
  }

  // Points that a small budget cannot cover stop the set once it is spent.
  sImportLimits small;
  small.memoryFixed = 64 * 1024;
  small.memoryPerFileByte = 0;
  u3dtest::ScopedLimits limits(small);
  const ImportResult r = u3dtest::Import(IdenticalPointsFile(100000));
  EXPECT_FALSE(r.ok);
  const std::vector<std::wstring> refusals = Refusals(r);
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_NE(refusals[0].find(L"Point set \"Points\": 100000 new points at resolution 0"), std::wstring::npos);
}

// A large set sent a position per block: each block predicts from the colour sums that the
// blocks before it left, not from a new walk over every line decoded so far (billions of steps,
// far past the test's time limit).
TEST(LineSet, ManyBlocksOfALargeSetComeInWhole) {
  const uint32_t lines = 1000000, blocks = 4000;
  const ImportResult r = u3dtest::Import(Shown(ManyBlockLineSetFile(lines, blocks), {"Lines"}));
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(Refusals(r).empty());
  const HostMesh* m = MeshNamed(r, L"Lines").mesh;
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->m_positionCount, 2 + blocks);
  EXPECT_EQ(m->m_lineCount, lines);
  EXPECT_EQ(Line(m, lines - 1), (std::array<uint32_t, 2>{0, 1}));
}

// The ring of the corpus sends its eleven line sets as line-set continuations: 16882 lines in
// all, every end a decoded position, every position finite.
TEST(LineSet, CorpusRingLineSets) {
  if (!meshexpect::CorpusPresent()) GTEST_SKIP() << "corpus folder absent";
  const ImportResult r = u3dtest::Import(meshexpect::ReadFile(meshexpect::CorpusDir() + "/aspose-Ring.u3d"), {},
                                         "aspose-Ring.u3d");
  ASSERT_TRUE(r.ok);
  std::set<const zq_MESH*> sets;
  uint32_t lines = 0;
  for (int i = 0; i < r.scene->GetNodeCount(); ++i) {
    const zq_MESH* m = r.scene->GetNode(i)->GetMesh();
    if (!m || !m->m_lines || !sets.insert(m).second) continue;
    lines += m->m_lineCount;
    for (uint32_t k = 0; k < m->m_lineCount; ++k)
      for (int e = 0; e < 2; ++e) ASSERT_LT(m->m_lines[k][e], m->m_positionCount);
    for (uint32_t k = 0; k < m->m_positionCount; ++k)
      ASSERT_TRUE(std::isfinite(m->m_positions[k].x) && std::isfinite(m->m_positions[k].y) &&
                  std::isfinite(m->m_positions[k].z));
  }
  EXPECT_EQ(sets.size(), 11u);
  EXPECT_EQ(lines, 16882u);
  EXPECT_EQ(Count(r, 116) + Count(r, 114) + Count(r, 120), 0);
}
