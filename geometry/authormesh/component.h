// The component layer of the geometry decoder: identifiers, the root interface, the factory,
// result codes, the result checks and the small ownership and allocation helpers the
// components are built with.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "import/limits.h"

// 0 is success; a negative value (top bit set) is a failure.
using IFXRESULT = int32_t;

constexpr IFXRESULT IFX_OK = 0;
constexpr IFXRESULT IFX_E_NOTHING_TO_RELEASE = static_cast<IFXRESULT>(0x80000000u);
constexpr IFXRESULT IFX_E_UNSUPPORTED = static_cast<IFXRESULT>(0x80000001u);
constexpr IFXRESULT IFX_E_OUT_OF_MEMORY = static_cast<IFXRESULT>(0x80000002u);
constexpr IFXRESULT IFX_E_DECODE_FAILED = static_cast<IFXRESULT>(0x80000003u);
constexpr IFXRESULT IFX_E_NULL_POINTER = static_cast<IFXRESULT>(0x80000005u);
constexpr IFXRESULT IFX_E_OUT_OF_RANGE = static_cast<IFXRESULT>(0x80000006u);
constexpr IFXRESULT IFX_E_ALREADY_INITIALIZED = static_cast<IFXRESULT>(0x80000007u);
constexpr IFXRESULT IFX_E_MISSING_OUTPUT = static_cast<IFXRESULT>(0x80000008u);
// What a block decodes would take more memory or work than the import may still spend.
constexpr IFXRESULT IFX_E_OVER_BUDGET = static_cast<IFXRESULT>(0x80000009u);
constexpr IFXRESULT IFX_E_BAD_MODE = static_cast<IFXRESULT>(0x80000011u);
constexpr IFXRESULT IFX_E_NO_COMPONENT = static_cast<IFXRESULT>(0x80002000u);
constexpr IFXRESULT IFX_E_MESH_LOCKED = static_cast<IFXRESULT>(0x81010001u);
constexpr IFXRESULT IFX_E_MESH_NOT_LOCKED = static_cast<IFXRESULT>(0x81010002u);

inline bool IFXSUCCESS(IFXRESULT r) { return r >= 0; }
inline bool IFXFAILURE(IFXRESULT r) { return r < 0; }

// A 16-byte identifier; the numbers are in the machine's byte order. Deliberately an
// aggregate with no ordering: equality is the only operation.
struct IFXGUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(IFXGUID) == 16);

bool operator==(const IFXGUID& a, const IFXGUID& b);
inline bool operator!=(const IFXGUID& a, const IFXGUID& b) { return !(a == b); }

extern const IFXGUID CID_IFXAuthorMesh;
extern const IFXGUID CID_IFXSetX;
extern const IFXGUID CID_IFXSetAdjacencyX;
extern const IFXGUID CID_IFXAuthorCLODResource;  // declared; no component answers to it
extern const IFXGUID IID_IFXUnknown;
extern const IFXGUID IID_IFXAuthorMesh;
extern const IFXGUID IID_IFXAuthorCLODMesh;
extern const IFXGUID IID_IFXAuthorCLODAccess;
extern const IFXGUID IID_IFXSetX;
extern const IFXGUID IID_IFXSetAdjacencyX;

// Thrown by value by IFXCHECKXTHROW; carries nothing.
class IFXException {};

// The root interface. Slots 0 AddRef, 1 Release, 2 QueryInterface; the concrete component
// classes put their destructors after their last interface slot, so none is declared here.
class IFXUnknown {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  virtual IFXRESULT QueryInterface(const IFXGUID& iid, void** ppv) = 0;

 protected:
  IFXUnknown() = default;
  ~IFXUnknown() = default;
};

// Held by the CLOD decoder and never set in this system.
class IFXAuthorCLODResource : public IFXUnknown {
 protected:
  ~IFXAuthorCLODResource() = default;
};

// Creates a component by class identifier and answers the requested interface; on success
// the caller holds the only reference.
IFXRESULT IFXCreateComponent(const IFXGUID& cid, const IFXGUID& iid, void** ppv);

