#include <gtest/gtest.h>

#include <vector>

#include "geometry/authormesh/corelist.h"

namespace {

TEST(IFXUnitAllocatorTest, GrowsByBlocksAndDestroysThemAll) {
  IFXUnitAllocator pool;
  EXPECT_EQ(pool.Destroy(), IFX_E_NOTHING_TO_RELEASE);
  ASSERT_EQ(pool.Initialize(24, 100, 25), IFX_OK);
  std::vector<uint8_t*> units;
  for (int i = 0; i < 100; ++i) units.push_back(pool.Allocate());
  EXPECT_EQ(pool.GrowBlocks(), 0u);
  units.push_back(pool.Allocate());  // the 101st
  EXPECT_EQ(pool.GrowBlocks(), 1u);
  EXPECT_EQ(pool.FreeUnits(), 24u);
  for (uint8_t* u : units) {
    ASSERT_NE(u, nullptr);
    std::memset(u, 0xAB, 24);  // every unit is usable memory of its own
  }
  // Freed units come back first, last freed first.
  EXPECT_EQ(pool.Deallocate(units[7]), 100u);
  EXPECT_EQ(pool.Deallocate(units[3]), 99u);
  EXPECT_EQ(pool.Allocate(), units[3]);
  EXPECT_EQ(pool.Allocate(), units[7]);
  EXPECT_EQ(pool.Destroy(), IFX_OK);  // both blocks: the leak checker would see one left
  EXPECT_EQ(pool.Destroy(), IFX_E_NOTHING_TO_RELEASE);
}

// Elements are never null here: a null answer ends the walk.
std::vector<intptr_t> Elements(IFXCoreList& list) {
  std::vector<intptr_t> out;
  IFXListContext ctx;
  list.InternalToHead(ctx);
  while (void* e = list.InternalPostIncrement(ctx)) out.push_back(reinterpret_cast<intptr_t>(e));
  return out;
}

void* E(intptr_t v) { return reinterpret_cast<void*>(v); }

TEST(IFXCoreListTest, InsertPlacesAndIteration) {
  IFXCoreList list;
  EXPECT_EQ(list.CoreGetElement(0), nullptr);
  IFXListContext ctx;
  ASSERT_NE(list.CoreInsert(false, ctx, E(1), nullptr), nullptr);  // empty list: head and tail
  EXPECT_EQ(list.GetNumberElements(), 1u);
  EXPECT_EQ(list.CoreGetElement(0), E(1));
  list.CoreInsert(false, ctx, E(9), nullptr);  // no current node, not at tail: at the head
  ctx.SetAtTail(true);
  list.CoreInsert(false, ctx, E(3), nullptr);  // at the tail
  EXPECT_EQ(Elements(list), (std::vector<intptr_t>{9, 1, 3}));

  IFXListContext at;
  list.CoreSearchForElement(at, E(3));
  list.CoreInsert(true, at, E(2), nullptr);   // before the current node
  list.CoreInsert(false, at, E(4), nullptr);  // after it
  EXPECT_EQ(Elements(list), (std::vector<intptr_t>{9, 1, 2, 3, 4}));
  EXPECT_EQ(list.CoreGetElement(4), E(4));
  EXPECT_EQ(list.CoreGetElement(5), nullptr);

  IFXListContext from, to;
  list.CoreSearchForElement(from, E(9));
  list.CoreSearchForElement(to, E(4));
  EXPECT_TRUE(list.CoreMoveNode(false, from, to));
  EXPECT_EQ(Elements(list), (std::vector<intptr_t>{1, 2, 3, 4, 9}));
  list.Clear();
  EXPECT_EQ(list.GetNumberElements(), 0u);
  EXPECT_TRUE(Elements(list).empty());
}

TEST(IFXCoreListTest, ContextsSurviveRemovalOfTheirNode) {
  IFXCoreList list;
  IFXListContext ctx;
  for (intptr_t v = 1; v <= 4; ++v) {
    ctx.SetAtTail(true);
    list.CoreInsert(false, ctx, E(v), nullptr);
  }
  IFXListContext onTwo, onFour;
  list.CoreSearchForElement(onTwo, E(2));
  list.CoreSearchForElement(onFour, E(4));
  EXPECT_TRUE(list.CoreRemove(E(2)));  // another context removes it
  EXPECT_TRUE(list.CoreRemove(E(4)));
  EXPECT_EQ(list.InternalGetCurrent(onTwo), E(3));   // the next node
  EXPECT_EQ(list.InternalGetCurrent(onFour), E(3));  // the last one moves back
  EXPECT_FALSE(list.CoreRemove(E(9)));
  // Removing what a context stands on, through it.
  EXPECT_TRUE(list.CoreRemove(E(3), onTwo));
  EXPECT_EQ(list.InternalGetCurrent(onTwo), E(1));
  EXPECT_EQ(Elements(list), (std::vector<intptr_t>{1}));
}

// A context that outlives its list holds its node until it lets go; nothing dangles.
TEST(IFXCoreListTest, ContextOutlivingItsList) {
  IFXListContext ctx;
  {
    IFXCoreList list;
    IFXListContext put;
    list.CoreInsert(false, put, E(5), nullptr);
    list.InternalToHead(ctx);
  }
  EXPECT_EQ(ctx.GetCurrent(), nullptr);
}

}  // namespace
