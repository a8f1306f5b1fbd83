/*
 * Holds the text, memory and stream forms of a 16-byte identifier against each other. One known
 * identifier is formatted, parsed, compared and saved, and the same sixteen bytes are expected in
 * memory and in the stream. Parsing text that is bad does not keep the target's old value: it
 * leaves the fields read so far, or a null identifier if there were none.
 */
#include "runtime/guid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/memstream.h"

namespace {

const char* kMeshText = "{96A804A6-3FB9-43C5-DFB2-2A31B5569340}";

TEST(Guid, TextFormPutsData4HighByteFirst) {
  // 32 hex digits, 4 dashes, 2 braces and the terminator make 39.
  char out[39];
  EXPECT_EQ(IID_QMPellarMeshResource.ToStr(out), out);
  EXPECT_STREQ(out, kMeshText);

  zq_GUID g;
  ASSERT_TRUE(g.FromStr(kMeshText));
  // The first three fields lie low byte first, so 96A804A6 becomes a6 04 a8 96. The fourth text
  // group, DFB2, is swapped too and lies as b2 df; the last six bytes keep their text order.
  const uint8_t bytes[16] = {0xa6, 0x04, 0xa8, 0x96, 0xb9, 0x3f, 0xc5, 0x43,
                             0xb2, 0xdf, 0x2a, 0x31, 0xb5, 0x56, 0x93, 0x40};
  EXPECT_EQ(memcmp(&g, bytes, 16), 0);
  EXPECT_TRUE(g.Compare(IID_QMPellarMeshResource));

  // Lower case reads the same; the identifiers of the file type round-trip.
  ASSERT_TRUE(g.FromStr("{96a804a6-3fb9-43c5-dfb2-2a31b5569340}"));
  EXPECT_TRUE(g.Compare(IID_QMPellarMeshResource));
  for (const zq_GUID* id : {&IID_FT_QOVAR, &IID_FT_QOVAR_ICON}) {
    id->ToStr(out);
    ASSERT_TRUE(g.FromStr(out));
    EXPECT_TRUE(g.Compare(*id)) << out;
  }
  IID_FT_QOVAR.ToStr(out);
  EXPECT_STREQ(out, "{1E79C56C-F9F8-4EB0-4CAB-25C193D634A9}");
}

TEST(Guid, BadTextLeavesWhatWasRead) {
  zq_GUID g = IID_FT_QOVAR;
  // Without the opening brace no field is read, yet the identifier that g held is gone.
  EXPECT_FALSE(g.FromStr("96A804A6-3FB9-43C5-DFB2-2A31B5569340"));
  EXPECT_TRUE(g.IsNull());

  // The third group has no hex digit to start with, so Data1 and Data2 are kept and Data3 stays 0.
  EXPECT_FALSE(g.FromStr("{96A804A6-3FB9-zz"));
  EXPECT_EQ(g.Data1, 0x96A804A6u);
  EXPECT_EQ(g.Data2, 0x3FB9);
  EXPECT_EQ(g.Data3, 0);
  EXPECT_FALSE(g.FromStr(static_cast<const char*>(nullptr)));
  EXPECT_TRUE(g.IsNull());
}

TEST(Guid, WideTextIsCutWithinItsBuffer) {
  zq_GUID g;
  std::wstring w = L"{96A804A6-3FB9-43C5-DFB2-2A31B5569340}";
  EXPECT_TRUE(g.FromStr(w.c_str()));
  EXPECT_TRUE(g.Compare(IID_QMPellarMeshResource));
  // Far longer than the conversion buffer: read without running past it.
  std::wstring longer = w + std::wstring(200, L'x');
  // Characters after the closing brace do not make the text bad.
  EXPECT_TRUE(g.FromStr(longer.c_str()));
  EXPECT_TRUE(g.Compare(IID_QMPellarMeshResource));
  EXPECT_FALSE(g.FromStr(std::wstring(300, L'{').c_str()));
}

TEST(Guid, NullAndCompare) {
  zq_GUID g = IID_FT_QOVAR_ICON;
  EXPECT_FALSE(g.IsNull());
  EXPECT_TRUE(g.Compare(g));
  EXPECT_FALSE(g.Compare(IID_FT_QOVAR));
  g.SetNull();
  EXPECT_TRUE(g.IsNull());
}

TEST(Guid, StoredFormIsLittleEndianInBinaryMode1) {
  ZQ_MEMSTREAM* s = new ZQ_MEMSTREAM(true);
  s->SetBinaryMode(ZQ_BINARY_LITTLE_ENDIAN);
  // With 0 as the second argument the bare 16 bytes are written, with no chunk header.
  EXPECT_TRUE(IID_QMPellarMeshResource.Save(s, 0));
  // A nonzero id wraps the bytes in a chunk: a 2-byte id, stored as 03 02, then a 4-byte length
  // that counts the header as well, 6 + 16 = 22.
  EXPECT_TRUE(IID_FT_QOVAR.Save(s, 0x0203));
  auto* base = static_cast<unsigned char*>(s->GetMemoryBase());
  std::vector<unsigned char> bytes(base, base + s->GetSize());
  const std::vector<unsigned char> first = {0xa6, 0x04, 0xa8, 0x96, 0xb9, 0x3f, 0xc5, 0x43,
                                            0xb2, 0xdf, 0x2a, 0x31, 0xb5, 0x56, 0x93, 0x40};
  ASSERT_EQ(bytes.size(), 16u + 6u + 16u);
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 16), first);
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 16, bytes.begin() + 22),
            (std::vector<unsigned char>{0x03, 0x02, 22, 0, 0, 0}));

  s->Seek(0, ZQ_SEEK_SET);
  zq_GUID a, b;
  EXPECT_TRUE(a.Load(s));
  EXPECT_TRUE(a.Compare(IID_QMPellarMeshResource));
  unsigned payload = 0;
  // OpenChunk reports the payload without the header: 22 - 6 = 16.
  EXPECT_EQ(s->OpenChunk(&payload), 0x0203);
  EXPECT_EQ(payload, 16u);
  EXPECT_TRUE(b.Load(s));
  s->CloseChunk();
  EXPECT_TRUE(b.Compare(IID_FT_QOVAR));
  s->Release();
}

}  // namespace
