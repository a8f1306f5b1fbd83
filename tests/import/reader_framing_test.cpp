// Block framing, the field readers and the file header, through the reader over a memory
// stream with host stand-ins.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/import/reader_fakes.h"

using namespace u3dfix;
using readertest::Harness;
using readertest::ReadSecondBlock;

namespace {

Bytes LoneHeader(int32_t version = 256) {
  Header h;
  h.version = version;
  return File(h).Build();
}

}  // namespace

TEST(ReaderFraming, LoneHeaderReadsToTheEnd) {
  Harness h(LoneHeader(300));
  EXPECT_EQ(h.Read(), 0);
  EXPECT_TRUE(h.scene.errors.empty());
  EXPECT_TRUE(h.context.progress.empty());
  ASSERT_EQ(h.scene.ambient.size(), 1u);
  EXPECT_EQ(h.scene.ambient[0].x, 0.0f);
  ZQRESULT s;
  EXPECT_EQ(h.options.Get(100, &s), 300u);
  EXPECT_EQ(s, 1);
  for (unsigned id : {101u, 102u, 109u}) {
    EXPECT_EQ(h.options.Get(id, &s), 0u);
    EXPECT_EQ(s, 1) << id;
  }
  EXPECT_EQ(h.report.blockType, -1);
  EXPECT_EQ(h.report.errorKind, -1);
}

