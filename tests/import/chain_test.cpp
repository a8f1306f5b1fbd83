// Modifier chains through the stand-in host: the header with its bounds, the walk over the
// sub-blocks, and the chains that fail (too many modifiers, a sub-block larger than its chain,
// a failing node) or that a writer left loose (trailing bytes, a count beyond the sub-blocks).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fixture/nodewriter.h"
#include "tests/import/mesh_files.h"

using namespace u3dfix;
using nlohmann::json;

namespace {

json ImportFile(const File& file) {
  json doc = ImportThroughTool(file.Build(), U3D_PLUGIN_PATH);
  EXPECT_TRUE(doc.is_object()) << "the importer printed no scene";
  return doc;
}

std::vector<std::string> NodeNames(const json& doc) {
  std::vector<std::string> names;
  if (doc.is_object() && doc["scene"].is_object())
    for (const json& n : doc["scene"]["nodes"]) names.push_back(n["name"]);
  return names;
}

Chain ChainOf(std::vector<Block> modifiers) {
  Chain c;
  c.name = "chain";
  c.modifiers = std::move(modifiers);
  return c;
}

}  // namespace

TEST(Chain, HeadersAreReadWhateverBoundsTheyCarry) {
  struct Case {
    uint32_t attributes;
    size_t trailing;
  } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0xFFFFFFFCu, 0},
               // A writer that declares 4 bytes more than its modifiers use.
               {0, 4}, {3, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "attributes " << c.attributes << ", trailing " << c.trailing);
    Chain chain = ChainOf({GroupNode("G", {{"", Translation16(4, 5, 6)}}), ModelNode("M", {{"G"}}, "")});
    chain.attributes = c.attributes;
    chain.sphere[3] = 10.0f;
    chain.box[0] = -1.0f;
    chain.box[5] = 2.0f;
    chain.trailing = c.trailing;
    const json doc = ImportFile(File(Header{}).AddChain(chain));
    ASSERT_EQ(doc["result"], 1);
    EXPECT_EQ(NodeNames(doc), (std::vector<std::string>{"G", "M"}));
    EXPECT_EQ(doc["messages"].size(), 0u) << doc["messages"].dump();
    const json* g = NodeNamed(doc, "G");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ((*g)["matrix"][12].get<double>(), 4.0);
  }
}

TEST(Chain, EmptyChainAndChainsAroundIt) {
  const json doc = ImportFile(File(Header{})
                                  .AddChain(ChainOf({}))
                                  .AddChain(ChainOf({GroupNode("A", {{""}})}))
                                  .AddChain(ChainOf({})));
  ASSERT_EQ(doc["result"], 1);
  EXPECT_EQ(NodeNames(doc), (std::vector<std::string>{"A"}));
}

TEST(Chain, CountBeyondTheSubBlocksEndsAtTheChainsEnd) {
  Chain chain = ChainOf({GroupNode("A", {{""}})});
  chain.extraCount = 1000;
  const json doc = ImportFile(File(Header{}).AddChain(chain).AddChain(ChainOf({GroupNode("B", {{""}})})));
  ASSERT_EQ(doc["result"], 1);
  EXPECT_EQ(NodeNames(doc), (std::vector<std::string>{"A", "B"}));
  // One warning for the chain, not one per missing sub-block.
  EXPECT_EQ(MessageCount(doc, 102), 0);
  EXPECT_EQ(MessageCount(doc, 123), 1);
}

TEST(Chain, SubBlockFieldsMayRunToTheChainsEnd) {
  // The node's declared data size is 0, yet its fields lie in the chain after its header.
  Block node = GroupNode("Short", {{""}});
  node.dataSizeOverride = 0;
  const json doc = ImportFile(File(Header{}).AddChain(ChainOf({node})));
  ASSERT_EQ(doc["result"], 1);
  EXPECT_EQ(NodeNames(doc), (std::vector<std::string>{"Short"}));
}

TEST(Chain, UnknownSubBlocksAndNestedChainsAreSkipped) {
  Block nested{kModifierChain, ChainData(ChainOf({GroupNode("Inner", {{""}})})), {}};
  Block unknown{0xFFFFFF99u, Fields().U32(1).U32(2), {}};
  const json doc = ImportFile(File(Header{}).AddChain(ChainOf({nested, unknown, GroupNode("After", {{""}})})));
  ASSERT_EQ(doc["result"], 1);
  EXPECT_EQ(NodeNames(doc), (std::vector<std::string>{"After"}));
  EXPECT_EQ(MessageCount(doc, 102), 2);
}