IFXRESULT CIFXAuthorMesh_Factory(const IFXGUID& iid, void** ppv);
IFXRESULT CIFXSetX_Factory(const IFXGUID& iid, void** ppv);
IFXRESULT CIFXSetAdjacencyX_Factory(const IFXGUID& iid, void** ppv);

// A noted and ignored failure: the caller goes on.
inline void IFXCHECKX(IFXRESULT) {}

// A failure that stops the operation under way.
inline void IFXCHECKXTHROW(IFXRESULT r) {
  if (r < 0) throw IFXException();
}

// The shared body of the three factories: object made without throwing, one reference for
// the caller (or none, and the object gone, when the interface is not supported).
template <class T>
IFXRESULT IFXFactoryCreate(const IFXGUID& iid, void** ppv) {
  if (!ppv) return IFX_E_NULL_POINTER;
  T* obj = new (std::nothrow) T;
  if (!obj) return IFX_E_OUT_OF_MEMORY;
  obj->AddRef();
  IFXRESULT r = obj->QueryInterface(iid, ppv);
  obj->Release();
  return r;
}

// Scope guard over a caller's component pointer: null on entry, released on exit.
template <class T>
class IFXAutoRelease {
 public:
  explicit IFXAutoRelease(T*& ref) : m_ref(ref) { m_ref = nullptr; }
  ~IFXAutoRelease() {
    if (m_ref) m_ref->Release();
    m_ref = nullptr;
  }
  IFXAutoRelease(const IFXAutoRelease&) = delete;
  IFXAutoRelease& operator=(const IFXAutoRelease&) = delete;

 private:
  T*& m_ref;
};

// Owner of one array made with new[].
template <class T>
class IFXAutoPtr {
 public:
  IFXAutoPtr() = default;
  ~IFXAutoPtr() { delete[] m_p; }
  IFXAutoPtr(const IFXAutoPtr&) = delete;
  IFXAutoPtr& operator=(const IFXAutoPtr&) = delete;

  IFXAutoPtr& operator=(T* p) {
    if (p != m_p) {
      delete[] m_p;
      m_p = p;
    }
    return *this;
  }
  operator T*() const { return m_p; }
  bool operator!() const { return m_p == nullptr; }
  bool IsNull() const { return m_p == nullptr; }
  bool IsValid() const { return m_p != nullptr; }
  // Gives up ownership without freeing.
  T* Detach() {
    T* p = m_p;
    m_p = nullptr;
    return p;
  }

 private:
  T* m_p = nullptr;
};

// The largest single array the layer makes (see sImportLimits).
inline size_t IFXMaxArrayBytes() { return size_t(ImportLimits().meshLargestArrayBytes); }

// A zeroed array of n elements (value-initialised: trivial types come out all-zero, classes
// run their constructors), or null when n is 0, too large, or memory is short.
template <class T>
T* IFXNewArray(size_t n) {
  if (n == 0 || n > IFXMaxArrayBytes() / sizeof(T)) return nullptr;
  return new (std::nothrow) T[n]();
}

// Memory in pages of its own, for large arrays of plain values: it reads zero without a page
// being touched, so room not written yet takes no memory; it grows where it lies when the
// address space allows, with no copy held beside the old one; and freed, it goes back to the
// system at once, where the heap would keep its pages.
struct IFXPages {
  static constexpr size_t kPage = 4096;
  // Bytes rounded up to whole pages; 0 when they cannot be.
  static size_t Round(size_t bytes) { return bytes > SIZE_MAX - (kPage - 1) ? 0 : (bytes + kPage - 1) / kPage * kPage; }
  // Zeroed pages for `bytes` (whole pages); null when the system has none.
  static void* Map(size_t bytes) {
    void* m = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return m == MAP_FAILED ? nullptr : m;
  }
  // The pages at p grown or shrunk to `bytes`, perhaps moved; null (p kept) when they cannot be.
  static void* Remap(void* p, size_t oldBytes, size_t bytes) {
    void* m = mremap(p, oldBytes, bytes, MREMAP_MAYMOVE);
    return m == MAP_FAILED ? nullptr : m;
  }
  static void Unmap(void* p, size_t bytes) {
    if (p) munmap(p, bytes);
  }
};

