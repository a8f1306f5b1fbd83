#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <vector>

#include "geometry/authormesh/cifxsets.h"
#include "tests/geometry/mesh_fixture.h"

namespace {

struct SetRef {
  IFXSetX* s = nullptr;
  SetRef() { EXPECT_EQ(IFXCreateComponent(CID_IFXSetX, IID_IFXSetX, reinterpret_cast<void**>(&s)), IFX_OK); }
  ~SetRef() {
    if (s) s->Release();
  }
  IFXSetX* operator->() const { return s; }
};

std::vector<uint32_t> Members(IFXSetX* s) {
  uint32_t n = 0;
  s->GetSizeX(n);
  std::vector<uint32_t> out(n);
  for (uint32_t i = 0; i < n; ++i) s->GetMemberX(i, out[i]);
  return out;
}

using V = std::vector<uint32_t>;

TEST(IFXSetXTest, MembersAreDistinctAndDescending) {
  SetRef set;
  for (uint32_t v : {5u, 9u, 1u, 9u}) set->AddX(v);
  EXPECT_EQ(Members(set.s), (V{9, 5, 1}));
  uint8_t found = 9;
  uint32_t index = 7;
  set->GetIndexX(5, found, index);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(index, 1u);
  set->GetIndexX(4, found, index);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(index, 0xFFFFFFFFu);

  uint32_t value = 42;
  EXPECT_THROW(set->GetMemberX(3, value), IFXException);
  EXPECT_EQ(value, 42u);

  set->RemoveX(7);
  EXPECT_EQ(Members(set.s), (V{9, 5, 1}));
  set->RemoveX(5);
  EXPECT_EQ(Members(set.s), (V{9, 1}));
}

TEST(IFXSetXTest, RemovingKeepsTheOthersAlsoForZero) {
  for (uint32_t gone : {9u, 5u, 0u}) {
    SetRef set;
    for (uint32_t v : {9u, 5u, 0u}) set->AddX(v);
    set->RemoveX(gone);
    V expected;
    for (uint32_t v : {9u, 5u, 0u})
      if (v != gone) expected.push_back(v);
    EXPECT_EQ(Members(set.s), expected) << gone;
  }
}

// A comparison by signed difference would misorder values 2^31 or more apart.
TEST(IFXSetXTest, OrderHoldsForValuesFarApart) {
  SetRef set;
  for (uint32_t v : {0u, 0xFFFFFFFFu, 0x80000000u, 1u, 0x7FFFFFFFu, 0x80000001u}) set->AddX(v);
  EXPECT_EQ(Members(set.s), (V{0xFFFFFFFFu, 0x80000001u, 0x80000000u, 0x7FFFFFFFu, 1u, 0u}));
  uint8_t found = 0;
  uint32_t index = 0;
  set->GetIndexX(0, found, index);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(index, 5u);
  set->GetIndexX(0xFFFFFFFFu, found, index);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(index, 0u);
  set->RemoveX(0x80000000u);
  EXPECT_EQ(Members(set.s), (V{0xFFFFFFFFu, 0x80000001u, 0x7FFFFFFFu, 1u, 0u}));
}

// Many inserts and removals in random order agree with an ordered reference, across growth.
TEST(IFXSetXTest, AgreesWithAReferenceUnderRandomUse) {
  SetRef set;
  std::set<uint32_t, std::greater<>> ref;
  std::mt19937 rng(7);
  for (int i = 0; i < 5000; ++i) {
    uint32_t v = rng() % 3000;
    if (rng() % 4 == 0) {
      set->RemoveX(v);
      ref.erase(v);
    } else {
      set->AddX(v);
      ref.insert(v);
    }
  }
  EXPECT_EQ(Members(set.s), V(ref.begin(), ref.end()));
  // A large set given every member again, falling, and a few new ones: no duplicates appear.
  for (auto it = ref.begin(); it != ref.end(); ++it) set->AddX(*it);
  for (uint32_t v : {5000u, 4000u, 3500u}) {
    set->AddX(v);
    ref.insert(v);
  }
  uint32_t size = 0;
  set->GetSizeX(size);
  EXPECT_EQ(size, ref.size());
  uint32_t i = 0;
  for (uint32_t v : ref) {
    uint8_t found = 0;
    uint32_t index = 0;
    set->GetIndexX(v, found, index);
    ASSERT_EQ(found, 1);
    ASSERT_EQ(index, i++);
  }
}

// The flat set the decoder fills in one go from distinct values in any order, of every
// size on both sides of where it stops counting the values below each one; the set is
// reused from one to the next, as the decoder reuses it, and answers as one built by
// insertions would.
TEST(IndexSetTest, AssignedDistinctValuesAnswerAsInsertedOnes) {
  IFXIndexSet assigned;
  std::mt19937 rng(11);
  for (uint32_t n : {0u, 1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 100u, 7u}) {
    std::set<uint32_t> distinct;
    while (distinct.size() < n) distinct.insert(rng() % 4 == 0 ? 0xFFFFFFFFu - rng() % 8 : rng() % 500);
    std::vector<uint32_t> values(distinct.begin(), distinct.end());
    std::shuffle(values.begin(), values.end(), rng);
    ASSERT_EQ(assigned.AssignDistinct(values.data(), n), IFX_OK);
    IFXIndexSet inserted;
    for (uint32_t v : values) ASSERT_EQ(inserted.Insert(v), IFX_OK);
    ASSERT_EQ(assigned.Size(), n);
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(assigned.Member(i), inserted.Member(i)) << n << " " << i;
    // Members, non-members next to them and far from them, alike in both.
    for (uint32_t probe = 0; probe < 520; ++probe) ASSERT_EQ(assigned.Contains(probe), inserted.Contains(probe)) << n;
    for (uint32_t probe = 0xFFFFFFF0u; probe != 0; ++probe)
      ASSERT_EQ(assigned.Contains(probe), inserted.Contains(probe)) << n;
    // The set goes on as any other: an insertion after the assignment finds its place.
    ASSERT_EQ(assigned.Insert(250), IFX_OK);
    ASSERT_EQ(inserted.Insert(250), IFX_OK);
    ASSERT_EQ(assigned.Size(), inserted.Size());
    for (uint32_t i = 0; i < assigned.Size(); ++i) ASSERT_EQ(assigned.Member(i), inserted.Member(i)) << n;
  }
}

// Contains scans a small settled set and searches any other; values waiting to be merged
// into a large set are found as well as the sorted ones.
TEST(IndexSetTest, ContainsAgreesWithAReferenceAtEverySize) {
  IFXIndexSet set;
  std::set<uint32_t> ref;
  std::mt19937 rng(5);
  for (int i = 0; i < 400; ++i) {
    const uint32_t v = rng() % 300;
    ASSERT_EQ(set.Insert(v), IFX_OK);
    ref.insert(v);
    for (uint32_t probe : {v, v + 1, uint32_t(rng() % 300), 0u, 0xFFFFFFFFu})
      ASSERT_EQ(set.Contains(probe), ref.count(probe) == 1) << i << " " << probe;
  }
}

// Faces 4 (positions 1, 2, 3) and 7 (positions 3, 8, 1) with their attribute faces.
class AdjacencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IFXAuthorMeshDesc d = MeshDesc(8, 10, 20, 20, 20, 20, 2, 0);
    ASSERT_EQ(mesh->Allocate(&d), IFX_OK);
    mesh->SetFinalMaxResolution(10);
    IFXAuthorMaterial coloured;
    coloured.DiffuseColors = true;
    coloured.NumTexLayers = 1;
    ASSERT_EQ(mesh->SetMaterial(1, &coloured), IFX_OK);
    SetFace(4, {1, 2, 3}, {10, 11, 12}, 1);
    SetFace(7, {3, 8, 1}, {13, 14, 15}, 1);
    ASSERT_EQ(IFXCreateComponent(CID_IFXSetAdjacencyX, IID_IFXSetAdjacencyX, reinterpret_cast<void**>(&adj)), IFX_OK);
    adj->InitializeX(mesh.m);
    for (uint32_t f : {4u, 7u}) {
      IFXAuthorFace pf;
      ASSERT_EQ(mesh->GetPositionFace(f, &pf), IFX_OK);
      adj->AddX(pf.VertexA(), f);
      adj->AddX(pf.VertexB(), f);
      adj->AddX(pf.VertexC(), f);
    }
  }
  void TearDown() override {
    if (out) out->Release();
    if (adj) adj->Release();
  }
  // Attribute faces get distinct values per kind: normal +0, diffuse +100, specular +200, texture +300.
  void SetFace(uint32_t f, std::array<uint32_t, 3> p, std::array<uint32_t, 3> a, uint32_t material) {
    IFXAuthorFace face;
    face.Set(p[0], p[1], p[2]);
    ASSERT_EQ(mesh->SetPositionFace(f, &face), IFX_OK);
    face.Set(a[0], a[1], a[2]);
    ASSERT_EQ(mesh->SetNormalFace(f, &face), IFX_OK);
    face.Set(a[0] + 100, a[1] + 100, a[2] + 100);
    ASSERT_EQ(mesh->SetDiffuseFace(f, &face), IFX_OK);
    face.Set(a[0] + 200, a[1] + 200, a[2] + 200);
    ASSERT_EQ(mesh->SetSpecularFace(f, &face), IFX_OK);
    face.Set(a[0] + 300, a[1] + 300, a[2] + 300);
    ASSERT_EQ(mesh->SetTexFace(0, f, &face), IFX_OK);
    ASSERT_EQ(mesh->SetFaceMaterial(f, material), IFX_OK);
  }

  MeshRef mesh;
  IFXSetAdjacencyX* adj = nullptr;
  IFXSetX* out = nullptr;
};

