/*
 * Checks how an author mesh changes its level of detail by replaying per-position update records,
 * and how those records are stored, copied and replaced. Most tests share a fixture that allocates
 * a ten-position mesh and writes one record per step before the test body runs. A test then sets a
 * maximum resolution, moves the resolution up or down, and reads the current descriptor and face
 * corners to see which steps are in force. Resolution n means that steps 0 to n - 1 are applied.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

#include "tests/geometry/mesh_fixture.h"

namespace {

TEST(VertexUpdateTest, AssignCopiesDeeplyAndCopyToMoves) {
  IFXAuthorVertexUpdate2 a;
  a.NumNewFaces = 2;
  a.NumFaceUpdates = 2;
  a.FaceUpdates = new IFXAuthorFaceUpdate2[2];
  a.FaceUpdates[1].IncrValue = 40;
  IFXAuthorVertexUpdate2 b;
  b = a;
  // Assignment must give b its own array; a shared pointer would let a change through one object
  // show in the other.
  ASSERT_NE(b.FaceUpdates, a.FaceUpdates);
  EXPECT_EQ(b.FaceUpdates[1].IncrValue, 40u);
  // Record 0 was never written, so this is the value a new record starts with, carried over by the
  // copy.
  EXPECT_EQ(b.FaceUpdates[0].IncrValue, 0xFFFFFFFFu);
  IFXAuthorVertexUpdate2 c;
  a.CopyTo(&c);
  EXPECT_EQ(c.NumFaceUpdates, 2);
  EXPECT_EQ(c.NumNewFaces, 2);
  EXPECT_EQ(a.NumFaceUpdates, 0);
  EXPECT_EQ(a.FaceUpdates, nullptr);
  EXPECT_EQ(a.NumNewFaces, 2);  // the other counts stay
}

TEST(ResolutionTest, ResolutionLimits) {
  MeshRef mesh;
  struct Case {
    uint32_t max, min, stored;
  };
  // A minimum of 2 is stored as 0 while 3 is kept as it is, and one above the maximum is cut to
  // it: 50 becomes 10, and 3 under a maximum of 0 becomes 0.
  for (const Case c : {Case{10, 2, 0}, Case{10, 3, 3}, Case{0, 3, 0}, Case{10, 50, 10}}) {
    mesh->SetMaxResolution(c.max);
    EXPECT_EQ(mesh->SetMinResolution(c.min), c.stored);
    EXPECT_EQ(mesh->GetMinResolution(), c.stored);
  }
  // The last case left the maximum at 10, so storing 77 shows that the final maximum is not bound
  // by it.
  EXPECT_EQ(mesh->SetFinalMaxResolution(77), 77u);
  EXPECT_EQ(mesh->GetFinalMaxResolution(), 77u);
}

// Ten positions; update r adds r faces and one normal, and position face 7's corner 2 moves
// from 12 to 40 at step 3.
class ResolutionTest2 : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ten positions give ten update records, steps 0 to 9. Together they add 0 + 1 + ... + 9 = 45
    // faces, which fits in the 60 allocated.
    IFXAuthorMeshDesc d = MeshDesc(60, 10, 10, 0, 0, 0, 1, 0);
    ASSERT_EQ(mesh->Allocate(&d), IFX_OK);
    for (uint32_t r = 0; r < 10; ++r) {
      IFXAuthorVertexUpdate2 u;
      u.NumNewFaces = uint16_t(r);
      u.NumNewNormals = 1;
      if (r == 3) {
        u.NumFaceUpdates = 4;
        u.FaceUpdates = new IFXAuthorFaceUpdate2[4];
        // Fields run face, corner, attribute, value going up, value going down: the step writes 40
        // when applied and 12 when undone.
        u.FaceUpdates[0] = {7, 2, IFXAUTHOR_FACEUPDATE_POSITION, 40, 12};
        u.FaceUpdates[1] = {7, 1, 0, 99, 99};   // attribute 0: no array
        u.FaceUpdates[2] = {7, 1, 13, 99, 99};  // attribute 13: no array
        u.FaceUpdates[3] = {1000, 5, IFXAUTHOR_FACEUPDATE_POSITION, 99, 99};  // outside the faces
      }
      ASSERT_EQ(mesh->SetVertexUpdate(r, &u), IFX_OK);
    }
    IFXAuthorFace f;
    // Corner 2 starts at 12, the value step 3 puts back, so the face matches the state before that
    // step.
    f.Set(1, 2, 12);
    ASSERT_EQ(mesh->SetPositionFace(7, &f), IFX_OK);
  }
  uint32_t Corner(uint32_t face, unsigned c) {
    IFXAuthorFace f;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(mesh->GetPositionFace(face, &f), IFX_OK);
    return f[c];
  }
  MeshRef mesh;
};

TEST_F(ResolutionTest2, FreshMeshStaysAtZeroUntilAMaximumIsSet) {
  EXPECT_EQ(mesh->SetResolution(5), 0u);
  EXPECT_EQ(mesh->GetResolution(), 0u);
}

TEST_F(ResolutionTest2, ClampedToTheLimits) {
  mesh->SetMaxResolution(10);
  mesh->SetMinResolution(3);
  EXPECT_EQ(mesh->SetResolution(1), 3u);
  EXPECT_EQ(mesh->SetResolution(50), 10u);
  EXPECT_EQ(mesh->GetResolution(), 10u);
}

TEST_F(ResolutionTest2, UpAndDownRestoreTheDescriptorAndCorners) {
  mesh->SetMaxResolution(10);
  ASSERT_EQ(mesh->SetResolution(3), 3u);
  // Taken by value, since the descriptor behind the pointer follows the resolution and is compared
  // again after going up and back.
  const IFXAuthorMeshDesc at3 = *mesh->GetMeshDesc();
  EXPECT_EQ(at3.NumFaces, 0u + 1 + 2);
  EXPECT_EQ(at3.NumNormals, 3u);
  // Resolution 3 has applied steps 0, 1 and 2 only; step 3, which moves this corner, runs on the
  // way from 3 to 4.
  EXPECT_EQ(Corner(7, 2), 12u);

  ASSERT_EQ(mesh->SetResolution(5), 5u);
  EXPECT_EQ(mesh->GetMeshDesc()->NumFaces, 3u + 3 + 4);
  EXPECT_EQ(Corner(7, 2), 40u);
  EXPECT_EQ(Corner(7, 1), 2u);  // attributes 0 and 13 changed nothing

  ASSERT_EQ(mesh->SetResolution(3), 3u);
  EXPECT_TRUE(SameDesc(*mesh->GetMeshDesc(), at3));
  EXPECT_EQ(Corner(7, 2), 12u);
}

TEST_F(ResolutionTest2, LockedMeshKeepsItsResolution) {
  mesh->SetMaxResolution(10);
  ASSERT_EQ(mesh->SetResolution(4), 4u);
  ASSERT_EQ(mesh->Lock(), IFX_OK);
  // While locked, the call changes nothing and returns the resolution in force, not the one asked
  // for.
  EXPECT_EQ(mesh->SetResolution(8), 4u);
  EXPECT_EQ(mesh->GetResolution(), 4u);
}

// A maximum resolution beyond the update records stops at the last record.
TEST_F(ResolutionTest2, NoStepBeyondTheUpdates) {
  mesh->SetMaxResolution(1000);
  EXPECT_EQ(mesh->SetResolution(1000), 10u);
  // Undoing all ten steps brings every count they raised back to zero; the 1 in the expected
  // descriptor is a count the steps do not touch.
  EXPECT_EQ(mesh->SetResolution(0), 0u);
  EXPECT_TRUE(SameDesc(*mesh->GetMeshDesc(), MeshDesc(0, 0, 0, 0, 0, 0, 1, 0)));
}

TEST_F(ResolutionTest2, VertexUpdateAccess) {
  IFXAuthorVertexUpdate2 u;
  EXPECT_EQ(mesh->GetVertexUpdate(0, nullptr), IFX_E_NULL_POINTER);
  EXPECT_EQ(mesh->SetVertexUpdate(0, nullptr), IFX_E_NULL_POINTER);
  // Steps are numbered 0 to 9, so 10 is the first index out of range.
  EXPECT_EQ(mesh->GetVertexUpdate(10, &u), IFX_E_OUT_OF_RANGE);
  EXPECT_EQ(mesh->SetVertexUpdate(10, &u), IFX_E_OUT_OF_RANGE);
  ASSERT_EQ(mesh->GetVertexUpdate(3, &u), IFX_OK);
  ASSERT_EQ(u.NumFaceUpdates, 4);
  u.FaceUpdates[0].IncrValue = 1;  // the copy is the caller's own
  IFXAuthorVertexUpdate2 again;
  ASSERT_EQ(mesh->GetVertexUpdate(3, &again), IFX_OK);
  EXPECT_EQ(again.FaceUpdates[0].IncrValue, 40u);

  IFXAuthorVertexUpdate2* all = nullptr;
  // The whole array is handed out only while the mesh is locked; single records can be read and
  // written without a lock.
  EXPECT_EQ(mesh->GetUpdates(&all), IFX_E_MESH_NOT_LOCKED);
  ASSERT_EQ(mesh->Lock(), IFX_OK);
  EXPECT_EQ(mesh->GetUpdates(nullptr), IFX_E_NULL_POINTER);
  ASSERT_EQ(mesh->GetUpdates(&all), IFX_OK);
  EXPECT_EQ(all[9].NumNewFaces, 9);
}

// The records of a step below the last one written can be replaced by more or fewer: the
// other steps keep theirs, and the mesh replays each step's own.
TEST_F(ResolutionTest2, ReplacingAnEarlierStepKeepsTheOthers) {
  auto set = [this](uint32_t r, std::vector<IFXAuthorFaceUpdate2> records) {
    IFXAuthorVertexUpdate2 u;
    // Face and normal counts stay as the fixture set them, so only the face records differ after a
    // replacement.
    u.NumNewFaces = uint16_t(r);
    u.NumNewNormals = 1;
    u.NumFaceUpdates = uint16_t(records.size());
    u.FaceUpdates = new IFXAuthorFaceUpdate2[records.size()];
    std::copy(records.begin(), records.end(), u.FaceUpdates);
    ASSERT_EQ(mesh->SetVertexUpdate(r, &u), IFX_OK);
  };
  auto incr = [this](uint32_t r) {
    IFXAuthorVertexUpdate2 u;
    EXPECT_EQ(mesh->GetVertexUpdate(r, &u), IFX_OK);
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < u.NumFaceUpdates; ++i) v.push_back(u.FaceUpdates[i].IncrValue);
    return v;
  };
  set(5, {{8, 0, IFXAUTHOR_FACEUPDATE_POSITION, 50, 1}, {8, 1, IFXAUTHOR_FACEUPDATE_POSITION, 51, 2}});
  set(1, {{9, 0, IFXAUTHOR_FACEUPDATE_POSITION, 10, 0}, {9, 1, IFXAUTHOR_FACEUPDATE_POSITION, 11, 0},
          {9, 2, IFXAUTHOR_FACEUPDATE_POSITION, 12, 0}});
  // Step 1 had no records and now has three, so the four of step 3 must survive an earlier step
  // growing.
  EXPECT_EQ(incr(1), (std::vector<uint32_t>{10, 11, 12}));
  EXPECT_EQ(incr(3), (std::vector<uint32_t>{40, 99, 99, 99}));
  EXPECT_EQ(incr(5), (std::vector<uint32_t>{50, 51}));
  set(3, {{7, 2, IFXAUTHOR_FACEUPDATE_POSITION, 41, 12}});
  set(1, {});
  EXPECT_EQ(incr(1), std::vector<uint32_t>{});
  EXPECT_EQ(incr(3), std::vector<uint32_t>{41});
  EXPECT_EQ(incr(5), (std::vector<uint32_t>{50, 51}));
  mesh->SetMaxResolution(10);
  ASSERT_EQ(mesh->SetResolution(10), 10u);
  EXPECT_EQ(Corner(7, 2), 41u);
  EXPECT_EQ(Corner(8, 0), 50u);
  EXPECT_EQ(Corner(8, 1), 51u);
  // Step 1 ended with no records, so its replaced value 10 must not turn up here.
  EXPECT_EQ(Corner(9, 0), 0u);
  // Going down to 4 undoes step 5, which puts 1 and 2 back into face 8, but leaves step 3 applied,
  // so face 7 still shows 41.
  ASSERT_EQ(mesh->SetResolution(4), 4u);
  EXPECT_EQ(Corner(7, 2), 41u);
  EXPECT_EQ(Corner(8, 0), 1u);
  EXPECT_EQ(Corner(8, 1), 2u);
  ASSERT_EQ(mesh->SetResolution(3), 3u);
  EXPECT_EQ(Corner(7, 2), 12u);
  // Fewer positions drop the steps past them with their records; growing again, they are empty.
  IFXAuthorMeshDesc d = *mesh->GetMaxMeshDesc();
  // Four positions leave steps 0 to 3, so the record of step 3 survives and those of step 5 go.
  d.NumPositions = 4;
  ASSERT_EQ(mesh->Reallocate(&d), IFX_OK);
  d.NumPositions = 10;
  ASSERT_EQ(mesh->Reallocate(&d), IFX_OK);
  EXPECT_EQ(incr(3), std::vector<uint32_t>{41});
  EXPECT_EQ(incr(5), std::vector<uint32_t>{});
  // Any record comes back as it was given, the values at both ends of their range included.
  const IFXAuthorFaceUpdate2 odd[] = {{0xFFFFFFFF, 200, 255, 0xFFFFFFFF, 0}, {0, 2, 12, 0, 0xFFFFFFFF},
                                      {7, 3, 1, 0x80000000, 0x7FFFFFFF}, {5, 0, 0, 1, 2}};
  set(2, std::vector<IFXAuthorFaceUpdate2>(std::begin(odd), std::end(odd)));
  IFXAuthorVertexUpdate2 u;
  ASSERT_EQ(mesh->GetVertexUpdate(2, &u), IFX_OK);
  // Fatal on purpose: the loop below reads four records and would run past a shorter array.
  ASSERT_EQ(u.NumFaceUpdates, 4u);
  for (int i = 0; i < 4; ++i) {
    const IFXAuthorFaceUpdate2& a = u.FaceUpdates[i];
    const IFXAuthorFaceUpdate2& b = odd[i];
    EXPECT_EQ((std::array<uint32_t, 5>{a.FaceIndex, a.Corner, a.Attribute, a.IncrValue, a.DecrValue}),
              (std::array<uint32_t, 5>{b.FaceIndex, b.Corner, b.Attribute, b.IncrValue, b.DecrValue}))
        << i;
  }
}

}  // namespace
