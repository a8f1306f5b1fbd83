#include "runtime/varcontainer.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace {

zq_var Str(const char* s) { return zq_var(s, -1); }

// The text a call raises, or "" when it raises nothing.
template <class F>
std::string Raised(F f) {
  try {
    f();
  } catch (const char* text) {
    return text;
  }
  return "";
}

std::vector<std::string> Keys(zq_varObject* o) {
  std::vector<std::string> keys;
  for (int i = 0; i < o->size(); ++i) keys.push_back(o->KeyAt(i, nullptr));
  return keys;
}

zq_var Path(std::initializer_list<zq_var> parts) {
  zq_var p;
  p.InitArray(0);
  for (const zq_var& v : parts) *p.At(p.size()) = v;
  return p;
}

}  // namespace

TEST(VarArray, IndexesCountFromTheEndAndAppendAtTheSize) {
  zq_var v;
  v.InitArray(3);
  zq_varArray* a = nullptr;
  ASSERT_NE(v.copy_to(a), nullptr);
  *a->At(0) = zq_var(10);
  *a->At(2) = zq_var(12);
  EXPECT_EQ(a->At(-1)->as_int(), 12);
  EXPECT_EQ(a->At(-3)->as_int(), 10);
  EXPECT_TRUE(a->At(3)->is_void());
  EXPECT_EQ(a->size(), 4);
  for (int bad : {6, -5, 1000, INT_MIN})
    EXPECT_EQ(Raised([&] { a->At(bad); }), "VarArray: invalid array index") << bad;
  EXPECT_EQ(a->size(), 4);

  // The value's own Lookup never appends.
  EXPECT_EQ(v.Lookup(4), nullptr);
  EXPECT_EQ(v.Lookup(-4)->as_int(), 10);
  EXPECT_EQ(v.Lookup(-5), nullptr);

  a->append(*a->At(0));  // an element appended to its own array
  EXPECT_EQ(a->At(-1)->as_int(), 10);
  a->resize(2);
  EXPECT_EQ(a->size(), 2);
  a->resize(-1);
  EXPECT_EQ(a->size(), 2);
  a->clear();
  EXPECT_EQ(v.size(), 0);
}

