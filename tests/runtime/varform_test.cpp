#include "runtime/varform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "import/limits.h"
#include "runtime/collection.h"
#include "runtime/memstream.h"
#include "runtime/varcontainer.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A chunk: 16-bit id, 32-bit size counting the 6 header bytes, the payload.
Bytes Chunk(unsigned short id, const Bytes& payload) {
  const uint32_t size = static_cast<uint32_t>(payload.size() + 6);
  return Bytes{static_cast<unsigned char>(id), static_cast<unsigned char>(id >> 8),
               static_cast<unsigned char>(size),      static_cast<unsigned char>(size >> 8),
               static_cast<unsigned char>(size >> 16), static_cast<unsigned char>(size >> 24)} +
         payload;
}

const Bytes kFirstTime = {0xFF, 0xFF, 0xFF, 0xFF};  // object reference ~0: table index 0, first time

// A little-endian stream over a block of its own.
struct Out {
  ZQ_MEMSTREAM* s = new ZQ_MEMSTREAM(true);
  Out() { s->SetBinaryMode(ZQ_BINARY_LITTLE_ENDIAN); }
  ~Out() { s->Release(); }
  Bytes bytes() const {
    auto* base = static_cast<const unsigned char*>(s->GetMemoryBase());
    return Bytes(base, base + s->GetSize());
  }
};

// A little-endian stream over given bytes, with an object table holding the containers that
// the stream's references name, in table order.
struct In {
  Bytes data;
  ZQ_MEMSTREAM* s;
  std::vector<zq_REFSOURCE*> objects;

  explicit In(Bytes b, std::initializer_list<zq_REFSOURCE*> table = {}) : data(std::move(b)), objects(table) {
    if (data.empty()) data.push_back(0);  // a stream needs a byte; tests that want none seek past it
    s = new ZQ_MEMSTREAM(data.data(), static_cast<int64_t>(data.size()));
    s->SetBinaryMode(ZQ_BINARY_LITTLE_ENDIAN);
    zq_COLLECTION* c = zq_COLLECTION::Create(32, 16);
    for (zq_REFSOURCE* o : objects) c->Insert(o);
    s->SetObjectTable(c);
    c->Release();
  }
  ~In() {
    s->Release();
    for (zq_REFSOURCE* o : objects) o->Release();
  }
};

Bytes Saved(const zq_var& v) {
  Out out;
  v.Save(out.s, nullptr);
  return out.bytes();
}

Bytes Varint(int n) {
  Out out;
  WriteLittleInt(out.s, n);
  return out.bytes();
}

int ReadVarint(const Bytes& b) {
  In in(b);
  return ReadLittleInt(in.s);
}

MATRIX3D Translation(double x, double y, double z) {
  MATRIX3D m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = r == c ? 1.0 : 0.0;
  m.m[3][0] = x;
  m.m[3][1] = y;
  m.m[3][2] = z;
  return m;
}

zq_var Str(const char* s) { return zq_var(s, -1); }

}  // namespace

TEST(VarForm, Varint) {
  struct Case {
    int value;
    Bytes bytes;
  };
  const Case cases[] = {
      {0, {0x00}},
      {0x7F, {0x7F}},
      {0x80, {0xC2, 0x80}},
      {0x7FF, {0xDF, 0xBF}},
      {0x800, {0xE0, 0xA0, 0x80}},
      {0x10000, {0xF0, 0x90, 0x80, 0x80}},
      {0x200000, {0xF8, 0x88, 0x80, 0x80, 0x80}},
      {0x4000000, {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}},
      {0x7FFFFFFF, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Varint(c.value), c.bytes) << std::hex << c.value;
    EXPECT_EQ(ReadVarint(c.bytes), c.value) << std::hex << c.value;
  }
  EXPECT_EQ(Varint(-5), Bytes{0xFF});
  EXPECT_EQ(Varint(INT_MIN), Bytes{0xFF});
  EXPECT_EQ(ReadVarint({0xFF}), -1);
  EXPECT_EQ(ReadVarint({0xFE, 0x80}), -1);
  EXPECT_EQ(ReadVarint({0x85, 0x81}), 0x141);  // a continuation byte as lead reads two bytes

  In empty({});
  empty.s->Seek(1, ZQ_SEEK_SET);
  EXPECT_EQ(ReadLittleInt(empty.s), -1);
}

