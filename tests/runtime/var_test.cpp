#include "runtime/var.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "runtime/string.h"
#include "runtime/varcontainer.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes TextBytes(const zq_var& v) {
  const char* t = v.c_str();
  return Bytes(t, t + v.length());
}

zq_var Str(const char* s) { return zq_var(s, -1); }

MATRIX3D Identity() {
  MATRIX3D m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = r == c ? 1.0 : 0.0;
  return m;
}

// A reference source that is not one of the containers.
class Source : public zq_REFSOURCE {
 public:
  void DeleteThis() override { delete this; }
  const char* GetInterfaceName() override { return "SOURCE"; }
};

}  // namespace

TEST(Var, KindsNamesAndTextForms) {
  zq_var v;
  struct Case {
    const char* name;
    zq_VALUETYPE vt;
    const char* text;
  };
  auto check = [](const zq_var& v, uint32_t code, const Case& c) {
    EXPECT_EQ(v.code(), code) << c.name;
    EXPECT_STREQ(v.type_name(), c.name);
    EXPECT_EQ(v.zqType(), c.vt) << c.name;
    EXPECT_STREQ(v.to_string().c_str(), c.text) << c.name;
  };
  check(v, 0, {"void", ZQ_VT_NONE, ""});
  v.construct(5);
  check(v, 1, {"int", ZQ_VT_INT, "5"});
  v.construct(-12345678901LL);
  check(v, 2, {"int64", ZQ_VT_INT, "-12345678901"});
  v.construct(0.1f);
  check(v, 3, {"float", ZQ_VT_FLOAT, "0.1"});
  float f = 0;
  v.copy_to(f);
  EXPECT_EQ(f, 0.1f);
  v.construct(0.1);
  check(v, 4, {"double", ZQ_VT_DOUBLE, "0.1"});
  v.construct(1.0 / 3.0);
  EXPECT_STREQ(v.to_string().c_str(), "0.3333333333333333");
  v.construct("text", -1);
  check(v, 5, {"string", ZQ_VT_STRING, "text"});
  v.construct(static_cast<const void*>("\x01\x02"), 2);
  check(v, 6, {"blob", ZQ_VT_BLOB, ""});
  v.construct(true);
  check(v, 7, {"bool", ZQ_VT_INT, "TRUE"});
  v.construct(false);
  EXPECT_STREQ(v.to_string().c_str(), "FALSE");
  v.construct(POINT2D{1.5f, -2});
  check(v, 9, {"point2d", ZQ_VT_POINT2D, "(1.5,-2)"});
  v.construct(POINT3D{1, 2, 3});
  check(v, 10, {"point3d", ZQ_VT_POINT3D, "(1,2,3)"});
  MATRIX3D m = Identity();
  m.m[3][0] = 7;
  v.construct(m);
  check(v, 11, {"matrix3d", ZQ_VT_MATRIX3D, "((1,0,0,0),(0,1,0,0),(0,0,1,0),(7,0,0,1))"});
  v.construct(POINT4D{1, 2, 3, 4});
  check(v, 12, {"point4d", ZQ_VT_POINT4D, "(1,2,3,4)"});
  v.construct(IID_QMPellarMeshResource);
  check(v, 14, {"guid", ZQ_VT_GUID, "{96A804A6-3FB9-43C5-DFB2-2A31B5569340}"});
  v.InitArray(2);
  check(v, 15, {"array", ZQ_VT_OBJECT, ""});
  v.InitObject();
  check(v, 16, {"object", ZQ_VT_OBJECT, ""});
  v.construct(static_cast<zq_REFSOURCE*>(nullptr), 0);
  check(v, 17, {"refsource", ZQ_VT_OBJECT, ""});

  EXPECT_STREQ(zq_var::type_name(13), "reserved");
  EXPECT_STREQ(zq_var::type_namew(13), L"RESERVED");
  EXPECT_STREQ(zq_var::type_namew(8), L"reserved");
  EXPECT_STREQ(zq_var::type_namew(16), L"object");
}

