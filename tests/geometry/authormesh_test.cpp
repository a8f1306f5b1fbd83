/*
 * Exercises the author mesh through its public calls, and the resizable arrays beneath it
 * directly. A test describes a mesh by its counts, in the order faces, positions, normals, diffuse
 * colours, specular colours, texture coordinates, materials, base vertices, allocates it, and then
 * probes what the accessors answer. Two descriptions matter throughout: the maximum one, which
 * says what is allocated, and the current one, which says how much of it is in use. Getters of
 * whole arrays need the mesh locked, while access to single elements does not. The array tests at
 * the end also look at the process's memory pages, so they depend on Linux.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "geometry/authormesh/cifxauthormesh.h"
#include "tests/geometry/mesh_fixture.h"

namespace {

// A description refused for its arguments must be turned down before the old arrays are given up.
// Position 2, the last of three, is written first and read back after the three refusals to show
// that. Zero positions and zero materials are refused, while zero normals, colours and texture
// coordinates are ordinary.
TEST(AuthorMeshTest, AllocateRefusesEmptyCountsAndKeepsContents) {
  MeshRef mesh;
  IFXAuthorMeshDesc d = MeshDesc(2, 3, 0, 0, 0, 0, 1, 0);
  ASSERT_EQ(mesh->Allocate(&d), IFX_OK);
  IFXVector3 v(1, 2, 3), got;
  ASSERT_EQ(mesh->SetPosition(2, &v), IFX_OK);

  EXPECT_EQ(mesh->Allocate(nullptr), IFX_E_NULL_POINTER);
  IFXAuthorMeshDesc noPositions = MeshDesc(2, 0, 0, 0, 0, 0, 1, 0);
  IFXAuthorMeshDesc noMaterials = MeshDesc(2, 3, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(mesh->Allocate(&noPositions), IFX_E_OUT_OF_RANGE);
  EXPECT_EQ(mesh->Allocate(&noMaterials), IFX_E_OUT_OF_RANGE);
  ASSERT_EQ(mesh->GetPosition(2, &got), IFX_OK);
  EXPECT_EQ(got.ZC(), 3.0f);
}

// Counts from a file can be anything: an array that cannot be had is refused before any
// multiplication can wrap, and the mesh is left empty.
TEST(AuthorMeshTest, HugeCountsAreRefusedAsOutOfMemory) {
  // One count is huge in each entry: faces, positions, normals, texture coordinates, materials,
  // then base vertices. The values are picked so that a 32-bit size would wrap: 0x40000000 normals
  // of 12 bytes make 0x300000000 bytes, whose low 32 bits are 0, and 0x80000000 base vertices of 4
  // bytes wrap to 0 as well.
  const IFXAuthorMeshDesc huge[] = {
      MeshDesc(0xFFFFFFFFu, 3, 0, 0, 0, 0, 1, 0), MeshDesc(1, 0xFFFFFFFFu, 0, 0, 0, 0, 1, 0),
      MeshDesc(1, 3, 0x40000000u, 0, 0, 0, 1, 0), MeshDesc(1, 3, 0, 0, 0, 0xFFFFFFFFu, 1, 0),
      MeshDesc(1, 3, 0, 0, 0, 0, 0xFFFFFFFFu, 0), MeshDesc(1, 3, 0, 0, 0, 0, 1, 0x80000000u),
  };
  for (const auto& d : huge) {
    MeshRef mesh;
    IFXAuthorMeshDesc ok = MeshDesc(1, 3, 0, 0, 0, 0, 1, 0);
    // The small allocation gives the failing Reallocate something to drop. Unlike a refused
    // argument, running out of memory does not keep the old contents: the maximum description goes
    // back to a default one, and even position 0 is out of range.
    ASSERT_EQ(mesh->Allocate(&ok), IFX_OK);
    EXPECT_EQ(mesh->Reallocate(&d), IFX_E_OUT_OF_MEMORY);
    EXPECT_TRUE(SameDesc(*mesh->GetMaxMeshDesc(), IFXAuthorMeshDesc()));
    EXPECT_EQ(mesh->Allocate(&d), IFX_E_OUT_OF_MEMORY);
    EXPECT_TRUE(SameDesc(*mesh->GetMaxMeshDesc(), IFXAuthorMeshDesc()));
    IFXVector3 v;
    EXPECT_EQ(mesh->GetPosition(0, &v), IFX_E_OUT_OF_RANGE);
  }
}

// Allocating sets only the maximum counts. The current description starts with zeros everywhere
// but in the materials, whose count of 2 holds from the start, and the resolution is 0 to match
// its positions. The final maximum resolution takes the 8 allocated positions, while the maximum
// resolution stays 0.
TEST(AuthorMeshTest, AllocatedMeshStartsAtResolutionZeroUnlocked) {
  MeshRef mesh;
  IFXAuthorMeshDesc d = MeshDesc(10, 8, 0, 0, 0, 0, 2, 0);
  ASSERT_EQ(mesh->Allocate(&d), IFX_OK);
  EXPECT_EQ(mesh->GetResolution(), 0u);
  EXPECT_TRUE(SameDesc(*mesh->GetMeshDesc(), MeshDesc(0, 0, 0, 0, 0, 0, 2, 0)));
  EXPECT_TRUE(SameDesc(*mesh->GetMaxMeshDesc(), d));
  EXPECT_EQ(mesh->GetFinalMaxResolution(), 8u);
  EXPECT_EQ(mesh->GetMaxResolution(), 0u);

  IFXVector3* positions = nullptr;
  IFXAuthorFace* faces = nullptr;
  EXPECT_EQ(mesh->GetPositions(&positions), IFX_E_MESH_NOT_LOCKED);
  // The mesh is still unlocked here, so this answer shows that the pointer is tested before the
  // lock.
  EXPECT_EQ(mesh->GetPositions(nullptr), IFX_E_NULL_POINTER);
  EXPECT_EQ(mesh->GetNormalFaces(&faces), IFX_E_OUT_OF_RANGE);  // the count test wins
  ASSERT_EQ(mesh->Lock(), IFX_OK);
  EXPECT_EQ(mesh->GetNormalFaces(&faces), IFX_E_OUT_OF_RANGE);
  EXPECT_EQ(faces, nullptr);
  EXPECT_EQ(mesh->GetPositions(&positions), IFX_OK);
  EXPECT_NE(positions, nullptr);
}

// The lock does not nest: a second Lock is refused and leaves the first in force, and a single
// Unlock ends it. None of this needs an allocated mesh.
TEST(AuthorMeshTest, LockRules) {
  MeshRef mesh;
  EXPECT_EQ(mesh->Unlock(), IFX_E_MESH_NOT_LOCKED);
  EXPECT_EQ(mesh->Lock(), IFX_OK);
  EXPECT_EQ(mesh->Lock(), IFX_E_MESH_LOCKED);
  IFXAuthorMaterial* mats = nullptr;
  EXPECT_EQ(mesh->GetMaterials(&mats), IFX_OK);  // still locked
  EXPECT_EQ(mesh->Unlock(), IFX_OK);
  EXPECT_EQ(mesh->Unlock(), IFX_E_MESH_NOT_LOCKED);

  {
    // The locker locks on construction and unlocks when its scope ends. The second one never gets
    // the lock, so its destruction must not release the lock the first one holds, nor keep a
    // reference to the mesh.
    CIFXAuthorMeshLocker locker(mesh.m);
    EXPECT_EQ(mesh->Lock(), IFX_E_MESH_LOCKED);
    CIFXAuthorMeshLocker second;
    EXPECT_EQ(second.Lock(mesh.m), IFX_E_MESH_LOCKED);  // gives its reference back
  }
  EXPECT_EQ(mesh->Lock(), IFX_OK);
  // AddRef returns the new count: one reference from the fixture and this one make 2. A reference
  // leaked by either locker would make it 3.
  EXPECT_EQ(mesh->AddRef(), 2u);  // only the test's references remain
  mesh->Release();
}

// Compares bytes rather than values, so a float of -0.0 would count as not zero. It takes a number
// of elements, not bytes, and suits only types without padding, whose bytes could hold anything.
template <class T>
bool AllZero(const T* p, size_t n) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n * sizeof(T); ++i)
    if (b[i]) return false;
  return true;
}

// Every array is fetched under the lock and checked over its full allocated length, although the
// current counts are still zero: a caller may read up to the maximum before writing.
TEST(AuthorMeshTest, EveryArrayStartsZeroed) {
  MeshRef mesh;
  IFXAuthorMeshDesc d = MeshDesc(4, 5, 3, 2, 2, 3, 2, 2);
  ASSERT_EQ(mesh->Allocate(&d), IFX_OK);
  ASSERT_EQ(mesh->Lock(), IFX_OK);
  IFXAuthorFace *pf, *nf, *df, *sf, *tf;
  uint32_t *fm, *bv, *dc, *sc;
  IFXVector3 *pos, *nrm;
  IFXVector4* tc;
  IFXAuthorMaterial* mats;
  ASSERT_EQ(mesh->GetPositionFaces(&pf), IFX_OK);
  ASSERT_EQ(mesh->GetNormalFaces(&nf), IFX_OK);
  ASSERT_EQ(mesh->GetDiffuseFaces(&df), IFX_OK);
  ASSERT_EQ(mesh->GetSpecularFaces(&sf), IFX_OK);
  ASSERT_EQ(mesh->GetFaceMaterials(&fm), IFX_OK);
  ASSERT_EQ(mesh->GetBaseVertices(&bv), IFX_OK);
  ASSERT_EQ(mesh->GetPositions(&pos), IFX_OK);
  ASSERT_EQ(mesh->GetNormals(&nrm), IFX_OK);
  ASSERT_EQ(mesh->GetDiffuseColors(&dc), IFX_OK);
  ASSERT_EQ(mesh->GetSpecularColors(&sc), IFX_OK);
  ASSERT_EQ(mesh->GetTexCoords(&tc), IFX_OK);
  ASSERT_EQ(mesh->GetMaterials(&mats), IFX_OK);
  // The face arrays hold one entry per face, 4 here, whatever the count of the attribute they
  // index; the arrays in the next check go by their own counts.
  EXPECT_TRUE(AllZero(pf, 4) && AllZero(nf, 4) && AllZero(df, 4) && AllZero(sf, 4) && AllZero(fm, 4));
  EXPECT_TRUE(AllZero(bv, 2) && AllZero(pos, 5) && AllZero(nrm, 3) && AllZero(dc, 2) && AllZero(sc, 2));
  EXPECT_TRUE(AllZero(tc, 3));
  // Materials are the exception to zeroing: a fresh one has Normals set to true, so its fields are
  // checked one by one instead of with AllZero.
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(mats[i].Normals);
    EXPECT_FALSE(mats[i].DiffuseColors || mats[i].SpecularColors);
    EXPECT_EQ(mats[i].NumTexLayers, 0u);
  }

  // Texture layers are made on first use, zeroed, whichever way they are reached.
  uint32_t layers = 9;
  // The variable starts at 9 so that a call which wrote nothing would be noticed; the 7s put in
  // the face below serve the same end.
  ASSERT_EQ(mesh->GetNumAllocatedTexFaceLayers(&layers), IFX_OK);
  EXPECT_EQ(layers, 0u);
  ASSERT_EQ(mesh->GetTexFaces(3, &tf), IFX_OK);
  EXPECT_TRUE(AllZero(tf, 4));
  IFXAuthorFace f;
  f.Set(7, 7, 7);
  ASSERT_EQ(mesh->GetTexFace(5, 3, &f), IFX_OK);
  EXPECT_TRUE(AllZero(&f, 1));
  ASSERT_EQ(mesh->GetNumAllocatedTexFaceLayers(&layers), IFX_OK);
  // Layers 3 and 5 have been reached, one through the whole-array getter and one through the
  // element getter. The answer is the number of layers made, not the highest layer plus one.
  EXPECT_EQ(layers, 2u);
  EXPECT_EQ(mesh->GetNumAllocatedTexFaceLayers(nullptr), IFX_E_NULL_POINTER);
}

// Every accessor that takes an index: in range it succeeds; at the maximum count, far beyond
// it, or on an array the mesh does not have it answers out of range; a null element pointer
// answers null pointer. Nothing is written on failure.
TEST(AuthorMeshTest, EveryIndexIsCheckedAgainstWhatIsHeld) {
  MeshRef mesh;
  // No normals, no colours, no texture coordinates.
  IFXAuthorMeshDesc d = MeshDesc(4, 5, 0, 0, 0, 0, 2, 3);
  ASSERT_EQ(mesh->Allocate(&d), IFX_OK);
  MeshRef full;
  IFXAuthorMeshDesc fd = MeshDesc(4, 5, 3, 2, 2, 3, 2, 3);
  ASSERT_EQ(full->Allocate(&fd), IFX_OK);

  IFXAuthorFace face;
  IFXAuthorMaterial mat;
  IFXVector3 v3(1, 2, 3);
  IFXVector4 v4(1, 2, 3, 4);
  uint32_t u = 5;
  using Call = std::function<IFXRESULT(IFXAuthorCLODAccess*, uint32_t, bool)>;
  // One row per accessor, so that the same probes run on each. The call takes the mesh, the index
  // and whether to pass a null element pointer. SetNormal has no row because an index past the end
  // makes it grow the array instead of failing.
  struct Case {
    const char* name;
    Call call;
    uint32_t count;     // maximum count on `full`
    bool fullOnly;      // missing on `mesh`
    // False for the setters that take a plain number, which leaves no pointer to be null.
    bool hasPointer;
  };
  face.Set(1, 1, 1);
  // The captured variables are shared by the rows. A setter listed right after its getter puts
  // back the value just read, since the failing probes in between write nothing.
  const Case cases[] = {
      {"GetMaterial", [&](auto* m, uint32_t i, bool n) { return m->GetMaterial(i, n ? nullptr : &mat); }, 2, false, true},
      {"SetMaterial", [&](auto* m, uint32_t i, bool n) { return m->SetMaterial(i, n ? nullptr : &mat); }, 2, false, true},
      {"GetPositionFace", [&](auto* m, uint32_t i, bool n) { return m->GetPositionFace(i, n ? nullptr : &face); }, 4, false, true},
      {"SetPositionFace", [&](auto* m, uint32_t i, bool n) { return m->SetPositionFace(i, n ? nullptr : &face); }, 4, false, true},
      {"GetNormalFace", [&](auto* m, uint32_t i, bool n) { return m->GetNormalFace(i, n ? nullptr : &face); }, 4, true, true},
      {"SetNormalFace", [&](auto* m, uint32_t i, bool n) { return m->SetNormalFace(i, n ? nullptr : &face); }, 4, true, true},
      {"GetDiffuseFace", [&](auto* m, uint32_t i, bool n) { return m->GetDiffuseFace(i, n ? nullptr : &face); }, 4, true, true},
      {"SetDiffuseFace", [&](auto* m, uint32_t i, bool n) { return m->SetDiffuseFace(i, n ? nullptr : &face); }, 4, true, true},
      {"GetSpecularFace", [&](auto* m, uint32_t i, bool n) { return m->GetSpecularFace(i, n ? nullptr : &face); }, 4, true, true},
      {"SetSpecularFace", [&](auto* m, uint32_t i, bool n) { return m->SetSpecularFace(i, n ? nullptr : &face); }, 4, true, true},
      {"SetTexFace", [&](auto* m, uint32_t i, bool n) { return m->SetTexFace(1, i, n ? nullptr : &face); }, 4, true, true},
      {"GetFaceMaterial", [&](auto* m, uint32_t i, bool n) { return m->GetFaceMaterial(i, n ? nullptr : &u); }, 4, false, true},
      {"SetFaceMaterial", [&](auto* m, uint32_t i, bool) { return m->SetFaceMaterial(i, 1); }, 4, false, false},
      {"GetBaseVertex", [&](auto* m, uint32_t i, bool n) { return m->GetBaseVertex(i, n ? nullptr : &u); }, 3, false, true},
      {"SetBaseVertex", [&](auto* m, uint32_t i, bool) { return m->SetBaseVertex(i, 1); }, 3, false, false},
      {"GetPosition", [&](auto* m, uint32_t i, bool n) { return m->GetPosition(i, n ? nullptr : &v3); }, 5, false, true},
      {"SetPosition", [&](auto* m, uint32_t i, bool n) { return m->SetPosition(i, n ? nullptr : &v3); }, 5, false, true},
      {"GetNormal", [&](auto* m, uint32_t i, bool n) { return m->GetNormal(i, n ? nullptr : &v3); }, 3, true, true},
      {"GetDiffuseColor", [&](auto* m, uint32_t i, bool n) { return m->GetDiffuseColor(i, n ? nullptr : &u); }, 2, true, true},
      {"SetDiffuseColor", [&](auto* m, uint32_t i, bool n) { return m->SetDiffuseColor(i, n ? nullptr : &u); }, 2, true, true},
      {"GetSpecularColor", [&](auto* m, uint32_t i, bool n) { return m->GetSpecularColor(i, n ? nullptr : &u); }, 2, true, true},
      {"SetSpecularColor", [&](auto* m, uint32_t i, bool n) { return m->SetSpecularColor(i, n ? nullptr : &u); }, 2, true, true},
      {"GetTexCoord", [&](auto* m, uint32_t i, bool n) { return m->GetTexCoord(i, n ? nullptr : &v4); }, 3, true, true},
      {"SetTexCoord", [&](auto* m, uint32_t i, bool n) { return m->SetTexCoord(i, n ? nullptr : &v4); }, 3, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The last valid index and the first invalid one fix the limit exactly. The index 0xFFFFFFFF
    // would slip through a test that adds one to it first, because the sum wraps to 0.
    EXPECT_EQ(c.call(full.m, c.count - 1, false), IFX_OK);
    EXPECT_EQ(c.call(full.m, c.count, false), IFX_E_OUT_OF_RANGE);
    EXPECT_EQ(c.call(full.m, 0xFFFFFFFFu, false), IFX_E_OUT_OF_RANGE);
    // Index and pointer are both bad here, and the null pointer answer shows that the pointer is
    // tested first.
    if (c.hasPointer) { EXPECT_EQ(c.call(full.m, 0xFFFFFFFFu, true), IFX_E_NULL_POINTER); }
    // On the smaller mesh even index 0 is refused. It has 4 faces, yet no normal, colour or
    // texture faces, as those arrays exist only when the attribute they index does.
    if (c.fullOnly) { EXPECT_EQ(c.call(mesh.m, 0, false), IFX_E_OUT_OF_RANGE); }
  }

  // The texture face getter checks the range before the pointer; layer 8 does not exist.
  EXPECT_EQ(full->GetTexFace(8, 0, &face), IFX_E_OUT_OF_RANGE);
  EXPECT_EQ(full->SetTexFace(8, 0, &face), IFX_E_OUT_OF_RANGE);
  EXPECT_EQ(full->GetTexFace(0, 4, nullptr), IFX_E_OUT_OF_RANGE);
  EXPECT_EQ(mesh->GetTexFace(0, 0, nullptr), IFX_E_OUT_OF_RANGE);
  EXPECT_EQ(full->GetTexFace(0, 0, nullptr), IFX_E_NULL_POINTER);

  // A failed getter writes nothing.
  IFXVector4 keep(9, 9, 9, 9);
  EXPECT_EQ(mesh->GetTexCoord(0, &keep), IFX_E_OUT_OF_RANGE);
  EXPECT_EQ(keep[0], 9.0f);
}

// Counts set without arrays must not open the way past the arrays' ends.
TEST(AuthorMeshTest, CountsRaisedWithoutArraysDoNotReachPastThem) {
  MeshRef mesh;
  IFXAuthorMeshDesc d = MeshDesc(2, 3, 0, 0, 0, 1, 1, 0);
  ASSERT_EQ(mesh->Allocate(&d), IFX_OK);
  // This raises the count of faces to 100, but the position faces and face materials keep the 2
  // entries allocated. Index 1 therefore still works, while 50 and 99 lie below the count and are
  // refused all the same.
  ASSERT_EQ(mesh->SetMaxNumFaces(100), IFX_OK);
  IFXAuthorFace f;
  uint32_t m;
  EXPECT_EQ(mesh->GetPositionFace(1, &f), IFX_OK);
  EXPECT_EQ(mesh->GetPositionFace(50, &f), IFX_E_OUT_OF_RANGE);
  EXPECT_EQ(mesh->SetFaceMaterial(50, 0), IFX_E_OUT_OF_RANGE);
  EXPECT_EQ(mesh->GetFaceMaterial(99, &m), IFX_E_OUT_OF_RANGE);
  EXPECT_EQ(mesh->GetTexFace(0, 50, &f), IFX_OK);  // this layer is made now, at 100 faces
  ASSERT_EQ(mesh->SetMaxNumFaces(2), IFX_OK);

  // A caller's array brings its own length.
  IFXVector3* two = new IFXVector3[2]();
  // The mesh takes the array over, so the test does not delete it. The length given, 2, replaces
  // the 3 positions allocated before, which puts index 2 out of range.
  ASSERT_EQ(mesh->SetPositionArray(two, 2), IFX_OK);
  IFXVector3 v;
  EXPECT_EQ(mesh->GetPosition(1, &v), IFX_OK);
  EXPECT_EQ(mesh->GetPosition(2, &v), IFX_E_OUT_OF_RANGE);
}

// SetNormal is the one setter that makes room for its index. In the cases below the array grows to
// a multiple of 1024 that leaves at least one entry spare past the new count: index 1022 makes the
// count 1023 and fits in 1024, while index 1023 makes it 1024 and takes a second block.
TEST(AuthorMeshTest, SetNormalGrowsInBlocksOf1024) {
  struct Case {
    uint32_t index;
    uint32_t allocated;
  };
  for (const Case c : {Case{0, 1024}, Case{1022, 1024}, Case{1023, 2048}, Case{5000, 5120}}) {
    SCOPED_TRACE(c.index);
    MeshRef mesh;
    IFXAuthorMeshDesc d = MeshDesc(1, 3, 0, 0, 0, 0, 1, 0);
    ASSERT_EQ(mesh->Allocate(&d), IFX_OK);
    IFXVector3 n(0, 0, 1), got;
    ASSERT_EQ(mesh->SetNormal(c.index, &n), IFX_OK);
    // The count reported is the index plus one, not the size of the block, so the spare entries
    // stay out of reach of GetNormal.
    EXPECT_EQ(mesh->GetMaxMeshDesc()->NumNormals, c.index + 1);
    ASSERT_EQ(mesh->GetNormal(c.index, &got), IFX_OK);
    EXPECT_EQ(got.ZC(), 1.0f);
    // The array reaches the whole block (the address checker would see a shorter one).
    IFXVector3* normals = nullptr;
    ASSERT_EQ(mesh->Lock(), IFX_OK);
    ASSERT_EQ(mesh->GetNormals(&normals), IFX_OK);
    EXPECT_EQ(normals[c.allocated - 1].XC(), 0.0f);
  }
  MeshRef mesh;
  IFXVector3 n(0, 0, 1);
  EXPECT_EQ(mesh->SetNormal(0, nullptr), IFX_E_NULL_POINTER);
  // Indices whose block would not fit in 32 bits (or in memory) are refused, not wrapped.
  EXPECT_LT(mesh->SetNormal(0xFFFFFFFFu, &n), 0);
  // The count would be 0xFFFFFC00, itself a multiple of 1024. With the spare entry the next block
  // ends at 2^32, which is 0 in 32 bits. Failure codes are negative, so the test accepts whichever
  // one is given.
  EXPECT_LT(mesh->SetNormal(0xFFFFFBFFu, &n), 0);
  EXPECT_EQ(mesh->GetMaxMeshDesc()->NumNormals, 0u);
}

// Each refused description differs from the allocation in one count. Seven of them ask for one
// more than is held; the other lowers the materials from 2 to 1, which is refused too, so that
// count may not shrink as the others may.
TEST(AuthorMeshTest, SetMeshDescStaysWithinTheAllocation) {
  MeshRef mesh;
  IFXAuthorMeshDesc d = MeshDesc(4, 5, 3, 2, 2, 3, 2, 1);
  ASSERT_EQ(mesh->Allocate(&d), IFX_OK);
  const IFXAuthorMeshDesc refused[] = {
      MeshDesc(5, 5, 3, 2, 2, 3, 2, 1), MeshDesc(4, 6, 3, 2, 2, 3, 2, 1), MeshDesc(4, 5, 4, 2, 2, 3, 2, 1),
      MeshDesc(4, 5, 3, 3, 2, 3, 2, 1), MeshDesc(4, 5, 3, 2, 3, 3, 2, 1), MeshDesc(4, 5, 3, 2, 2, 4, 2, 1),
      MeshDesc(4, 5, 3, 2, 2, 3, 1, 1), MeshDesc(4, 5, 3, 2, 2, 3, 2, 2),
  };
  for (const auto& r : refused) EXPECT_EQ(mesh->SetMeshDesc(&r), IFX_E_OUT_OF_RANGE);
  // The refusals changed nothing: the current description is still the one left by Allocate. An
  // accepted one sets every count, and the resolution follows its positions, 2 here.
  EXPECT_TRUE(SameDesc(*mesh->GetMeshDesc(), MeshDesc(0, 0, 0, 0, 0, 0, 2, 0)));
  IFXAuthorMeshDesc ok = MeshDesc(1, 2, 3, 0, 1, 0, 2, 1);
  EXPECT_EQ(mesh->SetMeshDesc(&ok), IFX_OK);
  EXPECT_TRUE(SameDesc(*mesh->GetMeshDesc(), ok));
  EXPECT_EQ(mesh->GetResolution(), 2u);
}

// Each position and its vertex update are marked with their own index, so that a moved or lost
// entry shows. The update also carries a nested array of face updates, which has to survive the
// reallocation along with its parent.
TEST(AuthorMeshTest, ReallocateKeepsLeadingContentsAndUpdates) {
  MeshRef mesh;
  IFXAuthorMeshDesc d = MeshDesc(3, 8, 0, 0, 0, 0, 1, 0);
  ASSERT_EQ(mesh->Allocate(&d), IFX_OK);
  for (uint32_t i = 0; i < 8; ++i) {
    IFXVector3 v(float(i), 0, 0);
    ASSERT_EQ(mesh->SetPosition(i, &v), IFX_OK);
    IFXAuthorVertexUpdate2 u;
    u.NumNewFaces = uint16_t(i);
    u.NumFaceUpdates = 1;
    u.FaceUpdates = new IFXAuthorFaceUpdate2[1];
    u.FaceUpdates[0].FaceIndex = i;
    ASSERT_EQ(mesh->SetVertexUpdate(i, &u), IFX_OK);
  }
  IFXAuthorFace f;
  f.Set(1, 2, 3);
  ASSERT_EQ(mesh->SetPositionFace(2, &f), IFX_OK);

  IFXAuthorMeshDesc bigger = MeshDesc(5, 12, 0, 0, 0, 0, 1, 0);
  ASSERT_EQ(mesh->Reallocate(&bigger), IFX_OK);
  EXPECT_TRUE(SameDesc(*mesh->GetMaxMeshDesc(), bigger));
  // The updates grow with the positions, from 8 to 12. Entries 0 to 7 keep their marks and 8 to 11
  // must read as empty, with no face updates.
  for (uint32_t i = 0; i < 12; ++i) {
    IFXVector3 v;
    IFXAuthorVertexUpdate2 u;
    ASSERT_EQ(mesh->GetPosition(i, &v), IFX_OK);
    ASSERT_EQ(mesh->GetVertexUpdate(i, &u), IFX_OK);
    EXPECT_EQ(v.XC(), i < 8 ? float(i) : 0.0f);
    EXPECT_EQ(u.NumNewFaces, i < 8 ? i : 0u);
    ASSERT_EQ(u.NumFaceUpdates, i < 8 ? 1 : 0);
    if (i < 8) { EXPECT_EQ(u.FaceUpdates[0].FaceIndex, i); }
  }
  ASSERT_EQ(mesh->GetPositionFace(2, &f), IFX_OK);
  EXPECT_EQ(f.VertexC(), 3u);
  ASSERT_EQ(mesh->GetPositionFace(4, &f), IFX_OK);
  EXPECT_EQ(f.VertexA(), 0u);

  IFXAuthorMeshDesc smaller = MeshDesc(1, 2, 0, 0, 0, 0, 1, 0);
  // Shrinking cuts off the tail: 2 positions leave indices 0 and 1, and one face leaves only index
  // 0.
  ASSERT_EQ(mesh->Reallocate(&smaller), IFX_OK);
  IFXVector3 v;
  EXPECT_EQ(mesh->GetPosition(2, &v), IFX_E_OUT_OF_RANGE);
  EXPECT_EQ(mesh->GetPositionFace(1, &f), IFX_E_OUT_OF_RANGE);
  EXPECT_EQ(mesh->Reallocate(nullptr), IFX_E_NULL_POINTER);
}

TEST(AuthorMeshTest, CopyIsIndependentAndComplete) {
  MeshRef mesh;
  IFXAuthorMeshDesc d = MeshDesc(2, 4, 1, 1, 0, 2, 1, 0);
  ASSERT_EQ(mesh->Allocate(&d), IFX_OK);
  IFXVector3 p(1, 2, 3);
  IFXAuthorFace f;
  f.Set(0, 1, 2);
  uint32_t colour = 0xFF102030u;
  ASSERT_EQ(mesh->SetPosition(3, &p), IFX_OK);
  ASSERT_EQ(mesh->SetPositionFace(1, &f), IFX_OK);
  ASSERT_EQ(mesh->SetTexFace(2, 1, &f), IFX_OK);
  ASSERT_EQ(mesh->SetDiffuseColor(0, &colour), IFX_OK);
  // The current counts are set below the maximum, 3 positions against 4, so that a copy mixing up
  // the two descriptions would be caught. Position 3 and face 1 were written past the current
  // counts, which means that the copy has to take everything allocated, not just the part in use.
  IFXAuthorMeshDesc cur = MeshDesc(1, 3, 1, 1, 0, 2, 1, 0);
  ASSERT_EQ(mesh->SetMeshDesc(&cur), IFX_OK);
  mesh->SetMaxResolution(4);

  IFXAuthorCLODMesh* copy = nullptr;
  IFXAutoRelease<IFXAuthorCLODMesh> guard(copy);
  EXPECT_EQ(mesh->Copy(IID_IFXAuthorCLODMesh, nullptr), IFX_E_NULL_POINTER);
  ASSERT_EQ(mesh->Copy(IID_IFXAuthorCLODMesh, reinterpret_cast<void**>(&copy)), IFX_OK);
  EXPECT_TRUE(SameDesc(*copy->GetMeshDesc(), cur));
  EXPECT_TRUE(SameDesc(*copy->GetMaxMeshDesc(), d));
  EXPECT_EQ(copy->GetMaxResolution(), 4u);
  IFXVector3 got;
  IFXAuthorFace gf;
  uint32_t gc = 0, layers = 0;
  ASSERT_EQ(copy->GetPosition(3, &got), IFX_OK);
  EXPECT_EQ(got.YC(), 2.0f);
  ASSERT_EQ(copy->GetTexFace(2, 1, &gf), IFX_OK);
  EXPECT_EQ(gf.VertexC(), 2u);
  ASSERT_EQ(copy->GetNumAllocatedTexFaceLayers(&layers), IFX_OK);
  // Only layer 2 was made in the source, and the copy must not make others.
  EXPECT_EQ(layers, 1u);
  ASSERT_EQ(copy->GetDiffuseColor(0, &gc), IFX_OK);
  EXPECT_EQ(gc, colour);
  EXPECT_EQ(copy->Unlock(), IFX_E_MESH_NOT_LOCKED);  // handed back unlocked

  IFXVector3 changed(9, 9, 9);
  // Writing to the copy and reading the source shows that the two share no position array.
  ASSERT_EQ(copy->SetPosition(3, &changed), IFX_OK);
  ASSERT_EQ(mesh->GetPosition(3, &got), IFX_OK);
  EXPECT_EQ(got.XC(), 1.0f);
}

// Deallocate is called on a locked mesh on purpose: it succeeds and also ends the lock, so no
// Unlock may follow it.
TEST(AuthorMeshTest, DeallocateEmptiesAndUnlocks) {
  MeshRef mesh;
  IFXAuthorMeshDesc d = MeshDesc(2, 4, 1, 1, 0, 2, 1, 0);
  ASSERT_EQ(mesh->Allocate(&d), IFX_OK);
  ASSERT_EQ(mesh->Lock(), IFX_OK);
  ASSERT_EQ(mesh->Deallocate(), IFX_OK);
  EXPECT_EQ(mesh->Unlock(), IFX_E_MESH_NOT_LOCKED);
  EXPECT_TRUE(SameDesc(*mesh->GetMaxMeshDesc(), IFXAuthorMeshDesc()));
  IFXVector3 v;
  EXPECT_EQ(mesh->GetPosition(0, &v), IFX_E_OUT_OF_RANGE);
}

}  // namespace

namespace {

// A large array of plain values lies in pages of its own and behaves as a small one: zeroed
// when made, its leading values kept as it grows or shrinks, zeros past them whichever way it
// went, and given back when freed or replaced by an adopted array.
TEST(AuthorMeshArrayTest, LargeArraysLieInPagesOfTheirOwnAndKeepWhatTheyHold) {
  // The division rounds down, so one element more is the smallest count whose bytes exceed
  // kPagedBytes.
  const uint32_t large = uint32_t(IFXMeshArray<IFXAuthorFace>::kPagedBytes / sizeof(IFXAuthorFace)) + 1;
  struct Case {
    uint32_t first;
    bool paged;
  };
  for (const Case c : {Case{large, true}, Case{16, false}}) {
    SCOPED_TRACE(c.first);
    IFXMeshArray<IFXAuthorFace> a;
    ASSERT_TRUE(a.Make(c.first));
    EXPECT_EQ(a.paged != nullptr, c.paged);
    EXPECT_EQ(a.Get()[c.first - 1][2], 0u);
    // Element i holds i, i + 1 and i + 2, so after the growth the third value of element first - 1
    // must be first + 1. The elements past it must be zero.
    for (uint32_t i = 0; i < c.first; ++i) a.Get()[i].Set(i, i + 1, i + 2);
    ASSERT_TRUE(a.Resize(c.first * 3));
    EXPECT_EQ(a.n, c.first * 3);
    EXPECT_EQ(a.Get()[c.first - 1][2], c.first + 1);
    EXPECT_EQ(a.Get()[c.first][0], 0u);
    EXPECT_EQ(a.Get()[c.first * 3 - 1][2], 0u);
    ASSERT_TRUE(a.Resize(c.first / 2));
    // Shrinking and then growing must not bring old values back. With 16 elements the array goes
    // to 8 and then to 32: element 7 still holds 8 as its second value, while element 8, which
    // held 8, 9 and 10 before, has to read zero.
    ASSERT_TRUE(a.Resize(c.first * 2));
    EXPECT_EQ(a.Get()[c.first / 2 - 1][1], c.first / 2);
    for (uint32_t i = c.first / 2; i < c.first * 2; ++i) ASSERT_EQ(a.Get()[i][0], 0u) << i;
    IFXAuthorFace* given = new IFXAuthorFace[2]();
    // The array given is only 2 long and was made with new, so whatever was held in pages has to
    // be let go and the paged pointer cleared. The array owns it from here on.
    a.Adopt(given, 2);
    EXPECT_EQ(a.paged, nullptr);
    EXPECT_EQ(a.Get(), given);
  }
  // A small array grown past the bound moves into pages of its own, keeping its values.
  IFXMeshArray<uint32_t> b;
  ASSERT_TRUE(b.Make(4));
  b.Get()[3] = 7;
  // From 16 bytes to 4 MiB, across the bound in one step.
  ASSERT_TRUE(b.Resize(1u << 20));
  EXPECT_NE(b.paged, nullptr);
  EXPECT_EQ(b.Get()[3], 7u);
  EXPECT_EQ(b.Get()[4], 0u);
  b.Free();
  EXPECT_EQ(b.Get(), nullptr);
  // Materials are constructed, never paged.
  IFXMeshArray<IFXAuthorMaterial> m;
  ASSERT_TRUE(m.Make(uint32_t(IFXMeshArray<IFXAuthorMaterial>::kPagedBytes / sizeof(IFXAuthorMaterial)) + 1));
  EXPECT_EQ(m.paged, nullptr);
  EXPECT_TRUE(m.Get()[0].Normals);
}

// Whether each page of a paged array is in memory; the array must not have been read since it
// was made, since a read maps a page too.
std::vector<bool> PagesIn(const void* at, size_t bytes) {
  // The size is rounded up to whole pages, because mincore writes one byte for each page, the
  // partly used last one included. Only the lowest bit of that byte says whether the page is in
  // memory.
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> in((bytes + page - 1) / page);
  EXPECT_EQ(mincore(const_cast<void*>(at), bytes, in.data()), 0);
  std::vector<bool> out;
  for (unsigned char c : in) out.push_back(c & 1);
  return out;
}

// Reads the resident size from the line that starts with VmRSS:, whose label is 6 characters long;
// atol skips the blanks after it and stops at the unit. Without such a line the answer is -1,
// which the caller has to test for.
long ResidentKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// A small array moving into pages copies only the pages of its values that are not all zero:
// fresh pages read zero already, and those left untouched take no memory.
TEST(AuthorMeshArrayTest, AnArrayMovingIntoPagesLeavesItsZeroPagesUntouched) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const uint32_t perPage = uint32_t(page / sizeof(uint32_t));
  IFXMeshArray<uint32_t> a;
  // One element short of the bound, so the array starts outside the pages and the Resize below has
  // to move it.
  const uint32_t small = uint32_t(IFXMeshArray<uint32_t>::kPagedBytes / sizeof(uint32_t)) - 1;
  ASSERT_TRUE(a.Make(small));
  ASSERT_EQ(a.paged, nullptr);
  a.Get()[1] = 5;                      // page 0
  // With pages of 4096 bytes a page holds 1024 values, so this is element 3079 at byte 12316,
  // inside page 3, which starts at 12288.
  a.Get()[3 * perPage + 7] = 9;        // page 3
  a.Get()[small - 1] = 11;             // the last page, partly filled
  ASSERT_TRUE(a.Resize(small * 2));
  ASSERT_NE(a.paged, nullptr);
  // The pages are looked at before any value is read back, since the reads below would themselves
  // bring pages in. The array is now twice as long, so the pages after the last one copied must be
  // absent too.
  const std::vector<bool> in = PagesIn(a.paged, a.pagedBytes);
  const size_t last = (size_t(small - 1) * sizeof(uint32_t)) / page;
  for (size_t p = 0; p < in.size(); ++p) EXPECT_EQ(in[p], p == 0 || p == 3 || p == last) << "page " << p;
  EXPECT_EQ(a.Get()[1], 5u);
  EXPECT_EQ(a.Get()[3 * perPage + 7], 9u);
  EXPECT_EQ(a.Get()[small - 1], 11u);
  EXPECT_EQ(a.Get()[2 * perPage], 0u);
  EXPECT_EQ(a.Get()[small], 0u);
}

// Most meshes give every face the first material: setting a face's material to the one it
// holds writes nothing, so that a large mesh's materials stay pages never touched; any other
// value is kept.
TEST(AuthorMeshTest, FaceMaterialsLeftAtZeroTakeNoMemory) {
  const uint32_t faces = 1u << 22;  // 16 MiB of materials
  MeshRef mesh;
  IFXAuthorMeshDesc d = MeshDesc(faces, 3, 0, 0, 0, 0, 2, 0);
  ASSERT_EQ(mesh->Allocate(&d), IFX_OK);
  // Measured after the allocation, so that only what the loop touches counts. Writing every entry
  // would take about 16384 KiB; the bound of 2048 leaves room for unrelated growth of the process.
  const long before = ResidentKiB();
  for (uint32_t f = 0; f < faces; ++f) ASSERT_EQ(mesh->SetFaceMaterial(f, 0), IFX_OK);
  const long after = ResidentKiB();
  ASSERT_GE(before, 0);
  EXPECT_LT(after - before, 2048) << "KiB taken by materials left at zero";
  ASSERT_EQ(mesh->SetFaceMaterial(faces - 1, 1), IFX_OK);
  uint32_t m = 0;
  ASSERT_EQ(mesh->GetFaceMaterial(faces - 1, &m), IFX_OK);
  EXPECT_EQ(m, 1u);
  // Going back to zero from 1 must really be written: a write is left out only when the value
  // equals the one held, not whenever it is zero.
  ASSERT_EQ(mesh->SetFaceMaterial(faces - 1, 0), IFX_OK);
  ASSERT_EQ(mesh->GetFaceMaterial(faces - 1, &m), IFX_OK);
  EXPECT_EQ(m, 0u);
  EXPECT_EQ(mesh->SetFaceMaterial(faces, 0), IFX_E_OUT_OF_RANGE);
}

}  // namespace