TEST(VarForm, TextsAndAtoms) {
  Out out;
  EXPECT_EQ(WriteString(out.s, "ab", -1), 2);
  EXPECT_EQ(WriteAtom(out.s, 3), 1);
  EXPECT_EQ(WriteAtom(out.s, -2), 1);
  EXPECT_EQ(out.bytes(), (Bytes{0x02, 'a', 'b', 0xFF, 0x03, 0xFF, 0xFF}));

  In in(out.bytes());
  std::string text;
  int atom = 7;
  EXPECT_EQ(ReadStringOrAtom(in.s, text, &atom), 2);
  EXPECT_EQ(text, "ab");
  EXPECT_EQ(atom, -1);
  EXPECT_EQ(ReadStringOrAtom(in.s, text, nullptr), 0);
  EXPECT_EQ(text, "#3");
  EXPECT_EQ(ReadStringOrAtom(in.s, text, &atom), 0);
  EXPECT_EQ(atom, -1);
  EXPECT_EQ(text, "");

  // A length beyond the stream sets nothing aside.
  In lying({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 'a', 'b'});
  EXPECT_EQ(ReadStringOrAtom(lying.s, text, &atom), -1);
  EXPECT_EQ(text, "");
}

TEST(VarForm, ScalarsAsStoredBytes) {
  struct Case {
    zq_var value;
    Bytes bytes;
  };
  std::vector<Case> cases;
  auto add = [&](const zq_var& v, Bytes b) { cases.push_back({v, std::move(b)}); };
  zq_var v;
  add(v, {0x00});
  add(zq_var(5), {0x01, 0x05, 0x00, 0x00, 0x00});
  v.construct(0x100000002LL);
  add(v, {0x02, 0x02, 0, 0, 0, 0x01, 0, 0, 0});
  v.construct(1.0f);
  add(v, {0x03, 0x00, 0x00, 0x80, 0x3F});
  v.construct(1.0);
  add(v, {0x04, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F});
  add(Str("ab"), {0x05, 0x02, 'a', 'b'});
  v.construct(static_cast<const void*>("\x00\xFF"), 2);
  add(v, {0x06, 0x02, 0x00, 0xFF});
  add(zq_var(true), {0x07, 0x01});
  add(zq_var(false), {0x07, 0x00});
  v.construct(POINT2D{1.0f, -2.0f});
  add(v, {0x09, 0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0});
  v.construct(POINT3D{1, 0, 2});
  add(v, {0x0A, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0x40});
  v.construct(Translation(0, 0, 0));
  add(v, {0x0B, 0x00, 0x00});  // the identity, too, has its mask
  v.construct(Translation(1.5, 0, 2));
  add(v, {0x0B, 0x00, 0x50, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0x40});
  v.construct(POINT4D{0, 0, 0, 1});
  add(v, {0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F});
  v.construct(IID_QMPellarMeshResource);
  add(v, {0x0E, 0xa6, 0x04, 0xa8, 0x96, 0xb9, 0x3f, 0xc5, 0x43, 0xb2, 0xdf, 0x2a, 0x31, 0xb5, 0x56, 0x93, 0x40});
  // Flag bits travel with the type word: 0x101 is C4 81.
  v.construct(5);
  v.set_flags(0x100);
  add(v, {0xC4, 0x81, 0x05, 0, 0, 0});

  for (const Case& c : cases) {
    const std::string what = c.value.dump().c_str();
    EXPECT_EQ(Saved(c.value), c.bytes) << what;
    In in(c.bytes);
    zq_var back = Str("old");
    EXPECT_EQ(back.Load(in.s, nullptr), 1) << what;
    EXPECT_EQ(back.type(), c.value.type()) << what;
    EXPECT_TRUE(back == c.value) << what;
    EXPECT_EQ(in.s->GetPos(), static_cast<int64_t>(c.bytes.size())) << what;
  }
}

