/*
 * Checks the plain and the sorted pointer collection through their public calls: growth, index
 * checks, freeing, sorted search and lookup by name. A fixture catches the error texts the runtime
 * would show, so a test can compare both the answer of a call and the message it raised. Items are
 * made-up pointer values where the collection only stores them, and real ints or objects where a
 * comparison or a name search looks inside. A recording callback stands in for a real free and
 * shows which calls release an item and in what order.
 */
#include "runtime/collection.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "runtime/memory.h"
#include "runtime/string.h"
#include "tests/runtime/runtime_host.h"

namespace {

// Tests compare this list as a whole, so a message left over from an earlier step makes a later
// check fail; clear it between steps.
std::vector<std::wstring>& g_texts = runtimetest::CaughtErrors::Texts();

class CollectionTest : public ::testing::Test {
 protected:
  runtimetest::CaughtErrors caught_;
};

// The result must never be dereferenced, so use it only with calls that store or compare the
// pointer itself.
void* P(intptr_t v) { return reinterpret_cast<void*>(v); }

// Insert hands over the new item as the key, so both arguments have to point to an int.
int CompareValues(void* item, void* key, unsigned) {
  int a = *static_cast<int*>(item);
  int b = *static_cast<int*>(key);
  return a < b ? -1 : a > b ? 1 : 0;
}

// The callback takes nothing but the item, so its record has to be global. It outlives a test:
// clear it before use.
std::vector<void*> g_freed;
void RecordFree(void* item) { g_freed.push_back(item); }

// A host object laid out as the host's named objects are.
class Named : public zq_REFSOURCE {
 public:
  // The object starts with one reference, and the Release that drops it ends in DeleteThis, so
  // create it with new.
  explicit Named(const wchar_t* n) : name(n) {}
  void DeleteThis() override { delete this; }
  const char* GetInterfaceName() override { return "named"; }
  zq_STRING name;
};

}  // namespace

// Each case fills a collection exactly to its limit, then inserts once more. The new limit is the
// old one plus the step after raising: 513 items with step 4 give 513 + 256 = 769.
TEST_F(CollectionTest, GrowthFollowsTheStepRules) {
  struct Case {
    int items;         // held when the next insert needs room
    int delta;
    int grownLimit;
    int grownDelta;
  };
  const Case cases[] = {
      {0, 16, 16, 16},        // an empty collection without places
      {512, 4, 516, 4},       // up to 512 items the step is kept
      {513, 4, 769, 256},     // then raised to at least 256
      {2049, 4, 3073, 1024},  // at least 1024
      {16385, 300, 24577, 8192},  // at least 8192
      {600, 500, 1100, 500},  // a larger step is kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items);
    zq_COLLECTION* col = zq_COLLECTION::Create(c.items, c.delta);
    ASSERT_NE(col, nullptr);
    // Values start at 1, so no item is null and each one tells its own index.
    for (int i = 0; i < c.items; ++i) ASSERT_EQ(col->Insert(P(i + 1)), i);
    EXPECT_EQ(col->Limit(), c.items);
    EXPECT_EQ(col->Insert(P(-1)), c.items);
    EXPECT_EQ(col->Limit(), c.grownLimit);
    EXPECT_EQ(col->Delta(), c.grownDelta);
    // The items moved along with the growth.
    for (int i = 0; i < c.items; ++i) ASSERT_EQ(col->_At(i), P(i + 1));
    EXPECT_EQ(col->_At(c.items), P(-1));
    col->Release();
  }
  EXPECT_TRUE(g_texts.empty());
}

TEST_F(CollectionTest, AZeroStepCannotGrow) {
  // With a step of 0 the limit stays at 2, so the third insert is refused and the two items stay.
  zq_COLLECTION* col = zq_COLLECTION::Create(2, 0);
  EXPECT_EQ(col->Insert(P(1)), 0);
  EXPECT_EQ(col->Insert(P(2)), 1);
  EXPECT_EQ(col->Insert(P(3)), -1);
  ASSERT_EQ(g_texts.size(), 1u);
  EXPECT_EQ(g_texts[0], L"To many items[2] in collection");
  EXPECT_EQ(col->Count(), 2);
  col->Release();
}

