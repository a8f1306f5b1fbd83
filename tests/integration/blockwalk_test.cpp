// The tests' own block walker against files of the fixture writer: the blocks and sub-blocks
// it lists are the ones written, with their data and metadata where the writer put them, and a
// block that runs past the bytes ends the walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixture/blockwalk.h"
#include "tests/fixture/u3dwriter.h"

using namespace u3dfix;

namespace {

Bytes BytesOf(std::span<const uint8_t> s) { return Bytes(s.begin(), s.end()); }

}  // namespace

TEST(BlockWalk, ListsTheBlocksAndSubBlocksAsWritten) {
  // A chain with both bounds (so that its sub-blocks start after 40 more bytes and padding),
  // a count one beyond its sub-blocks, and sub-blocks with and without metadata.
  Chain chain;
  chain.name = "abc";
  chain.attributes = 3;
  chain.extraCount = 1;
  chain.modifiers = {Block{0x11, Fields().U8(7), Fields().U32(9)}, Block{0x22, Fields().Str("xy"), {}}};
  const Bytes file = File(Header{}, Fields().U32(0)).AddChain(chain).Add(0x33, Fields().U16(5)).Build();

  const std::vector<FramedBlock> blocks = WalkBlocks(file);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].type, uint32_t(kFileHeader));
  EXPECT_EQ(BytesOf(blocks[0].meta), Fields().U32(0).data);
  EXPECT_EQ(blocks[1].type, uint32_t(kModifierChain));
  EXPECT_EQ(BytesOf(blocks[1].data), ChainData(chain).data);
  EXPECT_EQ(blocks[2].start, blocks[1].next);
  EXPECT_EQ(BytesOf(blocks[2].data), Fields().U16(5).data);
  EXPECT_EQ(blocks[2].next, file.size());
  for (const FramedBlock& b : blocks) EXPECT_TRUE(b.whole) << b.start;

  const std::vector<FramedBlock> subs = ChainModifiers(blocks[1]);
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(subs[0].type, 0x11u);
  EXPECT_EQ(subs[0].start % 4, 0u);
  EXPECT_EQ(BytesOf(subs[0].data), Bytes{7});
  EXPECT_EQ(BytesOf(subs[0].meta), Fields().U32(9).data);
  EXPECT_EQ(subs[1].type, 0x22u);
  EXPECT_EQ(FieldReader(subs[1].data).Str(), "xy");

  // Cut inside the last block's data: the walk lists it, not whole, and stops.
  const Bytes cut(file.begin(), file.end() - 3);
  const std::vector<FramedBlock> partial = WalkBlocks(cut);
  ASSERT_EQ(partial.size(), 3u);
  EXPECT_FALSE(partial[2].whole);
  EXPECT_EQ(partial[2].data.size(), 1u);
  EXPECT_EQ(partial[2].dataSize, 2u);
}

TEST(BlockWalk, FieldsPastTheEndReadZeroAndMarkTheReaderShort) {
  const Bytes bytes = Fields().U16(3).Raw(Bytes{'a', 'b'}).data;
  FieldReader r(bytes);
  EXPECT_EQ(r.Str(), "ab");
  EXPECT_TRUE(r.Short());
  EXPECT_EQ(r.U32(), 0u);
  const Bytes two = Fields().U32(0x01020304).F32(1.5f).data;
  FieldReader whole(two);
  EXPECT_EQ(whole.U32(), 0x01020304u);
  EXPECT_EQ(whole.F32(), 1.5f);
  EXPECT_FALSE(whole.Short());
}