// The allocator of the decode's own large vectors (the positions' marks, the vertex
// updates, the known face normals): a block of kPagedBytes or more is pages of its own, so
// that once freed it goes back to the system at once. The heap would keep its pages, and the
// host's arrays that the conversion makes next seldom fit in the holes the decode left there.
// Smaller blocks come from the heap.
template <class T>
struct IFXPagedAllocator {
  using value_type = T;
  static constexpr size_t kPagedBytes = size_t(256) << 10;

  IFXPagedAllocator() = default;
  template <class U>
  IFXPagedAllocator(const IFXPagedAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    const size_t bytes = n * sizeof(T);
    if (bytes < kPagedBytes) return static_cast<T*>(::operator new(bytes));
    void* m = IFXPages::Map(bytes);
    if (!m) throw std::bad_alloc();
    return static_cast<T*>(m);
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n * sizeof(T) < kPagedBytes)
      ::operator delete(p);
    else
      IFXPages::Unmap(p, n * sizeof(T));
  }
  friend bool operator==(const IFXPagedAllocator&, const IFXPagedAllocator&) { return true; }
};

template <class T>
using IFXPagedVector = std::vector<T, IFXPagedAllocator<T>>;

// A zeroed array of plain values in pages of its own (IFXPages): growth touches each page
// once, when it is first written. A large one asks for pages of 2 MiB.
template <class T>
class IFXPagedArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>);
  static constexpr size_t kHugeBytes = size_t(4) << 20;  // two pages of 2 MiB at the least

 public:
  IFXPagedArray() = default;
  ~IFXPagedArray() { Release(); }
  IFXPagedArray(IFXPagedArray&& o) noexcept : m_p(o.m_p), m_bytes(o.m_bytes) {
    o.m_p = nullptr;
    o.m_bytes = 0;
  }
  IFXPagedArray& operator=(IFXPagedArray&& o) noexcept {
    if (this != &o) {
      Release();
      m_p = o.m_p;
      m_bytes = o.m_bytes;
      o.m_p = nullptr;
      o.m_bytes = 0;
    }
    return *this;
  }

  T* data() const { return m_p; }
  // The elements the pages hold.
  size_t size() const { return m_bytes / sizeof(T); }
  // Room for at least n elements, those held kept and the new ones zero; throws
  // std::bad_alloc when the system has no more.
  void Grow(size_t n) {
    if (n <= size()) return;
    const size_t bytes = n > SIZE_MAX / sizeof(T) ? 0 : IFXPages::Round(n * sizeof(T));
    if (bytes == 0) throw std::bad_alloc();
    void* m = m_p ? IFXPages::Remap(m_p, m_bytes, bytes) : IFXPages::Map(bytes);
    if (!m) throw std::bad_alloc();
    m_p = static_cast<T*>(m);
    m_bytes = bytes;
    // A large array walked at random takes fewer address translations in pages of 2 MiB.
    if (bytes >= kHugeBytes) madvise(m_p, bytes, MADV_HUGEPAGE);
  }

 private:
  void Release() {
    IFXPages::Unmap(m_p, m_bytes);
    m_p = nullptr;
    m_bytes = 0;
  }

  T* m_p = nullptr;
  size_t m_bytes = 0;
};

// Sets `count` records to all-zero bytes.
template <class T>
void IFXInitStruct(T* p, size_t count) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (p) std::memset(static_cast<void*>(p), 0, sizeof(T) * count);
}

// Resizes an owned array to newCount elements, keeping the leading min(old, new) ones. The
// new elements are zeroed (or constructed). When the new array cannot be made the pointer ends
// up null and the old contents are gone; callers test it with operator!.
template <class T>
void ReallocDataBlock(IFXAutoPtr<T>& block, uint32_t oldCount, uint32_t newCount) {
  static_assert(std::is_trivially_copyable_v<T>);
  T* fresh = IFXNewArray<T>(newCount);
  T* old = block;
  if (fresh && old) {
    uint32_t keep = oldCount < newCount ? oldCount : newCount;
    std::memcpy(static_cast<void*>(fresh), old, sizeof(T) * keep);
  }
  block = fresh;
}

void* IFXAllocate(size_t size);
void IFXDeallocate(void* p);
IFXRESULT IFXOSInitialize();
IFXRESULT IFXOSUninitialize();
