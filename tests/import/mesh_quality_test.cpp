// Quality values in the read options: the first one stored stays, line and point sets map theirs
// onto the mesh scale, and the position quality comes from the first decoded mesh or set that
// matches the last declaration, against worked numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/fixture/clodwriter.h"
#include "tests/fixture/pointlinewriter.h"
#include "tests/import/mesh_scene.h"

using namespace meshtest;
using namespace meshscene;

namespace {

// Inverse quantization factors whose quality is the value given: the scales turned round, so
// that a test can ask for a value between two integers.
float NormalFactorFor(double quality) { return float(std::pow(2.0, -0.007 * (quality + 856.5))); }
float ColourFactorFor(double quality) { return float(std::pow(1.002229451489052, -(quality + 1740.5))); }

TEST(MeshQuality, TheFirstValueStaysAndIsTruncated) {
  Decl a, b;
  a.name = "a";
  a.iq[1] = NormalFactorFor(640.9);
  b.name = "b";
  b.iq[1] = NormalFactorFor(10.4);
  const ImportResult r = u3dtest::Import(FileWith({a, b}).Build());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(Option(r, 104), 640u);
}

// Line and point sets: x >= 999 (colours: 300) is 1000, else the integer part of
// (x - 500) * 2 (colours: (x - 200) * 10), never below 0.
TEST(MeshQuality, LinesAndPointsMapOntoTheMeshScale) {
  struct Case {
    unsigned id;
    double x;
    unsigned stored;
  } cases[] = {{104, 999.2, 1000}, {104, 998.9, 997},  {106, 500.0, 0},    {106, 400.0, 0},
               {105, 299.05, 990}, {105, 200.05, 0}, {105, 300.05, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " " << c.x);
    for (int kind : {kMeshKindLineSet, kMeshKindPointSet}) {
      Decl d;
      d.kind = kind;
      d.iq[c.id == 104 ? 1 : c.id == 106 ? 2 : 3] = c.id == 105 ? ColourFactorFor(c.x) : NormalFactorFor(c.x);
      const ImportResult r = u3dtest::Import(FileWith({d}).Build());
      ASSERT_TRUE(r.ok);
      EXPECT_TRUE(OptionSet(r, c.id));
      EXPECT_EQ(Option(r, c.id), c.stored);
    }
  }
}

// Three positions at -x, x and the middle of the x axis, and one face over them.
u3dfix::ClodBaseMesh Across(float x) {
  u3dfix::ClodBaseMesh m;
  m.shadings.push_back({});
  m.excludeNormals = true;
  m.positions = {{-x, 0, 0}, {x, 0, 0}, {0, 0, 0}};
  m.faces.resize(1);
  m.faces[0].position = {0, 1, 2};
  return m;
}

// Option 103 comes from the first mesh or set decoded whose name and kind are those of the last
// declaration, its extent (radius times 2^0.55) times the declaration's position factor: t = 2^6
// is about 0, 2^17 about 1000. A declaration that stores 108 (a position factor not above 0)
// stops every derivation.
TEST(MeshQuality, PositionQualityFromTheFirstMatchingMesh) {
  struct Mesh {
    std::string name;
    int kind;          // of its declaration
    float x;           // half its extent along x
    float factor = 1;  // the declaration's position factor
  };
  const float r64 = static_cast<float>(64.0 / std::pow(1.007653760410504, 50));
  struct Case {
    const char* what;
    std::vector<Mesh> declared;  // in this order; then decoded in this order, CLOD meshes first
    std::vector<std::string> decoded;
    int quality;  // -1: unset
  } cases[] = {
      {"far apart", {{"m", kMeshKindCLOD, 300000}}, {"m"}, 1000},
      // 1000 across: log2(1000 * 2^0.55) / 0.011 - 544.5 = 411.48.
      {"a mesh of another name first", {{"n", kMeshKindCLOD, 1000}, {"m", kMeshKindCLOD, 300000}}, {"n", "m"}, 1000},
      {"the same two, the other named last", {{"m", kMeshKindCLOD, 300000}, {"n", kMeshKindCLOD, 1000}}, {"m", "n"}, 411},
      // The point set named last: mapped onto the mesh scale, 411.48 is 0.
      {"a point set named last", {{"m", kMeshKindCLOD, 300000}, {"q", kMeshKindPointSet, 1000}}, {"m", "q"}, 0},
      {"a radius of 2^6", {{"m", kMeshKindCLOD, r64}}, {"m"}, 0},
      {"all positions equal", {{"m", kMeshKindCLOD, 0}}, {"m"}, -1},
      {"108 stored by a mesh", {{"m", kMeshKindCLOD, 300000, -1}}, {"m"}, -1},
      {"108 stored by a point set", {{"q", kMeshKindPointSet, 300000, -1}}, {"q"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Decl> decls;
    for (const Mesh& m : c.declared) {
      Decl d = m.kind == kMeshKindCLOD ? DeclFor(Across(m.x), m.name) : Decl{};
      d.name = m.name;
      d.kind = m.kind;
      if (m.kind == kMeshKindPointSet) d.positions = 2;
      d.iq[0] = m.factor;
      decls.push_back(d);
    }
    u3dfix::File f = FileWith(decls);
    for (const std::string& name : c.decoded) {
      const Mesh& m = *std::find_if(c.declared.begin(), c.declared.end(), [&](const Mesh& k) { return k.name == name; });
      if (m.kind == kMeshKindCLOD) {
        f.Add(u3dfix::kCLODBaseMesh, BaseBlock(name, u3dfix::WriteClodBaseMesh(Across(m.x))));
        continue;
      }
      // Points at -x and x: the second is predicted from the first.
      const uint32_t d = uint32_t(m.x);
      const std::vector<u3dfix::PLStep> steps = {u3dfix::PLStep{0, 1, {d, 0, 0}, 0, {}},
                                                 u3dfix::PLStep{0, 0, {2 * d, 0, 0}, 0, {}}};
      f.Add(u3dfix::kPointSetContinuation,
            u3dfix::PointLineContinuation(name, 0, 2, u3dfix::WritePointLineSteps(false, 0, steps, {{}})));
    }
    const ImportResult r = u3dtest::Import(f.Build());
    ASSERT_TRUE(r.ok) << testing::PrintToString(u3dtest::MessageTexts(r));
    EXPECT_EQ(OptionSet(r, 103), c.quality >= 0);
    if (c.quality >= 0) { EXPECT_EQ(Option(r, 103), unsigned(c.quality)); }
  }
}

}  // namespace
