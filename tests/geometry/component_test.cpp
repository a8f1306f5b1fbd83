#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "geometry/authormesh/cifxsets.h"
#include "geometry/authormesh/component.h"

namespace {

TEST(IFXGUIDTest, EqualityLooksAtEveryField) {
  IFXGUID a = IID_IFXSetX;
  EXPECT_TRUE(a == IID_IFXSetX);
  IFXGUID b = a;
  b.Data4[7] ^= 1;
  EXPECT_FALSE(a == b);
  b = a;
  b.Data2 ^= 0x100;
  EXPECT_FALSE(a == b);
  // The text form's byte order: {c9267f55-b9e7-4977-ac60-db1b6d4fefa0}.
  EXPECT_EQ(IID_IFXSetX.Data1, 0xc9267f55u);
  EXPECT_EQ(IID_IFXSetX.Data3, 0x4977);
  EXPECT_EQ(IID_IFXSetX.Data4[0], 0xac);
  EXPECT_EQ(IID_IFXSetX.Data4[7], 0xa0);
}

TEST(IFXCreateComponentTest, UnknownClassLeavesOutputAlone) {
  void* out = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(IFXCreateComponent(CID_IFXAuthorCLODResource, IID_IFXUnknown, &out), IFX_E_NO_COMPONENT);
  EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));
}

TEST(IFXCreateComponentTest, NullOutputIsRefused) {
  EXPECT_EQ(IFXCreateComponent(CID_IFXSetX, IID_IFXSetX, nullptr), IFX_E_NULL_POINTER);
}

struct QueryCase {
  const IFXGUID* cid;
  const IFXGUID* iid;
  IFXRESULT expected;
};