TEST(Var, TextsAreCopiedAsUtf8) {
  const wchar_t euro[] = {0x20AC, 0};
  zq_var v(euro, -1);
  EXPECT_EQ(TextBytes(v), (Bytes{0xE2, 0x82, 0xAC}));
  EXPECT_EQ(v.length(), 3u);

  v.construct(L"abcdef", 2);
  EXPECT_STREQ(v.c_str(), "ab");
  v.construct(static_cast<const wchar_t*>(nullptr), -1);
  EXPECT_EQ(v.code(), ZQ_VAR_STRING);
  EXPECT_STREQ(v.c_str(), "");
  v.construct("abc\0def", 7);  // len counts, an inner zero included
  EXPECT_EQ(v.length(), 7u);

  // The argument may point into the value itself.
  v.construct("hello", -1);
  v.construct(v.c_str() + 1, 3);
  EXPECT_STREQ(v.c_str(), "ell");
  v.construct(v);
  EXPECT_STREQ(v.c_str(), "ell");
}

TEST(Var, NumberConversions) {
  struct Case {
    zq_var v;
    int i;
    long long ll;
    double d;
    bool b;
  };
  std::vector<Case> cases;
  auto add = [&](zq_var v, int i, long long ll, double d, bool b) { cases.push_back({std::move(v), i, ll, d, b}); };
  add(zq_var(5), 5, 5, 5.0, true);
  zq_var t;
  t.construct(-2.75);
  add(t, -2, -2, -2.75, true);
  t.construct(0x100000002LL);
  add(t, 2, 0x100000002LL, 4294967298.0, true);
  add(Str("  42abc"), 42, 42, 42.0, true);  // a non-empty text is true
  add(Str("2.9"), 2, 2, 2.9, true);
  add(Str(""), 0, 0, 0.0, false);
  t.construct(true);
  add(t, 1, 1, 1.0, true);
  t.construct(POINT3D{1, 2, 3});
  add(t, 0, 0, 0.0, false);
  // Beyond the integer range a conversion saturates, NaN gives 0.
  t.construct(1e20);
  add(t, INT_MAX, LLONG_MAX, 1e20, true);
  t.construct(-1e30);
  add(t, INT_MIN, LLONG_MIN, -1e30, true);
  t.construct(std::numeric_limits<double>::quiet_NaN());
  add(t, 0, 0, std::nan(""), false);
  add(Str("1e30"), 1, LLONG_MAX, 1e30, true);
  // Texts saturate as the doubles they spell do.
  add(Str("3000000000"), INT_MAX, 3000000000LL, 3e9, true);
  add(Str("-3000000000"), INT_MIN, -3000000000LL, -3e9, true);
  add(Str("99999999999999999999"), INT_MAX, LLONG_MAX, 1e20, true);

  for (const Case& c : cases) {
    int i = -99;
    long long ll = -99;
    double d = -99;
    bool b = !c.b;
    c.v.copy_to(i);
    c.v.copy_to(ll);
    c.v.copy_to(d);
    c.v.copy_to(b);
    const std::string what = c.v.dump().c_str();
    EXPECT_EQ(i, c.i) << what;
    EXPECT_EQ(ll, c.ll) << what;
    if (std::isnan(c.d))
      EXPECT_TRUE(std::isnan(d));
    else
      EXPECT_EQ(d, c.d) << what;
    EXPECT_EQ(b, c.b) << what;
  }
}