TEST_F(AdjacencyTest, PositionSetOfFaces) {
  SetRef faces;
  faces->AddX(4);
  faces->AddX(7);
  adj->GetPositionSetX(*faces.s, out);
  EXPECT_EQ(Members(out), (V{8, 3, 2, 1}));
  // The result may replace the very set it was read from.
  IFXSetX* same = faces.s;
  same->AddRef();
  adj->GetPositionSetX(*same, same);
  EXPECT_EQ(Members(same), (V{8, 3, 2, 1}));
  same->Release();
}

TEST_F(AdjacencyTest, AttributeSetsAtAPosition) {
  // Position 3 is face 7's first corner and face 4's third corner.
  adj->GetDiffuseColorSetX(3, out);
  EXPECT_EQ(Members(out), (V{113, 112}));
  adj->GetNormalSetX(3, 8, out);
  EXPECT_EQ(Members(out), (V{13, 12}));
  adj->GetNormalSetX(3, 5, out);  // face 7 is at or beyond the limit
  EXPECT_EQ(Members(out), (V{12}));
  adj->GetNormalSetX(3, 0, out);
  EXPECT_TRUE(Members(out).empty());
  adj->GetTexCoordSetX(0, 1, out);  // position 1: face 7's third corner, face 4's first
  EXPECT_EQ(Members(out), (V{315, 310}));
  adj->GetTexCoordSetX(1, 1, out);  // the material has one layer only
  EXPECT_TRUE(Members(out).empty());
  adj->GetSpecularColorSetX(3, out);  // no specular colours in the material
  EXPECT_TRUE(Members(out).empty());

  // Without diffuse colours in its material, face 4 adds nothing.
  ASSERT_EQ(mesh->SetFaceMaterial(4, 0), IFX_OK);
  adj->GetDiffuseColorSetX(3, out);
  EXPECT_EQ(Members(out), (V{113}));
  // A face material beyond the materials reads as the fresh material.
  ASSERT_EQ(mesh->SetFaceMaterial(7, 1000), IFX_OK);
  adj->GetDiffuseColorSetX(3, out);
  EXPECT_TRUE(Members(out).empty());
}