TEST(VarArray, EraseCutsToWhatExists) {
  struct Case {
    int start, count, removed;
    std::vector<int> left;
  };
  const Case cases[] = {
      {1, 2, 2, {0, 3, 4}}, {3, 10, 2, {0, 1, 2}}, {5, 1, 0, {0, 1, 2, 3, 4}},
      {-1, 1, 0, {0, 1, 2, 3, 4}}, {0, 0, 0, {0, 1, 2, 3, 4}}, {0, -2, 0, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    zq_varArray* a = CreateVarArray();
    for (int i = 0; i < 5; ++i) *a->At(i) = zq_var(i);
    EXPECT_EQ(a->erase(c.start, c.count), c.removed) << c.start << "," << c.count;
    std::vector<int> left;
    for (int i = 0; i < a->size(); ++i) left.push_back(a->At(i)->as_int());
    EXPECT_EQ(left, c.left);
    a->Release();
  }
}

TEST(VarObject, KeysFoldCaseAndHashDigitsAreIntegers) {
  zq_var v;
  v.InitObject();
  zq_varObject* o = nullptr;
  v.copy_to(o);
  *o->At("#7") = zq_var(1);
  EXPECT_EQ(o->At(7), o->Lookup("#7"));
  EXPECT_EQ(o->Lookup(L"#7"), o->Lookup(7));
  EXPECT_STREQ(o->KeyAt(0, nullptr), "#7");
  int intKey = -1;
  EXPECT_EQ(o->KeyAt(0, &intKey), nullptr);
  EXPECT_EQ(intKey, 7);
  EXPECT_EQ(o->KeyAt(0).code(), ZQ_VAR_INT);

  *o->At("#x") = zq_var(2);  // not a digit: a text key
  *o->At("Name") = zq_var(3);
  EXPECT_EQ(o->At("NAME"), o->Lookup(L"name"));
  EXPECT_EQ(o->size(), 3);
  EXPECT_EQ(o->KeyAt(2, &intKey), std::string("Name"));
  EXPECT_EQ(intKey, 0);

  // A wide key finds its UTF-8 twin, beyond ASCII too.
  *o->At(L"\u00e9t\u00e9") = zq_var(4);
  ASSERT_NE(o->Lookup("\xC3\xA9t\xC3\xA9"), nullptr);
  EXPECT_EQ(o->Lookup("\xC3\xA9t\xC3\xA9")->as_int(), 4);
  EXPECT_EQ(o->Lookup("\xC3\x89t\xC3\x89"), nullptr);  // only ASCII letters fold
  EXPECT_EQ(o->KeyAt(99, nullptr), nullptr);
  EXPECT_EQ(o->ValueAt(-1), nullptr);
  zq_var key;
  EXPECT_EQ(o->ValueAt(1, key)->as_int(), 2);
  EXPECT_STREQ(key.c_str(), "#x");

  // A number beyond the int's range names the nearest end of it, for narrow and wide keys.
  // (The key is made before it is looked up: the order of a call's arguments is the compiler's.)
  zq_var* const beyond = o->At("#3000000000");
  EXPECT_EQ(beyond, o->Lookup(INT_MAX));
  EXPECT_EQ(o->Lookup(L"#99999999999"), o->Lookup(INT_MAX));
}

TEST(VarObject, IntegerKeysOrderBeforeTextKeys) {
  zq_varObject* o = CreateVarObject();
  for (const char* k : {"b", "#2", "A", "#-1", "a", "c"}) *o->At(k) = zq_var(1);
  *o->At(-1) = zq_var(2);
  // "#-1" has no digit after the '#': it stays a text key beside the integer -1.
  EXPECT_EQ(Keys(o), (std::vector<std::string>{"#-1", "#2", "#-1", "A", "b", "c"}));
  int intKey = 0;
  EXPECT_EQ(o->KeyAt(0, &intKey), nullptr);
  EXPECT_EQ(intKey, -1);
  EXPECT_STREQ(o->KeyAt(2, &intKey), "#-1");
  EXPECT_EQ(o->Lookup(-1)->as_int(), 2);
  EXPECT_TRUE(o->erase_at(0));
  EXPECT_FALSE(o->erase_at(5));
  EXPECT_EQ(Keys(o), (std::vector<std::string>{"#2", "#-1", "A", "b", "c"}));
  o->Release();
}

TEST(VarObject, EraseKeepsTheKeyText) {
  auto* o = static_cast<VarObject*>(CreateVarObject());
  *o->At("k") = zq_var(1);
  EXPECT_TRUE(o->erase(L"K"));
  EXPECT_FALSE(o->erase("k"));
  EXPECT_EQ(o->Lookup("k"), nullptr);
  EXPECT_TRUE(o->At("k")->is_void());
  EXPECT_EQ(o->KeyTextCount(), 2u);
  o->clear();
  EXPECT_EQ(o->KeyTextCount(), 0u);
  EXPECT_EQ(o->size(), 0);
  o->Release();
}

TEST(VarObject, MergeAndCompare) {
  zq_varObject* a = CreateVarObject();
  zq_varObject* b = CreateVarObject();
  *a->At("x") = zq_var(1);
  *a->At(5) = zq_var(2);
  *b->At("X") = zq_var(9);
  a->merge_to(b, 0);
  EXPECT_EQ(b->Lookup("x")->as_int(), 9);
  EXPECT_EQ(b->Lookup(5)->as_int(), 2);
  EXPECT_FALSE(a->compare_contents(b));
  a->merge_to(b, 1);
  EXPECT_EQ(b->Lookup("x")->as_int(), 1);
  EXPECT_TRUE(a->compare_contents(b));
  *b->At("y") = zq_var();
  EXPECT_FALSE(a->compare_contents(b));
  a->Release();
  b->Release();
}

TEST(VarContainers, CopyOnWrite) {
  zq_var a;
  a.InitArray(0);
  *a.At(0) = zq_var(1);
  zq_var b = a;  // shares the array
  EXPECT_EQ(a.MakeUnique(0), 1);
  *a.At(0) = zq_var(2);
  EXPECT_EQ(b.Lookup(0)->as_int(), 1);
  EXPECT_EQ(a.Lookup(0)->as_int(), 2);
  EXPECT_FALSE(a == b);

  // The access operations themselves do not copy.
  zq_var c = b;
  *c.At(0) = zq_var(3);
  EXPECT_EQ(b.Lookup(0)->as_int(), 3);

  // A clone shares no container at any depth.
  zq_var o;
  o.At("list")->At(0)->At("deep")->construct(5);
  zq_varObject* obj = nullptr;
  o.copy_to(obj);
  zq_varObject* clone = obj->Clone(0);
  EXPECT_TRUE(clone->compare_contents(obj) == false);  // nested containers differ by identity
  zq_var* list = clone->Lookup("list");
  EXPECT_NE(list->Lookup(0)->Lookup("deep"), o.Lookup("list")->Lookup(0)->Lookup("deep"));
  list->Lookup(0)->At("deep")->construct(6);
  EXPECT_EQ(o.Lookup(Path({Str("list"), zq_var(0), Str("deep")}))->as_int(), 5);
  clone->Release();

  // A shared reference source cannot be copied.
  zq_var r;
  r.construct(static_cast<zq_REFSOURCE*>(nullptr), 0);
  EXPECT_EQ(r.MakeUnique(0), 1);
}

TEST(VarContainers, ValueAccessByVariantKeysAndPaths) {
  zq_var v;
  EXPECT_EQ(v.Lookup(zq_var()), &v);
  EXPECT_EQ(v.At(zq_var()), &v);
  EXPECT_EQ(v.Lookup(Str("a")), nullptr);

  // A path creates what is missing: a text key makes an object, a number an array.
  zq_var path = Path({Str("a"), zq_var(0), Str("b")});
  v.At(path)->construct(42);
  EXPECT_EQ(v.code(), ZQ_VAR_OBJECT);
  EXPECT_EQ(v.Lookup(Str("a"))->code(), ZQ_VAR_ARRAY);
  EXPECT_EQ(v.Lookup(path)->as_int(), 42);
  EXPECT_EQ(path.size(), 3);  // the path itself is not changed
  EXPECT_EQ(v.Lookup(Path({Str("a"), zq_var(1), Str("b")})), nullptr);
  EXPECT_EQ(v.Lookup(Str("#x")), nullptr);

  zq_var n;
  n.At(zq_var(0))->construct(1);
  EXPECT_EQ(n.code(), ZQ_VAR_ARRAY);
  EXPECT_EQ(n.Lookup(zq_var(-1))->as_int(), 1);
  EXPECT_FALSE(n.Remove(zq_var(-1)));
  EXPECT_TRUE(n.Remove(zq_var(0)));
  EXPECT_EQ(n.size(), 0);
  EXPECT_TRUE(v.Remove(Str("A")));
  EXPECT_EQ(v.size(), 0);
  EXPECT_FALSE(zq_var(3).Remove(zq_var(0)));

  // A null container gets a fresh one on first use.
  zq_var e;
  e.construct(static_cast<zq_varObject*>(nullptr), 0);
  e.At(1)->construct(1);
  EXPECT_EQ(e.size(), 1);
  EXPECT_EQ(Str("abc").size(), 3);
}

TEST(VarContainers, MisuseRaisesTheVariantsText) {
  zq_var s = Str("abc");
  zq_var a;
  a.InitArray(1);
  zq_var r;
  r.construct(static_cast<zq_REFSOURCE*>(nullptr), 0);
  EXPECT_EQ(Raised([&] { s.At(0); }), "zq_var: this type is not a collection");
  EXPECT_EQ(Raised([&] { s.At(zq_var(0)); }), "zq_var: this type is not a collection");
  EXPECT_EQ(Raised([&] { r.At(0); }), "zq_var: this type is not a collection");
  EXPECT_EQ(Raised([&] { a.At("k"); }), "zq_var: this type is not an associative array");
  EXPECT_EQ(Raised([&] { a.At(L"k"); }), "zq_var: this type is not an associative array");
  EXPECT_EQ(Raised([&] { a.At(5); }), "VarArray: invalid array index");
  EXPECT_EQ(s.Lookup(0), nullptr);
  EXPECT_EQ(a.Lookup("k"), nullptr);
  EXPECT_EQ(s.code(), ZQ_VAR_STRING);  // misuse changes nothing
}

TEST(VarContainers, InterfaceNames) {
  zq_varObject* o = CreateVarObject();
  zq_varArray* a = CreateVarArray();
  EXPECT_STREQ(o->GetInterfaceName(), "VAROBJECT");
  EXPECT_STREQ(a->GetInterfaceName(), "VARARRAY");
  EXPECT_TRUE(o->IsTypeOf("varobject") && o->IsTypeOf("zq_refsource") && !o->IsTypeOf("VARARRAY"));
  EXPECT_TRUE(a->IsTypeOf("VarArray") && a->IsTypeOf("zq_extension") && !a->IsTypeOf("VAROBJECT"));
  EXPECT_EQ(o->GetInterfaceVersion(), 0);
  o->Release();
  a->Release();
}

// Every container below v is held once: after a loop one of them would be held twice.
void ExpectEachHeldOnce(zq_var& v, int depth = 0) {
  zq_REFSOURCE* r = nullptr;
  if ((v.code() != ZQ_VAR_ARRAY && v.code() != ZQ_VAR_OBJECT) || v.copy_to(r) == nullptr) return;
  ASSERT_EQ(r->RefCount(), 1u) << "at depth " << depth;
  zq_varObject* o = nullptr;
  v.copy_to(o);
  for (int i = 0; i < v.size(); ++i) ExpectEachHeldOnce(o ? *o->ValueAt(i) : *v.Lookup(i), depth + 1);
}

TEST(VarContainers, AContainerNeverHoldsItselfOrAnAncestor) {
  // Each way of storing a container into a place that it reaches is refused: the place keeps
  // what it held and no container gains a reference, so nothing leaks and every walk over the
  // values (dump, Clone) ends.
  struct Case {
    const char* what;
    std::function<void(zq_var& root)> store;
  } cases[] = {
      {"copied into its own entry", [](zq_var& root) { *root.At("self") = root; }},
      {"moved into its own entry", [](zq_var& root) { *root.At("self") = std::move(root); }},
      {"copied under a child", [](zq_var& root) { *root.At("child")->At("up") = root; }},
      {"copied under an array deeper down", [](zq_var& root) { *root.At("list")->At(0)->At("back") = root; }},
      {"constructed from the object",
       [](zq_var& root) {
         zq_varObject* o = nullptr;
         root.copy_to(o);
         root.At("child")->At("up")->construct(o, 1);
       }},
      {"constructed from the reference source",
       [](zq_var& root) {
         zq_REFSOURCE* r = nullptr;
         root.copy_to(r);
         root.At("self")->construct(r, 1);
       }},
      {"appended to an array it holds",
       [](zq_var& root) {
         zq_varArray* list = nullptr;
         root.At("list")->InitArray(0);
         root.Lookup("list")->copy_to(list);
         list->append(root);
         EXPECT_EQ(list->size(), 0);
       }},
      {"merged into an object it holds",
       [](zq_var& root) {
         zq_varObject* o = nullptr;
         zq_varObject* child = nullptr;
         root.copy_to(o);
         *root.At("peer") = zq_var(7);
         root.At("child")->InitObject();
         root.Lookup("child")->copy_to(child);
         o->merge_to(child, 1);  // its entry "child" would hold child itself; "peer" is taken
         EXPECT_EQ(child->Lookup("peer")->as_int(), 7);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zq_var root;
    root.InitObject();
    c.store(root);
    ASSERT_EQ(root.code(), ZQ_VAR_OBJECT) << "the source keeps its container";
    ExpectEachHeldOnce(root);
    root.dump();
    zq_varObject* o = nullptr;
    root.copy_to(o);
    zq_varObject* clone = o->Clone(0);
    ASSERT_NE(clone, nullptr);
    clone->Release();
  }

  // Sharing is no loop: one container under two entries, and a container under another that
  // it does not reach, are taken.
  zq_var root, shared;
  root.InitObject();
  *shared.At("x") = zq_var(1);
  *root.At("a") = shared;
  *root.At("b") = shared;
  zq_var other;
  *other.At("root") = root;
  EXPECT_EQ(other.Lookup("root")->code(), ZQ_VAR_OBJECT);
  EXPECT_EQ(std::string(root.dump().c_str()), "{ a: { x: 1 }, b: { x: 1 } }");
}