TEST(Chain, FailuresStopTheChainAndKeepWhatWasRead) {
  // Metadata whose count cannot fit in it fails the node that carries it.
  Block badMeta = GroupNode("BadMeta", {{""}}, Fields().U32(1000));
  Block tooLarge = GroupNode("TooLarge", {{""}});
  tooLarge.dataSizeOverride = 1 << 20;
  struct Case {
    const char* what;
    Chain chain;
    std::vector<std::string> nodes;
  } cases[] = {
      {"a sub-block larger than its chain", ChainOf({GroupNode("Before", {{""}}), tooLarge, GroupNode("Never", {{""}})}),
       {"Before"}},
      {"a failing node", ChainOf({GroupNode("Before", {{""}}), badMeta, GroupNode("Never", {{""}})}), {"Before", "BadMeta"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const json doc = ImportFile(File(Header{}).AddChain(c.chain).AddChain(ChainOf({GroupNode("NextChain", {{""}})})));
    EXPECT_EQ(doc["result"], 0);
    EXPECT_EQ(doc["errorState"], 130);
    EXPECT_EQ(NodeNames(doc), c.nodes);
  }

  // More modifiers than a chain may have: nothing of it is read.
  Fields f = ChainData(ChainOf({GroupNode("Never", {{""}})}));
  const uint32_t count = 0x100000;
  // The count follows the name "chain" (2 + 5 bytes), type and attributes, padded to 16.
  std::memcpy(&f.data[16], &count, 4);
  const json doc = ImportFile(File(Header{}).AddChain(ChainOf({GroupNode("Before", {{""}})})).Add(kModifierChain, f));
  EXPECT_EQ(doc["result"], 0);
  EXPECT_EQ(doc["errorState"], 130);
  EXPECT_EQ(NodeNames(doc), (std::vector<std::string>{"Before"}));
}

namespace {

// A mesh declaration that remembers the position factor 1/64 under its name, then a chain of
// the same name with the given bounds.
File BoundsAfterDeclaration(float positionFactor, uint32_t attributes, const float sphere[4], const float box[6]) {
  meshtest::Decl decl;
  decl.name = "Part";
  decl.iq[0] = positionFactor;
  File file = meshtest::FileWith({decl});
  Chain chain = ChainOf({GroupNode("Part", {{""}})});
  chain.name = "Part";
  chain.attributes = attributes;
  for (int i = 0; i < 4; ++i) chain.sphere[i] = sphere[i];
  for (int i = 0; i < 6; ++i) chain.box[i] = box[i];
  return file.AddChain(chain);
}

// The position quality of an extent for the factor 1/64, as the host reads it back.
int PositionQuality(double extent) {
  const double t = 64.0 * extent;
  const double v = std::log10(t) / std::log10(1.007653760410504) - 545.0 + 0.5;
  return static_cast<int>(v < 0 ? 0 : v > 1000 ? 1000 : v);
}

}  // namespace

TEST(Chain, BoundsGiveThePositionQuality) {
  const float noSphere[4] = {0, 0, 0, 0};
  struct Case {
    const char* what;
    uint32_t attributes;
    float sphere[4];
    float box[6];
    double extent;
  } cases[] = {
      {"box with a negative minimum largest", 2, {}, {-1, -6, -2, 3, 4, 1}, 6.0},
      {"box away from the origin", 2, {}, {1, 1, 1, 2, 2, 2}, 2.0},
      {"box wholly below zero", 2, {}, {-4, -4, -4, -3, -3, -3}, 4.0},
      {"sphere radius", 1, {9, 9, 9, 3}, {}, 3.0},
      // The sphere comes first; the box cannot change what it stored.
      {"sphere, then box", 3, {0, 0, 0, 3}, {-100, 0, 0, 100, 0, 0}, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const json doc = ImportFile(BoundsAfterDeclaration(1.0f / 64.0f, c.attributes, c.attributes & 1 ? c.sphere : noSphere, c.box));
    ASSERT_TRUE(doc["readOptions"].contains("103")) << doc["readOptions"].dump();
    EXPECT_EQ(doc["readOptions"]["103"].get<int>(), PositionQuality(c.extent));
  }
  // A negative factor stores option 108: no bound changes the position quality after it.
  const float box[6] = {-1, -6, -2, 3, 4, 1};
  const float sphere[4] = {0, 0, 0, 3};
  const json doc = ImportFile(BoundsAfterDeclaration(-1.0f, 3, sphere, box));
  EXPECT_TRUE(doc["readOptions"].contains("108"));
  EXPECT_FALSE(doc["readOptions"].contains("103")) << doc["readOptions"].dump();
}