TEST(Var, PointMatrixAndGuidConversions) {
  POINT3D p{9, 9, 9};
  Str("(1,2,3)").copy_to(p);
  EXPECT_EQ(p.x, 1);
  EXPECT_EQ(p.y, 2);
  EXPECT_EQ(p.z, 3);
  // Numbers that the text does not give stay as they were.
  Str("(4").copy_to(p);
  EXPECT_EQ(p.x, 4);
  EXPECT_EQ(p.y, 2);
  zq_var(7).copy_to(p);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.z, 0);

  POINT2D q{5, 5};
  Str("(0.5,-1)").copy_to(q);
  EXPECT_EQ(q.x, 0.5f);
  EXPECT_EQ(q.y, -1);
  POINT4D r{5, 5, 5, 5};
  Str("(1,2,3,4)").copy_to(r);
  EXPECT_EQ(r.w, 4);

  MATRIX3D m;
  zq_var(7).copy_to(m);
  const MATRIX3D id = Identity();
  EXPECT_TRUE(std::memcmp(&m, &id, sizeof m) == 0);
  MATRIX3D t = Identity();
  t.m[3][0] = 0.1;
  t.m[0][1] = -2.5;
  zq_var mv;
  mv.construct(t);
  MATRIX3D back;
  mv.to_string().copy_to(back);
  EXPECT_EQ(back.m[0][1], -2.5);
  EXPECT_EQ(back.m[3][0], 0.1);
  Str("((2,3").copy_to(back);  // elements not given keep the identity's
  EXPECT_EQ(back.m[0][0], 2);
  EXPECT_EQ(back.m[0][1], 3);
  EXPECT_EQ(back.m[1][1], 1);
  EXPECT_EQ(back.m[3][0], 0);

  zq_GUID g;
  Str("{96A804A6-3FB9-43C5-DFB2-2A31B5569340}").copy_to(g);
  EXPECT_TRUE(g.Compare(IID_QMPellarMeshResource));
  zq_var(3).copy_to(g);
  EXPECT_TRUE(g.IsNull());
}

TEST(Var, CopiesIntoBuffers) {
  char buf[4];
  std::memset(buf, 'x', 4);
  EXPECT_EQ(Str("abcdef").copy_to(buf, 4), 4);
  EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{'a', 'b', 'c', 'd'}));  // no terminator
  EXPECT_EQ(Str("ab").copy_to(buf, 4), 2);
  EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{'a', 'b', 0, 0}));
  std::memset(buf, 'x', 4);
  EXPECT_EQ(zq_var(5).copy_to(buf, 4), 0);
  EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{0, 0, 0, 0}));

  wchar_t w[4] = {1, 1, 1, 1};
  EXPECT_EQ(Str("\xC3\xA9\xE2\x82\xAC").copy_to(w, 4), 2);
  EXPECT_EQ(w[0], 0xE9);
  EXPECT_EQ(w[1], 0x20AC);
  EXPECT_EQ(w[2], 0);
  EXPECT_EQ(w[3], 0);
  EXPECT_EQ(Str("abcdef").copy_to(w, 3), 3);
  EXPECT_EQ(w[2], L'c');

  zq_STRING s;
  zq_var(-3).copy_to(s);
  EXPECT_TRUE(s == L"-3");
  Str("\xE2\x82\xAC").copy_to(s);
  EXPECT_EQ(s.Length(), 1u);
  EXPECT_EQ(s.GetBuffer()[0], 0x20AC);
  zq_var().copy_to(s);
  EXPECT_TRUE(s.IsEmpty());
}

TEST(Var, ConvertFromString) {
  struct Case {
    const char* text;
    int answer;
    uint32_t code;
    const char* result;
  };
  const Case cases[] = {
      {"12", 1, ZQ_VAR_INT, "12"},      {"0", 1, ZQ_VAR_INT, "0"},         {"1.5", 1, ZQ_VAR_DOUBLE, "1.5"},
      {"5abc", 1, ZQ_VAR_INT, "5"},     {"TRUE", 1, ZQ_VAR_BOOL, "TRUE"},  {"False", 1, ZQ_VAR_BOOL, "FALSE"},
      {"abc", 0, ZQ_VAR_STRING, "abc"}, {"", 1, ZQ_VAR_VOID, ""},
  };
  for (const Case& c : cases) {
    zq_var v = Str(c.text);
    EXPECT_EQ(v.convert_from_string(), c.answer) << c.text;
    EXPECT_EQ(v.code(), c.code) << c.text;
    EXPECT_STREQ(v.to_string().c_str(), c.result) << c.text;
  }
  zq_var n(3);
  EXPECT_EQ(n.convert_from_string(), 0);
  n.convert_to_string();
  EXPECT_EQ(n.code(), ZQ_VAR_STRING);
  EXPECT_STREQ(n.c_str(), "3");
}

