// zq_var: the runtime's tagged value, 16 bytes: a 12-byte payload and a 32-bit type word whose
// low 8 bits are the type code and whose upper 24 bits are flag bits that copies and the
// binary form carry along. A value owns its payload (texts, bytes, the heap matrix, point and
// GUID) and holds one reference to a container or reference source.
//
// The construct family sets a value up and destruct tears it down, leaving it void. A value is
// also a proper C++ value (default void, copies share containers, destroyed with destruct), so
// it can live on the stack, in standard containers and be passed by value. Each construct
// replaces what the value held; its argument may point into the value itself.
//
// Misuse of a non-container as a container raises a `const char*` text (see varcontainer.h).
// The points and the matrix are the math library's records, with their identity and
// equality; their stored form is the runtime's (stored.cpp).
#pragma once

#include <cstdint>
#include <cstring>

#include "math/matrix.h"
#include "math/point.h"
#include "runtime/extension.h"
#include "runtime/guid.h"

class zq_STREAM;
class zq_STRING;
class zq_CONTEXT;
class zq_REFSOURCE;
class zq_varArray;
class zq_varObject;

enum zq_VARTYPE : uint32_t {
  ZQ_VAR_VOID = 0,
  ZQ_VAR_INT = 1,
  ZQ_VAR_INT64 = 2,
  ZQ_VAR_FLOAT = 3,
  ZQ_VAR_DOUBLE = 4,
  ZQ_VAR_STRING = 5,
  ZQ_VAR_BLOB = 6,
  ZQ_VAR_BOOL = 7,
  ZQ_VAR_RESERVED8 = 8,
  ZQ_VAR_POINT2D = 9,
  ZQ_VAR_POINT3D = 10,
  ZQ_VAR_MATRIX3D = 11,
  ZQ_VAR_POINT4D = 12,
  ZQ_VAR_RESERVED13 = 13,
  ZQ_VAR_GUID = 14,
  ZQ_VAR_ARRAY = 15,
  ZQ_VAR_OBJECT = 16,
  ZQ_VAR_REFSOURCE = 17,
  ZQ_VAR_TYPE_COUNT = 18,
};

class zq_var {
 public:
  static constexpr uint32_t kCodeMask = 0xFF;

  zq_var() = default;
  // New storage lies in no container yet, so a copy into it cannot close a loop.
  zq_var(const zq_var& other) { Copy(other); }
  zq_var(zq_var&& other) noexcept { Take(other); }
  zq_var& operator=(const zq_var& other) {
    if (this != &other) construct(other);
    return *this;
  }
  // Refused, both values unchanged, when this value lies inside the container that other holds
  // (see construct).
  zq_var& operator=(zq_var&& other) noexcept {
    if (this != &other && !WouldHoldItself(other)) {
      destruct();
      Take(other);
    }
    return *this;
  }
  ~zq_var() { destruct(); }

  // Values of the common kinds, for convenience.
  explicit zq_var(int v) { construct(v); }
  explicit zq_var(bool v) { construct(v); }
  explicit zq_var(double v) { construct(v); }
  explicit zq_var(const char* text, int len = -1) { construct(text, len); }
  explicit zq_var(const wchar_t* text, int len = -1) { construct(text, len); }

  // --- construction ---
  void construct();
  void construct(int v);
  void construct(long long v);
  void construct(double v);
  void construct(float v);
  void construct(bool v);
  // len < 0: up to the terminator; a null text is the empty text.
  void construct(const char* text, int len);
  // UTF-8 of the first len characters (all when len < 0).
  void construct(const wchar_t* text, int len);
  void construct(const void* bytes, int size);
  void construct(const POINT2D& p);
  void construct(const POINT3D& p);
  void construct(const MATRIX3D& m);
  void construct(const POINT4D& p);
  void construct(const zq_GUID& g);
  // addRef nonzero (with a pointer) adds a reference; else the value takes the caller's.
  //
  // A container never holds itself: a value that lies inside a container, or inside one that
  // the container reaches at any depth, refuses to take it, as the stream reader refuses a
  // stream that would do so. The value is then left as it was, no reference is taken or
  // added (the caller keeps its own), and nothing is raised: the misuses that raise are the
  // ones the variant texts name, and this is none of them.
  void construct(zq_varArray* a, int addRef);
  void construct(zq_varObject* o, int addRef);
  // The code follows the object: 16 for a VAROBJECT, 15 for a VARARRAY, else 17.
  void construct(zq_REFSOURCE* r, int addRef);
  // Refused as above when other holds a container that reaches this value.
  void construct(const zq_var& other);
  void destruct();

