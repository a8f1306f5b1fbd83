// The example files of examples/ and the fuzz seeds of fuzz/corpus/import/ are made by the
// fixture writer. With U3D_WRITE_EXAMPLES=1 this test writes them; otherwise it checks that
// the files in the tree are still what the writer makes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/fixture/u3dwriter.h"

using namespace u3dfix;

namespace {

Fields Identity() {
  Fields f;
  // Indices 0, 5, 10 and 15 are the diagonal of the 4x4 matrix; for an identity, row or column
  // order makes no difference.
  for (int i = 0; i < 16; ++i) f.F32(i % 5 == 0 ? 1.0f : 0.0f);
  return f;
}

// A node block: its name, one parent (empty = the scene root) and that parent's transform.
Fields Node(const std::string& name, const std::string& parent) {
  Fields f;
  f.Str(name).U32(1).Str(parent).Add(Identity());
  return f;
}

Bytes SceneOutline() {
  Chain nodes;
  nodes.name = "Root";
  Block group{kGroupNode, Node("Root", ""), Metadata({Text("Comment", "the root group")})};
  // A model block starts with the common node fields and its own are appended after them, so the
  // order of these calls is the order in the file. BoxMesh is only named: no block built here
  // declares it.
  Fields model = Node("Box", "Root");
  model.Str("BoxMesh").U32(1);
  nodes.modifiers = {group, Block{kModelNode, model, {}}};
  Fields material;
  material.Str("Red").U32(0x3F);
  // Four RGB colours (ambient, diffuse, specular, emissive), then reflectivity 0.3 and opacity 1:
  // 14 values in all.
  for (float v : {0.2f, 0.0f, 0.0f, 0.8f, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.3f, 1.0f}) material.F32(v);
  File f(Header{}, Metadata({Text("QMPellarUnitsMeters", "0.0254")}));
  f.AddChain(nodes).Add(kMaterialResource, material).Add(kPriorityUpdate, Fields().U32(0));
  return f.Build();
}

std::vector<std::pair<std::string, Bytes>> Files() {
  Header units;
  // This profile bit says that the header gives its units, here 0.001.
  units.profile = 0x8;
  units.units = 0.001;
  Chain zeroType;
  zeroType.name = "c";
  zeroType.modifiers = {Block{0, Fields().U32(1), {}}};
  Bytes truncated = SceneOutline();
  // The last block is the priority update, 12 bytes of header and 4 of data. Cutting 9 of these 16
  // leaves 7, so the file ends inside a block header.
  truncated.resize(truncated.size() - 9);
  return {
      {"examples/scene-outline.u3d", SceneOutline()},
      {"fuzz/corpus/import/lone-header.u3d", File(Header{}).Build()},
      {"fuzz/corpus/import/units-in-profile.u3d", File(units).Build()},
      {"fuzz/corpus/import/metadata.u3d",
       File(Header{}, Metadata({Text("K", "V"), Binary("B", {1, 2, 255}), Text("QMPellarMeta", "<a/>")})).Build()},
      {"fuzz/corpus/import/scene-outline.u3d", SceneOutline()},
      {"fuzz/corpus/import/truncated.u3d", truncated},
      {"fuzz/corpus/import/sub-block-type-0.u3d", File(Header{}).AddChain(zeroType).NoFinalPadding().Build()},
      {"fuzz/corpus/import/unknown-blocks.u3d",
       File(Header{}).Add(0x12345678, Fields().U8(1)).Add(kTextureDeclaration, Fields().U32(2)).Build()},
  };
}

}  // namespace

TEST(ReaderExamples, FilesInTheTreeAreTheWritersOwn) {
  const char* write = std::getenv("U3D_WRITE_EXAMPLES");
  for (const auto& [path, bytes] : Files()) {
    const std::string full = std::string(U3D_SOURCE_DIR) + "/" + path;
    if (write && std::string(write) == "1") {
      // fopen makes no folders, so a missing one ends the test here with the path in the message.
      FILE* f = std::fopen(full.c_str(), "wb");
      ASSERT_NE(f, nullptr) << full;
      ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
      std::fclose(f);
      continue;
    }
    std::ifstream in(full, std::ios::binary);
    // Skipping returns from the whole test, so the entries after a missing file are not compared.
    if (!in) GTEST_SKIP() << full << " is not there";
    // The extra parentheses keep this from being parsed as a function declaration.
    const Bytes have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(have, bytes) << path << " differs from what the writer makes (U3D_WRITE_EXAMPLES=1 rewrites it)";
  }
}