TEST_F(AdjacencyTest, FaceSetIsTheLiveSetOfThePosition) {
  adj->GetFaceSetX(5, out);
  EXPECT_TRUE(Members(out).empty());
  adj->AddX(5, 2);
  adj->AddX(5, 6);
  EXPECT_EQ(Members(out), (V{6, 2}));
  adj->RemoveX(5, 2);
  EXPECT_EQ(Members(out), (V{6}));
  adj->GetFaceSetX(1, out);  // the held set is released first
  EXPECT_EQ(Members(out), (V{7, 4}));
}

TEST_F(AdjacencyTest, PositionsOutOfRange) {
  EXPECT_THROW(adj->AddX(10, 0), IFXException);
  EXPECT_THROW(adj->GetFaceSetX(0xFFFFFFFFu, out), IFXException);
  EXPECT_EQ(out, nullptr);
  EXPECT_THROW(adj->GetDiffuseColorSetX(10, out), IFXException);
  EXPECT_NO_THROW(adj->RemoveX(10, 0));  // noted, nothing done
  // A second initialisation changes nothing.
  adj->InitializeX(mesh.m);
  adj->GetFaceSetX(3, out);
  EXPECT_EQ(Members(out), (V{7, 4}));
}

// A position count the adjacency cannot hold leaves it empty: every access is out of range.
TEST(AdjacencyCornerTest, UnreasonablePositionCountIsNotAllocated) {
  MeshRef mesh;
  IFXAuthorMeshDesc d = MeshDesc(1, 3, 0, 0, 0, 0, 1, 0);
  ASSERT_EQ(mesh->Allocate(&d), IFX_OK);
  mesh->SetFinalMaxResolution(0xFFFFFFFFu);
  IFXSetAdjacencyX* adj = nullptr;
  IFXAutoRelease<IFXSetAdjacencyX> guard(adj);
  ASSERT_EQ(IFXCreateComponent(CID_IFXSetAdjacencyX, IID_IFXSetAdjacencyX, reinterpret_cast<void**>(&adj)), IFX_OK);
  adj->InitializeX(mesh.m);
  EXPECT_THROW(adj->AddX(0, 0), IFXException);
  adj->InitializeX(nullptr);  // noted and ignored
}