TEST(Var, CastByName) {
  struct Case {
    zq_var v;
    const char* name;
    int answer;
    const char* result;
  };
  std::vector<Case> cases;
  cases.push_back({Str("FALSE"), "bool", 1, "FALSE"});
  cases.push_back({Str("yes"), "bool", 1, "FALSE"});
  cases.push_back({Str("1"), "BOOL", 1, "TRUE"});
  cases.push_back({Str("tRuE"), "bool", 1, "TRUE"});
  cases.push_back({zq_var(7), "bool", 1, "TRUE"});
  cases.push_back({Str("2.5"), "Float", 1, "2.5"});
  cases.push_back({Str("2.5"), "int", 1, "2"});
  cases.push_back({zq_var(2), "double", 1, "2"});
  cases.push_back({Str("(1,2,3)"), "POINT3D", 1, "(1,2,3)"});
  cases.push_back({Str("(1,2)"), "point2d", 1, "(1,2)"});
  cases.push_back({Str("(1,2,3,4)"), "point4d", 1, "(1,2,3,4)"});
  cases.push_back({zq_var(1), "matrix3d", 1, "((1,0,0,0),(0,1,0,0),(0,0,1,0),(0,0,0,1))"});
  cases.push_back({Str("x"), "guid", 1, "{00000000-0000-0000-0000-000000000000}"});
  cases.push_back({zq_var(9), "string", 1, "9"});
  cases.push_back({zq_var(9), "int64", 0, "9"});
  cases.push_back({zq_var(9), "", 0, "9"});
  for (const Case& c : cases) {
    for (bool wide : {false, true}) {
      zq_var v = c.v;
      std::wstring wname(c.name, c.name + std::strlen(c.name));
      int answer = wide ? v.cast_to_type(wname.c_str()) : v.cast_to_type(c.name);
      EXPECT_EQ(answer, c.answer) << c.name << wide;
      EXPECT_STREQ(v.to_string().c_str(), c.result) << c.name << wide;
    }
  }
  zq_var v(1);
  EXPECT_EQ(v.cast_to_type(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(v.cast_to_type(ZQ_VT_BLOB), 0);
  EXPECT_EQ(v.cast_to_type(ZQ_VT_POINT4D_B), 1);
  EXPECT_EQ(v.code(), ZQ_VAR_POINT4D);
}

TEST(Var, Equality) {
  EXPECT_FALSE(Str("abc") == Str("ABC"));
  EXPECT_TRUE(Str("abc") == Str("abc"));
  EXPECT_FALSE(zq_var(1) == Str("1"));
  EXPECT_TRUE(zq_var() == zq_var());
  zq_var a, b;
  a.construct(1.5f);
  b.construct(1.5);
  EXPECT_FALSE(a == b);  // kinds differ
  a.construct(0x100000001LL);
  b.construct(0x200000001LL);
  EXPECT_FALSE(a == b);  // both halves count

  MATRIX3D m = Identity();
  a.construct(m);
  m.m[2][3] = 1e-300;
  b.construct(m);
  EXPECT_FALSE(a == b);
  b.construct(Identity());
  EXPECT_TRUE(a == b);

  // Containers compare by identity.
  zq_var o1, o2;
  o1.InitObject();
  o2.InitObject();
  EXPECT_FALSE(o1 == o2);
  zq_var o3 = o1;
  EXPECT_TRUE(o1 == o3);
}

TEST(Var, CopiesOwnTheirPayloadAndKeepFlags) {
  MATRIX3D m = Identity();
  m.m[1][2] = 4;
  zq_var a;
  a.construct(m);
  a.set_flags(0x12300);
  zq_var b(a);
  EXPECT_EQ(b.type(), 0x12300u | ZQ_VAR_MATRIX3D);
  a.destruct();  // the copy's matrix is its own
  EXPECT_TRUE(a.is_void());
  MATRIX3D out;
  b.copy_to(out);
  EXPECT_EQ(out.m[1][2], 4);

  zq_var s = Str("x");
  s.set_flags(0x100);
  zq_var t;
  t = s;
  EXPECT_EQ(t.type(), 0x105u);
  EXPECT_EQ(t.flags(), 0x100u);
  // A new construction starts with no flags.
  t.construct(1);
  EXPECT_EQ(t.type(), 1u);
}

TEST(Var, ReferenceSourcesByKind) {
  auto* obj = CreateVarObject();
  auto* arr = CreateVarArray();
  auto* src = new Source;
  {
    zq_var v;
    v.construct(static_cast<zq_REFSOURCE*>(obj), 1);
    EXPECT_EQ(v.code(), ZQ_VAR_OBJECT);
    EXPECT_EQ(obj->RefCount(), 2u);
    v.construct(static_cast<zq_REFSOURCE*>(arr), 1);
    EXPECT_EQ(v.code(), ZQ_VAR_ARRAY);
    EXPECT_EQ(obj->RefCount(), 1u);
    v.construct(static_cast<zq_REFSOURCE*>(src), 1);
    EXPECT_EQ(v.code(), ZQ_VAR_REFSOURCE);
    zq_var w(v);  // a copy of a reference source takes a reference
    EXPECT_EQ(src->RefCount(), 3u);
    zq_REFSOURCE* r = nullptr;
    EXPECT_EQ(w.copy_to(r), src);
    zq_varObject* none = nullptr;
    EXPECT_EQ(w.copy_to(none), nullptr);
    EXPECT_STREQ(w.dump().c_str(), "<SOURCE>");
    EXPECT_TRUE(w.as_bool());
    // Without the flag the value takes over the caller's reference.
    arr->AddRef();
    v.construct(arr, 0);
    EXPECT_EQ(arr->RefCount(), 2u);
  }
  EXPECT_EQ(src->RefCount(), 1u);
  EXPECT_EQ(arr->RefCount(), 1u);
  obj->Release();
  arr->Release();
  src->Release();
}

TEST(Var, DumpForPeople) {
  zq_var v;
  v.InitObject();
  *v.At(3) = Str("x");
  *v.At(L"b") = zq_var(true);
  v.At(L"a")->InitArray(0);
  *v.At(L"a")->At(0) = zq_var(1);
  *v.At(L"a")->At(1) = Str("y");
  EXPECT_STREQ(v.dump().c_str(), "{ #3: \"x\", a: { 1, \"y\" }, b: TRUE }");
  zq_var blob;
  blob.construct(static_cast<const void*>("\x01\xAB"), 2);
  EXPECT_STREQ(blob.dump().c_str(), "01ab");
  zq_var d;
  d.construct(0.5);
  EXPECT_STREQ(d.dump().c_str(), "0.5");
  d.construct(static_cast<zq_varArray*>(nullptr), 0);
  EXPECT_STREQ(d.dump().c_str(), "<NULL ARRAY>");
  d.construct(static_cast<zq_varObject*>(nullptr), 0);
  EXPECT_STREQ(d.dump().c_str(), "<NULL OBJECT>");
  d.construct(IID_FT_QOVAR);
  EXPECT_STREQ(d.dump().c_str(), "guid");
}