TEST(VarForm, UnknownKindsAreNotStoredNorRead) {
  // A value of a reserved code can only be made behind the record's back.
  zq_var reserved;
  const uint32_t code8 = ZQ_VAR_RESERVED8;
  std::memcpy(reinterpret_cast<unsigned char*>(&reserved) + 12, &code8, 4);
  Out out;
  try {
    reserved.Save(out.s, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const char* text) {
    EXPECT_STREQ(text, "zq_var: unknown type during save");
  }
  reserved = zq_var();

  for (const Bytes& b : {Bytes{0x08}, Bytes{0x0D}, Bytes{0x12}, Bytes{0xFF}, Bytes{0xFE}, Bytes{0xC4, 0x88}}) {
    In in(b);
    zq_var v(3);
    EXPECT_EQ(v.Load(in.s, nullptr), -4) << int(b[0]);
    EXPECT_TRUE(v.is_void());
    EXPECT_EQ(v.type(), 0u);
  }
  // An atom where a text stands reads as '#' and the number.
  In atom({0x05, 0xFF, 0x03});
  zq_var v;
  EXPECT_EQ(v.Load(atom.s, nullptr), 1);
  EXPECT_STREQ(v.c_str(), "#3");
}

TEST(VarForm, ContainersAsStoredBytes) {
  zq_var a;
  *a.At(0) = zq_var(1);
  *a.At(1) = zq_var(2);
  const Bytes arrayBytes =
      Bytes{0x0F} + Chunk(0x1010, kFirstTime + Chunk(0x1011, {0x02, 0x01, 1, 0, 0, 0, 0x01, 2, 0, 0, 0}));
  EXPECT_EQ(Saved(a), arrayBytes);
  EXPECT_EQ(arrayBytes.size(), 28u);
  EXPECT_EQ(arrayBytes[3], 0x1B);  // 0x1010 holds 6 + 4 + 17 bytes

  zq_var none;
  none.construct(static_cast<zq_varArray*>(nullptr), 0);
  EXPECT_EQ(Saved(none), (Bytes{0x0F, 0x15, 0x10, 0x06, 0x00, 0x00, 0x00}));

  zq_var o;
  o.InitObject();
  *o.At("ab") = zq_var(true);
  *o.At(3) = zq_var(1);
  const Bytes objectBytes =
      Bytes{0x10} +
      Chunk(0x1010, kFirstTime + Chunk(0x1012, {0x02, 0xFF, 0x03, 0x01, 1, 0, 0, 0, 0x02, 'a', 'b', 0x07, 0x01}));
  EXPECT_EQ(Saved(o), objectBytes);

  // Read back into the containers that the stream's table holds.
  {
    In in(arrayBytes, {static_cast<zq_REFSOURCE*>(CreateVarArray())});
    zq_var back;
    EXPECT_EQ(back.Load(in.s, nullptr), 1);
    EXPECT_EQ(back.code(), ZQ_VAR_ARRAY);
    EXPECT_EQ(back.dump().c_str(), std::string("{ 1, 2 }"));
    zq_REFSOURCE* r = nullptr;
    EXPECT_EQ(back.copy_to(r), in.objects[0]);
  }
  {
    In in(objectBytes, {static_cast<zq_REFSOURCE*>(CreateVarObject())});
    zq_var back;
    EXPECT_EQ(back.Load(in.s, nullptr), 1);
    EXPECT_EQ(back.dump().c_str(), std::string("{ #3: 1, ab: TRUE }"));
  }
  {
    In in(Saved(none));
    zq_var back;
    EXPECT_EQ(back.Load(in.s, nullptr), 1);
    EXPECT_EQ(back.code(), ZQ_VAR_ARRAY);
    EXPECT_EQ(back.size(), 0);
  }
  // A negative integer key is stored as 0xFF twice and comes back as the empty text key.
  zq_var n2;
  n2.InitObject();
  *n2.At(-5) = zq_var(1);
  Bytes negBytes = Saved(n2);
  EXPECT_EQ(Bytes(negBytes.begin() + 18, negBytes.begin() + 20), (Bytes{0xFF, 0xFF}));
  In in(negBytes, {static_cast<zq_REFSOURCE*>(CreateVarObject())});
  zq_var back;
  back.Load(in.s, nullptr);
  ASSERT_NE(back.Lookup(""), nullptr);
  EXPECT_EQ(back.Lookup("")->as_int(), 1);
}

TEST(VarForm, SharedContainersAreStoredOnceAndFlagsSurvive) {
  zq_var list;
  *list.At(0) = Str("x");
  zq_var top;
  *top.At("a") = list;
  *top.At("b") = list;
  top.At("c")->At("deep")->construct(2.5);
  top.At("a")->set_flags(0x7700);
  Bytes bytes = Saved(top);

  In in(bytes, {static_cast<zq_REFSOURCE*>(CreateVarObject()), static_cast<zq_REFSOURCE*>(CreateVarArray()),
                static_cast<zq_REFSOURCE*>(CreateVarObject())});
  zq_var back;
  EXPECT_EQ(back.Load(in.s, nullptr), 1);
  EXPECT_EQ(in.s->GetPos(), static_cast<int64_t>(bytes.size()));
  EXPECT_TRUE(*back.Lookup("a") == *back.Lookup("b"));  // the same container again
  EXPECT_EQ(back.Lookup("a")->flags(), 0x7700u);
  EXPECT_EQ(back.Lookup("b")->flags(), 0u);
  EXPECT_EQ(back.dump().c_str(), std::string("{ a: { \"x\" }, b: { \"x\" }, c: { deep: 2.5 } }"));
  zq_varObject* o = nullptr;
  EXPECT_EQ(back.copy_to(o), in.objects[0]);
}

TEST(VarForm, HostileStreamsAreBounded) {
  // A count far beyond the chunk: only the elements that are there.
  {
    const Bytes b = Bytes{0x0F} + Chunk(0x1010, kFirstTime + Chunk(0x1011, Bytes{0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF} +
                                                                               Bytes{0x01, 1, 0, 0, 0, 0x01, 2, 0, 0, 0}));
    In in(b, {static_cast<zq_REFSOURCE*>(CreateVarArray())});
    zq_var v;
    EXPECT_EQ(v.Load(in.s, nullptr), 1);
    EXPECT_EQ(v.size(), 2);
  }
  // A text longer than the stream: nothing set aside, the value stays void.
  {
    In in({0x05, 0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 'a', 'b'});
    zq_var v;
    EXPECT_EQ(v.Load(in.s, nullptr), -4);
    EXPECT_TRUE(v.is_void());
  }
  // An array whose element names the array itself: the element holds no container, and no
  // loop of references keeps the array alive (the leak check sees it freed).
  {
    const Bytes inner = Bytes{0x0F} + Chunk(0x1010, {0x01, 0x00, 0x00, 0x00});
    const Bytes b = Bytes{0x0F} + Chunk(0x1010, kFirstTime + Chunk(0x1011, Bytes{0x01} + inner));
    In in(b, {static_cast<zq_REFSOURCE*>(CreateVarArray())});
    zq_var v;
    EXPECT_EQ(v.Load(in.s, nullptr), 1);
    ASSERT_EQ(v.size(), 1);
    EXPECT_EQ(v.Lookup(0)->code(), ZQ_VAR_ARRAY);
    zq_varArray* a = nullptr;
    EXPECT_EQ(v.Lookup(0)->copy_to(a), nullptr);
    EXPECT_EQ(in.objects[0]->RefCount(), 2u);
  }
  // An array met first by reference and then again with contents: its contents are not read
  // a second time, so no value's container changes under it.
  {
    const Bytes known = Bytes{0x0F} + Chunk(0x1010, {0x02, 0x00, 0x00, 0x00});      // index 1, known
    const Bytes again = Bytes{0x0F} + Chunk(0x1010, Bytes{0xFE, 0xFF, 0xFF, 0xFF} +  // index 1, "first"
                                                        Chunk(0x1011, {0x01, 0x01, 9, 0, 0, 0}));
    const Bytes b = Bytes{0x0F} + Chunk(0x1010, kFirstTime + Chunk(0x1011, Bytes{0x02} + known + again));
    zq_varArray* target = CreateVarArray();
    *target->At(0) = zq_var(1);
    In in(b, {static_cast<zq_REFSOURCE*>(CreateVarArray()), static_cast<zq_REFSOURCE*>(target)});
    zq_var v;
    EXPECT_EQ(v.Load(in.s, nullptr), 1);
    EXPECT_EQ(v.dump().c_str(), std::string("{ { 1 }, { 1 } }"));
  }
  // Two values read one after the other cannot close a loop either: the second asks for
  // new contents of an array that the first already holds, naming the first's outer array.
  {
    const Bytes inner = Bytes{0x0F} + Chunk(0x1010, kFirstTime + Chunk(0x1011, {0x01, 0x01, 1, 0, 0, 0}));
    const Bytes first = Bytes{0x0F} + Chunk(0x1010, Bytes{0xFE, 0xFF, 0xFF, 0xFF} + Chunk(0x1011, Bytes{0x01} + inner));
    const Bytes outer = Bytes{0x0F} + Chunk(0x1010, {0x02, 0x00, 0x00, 0x00});
    const Bytes second = Bytes{0x0F} + Chunk(0x1010, kFirstTime + Chunk(0x1011, Bytes{0x01} + outer));
    auto* a = static_cast<VarArray*>(CreateVarArray());
    In in(first + second, {static_cast<zq_REFSOURCE*>(a), static_cast<zq_REFSOURCE*>(CreateVarArray())});
    zq_var v1, v2;
    EXPECT_EQ(v1.Load(in.s, nullptr), 1);
    EXPECT_EQ(v2.Load(in.s, nullptr), 1);
    EXPECT_EQ(v1.dump().c_str(), std::string("{ { 1 } }"));
    EXPECT_EQ(v2.dump().c_str(), std::string("{ 1 }"));
    EXPECT_TRUE(a->IsStreamSettled());
    a->clear();  // a cleared container may be read into again
    EXPECT_FALSE(a->IsStreamSettled());
  }
  // Nesting deeper than the limit: the value at the limit holds no container.
  {
    const int kDepth = ImportLimits().varNesting + 20;
    zq_var root;
    zq_var* cur = &root;
    for (int i = 0; i < kDepth; ++i) {
      cur->InitArray(1);
      cur = cur->Lookup(0);
    }
    Bytes b = Saved(root);
    In in(b);
    for (int i = 0; i < kDepth; ++i) {
      zq_REFSOURCE* a = CreateVarArray();
      in.objects.push_back(a);
      in.s->GetObjectTable()->Insert(a);
    }
    zq_var v;
    EXPECT_EQ(v.Load(in.s, nullptr), 1);
    int depth = 0;
    zq_varArray* a = nullptr;
    for (zq_var* p = &v; p != nullptr && p->copy_to(a) != nullptr; p = p->Lookup(0)) ++depth;
    EXPECT_EQ(depth, ImportLimits().varNesting);
    EXPECT_EQ(in.s->GetPos(), static_cast<int64_t>(b.size()));
  }
}