TEST_F(CollectionTest, InvalidIndexesShowTheMessageAndChangeNothing) {
  zq_COLLECTION col(4, 4);
  col.Insert(P(10));
  col.Insert(P(20));
  EXPECT_EQ(col.At(2), nullptr);
  EXPECT_EQ(col.At(-1), nullptr);
  EXPECT_FALSE(col.AtDelete(2));
  EXPECT_FALSE(col.AtPut(-3, P(1)));
  // The count itself is still a valid place to insert, so with two items 3 is the first bad index.
  EXPECT_FALSE(col.AtInsert(3, P(1)));
  col.Swap(0, 5);
  EXPECT_EQ(g_texts, (std::vector<std::wstring>{
                         L"Invalid index[2] in access to collection", L"Invalid index[-1] in access to collection",
                         L"Invalid index[2] in access to collection", L"Invalid index[-3] in access to collection",
                         L"Invalid index[3] in access to collection", L"Invalid index[5] in access to collection"}));
  g_texts.clear();
  EXPECT_FALSE(col.AtFree(7));  // no message
  EXPECT_TRUE(g_texts.empty());
  ASSERT_EQ(col.Count(), 2);
  EXPECT_EQ(col._At(0), P(10));
  EXPECT_EQ(col._At(1), P(20));

  // The valid paths: an insert at the count appends, others shift.
  EXPECT_TRUE(col.AtInsert(2, P(30)));
  // From 10, 20, 30 the steps give 5, 10, 20, 30, then 30, 10, 20, 5 after the swap, 30, 20, 5
  // after the delete and 7, 20, 5 after the put.
  EXPECT_TRUE(col.AtInsert(0, P(5)));
  col.Swap(0, 3);
  EXPECT_TRUE(col.AtDelete(1));
  EXPECT_TRUE(col.AtPut(0, P(7)));
  ASSERT_EQ(col.Count(), 3);
  EXPECT_EQ(col._At(0), P(7));
  EXPECT_EQ(col._At(1), P(20));
  EXPECT_EQ(col._At(2), P(5));
  EXPECT_EQ(col.IndexOf(P(5)), 2);
  EXPECT_EQ(col.IndexOf(P(99)), -1);
  EXPECT_TRUE(g_texts.empty());
}

TEST_F(CollectionTest, OnlyTheFreeingOperationsCallTheCallback) {
  g_freed.clear();
  zq_COLLECTION* col = zq_COLLECTION::Create(0, 8);
  col->SetFreeItemProc(RecordFree);
  for (int i = 1; i <= 6; ++i) col->Insert(P(i));
  EXPECT_TRUE(col->AtDelete(0));        // 1 dropped, not freed
  EXPECT_TRUE(col->DeleteItem(P(2)));   // 2 dropped, not freed
  EXPECT_FALSE(col->DeleteItem(P(2)));
  EXPECT_TRUE(col->AtFree(0));          // 3
  EXPECT_TRUE(col->FreeItem(P(5)));     // 5
  EXPECT_FALSE(col->FreeItem(P(5)));
  EXPECT_EQ(g_freed, (std::vector<void*>{P(3), P(5)}));
  col->Release();                       // 4 and 6 freed with the collection
  EXPECT_EQ(g_freed, (std::vector<void*>{P(3), P(5), P(4), P(6)}));

  g_freed.clear();
  zq_COLLECTION plain(4, 4);
  plain.Insert(P(1));
  plain.FreeAll();  // no callback: only emptied
  EXPECT_EQ(plain.Count(), 0);
  EXPECT_TRUE(g_freed.empty());
}