// Each component answers its own interfaces and refuses the others; a refused factory call
// leaves no object behind (the leak checker sees to that) and a null output.
TEST(IFXCreateComponentTest, InterfacesPerComponent) {
  const QueryCase cases[] = {
      {&CID_IFXAuthorMesh, &IID_IFXAuthorMesh, IFX_OK},
      {&CID_IFXAuthorMesh, &IID_IFXUnknown, IFX_OK},
      {&CID_IFXAuthorMesh, &IID_IFXAuthorCLODMesh, IFX_OK},
      {&CID_IFXAuthorMesh, &IID_IFXAuthorCLODAccess, IFX_OK},
      {&CID_IFXAuthorMesh, &IID_IFXSetX, IFX_E_UNSUPPORTED},
      {&CID_IFXSetX, &IID_IFXUnknown, IFX_OK},
      {&CID_IFXSetX, &IID_IFXSetX, IFX_OK},
      {&CID_IFXSetX, &IID_IFXAuthorMesh, IFX_E_UNSUPPORTED},
      {&CID_IFXSetAdjacencyX, &IID_IFXUnknown, IFX_OK},
      {&CID_IFXSetAdjacencyX, &IID_IFXSetAdjacencyX, IFX_OK},
      {&CID_IFXSetAdjacencyX, &IID_IFXSetX, IFX_E_UNSUPPORTED},
  };
  for (const auto& c : cases) {
    void* out = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(IFXCreateComponent(*c.cid, *c.iid, &out), c.expected) << c.cid->Data1 << " " << c.iid->Data1;
    if (c.expected == IFX_OK) {
      ASSERT_NE(out, nullptr);
      IFXUnknown* u = static_cast<IFXUnknown*>(out);
      // The caller holds the only reference.
      EXPECT_EQ(u->AddRef(), 2u);
      EXPECT_EQ(u->Release(), 1u);
      EXPECT_EQ(u->Release(), 0u);
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
}

TEST(IFXUnknownTest, QueryInterfaceSharesOneAddressAndAddsAReference) {
  IFXAuthorCLODMesh* mesh = nullptr;
  ASSERT_EQ(IFXCreateComponent(CID_IFXAuthorMesh, IID_IFXAuthorCLODMesh, reinterpret_cast<void**>(&mesh)), IFX_OK);
  EXPECT_EQ(mesh->QueryInterface(IID_IFXAuthorMesh, nullptr), IFX_E_NULL_POINTER);
  void* other = nullptr;
  ASSERT_EQ(mesh->QueryInterface(IID_IFXAuthorCLODAccess, &other), IFX_OK);
  EXPECT_EQ(other, static_cast<void*>(mesh));
  EXPECT_EQ(mesh->Release(), 1u);
  EXPECT_EQ(mesh->Release(), 0u);
}

TEST(IFXCheckTest, ThrowOnlyForNegativeResults) {
  EXPECT_NO_THROW(IFXCHECKXTHROW(0));
  EXPECT_NO_THROW(IFXCHECKXTHROW(1));
  EXPECT_THROW(IFXCHECKXTHROW(IFX_E_OUT_OF_RANGE), IFXException);
  EXPECT_NO_THROW(IFXCHECKX(IFX_E_OUT_OF_RANGE));
}

TEST(ReallocDataBlockTest, KeepsLeadingElements) {
  IFXAutoPtr<uint32_t> p;
  p = new uint32_t[5]{1, 2, 3, 4, 5};
  ReallocDataBlock(p, 5, 3);
  ASSERT_TRUE(p.IsValid());
  EXPECT_EQ(p[0], 1u);
  EXPECT_EQ(p[2], 3u);
  ReallocDataBlock(p, 3, 5);
  ASSERT_TRUE(p.IsValid());
  EXPECT_EQ(p[2], 3u);
  EXPECT_EQ(p[3], 0u);  // new elements start zeroed
  EXPECT_EQ(p[4], 0u);
  ReallocDataBlock(p, 5, 0);
  EXPECT_TRUE(!p);
}

TEST(IFXNewArrayTest, RefusesSizesPastTheLimitInsteadOfWrapping) {
  EXPECT_EQ(IFXNewArray<IFXAuthorMaterial>(0xFFFFFFFFu), nullptr);
  EXPECT_EQ(IFXNewArray<uint32_t>(SIZE_MAX / 2), nullptr);
  EXPECT_EQ(IFXNewArray<uint32_t>(0), nullptr);
  IFXAutoPtr<IFXVector3> v;
  v = IFXNewArray<IFXVector3>(4);
  ASSERT_TRUE(v.IsValid());
  EXPECT_EQ(v[3].XC(), 0.0f);
}

TEST(IFXAutoReleaseTest, ReleasesAtScopeEnd) {
  IFXSetX* set = reinterpret_cast<IFXSetX*>(0x1);
  {
    IFXAutoRelease<IFXSetX> guard(set);
    EXPECT_EQ(set, nullptr);
    ASSERT_EQ(IFXCreateComponent(CID_IFXSetX, IID_IFXSetX, reinterpret_cast<void**>(&set)), IFX_OK);
  }
  EXPECT_EQ(set, nullptr);  // released; the leak checker would report it otherwise
}

// Whether any page of [at, at + bytes) is mapped.
bool Mapped(const void* at, size_t bytes) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> in((bytes + page - 1) / page);
  errno = 0;
  return mincore(const_cast<void*>(at), bytes, in.data()) == 0 || errno != ENOMEM;
}

// A large block of the decode's vectors is pages of its own, gone from the process as soon as
// it is freed (grown past or let go), where the heap would keep it; its values move with it as
// it grows. Small blocks come from the heap.
TEST(IFXPagedVectorTest, LargeBlocksGoBackToTheSystemWhenFreed) {
  const size_t large = IFXPagedAllocator<uint32_t>::kPagedBytes / sizeof(uint32_t);
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  IFXPagedVector<uint32_t> v(large, 7u);
  const uint32_t* first = v.data();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % page, 0u);
  EXPECT_TRUE(Mapped(first, large * sizeof(uint32_t)));
  v.reserve(large * 2);
  EXPECT_NE(v.data(), first);
  EXPECT_FALSE(Mapped(first, large * sizeof(uint32_t))) << "the block grown past is still held";
  EXPECT_EQ(v[large - 1], 7u);
  const uint32_t* second = v.data();
  IFXPagedVector<uint32_t>().swap(v);
  EXPECT_FALSE(Mapped(second, large * 2 * sizeof(uint32_t))) << "the block let go is still held";

  IFXPagedVector<uint32_t> small(16, 3u);
  small.push_back(4);
  EXPECT_EQ(small[16], 4u);
}

}  // namespace