  // --- type ---
  uint32_t type() const { return m_type; }
  uint32_t code() const { return m_type & kCodeMask; }
  uint32_t flags() const { return m_type & ~kCodeMask; }
  // Flag bits above the code; the code is kept.
  void set_flags(uint32_t f) { m_type = code() | (f & ~kCodeMask); }
  bool is_void() const { return code() == ZQ_VAR_VOID; }
  bool is_container() const { return code() >= ZQ_VAR_ARRAY && code() <= ZQ_VAR_REFSOURCE; }
  const char* type_name() const;
  const wchar_t* type_namew() const;
  zq_VALUETYPE zqType() const;
  static const char* type_name(uint32_t code);
  static const wchar_t* type_namew(uint32_t code);

  // --- reading and conversion ---
  void copy_to(int& v) const;
  void copy_to(long long& v) const;
  void copy_to(double& v) const;
  void copy_to(float& v) const;
  void copy_to(bool& v) const;
  void copy_to(POINT2D& p) const;
  void copy_to(POINT3D& p) const;
  void copy_to(POINT4D& p) const;
  void copy_to(MATRIX3D& m) const;
  void copy_to(zq_GUID& g) const;
  void copy_to(const char*& text) const;
  // The pointer for an object, an array, any container; no reference is added.
  zq_varObject* copy_to(zq_varObject*& o) const;
  zq_varArray* copy_to(zq_varArray*& a) const;
  zq_REFSOURCE* copy_to(zq_REFSOURCE*& r) const;
  // Texts and bytes: min(n, length) bytes, the rest of the n bytes zeroed (so a text of n
  // bytes or more is not terminated); answers the bytes copied. Other kinds zero n bytes.
  int copy_to(void* buffer, int n) const;
  int copy_to(char* buffer, int n) const;
  // At most n characters decoded from the text, the rest of the n places zeroed.
  int copy_to(wchar_t* buffer, int n) const;
  void copy_to(zq_STRING& s) const;

  // Convenience readers.
  int as_int() const {
    int v = 0;
    copy_to(v);
    return v;
  }
  double as_double() const {
    double v = 0;
    copy_to(v);
    return v;
  }
  bool as_bool() const {
    bool v = false;
    copy_to(v);
    return v;
  }
  // The UTF-8 text of a string value, else "".
  const char* c_str() const {
    const char* t = nullptr;
    copy_to(t);
    return t;
  }
  // Byte length of a string or blob, else 0.
  uint32_t length() const;

  zq_var to_string() const;
  zq_var dump() const;
  bool operator==(const zq_var& other) const;
  bool operator!=(const zq_var& other) const { return !(*this == other); }

  // --- changing the kind in place: 1 converted, 0 nothing done ---
  int convert_from_string();
  void convert_to_string();
  int cast_to_type(zq_VALUETYPE t);
  int cast_to_type(const char* name);
  int cast_to_type(const wchar_t* name);

  // --- container access (varcontainer.cpp) ---
  int size() const;
  zq_var* Lookup(int i);
  zq_var* Lookup(const char* key);
  zq_var* Lookup(const wchar_t* key);
  zq_var* Lookup(const zq_var& key);
  bool Remove(const zq_var& key);
  zq_var* At(int i);
  zq_var* At(const zq_var& key);
  zq_var* At(const char* key);
  zq_var* At(const wchar_t* key);
  void InitArray(int n);
  void InitObject();
  // Copy on write: a shared array or object is replaced by a clone. 1, or -8 when a shared
  // reference source cannot be copied or the clone fails.
  int MakeUnique(int deep);

  // --- binary form (varform.cpp) ---
  int Save(zq_STREAM* stream, zq_CONTEXT* context) const;
  int Load(zq_STREAM* stream, zq_CONTEXT* context);

 private:
  // The payload: a pointer at offset 0, a 32-bit length at offset 8, or inline numbers.
  template <class T>
  T Get(unsigned offset = 0) const {
    T v;
    std::memcpy(&v, m_payload + offset, sizeof v);
    return v;
  }
  template <class T>
  void Set(const T& v, unsigned offset = 0) {
    std::memcpy(m_payload + offset, &v, sizeof v);
  }
  void* Ptr() const { return Get<void*>(); }
  // Moves other's bits here; other becomes void.
  void Take(zq_var& other) noexcept {
    std::memcpy(m_payload, other.m_payload, sizeof m_payload);
    m_type = other.m_type;
    other.Clear();
  }
  void Clear() noexcept {
    std::memset(m_payload, 0, sizeof m_payload);
    m_type = ZQ_VAR_VOID;
  }
  // Replaces the value with the new one, which is built apart first so that an argument
  // pointing into this value stays valid while it is read.
  void Replace(zq_var& fresh) {
    destruct();
    Take(fresh);
  }
  void SetHeapText(uint32_t code, const char* bytes, uint32_t n);
  // construct(other) without the loop check, for storage that lies in no container.
  void Copy(const zq_var& other);
  // Whether other holds an array or object that reaches this value.
  bool WouldHoldItself(const zq_var& other) const noexcept;

  alignas(8) unsigned char m_payload[12] = {};
  uint32_t m_type = ZQ_VAR_VOID;
};
static_assert(sizeof(zq_var) == 16, "zq_var is a 16-byte record");
