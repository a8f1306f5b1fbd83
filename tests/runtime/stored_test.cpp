/*
 * Checks the stored form of MATRIX3D and POINT3D byte by byte, and that loading gives the same
 * values back. A case saves into a fresh little-endian Stream, then compares Bytes() with a
 * written-out list or rewinds and loads. A matrix is stored as a 16-bit mask of the elements that
 * differ from the identity, followed by those elements; a point is three floats. A nonzero id
 * wraps the data in a chunk, whose 6-byte header holds the 16-bit id and a 32-bit size that counts
 * the header too.
 */
#include <cstring>
#include <vector>

#include "math/matrix.h"
#include "runtime/memstream.h"
#include "tests/math/math_check.h"

namespace {

// A little-endian memory stream of its own, released at the end.
struct Stream {
  ZQ_MEMSTREAM* s = new ZQ_MEMSTREAM(true);
  Stream() { s->SetBinaryMode(ZQ_BINARY_LITTLE_ENDIAN); }
  ~Stream() { s->Release(); }
  std::vector<unsigned char> Bytes() {
    const auto* b = static_cast<const unsigned char*>(s->GetMemoryBase());
    return std::vector<unsigned char>(b, b + s->GetSize());
  }
  void Rewind() { s->Seek(0, ZQ_SEEK_SET); }
};

using Bytes = std::vector<unsigned char>;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Copies the machine's own byte order, so the result matches the little-endian stream on a
// little-endian machine.
Bytes DoubleBytes(double d) {
  Bytes b(8);
  std::memcpy(b.data(), &d, 8);
  return b;
}

MATRIX3D Translation(float x, float y, float z) {
  MATRIX3D m;
  m.SetTranslate(POINT3D(x, y, z));
  return m;
}

TEST(StoredMatrix, IdentityIsWrittenOnlyWhenForced) {
  {
    Stream st;
    EXPECT_EQ(MATRIX3D(true).Save(st.s, 7, false), 1);
    MATRIX3D negZero(true);
    negZero.m[0][1] = -0.0;  // equal to the identity's 0: not stored
    EXPECT_EQ(negZero.Save(st.s, 0, false), 1);
    EXPECT_EQ(st.Bytes(), Bytes{});
  }
  {
    Stream st;
    MATRIX3D(true).Save(st.s, 0, true);
    EXPECT_EQ(st.Bytes(), (Bytes{0, 0}));
  }
  {
    Stream st;
    MATRIX3D(true).Save(st.s, 7, true);
    // The size 8 is the 6-byte header plus the 2-byte mask, which is 0 because no element differs.
    EXPECT_EQ(st.Bytes(), (Bytes{7, 0, 8, 0, 0, 0, 0, 0}));
  }
}

TEST(StoredMatrix, FloatsOnlyWithAChunkAndWithoutLoss) {
  {
    Stream st;
    Translation(1.5f, 2.5f, 3.5f).Save(st.s, 7, false);
    // Mask 0x7000 has bits 12 to 14 set, which stand for m[3][0] to m[3][2] (row * 4 + column).
    // The size is 6 + 2 + 3 * 4 = 20.
    EXPECT_EQ(st.Bytes(), (Bytes{7, 0, 20, 0, 0, 0, 0x00, 0x70, 0, 0, 0xC0, 0x3F, 0, 0, 0x20, 0x40,
                                 0, 0, 0x60, 0x40}));
  }
  {
    Stream st;
    MATRIX3D m = Translation(0, 2.5f, 3.5f);
    m.m[3][0] = 0.1;  // not exact in single precision: the whole matrix goes as doubles
    m.Save(st.s, 7, false);
    // The same three elements as doubles make 6 + 2 + 3 * 8 = 32 bytes.
    EXPECT_EQ(st.Bytes(), Cat({{7, 0, 32, 0, 0, 0, 0x00, 0x70}, DoubleBytes(0.1),
                               DoubleBytes(2.5), DoubleBytes(3.5)}));
  }
  {
    Stream st;
    Translation(1.5f, 2.5f, 3.5f).Save(st.s, 0, false);  // no id: always doubles
    EXPECT_EQ(st.Bytes(), Cat({{0x00, 0x70}, DoubleBytes(1.5), DoubleBytes(2.5),
                               DoubleBytes(3.5)}));
  }
}

TEST(StoredMatrix, LoadsBackEitherForm) {
  MATRIX3D general;
  general.SetRotate(POINT3D(0.1f, 0.2f, 0.3f));
  general.Offset(POINT3D(0.1f, -7, 1e30f));
  general.m[2][3] = 0.25;

  // With an id, read while its chunk is the current one.
  for (const MATRIX3D& m : {Translation(1.5f, 2.5f, 3.5f), general}) {
    Stream st;
    m.Save(st.s, 7, false);
    st.Rewind();
    unsigned payload = 0;
    ASSERT_EQ(st.s->OpenChunk(&payload), 7);
    MATRIX3D back = Translation(9, 9, 9);
    EXPECT_EQ(back.Load(st.s), 1);
    st.s->CloseChunk();
    EXPECT_TRUE(back.Equal(m, 0));
  }

  // Without an id, inside a chunk of someone else's whose payload is not 2 + 4n.
  Stream st;
  st.s->NewChunk(9);
  general.Save(st.s, 0, false);
  st.s->CloseChunk();
  st.Rewind();
  st.s->OpenChunk(nullptr);
  MATRIX3D back;
  back.Load(st.s);
  st.s->CloseChunk();
  EXPECT_TRUE(back.Equal(general, 0));

  // A mask of 0 is the identity.
  Stream zero;
  zero.s->WriteWord(0);
  zero.Rewind();
  // Starting from a matrix full of other values shows that Load resets the elements the mask
  // leaves out.
  back = general;
  back.Load(zero.s);
  EXPECT_TRUE(back.IsIdentity(0));
}

TEST(StoredPoint, TwelveBytesWithOrWithoutAChunk) {
  const POINT3D p(1.5f, -2, 0.1f);
  {
    Stream st;
    EXPECT_EQ(p.Save(st.s, 0), 1);
    EXPECT_EQ(st.Bytes().size(), 12u);
    st.Rewind();
    POINT3D back;
    EXPECT_EQ(back.Load(st.s), 1);
    EXPECT_TRUE(SamePoint(back, 1.5f, -2, 0.1f));
    EXPECT_EQ(back.Load(st.s), -8);  // nothing left to read
  }
  {
    Stream st;
    p.Save(st.s, 3);
    const Bytes b = st.Bytes();
    ASSERT_EQ(b.size(), 18u);
    // The size 18 is the 6-byte header plus three 4-byte floats.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 6), (Bytes{3, 0, 18, 0, 0, 0}));
    EXPECT_EQ(Bytes(b.begin() + 6, b.begin() + 10), (Bytes{0, 0, 0xC0, 0x3F}));
  }
  {
    unsigned char small[4];
    ZQ_MEMSTREAM* s = new ZQ_MEMSTREAM(small, 4);  // a caller's buffer never grows
    EXPECT_EQ(p.Save(s, 0), -8);
    s->Release();
  }
}

}  // namespace