TEST(AdjacencyCornerTest, FaceCornersOutsideTheMeshAddNothing) {
  MeshRef mesh;
  IFXAuthorMeshDesc d = MeshDesc(2, 4, 4, 0, 0, 0, 1, 0);
  ASSERT_EQ(mesh->Allocate(&d), IFX_OK);
  IFXSetAdjacencyX* adj = nullptr;
  IFXAutoRelease<IFXSetAdjacencyX> guard(adj);
  ASSERT_EQ(IFXCreateComponent(CID_IFXSetAdjacencyX, IID_IFXSetAdjacencyX, reinterpret_cast<void**>(&adj)), IFX_OK);
  adj->InitializeX(mesh.m);
  adj->AddX(0, 1);    // face 1 will not use position 0
  adj->AddX(0, 900);  // no such face
  IFXAuthorFace f;
  f.Set(3, 2, 1);
  ASSERT_EQ(mesh->SetPositionFace(1, &f), IFX_OK);
  IFXSetX* out = nullptr;
  IFXAutoRelease<IFXSetX> outGuard(out);
  adj->GetNormalSetX(0, 1000, out);
  EXPECT_TRUE(Members(out).empty());
  SetRef faces;
  faces->AddX(900);
  faces->AddX(1);
  adj->GetPositionSetX(*faces.s, out);
  EXPECT_EQ(Members(out), (V{3, 2, 1}));
}

}  // namespace