TEST_F(CollectionTest, SortedSearchAndInsert) {
  int v1 = 1, v3 = 3, v5 = 5, key = 0;
  zq_SORTEDCOLLECTION* col = zq_SORTEDCOLLECTION::Create(CompareValues, 0, 0);
  ASSERT_NE(col, nullptr);
  // The sorted collection replaces a limit and a step of 0 with 32 and 16, so unlike the plain one
  // it can grow.
  EXPECT_EQ(col->Limit(), 32);
  EXPECT_EQ(col->Delta(), 16);
  col->Insert(&v5);
  col->Insert(&v1);
  col->Insert(&v3);
  struct Case {
    int key;
    bool found;
    int index;
  };
  // The order is 1, 3, 5. On a miss the index is where the key would go: 4 belongs before 5, at 2,
  // and 6 at the end, at 3.
  for (Case c : {Case{4, false, 2}, Case{3, true, 1}, Case{0, false, 0}, Case{6, false, 3}, Case{1, true, 0},
                 Case{5, true, 2}}) {
    SCOPED_TRACE(c.key);
    key = c.key;
    int index = -7;
    EXPECT_EQ(col->Search(&key, index), c.found);
    EXPECT_EQ(index, c.index);
  }
  int other3 = 3;
  EXPECT_EQ(col->Insert(&other3), -1);
  // The answer is the previous setting, not the new one.
  EXPECT_FALSE(col->EnableDuplicates(true));
  EXPECT_EQ(col->Insert(&other3), 1);
  EXPECT_EQ(col->_At(1), &other3);  // the new one comes before the old one
  EXPECT_EQ(col->_At(2), &v3);
  EXPECT_EQ(col->IndexOf(&v3), 1);  // the first equal item, not the pointer itself
  EXPECT_TRUE(col->EnableDuplicates(false));
  col->Release();
}

TEST_F(CollectionTest, DuplicatesSearchEndsAtTheFirstEqualItem) {
  int a = 2, b = 2, c = 2, d = 2, e = 2, key = 2;
  zq_SORTEDCOLLECTION col(CompareValues);
  col.EnableDuplicates(true);
  for (int* p : {&a, &b, &c, &d, &e}) col.Insert(p);
  int index = -1;
  EXPECT_TRUE(col.Search(&key, index));
  EXPECT_EQ(index, 0);
}

// An equal neighbour is never removed in place of the pointer asked for.
TEST_F(CollectionTest, SortedDeleteRemovesThatVeryPointer) {
  // The newest equal item goes first, so the order becomes low, c, b, a, high. The middle one is
  // b, while a search by value stops at c.
  int low = 1, a = 2, b = 2, c = 2, high = 3;
  zq_SORTEDCOLLECTION* col = zq_SORTEDCOLLECTION::Create(CompareValues);
  col->EnableDuplicates(true);
  for (int* p : {&high, &a, &low, &b, &c}) col->Insert(p);
  ASSERT_EQ(col->Count(), 5);
  void* middle = col->_At(2);
  EXPECT_TRUE(col->DeleteItem(middle));
  ASSERT_EQ(col->Count(), 4);
  for (int i = 0; i < col->Count(); ++i) EXPECT_NE(col->_At(i), middle);

  g_freed.clear();
  col->SetFreeItemProc(RecordFree);
  void* last = col->_At(2);
  EXPECT_TRUE(col->FreeItem(last));
  EXPECT_EQ(g_freed, (std::vector<void*>{last}));
  for (int i = 0; i < col->Count(); ++i) EXPECT_NE(col->_At(i), last);

  // A pointer equal to an item but not in the collection is not found.
  int stranger = 2;
  EXPECT_FALSE(col->DeleteItem(&stranger));
  EXPECT_EQ(col->Count(), 3);
  col->SetFreeItemProc(nullptr);
  col->Release();
}

TEST_F(CollectionTest, GetByNameMatchesTheNameField) {
  static_assert(ZQ_NAME_FIELD_OFFSET == 24);
  auto* first = new Named(L"Box");
  auto* unnamed = new Named(L"");
  auto* second = new Named(L"Box");
  auto* other = new Named(L"box");
  EXPECT_EQ(reinterpret_cast<char*>(&first->name) - reinterpret_cast<char*>(first), 24);
  zq_COLLECTION col(0, 4);
  // The unnamed object goes in first, so a search that let empty names match would find it at
  // once.
  for (Named* n : {unnamed, first, second, other}) col.Insert(n);
  EXPECT_EQ(col.GetByNameW(L"Box"), first);
  EXPECT_EQ(col.GetByNameW(L"box"), other);  // case counts
  EXPECT_EQ(col.GetByNameA("Box"), first);
  EXPECT_EQ(col.GetByNameW(L""), nullptr);   // an empty name never matches
  EXPECT_EQ(col.GetByNameA(""), nullptr);
  EXPECT_EQ(col.GetByNameW(nullptr), nullptr);
  EXPECT_EQ(col.GetByNameW(L"Cone"), nullptr);
  for (Named* n : {unnamed, first, second, other}) n->Release();
}
