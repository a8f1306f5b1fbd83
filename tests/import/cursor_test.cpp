// The block cursor: little-endian fields, reads past the end, and views that stay inside
// their parent.
#include "import/reader/cursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "import/reader/records.h"

namespace {

struct Overruns : cOverrunSink {
  void Overrun(const cBlockCursor& where, eField field) override {
    at.push_back(where.Position());
    strings += field == eField::kString;
  }
  std::vector<uint64_t> at;
  int strings = 0;
};

TEST(BlockCursor, ReadsLittleEndianFields) {
  double d = -2.5;
  float f = 0.75f;
  std::vector<uint8_t> bytes = {0x7F, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF};
  const size_t at = bytes.size();
  bytes.resize(at + 12);
  std::memcpy(&bytes[at], &f, 4);  // the machine is little-endian, as the file is
  std::memcpy(&bytes[at + 4], &d, 8);
  for (uint64_t v = 0x0102030405060708ull, i = 0; i < 8; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  const uint8_t text[] = {3, 0, 'a', 'b', 'c'};
  bytes.insert(bytes.end(), text, text + sizeof text);

  cBlockCursor c(bytes.data(), bytes.size());
  EXPECT_EQ(c.U8(), 0x7F);
  EXPECT_EQ(c.U16(), 0x1234);
  EXPECT_EQ(c.U32(), 0x12345678u);
  EXPECT_EQ(c.I32(), -1);
  EXPECT_EQ(c.F32(), 0.75f);
  EXPECT_EQ(c.F64(), -2.5);
  EXPECT_EQ(c.U64(), 0x0102030405060708ull);
  EXPECT_STREQ(c.String()->geta(), "abc");
  EXPECT_EQ(c.Left(), 0u);
  EXPECT_FALSE(c.Overran());
}

TEST(BlockCursor, PastTheEndAnswersZeroAndWarnsWhenAsked) {
  const uint8_t bytes[] = {1, 2, 3};
  Overruns sink;
  cBlockCursor c(bytes, sizeof bytes, &sink);
  EXPECT_EQ(c.U32(false), 0u);  // no warning asked for
  EXPECT_TRUE(sink.at.empty());
  EXPECT_EQ(c.Left(), 0u);  // never below zero
  EXPECT_EQ(c.U8(), 0);
  EXPECT_EQ(c.F64(), 0.0);
  EXPECT_EQ(sink.at, (std::vector<uint64_t>{5, 13}));  // the position after each failed read

  // A string whose bytes run past the end: an empty string, and the position stays past it.
  const uint8_t shortText[] = {9, 0, 'x'};
  cBlockCursor s(shortText, sizeof shortText, &sink);
  EXPECT_TRUE(s.String()->IsEmpty());
  EXPECT_EQ(s.Position(), 11u);
  EXPECT_EQ(sink.strings, 1);
  EXPECT_EQ(s.U8(), 0);

  // A position near the top saturates instead of wrapping to the front of the block.
  s.Seek(UINT64_MAX - 1);
  EXPECT_EQ(s.Take(4), nullptr);
  EXPECT_EQ(s.Position(), UINT64_MAX);
  EXPECT_EQ(s.Take(1), nullptr);
  EXPECT_TRUE(s.Rest().empty());

  cBlockCursor none;
  EXPECT_EQ(none.U16(), 0);
  EXPECT_TRUE(none.String()->IsEmpty());
  EXPECT_EQ(none.Rest().data(), nullptr);
}

TEST(BlockCursor, ViewsStayInsideTheirParent) {
  const uint8_t bytes[] = {10, 11, 12, 13, 14, 15, 16, 17};
  Overruns sink;
  cBlockCursor parent(bytes, 6, &sink);
  // A view whose size runs past the parent ends with it; positions keep the parent's numbers.
  cBlockCursor view = parent.View(4, 100);
  EXPECT_EQ(view.Position(), 4u);
  EXPECT_EQ(view.End(), 6u);
  EXPECT_EQ(view.Rest().size(), 2u);
  EXPECT_EQ(view.U16(), 0x0F0E);
  EXPECT_EQ(view.U8(), 0);  // byte 6 lies in the buffer, but past the parent's end
  EXPECT_EQ(sink.at.back(), 7u);

  // A view cannot read before its own start either, nor beyond its own end.
  cBlockCursor inner = parent.View(2, 2);
  inner.Seek(1);
  EXPECT_EQ(inner.U8(false), 0);
  inner.Seek(2);
  EXPECT_EQ(inner.U16(), 0x0D0C);
  EXPECT_EQ(inner.U8(false), 0);
  EXPECT_EQ(inner.Rest().data(), bytes + 4);  // empty, pointing at its end

  // A view that begins past the parent's end holds nothing, however large it says it is.
  cBlockCursor past = parent.View(9, 4);
  EXPECT_EQ(past.Left(), 0u);
  EXPECT_EQ(past.Take(1), nullptr);
  EXPECT_EQ(parent.View(UINT64_MAX, UINT64_MAX).Left(), 0u);
}

}  // namespace