namespace {

IFXAuthorFace Face(uint32_t a, uint32_t b, uint32_t c) {
  IFXAuthorFace f;
  f.Set(a, b, c);
  return f;
}

// The flat lists the decoder keeps: every face once under each position it holds, newest
// first, whatever order the faces come in.
TEST(CornerAdjacencyTest, ListsEachFaceOnceAtItsPositionsInDescendingOrder) {
  IFXCornerAdjacency adj;
  adj.Reserve(6, 8);
  adj.AddFace(0, Face(0, 1, 2));
  adj.AddFace(3, Face(2, 1, 4));
  adj.AddFace(1, Face(1, 1, 5));  // position 1 twice: listed once
  adj.AddFace(5, Face(2, 2, 2));
  adj.AddFace(3, Face(0, 0, 0));  // already listed: nothing changes
  EXPECT_EQ(adj.Faces(0), (V{0}));
  EXPECT_EQ(adj.Faces(1), (V{3, 1, 0}));
  EXPECT_EQ(adj.Faces(2), (V{5, 3, 0}));
  EXPECT_EQ(adj.Faces(3), (V{}));
  EXPECT_EQ(adj.Count(1), 3u);
  EXPECT_EQ(adj.Count(2), 3u);
  // The list names the corner that holds the position: face 3's corner 1 holds position 1.
  EXPECT_EQ(adj.Corners(1)[0], 3u * 3 + 1);

  // Moving faces 3 and 0 from position 1 to 4 keeps both lists in order; face 3 was already
  // at 4 by another corner and stays there once.
  const uint32_t moved[] = {3 * 3 + 1, 0 * 3 + 1};
  adj.Move(1, 4, moved, 2);
  EXPECT_EQ(adj.Faces(1), (V{1}));
  EXPECT_EQ(adj.Faces(4), (V{3, 0}));
  EXPECT_EQ(adj.Count(4), 2u);

  // Growth keeps the lists; a cleared adjacency holds nothing.
  adj.Reserve(10, 20);
  EXPECT_EQ(adj.Faces(2), (V{5, 3, 0}));
  adj.AddFace(19, Face(9, 2, 0));
  EXPECT_EQ(adj.Faces(2), (V{19, 5, 3, 0}));
  adj.Clear();
  for (uint32_t p = 0; p < 10; ++p) EXPECT_TRUE(adj.Faces(p).empty()) << p;
}

// Moving any subset of a position's list, given in list order, leaves the rest in order at
// the position and the moved faces in order at the other, with their counts: the first, the
// last, neighbours, every one, none.
TEST(CornerAdjacencyTest, MovingAnySubsetKeepsBothListsInOrder) {
  std::mt19937 rng(3);
  for (int round = 0; round < 200; ++round) {
    const uint32_t faces = 1 + rng() % 12;
    IFXCornerAdjacency adj;
    adj.Reserve(3, faces);
    // Every face holds position 0, at a corner that varies; position 1 holds none yet.
    for (uint32_t f = 0; f < faces; ++f) {
      const unsigned at = rng() % 3;
      IFXAuthorFace pf = Face(2, 2, 2);
      pf[at] = 0;
      adj.AddFace(f, pf);
    }
    std::vector<uint32_t> listed;
    for (const uint32_t c : adj.Corners(0)) listed.push_back(c);
    const uint32_t pick = round % 4 == 0 ? 0xFFFFFFFFu : round % 4 == 1 ? 0 : uint32_t(rng());
    std::vector<uint32_t> moving;
    V stays, moves;
    for (uint32_t i = 0; i < listed.size(); ++i) {
      if (pick >> (i % 32) & 1) {
        moving.push_back(listed[i]);
        moves.push_back(listed[i] / 3);
      } else {
        stays.push_back(listed[i] / 3);
      }
    }
    adj.Move(0, 1, moving.data(), uint32_t(moving.size()));
    ASSERT_EQ(adj.Faces(0), stays) << round;
    ASSERT_EQ(adj.Faces(1), moves) << round;
    ASSERT_EQ(adj.Count(0), stays.size()) << round;
    ASSERT_EQ(adj.Count(1), moves.size()) << round;
    // Moving them back restores the list as it was.
    adj.Move(1, 0, moving.data(), uint32_t(moving.size()));
    std::vector<uint32_t> again;
    for (const uint32_t c : adj.Corners(0)) again.push_back(c);
    ASSERT_EQ(again, listed) << round;
    ASSERT_EQ(adj.Count(1), 0u) << round;
  }
}

// The lists against a plain model, through what makes the blocks move: lists growing past
// their blocks, faces listed out of order, faces holding a position twice, third corners
// listed later, moves of any subset (long lists emptied to a quarter and less, lists that
// take faces below their own), and enough freed blocks that the pool is slid together.
TEST(CornerAdjacencyTest, ListsStayAsAModelKeepsThemWhileBlocksMove) {
  constexpr uint32_t kPositions = 48, kFaces = 3000;
  std::vector<std::vector<uint32_t>> model(kPositions);  // corners, descending faces
  std::vector<bool> listed(kFaces * 3);
  auto link = [&](uint32_t p, uint32_t c) {
    if (listed[c]) return;
    auto& l = model[p];
    auto at = l.begin();
    while (at != l.end() && *at / 3 > c / 3) ++at;
    if (at != l.end() && *at / 3 == c / 3) return;
    l.insert(at, c);
    listed[c] = true;
  };
  std::mt19937 rng(11);
  IFXCornerAdjacency adj;
  adj.Reserve(kPositions, kFaces);
  auto check = [&](uint32_t step) {
    for (uint32_t p = 0; p < kPositions; ++p) {
      const std::vector<uint32_t> kept(adj.Corners(p).begin(), adj.Corners(p).end());
      ASSERT_EQ(kept, model[p]) << "position " << p << " after step " << step;
      ASSERT_EQ(adj.Count(p), model[p].size());
    }
  };
  std::vector<uint32_t> order(kFaces);
  for (uint32_t f = 0; f < kFaces; ++f) order[f] = f;
  // Mostly rising face numbers, as the decoder adds them, with some out of order.
  for (uint32_t f = 0; f + 1 < kFaces; f += 2)
    if (rng() % 8 == 0) std::swap(order[f], order[f + 1]);
  for (uint32_t step = 0; step < kFaces; ++step) {
    const uint32_t f = order[step];
    // Few positions, so that lists grow long; a corner now and then repeats the one before.
    IFXAuthorFace pf = Face(rng() % kPositions, rng() % kPositions, rng() % kPositions);
    if (rng() % 16 == 0) pf[1] = pf[0];
    const bool later = rng() % 2;
    adj.AddFace(f, pf, 0, later ? 2 : 3);
    if (later) adj.AddFace(f, pf, 2, 3);
    for (unsigned k = 0; k < 3; ++k)
      if ((k == 0 || pf[k] != pf[0]) && (k < 2 || pf[2] != pf[1])) link(pf[k], 3 * f + k);
    if (rng() % 3 == 0) {
      // Any subset of a list, given in list order, to another position (or back to itself).
      const uint32_t from = rng() % kPositions, to = rng() % kPositions;
      const unsigned keep = rng() % 4;  // 0: move all, else keep each with odds keep / 4
      std::vector<uint32_t> moving;
      for (const uint32_t c : model[from])
        if (keep == 0 || rng() % 4 >= keep) moving.push_back(c);
      if (rng() % 2) adj.Room(to, uint32_t(moving.size()));
      adj.Move(from, to, moving.data(), uint32_t(moving.size()));
      auto& l = model[from];
      for (const uint32_t c : moving) {
        l.erase(std::find(l.begin(), l.end(), c));
        listed[c] = false;
      }
      for (size_t i = moving.size(); i-- > 0;) link(to, moving[i]);
    }
    if (step % 500 == 0 || step + 1 == kFaces) check(step);
    if (HasFatalFailure()) return;
  }
  // Every list in turn moves whole to the next position, and the last back to the first:
  // each leaves its block free, and the last outgrows every block the pool has.
  for (uint32_t p = 0; p < kPositions; ++p) {
    const uint32_t to = (p + 1) % kPositions;
    const std::vector<uint32_t> moving = model[p];
    adj.Move(p, to, moving.data(), uint32_t(moving.size()));
    model[p].clear();
    for (const uint32_t c : moving) listed[c] = false;
    for (size_t i = moving.size(); i-- > 0;) link(to, moving[i]);
  }
  check(kFaces);
}

// Lists that grow side by side leave behind them the blocks they outgrew, half of the pool
// by the time it is full: the pool is then slid together (its bytes go down) rather than
// grown, and the lists, whose blocks lie interleaved, stay as they were.
TEST(CornerAdjacencyTest, PoolIsSlidTogetherOnceHalfOfItIsFree) {
  constexpr uint32_t kFaces = 1500;
  IFXCornerAdjacency adj;
  adj.Reserve(3, kFaces);
  bool slid = false;
  uint64_t bytes = adj.Bytes();
  V expect;
  for (uint32_t f = 0; f < kFaces; ++f) {
    adj.AddFace(f, Face(0, 1, f % 7 ? 1 : 2));
    expect.insert(expect.begin(), f);
    slid |= adj.Bytes() < bytes;
    bytes = adj.Bytes();
  }
  EXPECT_TRUE(slid);
  EXPECT_EQ(adj.Faces(0), expect);
  EXPECT_EQ(adj.Faces(1), expect);
  EXPECT_EQ(adj.Count(2), (kFaces + 6) / 7);
}

TEST(CornerAdjacencyTest, PositionsAndFacesOutOfRange) {
  IFXCornerAdjacency adj;
  adj.Reserve(3, 2);
  EXPECT_THROW(adj.AddFace(0, Face(0, 1, 3)), IFXException);
  EXPECT_EQ(adj.Faces(1), (V{0}));  // the corners before the bad one are listed
  adj.AddFace(2, Face(0, 1, 2));     // past the room reserved: not listed
  EXPECT_EQ(adj.Faces(2), (V{}));
  const uint32_t none[] = {0};
  EXPECT_THROW(adj.Move(0, 3, none, 1), IFXException);
  EXPECT_THROW(adj.Reserve(3, IFXCornerAdjacency::kMaxFaces + 1), std::bad_alloc);
}

}  // namespace