TEST(ReaderFraming, BadFilesFailWithTheirKind) {
  const Bytes header = LoneHeader();
  Bytes eleven = header;
  for (uint8_t b : {0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0, 0, 0, 0}) eleven.push_back(b);
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1};
  Bytes pdf = {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n', '%', 0xE2, 0xE3, 0xCF, 0xD3, '\n'};
  auto words = [](std::initializer_list<uint32_t> w) {
    Fields f;
    for (uint32_t v : w) f.U32(v);
    return f.data;
  };
  const Bytes notHeaderFits = words({0xFFFFFF14, 4, 0, 0});
  const Bytes headerTooBig = words({kFileHeader, 1000, 0, 0});
  const Bytes headerHuge = words({kFileHeader, 0xFFFFFFFF, 0xFFFFFFFF});
  const Bytes truncatedHeaderData = words({kFileHeader, 0, 0});

  File lying(Header{});
  lying.Add(Block{0xFFFFFF99, Fields().U32(1), {}, 100, -1});
  File lyingMeta(Header{});
  lyingMeta.Add(Block{0xFFFFFF99, Fields().U8(1), Fields().U32(0), -1, 0xFFFFFFF0});
  // Data and metadata fit by their sum, but not with the padding between them.
  Bytes innerPad = header;
  Fields inner;
  inner.U32(0xFFFFFF99).U32(1).U32(4).U8(1).U32(0);
  innerPad.insert(innerPad.end(), inner.data.begin(), inner.data.end());

  struct Case {
    const char* name;
    Bytes file;
    int status;
    int32_t kind;
    int64_t blockType;  // the report's word; INT64_MIN: not checked
  } cases[] = {
      {"empty", {}, 2, 3, -1},
      {"three bytes", {'U', '3', 'D'}, 2, 3, -1},
      {"png", png, 2, 1, 0x00443355},
      {"pdf", pdf, 2, 1, 0x00443355},
      {"first block not a header", notHeaderFits, 2, 1, 0x00443355},
      {"header beyond the file", headerTooBig, 2, 6, 0x00443355},
      {"header sizes huge", headerHuge, 2, 6, 0x00443355},
      {"header without data", truncatedHeaderData, 2, 6, 0x00443355},
      {"header then 11 bytes", eleven, 2, 3, 0x78563412},
      {"data size beyond the file", lying.Build(), 2, 2, INT64_MIN},
      {"metadata size beyond the file", lyingMeta.Build(), 2, 2, INT64_MIN},
      {"padding between data and metadata beyond the file", innerPad, 2, 2, INT64_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(c.file);
    EXPECT_EQ(h.Read(), c.status);
    EXPECT_EQ(h.report.errorKind, c.kind);
    if (c.blockType != INT64_MIN) { EXPECT_EQ(h.report.blockType, static_cast<int32_t>(c.blockType)); }
    EXPECT_EQ(h.scene.errors, std::vector<int>{130});
    // Every failure leaves one message that says why.
    ASSERT_FALSE(h.context.messages.empty());
    EXPECT_NE(h.context.messages.back().text.find(L"U3D import stopped"), std::wstring::npos);
  }
}

TEST(ReaderFraming, VersionOutOfRange) {
  struct Case {
    int32_t version;
    int status;
    int sceneError;
  } cases[] = {{65536, 6, 131}, {-1, 7, 129}, {INT32_MIN, 7, 129}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Harness h(LoneHeader(c.version));
    EXPECT_EQ(h.Read(), c.status);
    EXPECT_EQ(h.report.errorKind, 6);
    EXPECT_EQ(h.scene.errors, std::vector<int>{c.sceneError});
    EXPECT_EQ(h.context.Count(107), 1);
    EXPECT_EQ(h.context.messages[0].text, L"version " + std::to_wstring(c.version) + L" 0");
    EXPECT_TRUE(h.scene.ambient.empty()) << "no passes after a bad header";
  }
  Harness edge(LoneHeader(65535));
  EXPECT_EQ(edge.Read(), 0);
}

TEST(ReaderFraming, TruncatedLastBlockStillRunsThePasses) {
  Bytes file = File(Header{}).Add(0xFFFFFF99, Fields().U32(1).U32(2)).Build();
  file.resize(file.size() - 3);
  Harness h(file);
  EXPECT_EQ(h.Read(), 2);
  EXPECT_EQ(h.report.errorKind, 2);
  EXPECT_EQ(h.scene.errors, std::vector<int>{130});
  EXPECT_EQ(h.scene.ambient.size(), 1u);
}

TEST(ReaderFraming, DataEndingOffAlignmentIsFollowedByPadding) {
  // Header block data is 24 bytes: the next block starts at 36 + 12 = 48, its 5 data bytes
  // end at 53 = 4n + 1, so 3 padding bytes follow and the metadata starts at 56.
  File f{Header{}};
  f.Add(0xFFFFFF99, Fields({1, 2, 3, 4, 5}), Fields({0xA, 0xB, 0xC, 0xD}));
  f.Add(0xFFFFFF98, Fields().U32(7));
  Harness h(f.Build());
  ReadSecondBlock(h);
  TQOVAReader& r = h.Reader();
  EXPECT_EQ(r.m_dataSize, 5u);
  EXPECT_EQ(r.m_metaSize, 4u);
  EXPECT_EQ(r.m_position, 60u);
  EXPECT_EQ(r.m_buffer[4], 5);
  EXPECT_EQ(r.m_buffer[5], 0xA) << "metadata follows the data directly in the buffer";
  EXPECT_EQ(r.m_buffer[8], 0xD);
  r.DeleteChunk();
  ASSERT_EQ(r.ReadChunkHeader(&h.report), 0);
  EXPECT_EQ(r.m_blockType, 0xFFFFFF98u);
}

TEST(ReaderFraming, MissingFinalPaddingIsTheSameForEveryBlockType) {
  // Read blocks, skipped blocks and unknown blocks alike may end the file without padding.
  // (Blocks whose reader does not judge their content.)
  for (uint32_t type : {0xFFFFFF99u, uint32_t(kPriorityUpdate), uint32_t(kViewResource), uint32_t(kTextureDeclaration),
                        uint32_t(kLightResource), uint32_t(kMotionResource), uint32_t(kTextureContinuation)}) {
    for (bool withMeta : {false, true}) {
      SCOPED_TRACE(testing::Message() << std::hex << type << (withMeta ? " with metadata" : ""));
      File f{Header{}};
      f.Add(type, Fields({1, 2, 3, 4, 5}), withMeta ? Fields({9, 9, 9}) : Fields());
      f.NoFinalPadding();
      const Bytes file = f.Build();
      ASSERT_NE(file.size() % 4, 0u);
      Harness h(file);
      EXPECT_EQ(h.Read(), 0);
      EXPECT_TRUE(h.scene.errors.empty());
      ASSERT_FALSE(h.context.progress.empty());
      EXPECT_EQ(h.context.progress.back().first, int64_t(file.size()));
    }
  }
}

TEST(ReaderFraming, BlockWithoutDataOrMetadataFailsWhenRead) {
  // Skipped blocks carry nothing to read; a block that is read must carry something.
  Harness skipped(File(Header{}).Add(0xFFFFFF99, Fields()).Build());
  EXPECT_EQ(skipped.Read(), 0);
  Harness read(File(Header{}).Add(kLightResource, Fields()).Build());
  EXPECT_EQ(read.Read(), 2);
  EXPECT_EQ(read.report.errorKind, 2);
  EXPECT_EQ(read.report.blockType, int32_t(kLightResource));
}

TEST(ReaderFraming, ProgressGrowsBlockByBlock) {
  File f{Header{}};
  for (int i = 0; i < 5; ++i) f.Add(0xFFFFFF90 + i, Fields().U32(i));
  const Bytes file = f.Build();
  Harness h(file);
  EXPECT_EQ(h.Read(), 0);
  ASSERT_EQ(h.context.progress.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(h.context.progress[i].first, int64_t(36 + 16 * (i + 1)));
    EXPECT_EQ(h.context.progress[i].second, int64_t(file.size()));
  }
  EXPECT_EQ(h.context.Count(102), 5);
  EXPECT_EQ(h.context.status.front(), L"text150");
  EXPECT_EQ(h.context.status.back(), L"");
}

TEST(ReaderFields, LittleEndianValues) {
  Fields d;
  d.U8(0xAB).U16(0x1234).U32(0xDEADBEEF).I32(-5).U64(0x0102030405060708ull).F32(1.5f).F64(-2.25).Str("hi");
  Harness h(File(Header{}).Add(0xFFFFFF99, d).Build());
  ReadSecondBlock(h);
  TQOVAReader& r = h.Reader();
  EXPECT_EQ(r.GetU8(), 0xAB);
  EXPECT_EQ(r.GetU16(), 0x1234);
  EXPECT_EQ(r.GetU32(true), 0xDEADBEEFu);
  EXPECT_EQ(r.GetI32(), -5);
  EXPECT_EQ(r.GetU64(), 0x0102030405060708ull);
  EXPECT_EQ(r.GetF32(), 1.5f);
  EXPECT_EQ(r.GetF64(), -2.25);
  std::unique_ptr<sString> s(r.GetString());
  EXPECT_STREQ(s->geta(), "hi");
  EXPECT_STREQ(s->getw(), L"hi");
  EXPECT_TRUE(h.context.messages.empty());
}

TEST(ReaderFields, PastTheEndAnswersZeroAndWarns) {
  Harness h(File(Header{}).Add(0xFFFFFF99, Fields().U16(7)).Build());
  ReadSecondBlock(h);
  TQOVAReader& r = h.Reader();
  EXPECT_EQ(r.GetU16(), 7);
  EXPECT_EQ(r.GetU32(false), 0u);
  EXPECT_TRUE(h.context.messages.empty()) << "GetU32(false) is silent";
  EXPECT_EQ(r.GetU16(), 0);
  ASSERT_EQ(h.context.messages.size(), 1u);
  EXPECT_EQ(h.context.messages[0].number, 123);
  // Cursor after the read (2 + 4 + 2), the data size, the block type.
  EXPECT_EQ(h.context.messages[0].text, L"overrun block 8 2 FFFFFF99");
  EXPECT_EQ(r.GetF32(), 0.0f);
  EXPECT_EQ(r.GetF64(), 0.0);
  EXPECT_EQ(r.GetU64(), 0u);
  EXPECT_EQ(r._GetBytes(1, false), nullptr);
}

TEST(ReaderFields, StringRunningPastTheBlockLeavesTheCursorBeyond) {
  Harness h(File(Header{}).Add(0xFFFFFF99, Fields().U16(40).U8('a').U8('b')).Build());
  ReadSecondBlock(h);
  TQOVAReader& r = h.Reader();
  std::unique_ptr<sString> s(r.GetString());
  EXPECT_TRUE(s->IsEmpty());
  ASSERT_EQ(h.context.messages.size(), 1u);
  EXPECT_EQ(h.context.messages[0].number, 126);
  EXPECT_EQ(h.context.messages[0].text, L"string overrun block 42 4 FFFFFF99");
  EXPECT_EQ(r.GetU8(), 0) << "every later field of the block answers 0";
}

TEST(ReaderFields, MetadataIsReadableAfterTheData) {
  // At top level a field may run from the data into the metadata.
  Harness h(File(Header{}).Add(0xFFFFFF99, Fields().U16(1), Fields().U16(2)).Build());
  ReadSecondBlock(h);
  TQOVAReader& r = h.Reader();
  EXPECT_EQ(r.GetU32(true), 0x00020001u);
  EXPECT_TRUE(h.context.messages.empty());
}

TEST(ReaderSubBlocks, FieldsMayRunToTheEndOfTheChainData) {
  Chain c;
  c.name = "chain";
  c.modifiers.push_back(Block{0xFFFFFF77, Fields().U32(1), {}});
  c.trailing = 8;
  Harness h(File(Header{}).AddChain(c).Build());
  ReadSecondBlock(h);
  TQOVAReader& r = h.Reader();
  r.m_cursor = 2 + 5 + 4 + 4 + 1 + 4;  // name, type, attributes, padding, count
  r.BeginSubChunk();
  EXPECT_EQ(r.m_inSubChunk, 1);
  EXPECT_EQ(r.m_blockType, 0xFFFFFF77u);
  EXPECT_EQ(r.GetU32(true), 1u);
  EXPECT_EQ(r.GetU32(true), 0u) << "the chain's trailing bytes";
  EXPECT_EQ(r.GetU32(true), 0u);
  EXPECT_TRUE(h.context.messages.empty());
  EXPECT_EQ(r.GetU32(true), 0u);
  ASSERT_EQ(h.context.messages.size(), 1u);
  EXPECT_NE(h.context.messages[0].text.find(L"sub-block"), std::wstring::npos);
  r.EndSubChunk();
  EXPECT_EQ(r.m_inSubChunk, 0);
  EXPECT_EQ(r.m_blockType, uint32_t(kModifierChain));
}

TEST(ReaderSubBlocks, HugeSizesRoundWithoutWrapping) {
  Chain c;
  c.name = "c";
  Block lying{0xFFFFFF77, Fields().U32(1), {}, 0xFFFFFFFE, 0xFFFFFFFD};
  c.modifiers.push_back(lying);
  Harness h(File(Header{}).AddChain(c).Build());
  ReadSecondBlock(h);
  TQOVAReader& r = h.Reader();
  r.m_cursor = 2 + 1 + 4 + 4 + 1 + 4;
  const uint64_t start = r.m_cursor + 12;
  r.BeginSubChunk();
  EXPECT_EQ(r.m_dataSize, 0x100000000ull);
  EXPECT_EQ(r.m_metaSize, 0x100000000ull);
  r.EndSubChunk();
  EXPECT_EQ(r.m_cursor, start + 0x200000000ull) << "the cursor only moves forward";
}

TEST(ReaderSubBlocks, TypeZeroBeforeAnyDeclarationIsUnknown) {
  Chain c;
  c.name = "c";
  c.modifiers.push_back(Block{0, Fields().U32(5), {}});
  Harness h(File(Header{}).AddChain(c).Build());
  ReadSecondBlock(h);
  TQOVAReader& r = h.Reader();
  r.m_cursor = 2 + 1 + 4 + 4 + 1 + 4;
  r.BeginSubChunk();
  EQOVARReport report;
  EXPECT_EQ(r.ProcessSubChunk(&report), 0);
  r.EndSubChunk();
  ASSERT_EQ(h.context.messages.size(), 1u);
  EXPECT_EQ(h.context.messages[0].text, L"unknown in-chain FileHeader_VersionCurrent 4");
  EXPECT_EQ(report.errorKind, -1);
}

TEST(ReaderDispatch, UnknownTopLevelBlocksAreNamedAndSkipped) {
  File f{Header{}};
  f.Add(0x12ABCDEF, Fields().U32(1).U32(2));
  f.Add(kTextureDeclaration, Fields().U32(3));  // skipped without a message at top level
  f.Add(kFileHeader, HeaderData(Header{}));     // a second header is just an unknown block
  Harness h(f.Build());
  EXPECT_EQ(h.Read(), 0);
  ASSERT_EQ(h.context.messages.size(), 2u);
  EXPECT_EQ(h.context.messages[0].number, 102);
  EXPECT_EQ(h.context.messages[0].text, L"unknown top-level 0x12ABCDEF 8");
  EXPECT_EQ(h.context.messages[1].text, L"unknown top-level BlockType_FileHeaderU3D 24");
}

TEST(ReaderHeader, UnitsFromTheProfileOrTheMetadata) {
  auto withUnitsText = [](const std::string& value) {
    return File(Header{}, Metadata({Text("Author", "x"), Text("QMPellarUnitsMeters", value)}));
  };
  // The metadata text of an entry is "key=value"; the key searched for includes the '='.
  auto unitsEntry = [](const std::string& text) { return File(Header{}, Metadata({Text(text, "")})); };
  Header withProfile;
  withProfile.profile = 0x8;
  withProfile.units = 0.5;
  Header badProfile = withProfile;
  badProfile.units = std::numeric_limits<double>::quiet_NaN();

  const float none = -1.0f;
  struct Case {
    const char* name;
    Bytes file;
    float units;
  } cases[] = {
      {"profile", File(withProfile).Build(), 0.5f},
      {"metadata", withUnitsText("0.0254").Build(), 0.0254f},
      {"metadata number stops at junk", withUnitsText("2.5cm").Build(), 2.5f},
      {"metadata negative", withUnitsText("-1").Build(), none},
      {"metadata zero", withUnitsText("0").Build(), none},
      {"metadata no digits", withUnitsText("abc").Build(), none},
      {"metadata infinite", withUnitsText("inf").Build(), none},
      {"metadata nan", withUnitsText("nan").Build(), none},
      {"metadata too large for a float", withUnitsText("1e300").Build(), none},
      {"key without its '='", unitsEntry("QMPellarUnitsMeters").Build(), none},
      {"profile NaN falls back to metadata", File(badProfile, Metadata({Text("QMPellarUnitsMeters", "3")})).Build(),
       3.0f},
      {"profile wins over metadata", File(withProfile, Metadata({Text("QMPellarUnitsMeters", "3")})).Build(), 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(c.file);
    EXPECT_EQ(h.Read(), 0);
    if (c.units == none) {
      EXPECT_TRUE(h.scene.units.empty());
    } else {
      ASSERT_EQ(h.scene.units.size(), 1u);
      EXPECT_EQ(h.scene.units[0], c.units);
    }
  }
}

TEST(ReaderHeader, MetadataNotReadWhenUnitsGivenAndParsingOff) {
  Header h;
  h.profile = 0x8;
  // A count that cannot fit in the metadata fails the header when it is read.
  const Bytes file = File(h, Fields().U32(1000)).Build();
  Harness off(file);
  off.context.options["ParseMetaData"] = 0;
  EXPECT_EQ(off.Read(), 0);
  Harness on(file);
  EXPECT_EQ(on.Read(), 2);
  EXPECT_EQ(on.report.errorKind, 255);
  EXPECT_EQ(on.scene.errors, std::vector<int>{130});
  EXPECT_TRUE(on.scene.ambient.empty());
}

TEST(ReaderHeader, NoCompressionFlagFromTheProfile) {
  Header h;
  h.profile = 0x4;
  Harness a(File(h).Build());
  EXPECT_EQ(a.Read(), 0);
  EXPECT_EQ(a.Reader().m_noCompression, 1);
  Harness b(LoneHeader());
  EXPECT_EQ(b.Read(), 0);
  EXPECT_EQ(b.Reader().m_noCompression, 0);
}

TEST(ReaderMetadata, TextForm) {
  struct Case {
    const char* name;
    Fields meta;
    const char* text;
  } cases[] = {
      {"text and binary", Metadata({Text("K1", "V1"), Binary("K2", {1, 255})}), "K1=V1\r\nK2[]={0x01, 0xFF}"},
      {"empty key and value", Metadata({Text("", "")}), "<__EmptyNameIn3DContent__>=<__EmptyNameIn3DContent__>"},
      {"empty binary value", Metadata({Binary("B", {})}), "B[]={"},
      {"xml entry last", Metadata({Text("a", "1"), Text("b", "2"), Text("QMPellarMeta", "<x/>")}), "a=1\r\nb=2\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(File(Header{}).Add(0xFFFFFF99, Fields().U32(0), c.meta).Build());
    ReadSecondBlock(h);
    int status = -1;
    std::unique_ptr<sString> text(h.Reader().ProcessNodeMetaData(nullptr, &h.report, &status));
    EXPECT_EQ(status, 0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->geta(), c.text);
  }
}

TEST(ReaderMetadata, CountsThatCannotFitFail) {
  struct Case {
    const char* name;
    Fields meta;
  } cases[] = {
      {"count 1 in 4 bytes", Fields().U32(1)},
      {"count beyond the metadata", Fields().U32(100).U32(0)},
      {"binary size beyond the metadata", Fields().U32(1).U32(1).Str("k").U32(0x7FFFFFFF)},
      {"key missing at the end", Fields().U32(2).U32(0).Str("k").Str("v")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(File(Header{}).Add(0xFFFFFF99, Fields().U32(0), c.meta).Build());
    ReadSecondBlock(h);
    int status = -1;
    EXPECT_EQ(h.Reader().ProcessNodeMetaData(nullptr, &h.report, &status), nullptr);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(h.report.errorKind, 255);
    EXPECT_EQ(h.scene.errors, std::vector<int>{130});
  }
}

TEST(ReaderLifetime, ContextDoesNotOutliveTheReader) {
  Harness h(LoneHeader());
  h.Read();
  EXPECT_EQ(g_pContext, &h.context);
  h.reader.reset();
  EXPECT_EQ(g_pContext, nullptr);
}
