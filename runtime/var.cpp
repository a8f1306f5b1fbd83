/*
 * Implements a variant value: a type word and a small payload that holds a number, a small point,
 * or a pointer to a heap block or a counted container. The type code decides how the payload is
 * read and freed, so the two must change together. The construct methods put a new kind in place
 * of the held one, and destruct frees what the current kind owns. The copy_to methods read the
 * value as another type without changing it; the casts use such a reading and then construct the
 * result in place.
 */
#include "runtime/var.h"

#include <strings.h>

#include <algorithm>
#include <cinttypes>
#include <limits>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/string.h"
#include "runtime/utf8text.h"
#include "runtime/varcontainer.h"

namespace {

// Indexed by type code, as are the two tables after it, so the entries must stay in the order of
// the codes and a new code needs one in each table.
const char* const kNames[ZQ_VAR_TYPE_COUNT] = {
    "void",    "int",     "int64",    "float",   "double",   "string", "blob",  "bool",   "reserved",
    "point2d", "point3d", "matrix3d", "point4d", "reserved", "guid",   "array", "object", "refsource"};
const wchar_t* const kNamesW[ZQ_VAR_TYPE_COUNT] = {
    L"void",    L"int",     L"int64",    L"float",   L"double",   L"string", L"blob",  L"bool",   L"reserved",
    L"point2d", L"point3d", L"matrix3d", L"point4d", L"RESERVED", L"guid",   L"array", L"object", L"refsource"};
// Coarser than the codes: int64 and bool share ZQ_VT_INT with int, and array, object and refsource
// share ZQ_VT_OBJECT, so the code cannot be recovered from the value type.
const zq_VALUETYPE kValueTypes[ZQ_VAR_TYPE_COUNT] = {
    ZQ_VT_NONE,    ZQ_VT_INT,     ZQ_VT_INT,      ZQ_VT_FLOAT,     ZQ_VT_DOUBLE,  ZQ_VT_STRING,
    ZQ_VT_BLOB,    ZQ_VT_INT,     ZQ_VT_INT,      ZQ_VT_POINT2D,   ZQ_VT_POINT3D, ZQ_VT_MATRIX3D,
    ZQ_VT_POINT4D, ZQ_VT_POINT4D_B, ZQ_VT_GUID,   ZQ_VT_OBJECT,    ZQ_VT_OBJECT,  ZQ_VT_OBJECT};

// A double narrowed toward zero into an integer type; out of range saturates and NaN gives 0,
// where a plain conversion would be undefined.
template <class I>
I Truncate(double d) {
  // NaN is tested first because both range tests below are false for it and it would reach the
  // cast.
  if (std::isnan(d)) return 0;
  if (d <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  // The test is >= because the largest 64-bit integer has no exact double: it rounds up to 2^63,
  // which is already out of range. Inside the range the cast drops the fraction, so -2.9 gives -2.
  if (d >= static_cast<double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  return static_cast<I>(d);
}

// atoi as the C library reads it, without its undefined overflow: out of range saturates, as
// the double's conversion does.
int TextToInt(const char* s) { return zqatoi(s); }
double TextToDouble(const char* s) { return std::strtod(s, nullptr); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction

void zq_var::SetHeapText(uint32_t code, const char* bytes, uint32_t n) {
  // The new block is complete before Replace touches this value, so bytes may point into the text
  // held here. One byte more than n is allocated for a 0, so that the block reads as a C string;
  // the length stored at offset 8 leaves it out, so 3 bytes of text take 4 and store 3.
  zq_var fresh;
  char* copy = new char[static_cast<size_t>(n) + 1];
  if (n != 0) std::memcpy(copy, bytes, n);
  copy[n] = 0;
  fresh.Set<void*>(copy);
  fresh.Set<uint32_t>(n, 8);
  fresh.m_type = code;
  Replace(fresh);
}

void zq_var::construct() { destruct(); }

void zq_var::construct(int v) {
  destruct();
  Set(static_cast<int32_t>(v));
  m_type = ZQ_VAR_INT;
}

void zq_var::construct(long long v) {
  destruct();
  Set(static_cast<int64_t>(v));
  m_type = ZQ_VAR_INT64;
}

void zq_var::construct(double v) {
  destruct();
  Set(v);
  m_type = ZQ_VAR_DOUBLE;
}

void zq_var::construct(float v) {
  destruct();
  Set(static_cast<double>(v));
  m_type = ZQ_VAR_FLOAT;
}

void zq_var::construct(bool v) {
  destruct();
  Set(static_cast<int32_t>(v ? 1 : 0));
  m_type = ZQ_VAR_BOOL;
}

void zq_var::construct(const char* text, int len) {
  if (text == nullptr) text = "";
  // A negative len means a terminated text to be measured. Otherwise len is used as given, and
  // zero bytes inside it are kept.
  size_t n = len < 0 ? std::strlen(text) : static_cast<size_t>(len);
  if (n > UINT32_MAX) n = UINT32_MAX;
  SetHeapText(ZQ_VAR_STRING, text, static_cast<uint32_t>(n));
}

void zq_var::construct(const wchar_t* text, int len) {
  if (text == nullptr) text = L"";
  size_t n = len < 0 ? std::wcslen(text) : static_cast<size_t>(len);
  std::string utf8;
  utf8.reserve(n);
  char buf[8];
  for (size_t i = 0; i < n; ++i) utf8.append(buf, static_cast<size_t>(WideCharToUTF8(static_cast<int>(text[i]), buf)));
  SetHeapText(ZQ_VAR_STRING, utf8.data(), static_cast<uint32_t>(std::min<size_t>(utf8.size(), UINT32_MAX)));
}

void zq_var::construct(const void* bytes, int size) {
  uint32_t n = size > 0 && bytes != nullptr ? static_cast<uint32_t>(size) : 0;
  SetHeapText(ZQ_VAR_BLOB, static_cast<const char*>(bytes), n);
}

void zq_var::construct(const POINT2D& p) {
  // p may refer to the payload of this very value, which destruct clears, so it is read out first.
  POINT2D copy = p;
  destruct();
  Set(copy);
  m_type = ZQ_VAR_POINT2D;
}

void zq_var::construct(const POINT3D& p) {
  POINT3D copy = p;
  destruct();
  Set(copy);
  m_type = ZQ_VAR_POINT3D;
}

void zq_var::construct(const MATRIX3D& m) {
  // Matrix, 4D point and guid live in a heap block of their own. The copy is made before destruct
  // because m may be the very block that this value owns and is about to delete.
  auto* copy = new MATRIX3D(m);
  destruct();
  Set<void*>(copy);
  m_type = ZQ_VAR_MATRIX3D;
}

void zq_var::construct(const POINT4D& p) {
  auto* copy = new POINT4D(p);
  destruct();
  Set<void*>(copy);
  m_type = ZQ_VAR_POINT4D;
}

void zq_var::construct(const zq_GUID& g) {
  auto* copy = new zq_GUID(g);
  destruct();
  Set<void*>(copy);
  m_type = ZQ_VAR_GUID;
}

// True when other holds an array or object from which this value can be reached. Storing it here
// would close a ring of references whose counts could not fall to 0.
bool zq_var::WouldHoldItself(const zq_var& other) const noexcept {
  if (other.code() != ZQ_VAR_ARRAY && other.code() != ZQ_VAR_OBJECT) return false;
  auto* r = other.Get<zq_REFSOURCE*>();
  return r != nullptr && VarReaches(r, this, nullptr);
}

void zq_var::construct(zq_varArray* a, int addRef) {
  // The refusal comes before AddRef and destruct, so the count and the value held here stay as
  // they were.
  if (a != nullptr && VarReaches(a, this, nullptr)) return;
  // With addRef = 0 the caller's own reference passes to this value. Otherwise the count is raised
  // before destruct: if this value holds the last reference to the same array, the release there
  // would free it first.
  if (a != nullptr && addRef != 0) a->AddRef();
  destruct();
  Set<zq_REFSOURCE*>(a);
  m_type = ZQ_VAR_ARRAY;
}

void zq_var::construct(zq_varObject* o, int addRef) {
  if (o != nullptr && VarReaches(o, this, nullptr)) return;
  if (o != nullptr && addRef != 0) o->AddRef();
  destruct();
  Set<zq_REFSOURCE*>(o);
  m_type = ZQ_VAR_OBJECT;
}

void zq_var::construct(zq_REFSOURCE* r, int addRef) {
  if (r != nullptr && VarReaches(r, this, nullptr)) return;
  if (r != nullptr && addRef != 0) r->AddRef();
  destruct();
  uint32_t code = ZQ_VAR_REFSOURCE;
  // The name decides the code; the class must match it, so that a foreign object that merely
  // answers to the name is never handled as a container of ours.
  if (r != nullptr) {
    if (r->IsTypeOf("VAROBJECT") && dynamic_cast<zq_varObject*>(r) != nullptr)
      code = ZQ_VAR_OBJECT;
    else if (r->IsTypeOf("VARARRAY") && dynamic_cast<zq_varArray*>(r) != nullptr)
      code = ZQ_VAR_ARRAY;
  }
  Set(r);
  m_type = code;
}

void zq_var::construct(const zq_var& other) {
  if (!WouldHoldItself(other)) Copy(other);
}

void zq_var::Copy(const zq_var& other) {
  // The copy is built in a fresh value and only then put in place, so other may be this value
  // itself or an element of a container that it holds.
  zq_var fresh;
  const char* text = nullptr;
  switch (other.code()) {
    case ZQ_VAR_STRING:
    case ZQ_VAR_BLOB:
      text = static_cast<const char*>(other.Ptr());
      fresh.SetHeapText(other.code(), text, other.Get<uint32_t>(8));
      break;
    case ZQ_VAR_MATRIX3D:
      fresh.construct(*static_cast<const MATRIX3D*>(other.Ptr()));
      break;
    case ZQ_VAR_POINT4D:
      fresh.construct(*static_cast<const POINT4D*>(other.Ptr()));
      break;
    case ZQ_VAR_GUID:
      fresh.construct(*static_cast<const zq_GUID*>(other.Ptr()));
      break;
    case ZQ_VAR_ARRAY:
    case ZQ_VAR_OBJECT: {
      auto* r = other.Get<zq_REFSOURCE*>();
      // Containers are shared, not cloned: both values point to one container afterwards, and a
      // change made through either shows in both.
      if (r != nullptr) r->AddRef();
      std::memcpy(fresh.m_payload, other.m_payload, sizeof m_payload);
      fresh.m_type = other.code();
      break;
    }
    case ZQ_VAR_REFSOURCE:
      fresh.construct(other.Get<zq_REFSOURCE*>(), 1);
      break;
    default:
      std::memcpy(fresh.m_payload, other.m_payload, sizeof m_payload);
      fresh.m_type = other.code();
      break;
  }
  // Added last, since the construct calls above set m_type to a bare code.
  fresh.m_type |= other.flags();
  Replace(fresh);
}

void zq_var::destruct() {
  // Each kind is freed in the way it was made: new[] for text and blobs, new for matrix, 4D point
  // and guid, a counted reference for containers. The other kinds own nothing outside the payload.
  switch (code()) {
    case ZQ_VAR_STRING:
    case ZQ_VAR_BLOB:
      delete[] static_cast<char*>(Ptr());
      break;
    case ZQ_VAR_MATRIX3D:
      delete static_cast<MATRIX3D*>(Ptr());
      break;
    case ZQ_VAR_POINT4D:
      delete static_cast<POINT4D*>(Ptr());
      break;
    case ZQ_VAR_GUID:
      delete static_cast<zq_GUID*>(Ptr());
      break;
    case ZQ_VAR_ARRAY:
    case ZQ_VAR_OBJECT:
    case ZQ_VAR_REFSOURCE: {
      auto* r = Get<zq_REFSOURCE*>();
      // Cleared before the release, which may free containers that hold this value's owner.
      Clear();
      if (r != nullptr) r->Release();
      return;
    }
    default:
      break;
  }
  Clear();
}

// ---------------------------------------------------------------------------------------
// Type

const char* zq_var::type_name(uint32_t code) { return code < ZQ_VAR_TYPE_COUNT ? kNames[code] : "unknown"; }
const wchar_t* zq_var::type_namew(uint32_t code) {
  return code < ZQ_VAR_TYPE_COUNT ? kNamesW[code] : L"unknown";
}
const char* zq_var::type_name() const { return type_name(code()); }
const wchar_t* zq_var::type_namew() const { return type_namew(code()); }
zq_VALUETYPE zq_var::zqType() const { return code() < ZQ_VAR_TYPE_COUNT ? kValueTypes[code()] : ZQ_VT_NONE; }

uint32_t zq_var::length() const {
  return code() == ZQ_VAR_STRING || code() == ZQ_VAR_BLOB ? Get<uint32_t>(8) : 0;
}

// ---------------------------------------------------------------------------------------
// Reading and conversion

void zq_var::copy_to(int& v) const {
  switch (code()) {
    case ZQ_VAR_INT:
    case ZQ_VAR_BOOL: v = Get<int32_t>(); break;
    // An int64 keeps its low 32 bits, so 4294967297 (2^32 + 1) gives 1, whereas the same number
    // held as a double saturates to 2147483647.
    case ZQ_VAR_INT64: v = static_cast<int32_t>(static_cast<uint32_t>(Get<int64_t>())); break;
    case ZQ_VAR_FLOAT:
    case ZQ_VAR_DOUBLE: v = Truncate<int>(Get<double>()); break;
    case ZQ_VAR_STRING: v = TextToInt(c_str()); break;
    default: v = 0; break;
  }
}

void zq_var::copy_to(long long& v) const {
  switch (code()) {
    case ZQ_VAR_INT:
    case ZQ_VAR_BOOL: v = Get<int32_t>(); break;
    case ZQ_VAR_INT64: v = Get<int64_t>(); break;
    case ZQ_VAR_FLOAT:
    case ZQ_VAR_DOUBLE: v = Truncate<long long>(Get<double>()); break;
    // The text is read as a double first, so an exponent counts: "1e3" gives 1000 here but 1 when
    // read into an int.
    case ZQ_VAR_STRING: v = Truncate<long long>(TextToDouble(c_str())); break;
    default: v = 0; break;
  }
}

void zq_var::copy_to(double& v) const {
  switch (code()) {
    case ZQ_VAR_INT:
    case ZQ_VAR_BOOL: v = Get<int32_t>(); break;
    case ZQ_VAR_INT64: v = static_cast<double>(Get<int64_t>()); break;
    case ZQ_VAR_FLOAT:
    case ZQ_VAR_DOUBLE: v = Get<double>(); break;
    case ZQ_VAR_STRING: v = TextToDouble(c_str()); break;
    default: v = 0.0; break;
  }
}

void zq_var::copy_to(float& v) const {
  double d = 0;
  copy_to(d);
  v = static_cast<float>(d);
}

void zq_var::copy_to(bool& v) const {
  switch (code()) {
    case ZQ_VAR_STRING:
    // Text and blobs are true by length, not by content, so the texts "0" and "false" are both
    // true. The cast to "bool" by name looks at the content instead.
    case ZQ_VAR_BLOB: v = Get<uint32_t>(8) > 0; break;
    case ZQ_VAR_ARRAY:
    case ZQ_VAR_OBJECT:
    case ZQ_VAR_REFSOURCE: v = Ptr() != nullptr; break;
    default: {
      int i = 0;
      // Numbers go through int, which cuts the fraction: 0.5 gives false.
      copy_to(i);
      v = i != 0;
      break;
    }
  }
}

void zq_var::copy_to(POINT2D& p) const {
  if (code() == ZQ_VAR_POINT2D) {
    p = Get<POINT2D>();
  } else if (code() == ZQ_VAR_STRING) {
    // sscanf stores only the fields it matches, so for a text of another shape p keeps what the
    // caller put there. A caller that needs a defined result sets p beforehand, as cast_to_type
    // does.
    std::sscanf(c_str(), "(%g,%g)", &p.x, &p.y);
  } else {
    p.x = p.y = 0;
  }
}

void zq_var::copy_to(POINT3D& p) const {
  if (code() == ZQ_VAR_POINT3D) {
    p = Get<POINT3D>();
  } else if (code() == ZQ_VAR_STRING) {
    std::sscanf(c_str(), "(%g,%g,%g)", &p.x, &p.y, &p.z);
  } else {
    p.x = p.y = p.z = 0;
  }
}

void zq_var::copy_to(POINT4D& p) const {
  if (code() == ZQ_VAR_POINT4D) {
    p = *static_cast<const POINT4D*>(Ptr());
  } else if (code() == ZQ_VAR_STRING) {
    std::sscanf(c_str(), "(%g,%g,%g,%g)", &p.x, &p.y, &p.z, &p.w);
  } else {
    p.x = p.y = p.z = p.w = 0;
  }
}

void zq_var::copy_to(MATRIX3D& m) const {
  if (code() == ZQ_VAR_MATRIX3D) {
    m = *static_cast<const MATRIX3D*>(Ptr());
    return;
  }
  // Elements that the text does not supply keep their identity values: "((2,0,0,0)" changes only
  // the first one.
  m.IdentityMatrix();
  if (code() != ZQ_VAR_STRING) return;
  double (*e)[4] = m.m;
  std::sscanf(c_str(), "((%lg,%lg,%lg,%lg),(%lg,%lg,%lg,%lg),(%lg,%lg,%lg,%lg),(%lg,%lg,%lg,%lg))", &e[0][0],
              &e[0][1], &e[0][2], &e[0][3], &e[1][0], &e[1][1], &e[1][2], &e[1][3], &e[2][0], &e[2][1], &e[2][2],
              &e[2][3], &e[3][0], &e[3][1], &e[3][2], &e[3][3]);
}

void zq_var::copy_to(zq_GUID& g) const {
  if (code() == ZQ_VAR_GUID) {
    g = *static_cast<const zq_GUID*>(Ptr());
    return;
  }
  g.SetNull();
  if (code() == ZQ_VAR_STRING) g.FromStr(c_str());
}

void zq_var::copy_to(const char*& text) const {
  // The pointer is lent, not copied: it holds only until this value changes or is destroyed.
  text = code() == ZQ_VAR_STRING ? static_cast<const char*>(Ptr()) : "";
}

zq_varObject* zq_var::copy_to(zq_varObject*& o) const {
  // The payload holds a zq_REFSOURCE pointer, so it is read as that and then cast down to the
  // class the code stands for. No reference is added; a caller that keeps the pointer beyond this
  // value's life must add its own.
  o = code() == ZQ_VAR_OBJECT ? static_cast<zq_varObject*>(Get<zq_REFSOURCE*>()) : nullptr;
  return o;
}

zq_varArray* zq_var::copy_to(zq_varArray*& a) const {
  a = code() == ZQ_VAR_ARRAY ? static_cast<zq_varArray*>(Get<zq_REFSOURCE*>()) : nullptr;
  return a;
}

zq_REFSOURCE* zq_var::copy_to(zq_REFSOURCE*& r) const {
  r = is_container() ? Get<zq_REFSOURCE*>() : nullptr;
  return r;
}

int zq_var::copy_to(void* buffer, int n) const {
  if (buffer == nullptr || n <= 0) return 0;
  uint32_t have = length();
  // Kinds without bytes give k = 0 and a buffer of zeros. "hello" into 8 bytes copies 5 and clears
  // 3; into 3 bytes it copies "hel" without a terminator.
  size_t k = code() == ZQ_VAR_STRING || code() == ZQ_VAR_BLOB ? std::min<size_t>(have, static_cast<size_t>(n)) : 0;
  if (k != 0) std::memcpy(buffer, Ptr(), k);
  std::memset(static_cast<char*>(buffer) + k, 0, static_cast<size_t>(n) - k);
  return static_cast<int>(k);
}

int zq_var::copy_to(char* buffer, int n) const { return copy_to(static_cast<void*>(buffer), n); }

int zq_var::copy_to(wchar_t* buffer, int n) const {
  if (code() != ZQ_VAR_STRING) return copy_to(static_cast<void*>(buffer), n);
  if (buffer == nullptr || n <= 0) return 0;
  const auto* p = static_cast<const unsigned char*>(Ptr());
  int count = 0;
  while (count < n && *p != 0) {
    int c = 0;
    p += UTF8ToWideChar(p, c);
    buffer[count++] = static_cast<wchar_t>(c);
  }
  for (int i = count; i < n; ++i) buffer[i] = 0;
  return count;
}

void zq_var::copy_to(zq_STRING& s) const {
  // Going through to_string brings numbers and points as their text. Void, blobs and containers
  // have none and empty s, whose empty state is a null pointer, hence Done below.
  zq_var text = to_string();
  const auto* p = reinterpret_cast<const unsigned char*>(text.c_str());
  std::wstring wide;
  while (*p != 0) {
    int c = 0;
    p += UTF8ToWideChar(p, c);
    wide.push_back(static_cast<wchar_t>(c));
  }
  if (wide.empty())
    s.Done();
  else
    s.Set(wide.c_str());
}

zq_var zq_var::to_string() const {
  // A matrix takes 16 numbers of at most 13 characters, such as -1.23457e-308, and 25 brackets and
  // commas: 233 in all, which fits with the terminator. Kinds without a case leave the buffer
  // empty and give an empty string.
  char buf[256];
  buf[0] = 0;
  zq_var out;
  switch (code()) {
    case ZQ_VAR_INT: std::snprintf(buf, sizeof buf, "%d", Get<int32_t>()); break;
    case ZQ_VAR_INT64: std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(Get<int64_t>())); break;
    // Eight digits hide what widening a float to double brings in: 0.1f is held as about
    // 0.10000000149 and prints as 0.1.
    case ZQ_VAR_FLOAT: std::snprintf(buf, sizeof buf, "%.8g", Get<double>()); break;
    case ZQ_VAR_DOUBLE: std::snprintf(buf, sizeof buf, "%.16g", Get<double>()); break;
    case ZQ_VAR_STRING:
      out.construct(*this);
      // Copying brought the flags along; setting the bare code drops them.
      out.m_type = ZQ_VAR_STRING;
      return out;
    case ZQ_VAR_BOOL: std::snprintf(buf, sizeof buf, "%s", Get<int32_t>() != 0 ? "TRUE" : "FALSE"); break;
    case ZQ_VAR_POINT2D: {
      auto p = Get<POINT2D>();
      std::snprintf(buf, sizeof buf, "(%g,%g)", p.x, p.y);
      break;
    }
    case ZQ_VAR_POINT3D: {
      auto p = Get<POINT3D>();
      std::snprintf(buf, sizeof buf, "(%g,%g,%g)", p.x, p.y, p.z);
      break;
    }
    case ZQ_VAR_POINT4D: {
      const auto* p = static_cast<const POINT4D*>(Ptr());
      std::snprintf(buf, sizeof buf, "(%g,%g,%g,%g)", p->x, p->y, p->z, p->w);
      break;
    }
    case ZQ_VAR_MATRIX3D: {
      const auto& e = static_cast<const MATRIX3D*>(Ptr())->m;
      std::snprintf(buf, sizeof buf, "((%g,%g,%g,%g),(%g,%g,%g,%g),(%g,%g,%g,%g),(%g,%g,%g,%g))", e[0][0], e[0][1],
                    e[0][2], e[0][3], e[1][0], e[1][1], e[1][2], e[1][3], e[2][0], e[2][1], e[2][2], e[2][3], e[3][0],
                    e[3][1], e[3][2], e[3][3]);
      break;
    }
    case ZQ_VAR_GUID: static_cast<const zq_GUID*>(Ptr())->ToStr(buf); break;
    default: break;
  }
  out.construct(buf, -1);
  return out;
}

zq_var zq_var::dump() const {
  // Nested values are written by recursion: an array of the int 1 and the string a gives { 1, "a"
  // }, and an object's integer key 5 appears as #5. This relies on no container holding itself,
  // which the construct methods refuse.
  std::string text;
  char buf[32];
  switch (code()) {
    case ZQ_VAR_INT:
    case ZQ_VAR_INT64:
    case ZQ_VAR_BOOL:
    case ZQ_VAR_POINT2D:
    case ZQ_VAR_POINT3D:
    case ZQ_VAR_MATRIX3D:
    case ZQ_VAR_POINT4D: text = to_string().c_str(); break;
    case ZQ_VAR_FLOAT:
    case ZQ_VAR_DOUBLE:
      std::snprintf(buf, sizeof buf, "%g", Get<double>());
      text = buf;
      break;
    case ZQ_VAR_STRING: text = std::string("\"") + c_str() + "\""; break;
    case ZQ_VAR_BLOB: {
      // Two hexadecimal digits a byte.
      const auto* p = static_cast<const unsigned char*>(Ptr());
      for (uint32_t i = 0; i < length(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", p[i]);
        text += buf;
      }
      break;
    }
    case ZQ_VAR_ARRAY: {
      auto* a = static_cast<zq_varArray*>(Get<zq_REFSOURCE*>());
      if (a == nullptr) {
        text = "<NULL ARRAY>";
        break;
      }
      text = "{ ";
      for (int i = 0; i < a->size(); ++i) {
        if (i != 0) text += ", ";
        text += a->At(i)->dump().c_str();
      }
      text += " }";
      break;
    }
    case ZQ_VAR_OBJECT: {
      auto* o = static_cast<zq_varObject*>(Get<zq_REFSOURCE*>());
      if (o == nullptr) {
        text = "<NULL OBJECT>";
        break;
      }
      text = "{ ";
      for (int i = 0; i < o->size(); ++i) {
        if (i != 0) text += ", ";
        int intKey = 0;
        const char* key = o->KeyAt(i, &intKey);
        if (key != nullptr) {
          text += key;
        } else {
          std::snprintf(buf, sizeof buf, "#%d", intKey);
          text += buf;
        }
        text += ": ";
        text += o->ValueAt(i)->dump().c_str();
      }
      text += " }";
      break;
    }
    case ZQ_VAR_REFSOURCE: {
      auto* r = Get<zq_REFSOURCE*>();
      text = r == nullptr ? std::string("<NULL REFSOURCE>") : std::string("<") + r->GetInterfaceName() + ">";
      break;
    }
    default: text = type_name(); break;
  }
  zq_var out;
  // construct takes an int length, so a longer text is cut at INT_MAX instead of giving a negative
  // length, which would mean measuring it.
  out.construct(text.data(), static_cast<int>(std::min<size_t>(text.size(), INT_MAX)));
  return out;
}

bool zq_var::operator==(const zq_var& other) const {
  // There is no conversion between kinds: the int 1, the bool true and the double 1.0 all differ.
  // The flags take no part.
  if (code() != other.code()) return false;
  switch (code()) {
    case ZQ_VAR_VOID: return true;
    case ZQ_VAR_INT64: return Get<int64_t>() == other.Get<int64_t>();
    case ZQ_VAR_FLOAT:
    case ZQ_VAR_DOUBLE: return Get<double>() == other.Get<double>();
    case ZQ_VAR_STRING:
    case ZQ_VAR_BLOB:
      return length() == other.length() && (length() == 0 || std::memcmp(Ptr(), other.Ptr(), length()) == 0);
    case ZQ_VAR_POINT2D: {
      auto a = Get<POINT2D>(), b = other.Get<POINT2D>();
      return a.x == b.x && a.y == b.y;
    }
    case ZQ_VAR_POINT3D: {
      auto a = Get<POINT3D>(), b = other.Get<POINT3D>();
      return a.x == b.x && a.y == b.y && a.z == b.z;
    }
    case ZQ_VAR_POINT4D: {
      const auto* a = static_cast<const POINT4D*>(Ptr());
      const auto* b = static_cast<const POINT4D*>(other.Ptr());
      return a->x == b->x && a->y == b->y && a->z == b->z && a->w == b->w;
    }
    case ZQ_VAR_MATRIX3D: return static_cast<const MATRIX3D*>(Ptr())->Equal(*static_cast<const MATRIX3D*>(other.Ptr()));
    case ZQ_VAR_GUID: return static_cast<const zq_GUID*>(Ptr())->Compare(*static_cast<const zq_GUID*>(other.Ptr()));
    case ZQ_VAR_ARRAY:
    case ZQ_VAR_OBJECT:
    case ZQ_VAR_REFSOURCE: return Ptr() == other.Ptr();  // the same container
    default: return Get<int32_t>() == other.Get<int32_t>();
  }
}

// ---------------------------------------------------------------------------------------
// Changing the kind

int zq_var::convert_from_string() {
  if (code() != ZQ_VAR_STRING) return 0;
  // text points into the block that construct and destruct free, so each branch finishes reading
  // it before calling them.
  const char* text = c_str();
  if (*text == 0) {
    destruct();
    return 1;
  }
  double d = TextToDouble(text);
  int i = TextToInt(text);
  // The readings differ for a fraction or a size beyond int: "3.5" gives 3.5 against 3, and
  // "3000000000" gives 3e9 against the saturated 2147483647, so both become doubles.
  if (d != static_cast<double>(i)) {
    construct(d);
  } else if (i != 0 || text[0] == '0') {
    // Reached by "12" and by "0", whose leading digit tells a written zero from a text without a
    // number. Only the start has to be numeric: "12abc" becomes 12.
    construct(i);
  } else if (strcasecmp(text, "true") == 0) {
    construct(true);
  } else if (strcasecmp(text, "false") == 0) {
    construct(false);
  } else {
    return 0;
  }
  return 1;
}

void zq_var::convert_to_string() {
  zq_var text = to_string();
  Replace(text);
}

int zq_var::cast_to_type(zq_VALUETYPE t) {
  switch (t) {
    case ZQ_VT_INT: construct(as_int()); return 1;
    case ZQ_VT_FLOAT: {
      float f = 0;
      copy_to(f);
      construct(f);
      return 1;
    }
    case ZQ_VT_DOUBLE: construct(as_double()); return 1;
    case ZQ_VT_POINT3D: {
      // Zeroed because a string that does not parse leaves p untouched; the cast then gives the
      // origin and still answers 1.
      POINT3D p{0, 0, 0};
      copy_to(p);
      construct(p);
      return 1;
    }
    case ZQ_VT_POINT2D: {
      POINT2D p{0, 0};
      copy_to(p);
      construct(p);
      return 1;
    }
    case ZQ_VT_MATRIX3D: {
      MATRIX3D m;
      copy_to(m);
      construct(m);
      return 1;
    }
    case ZQ_VT_POINT4D:
    case ZQ_VT_POINT4D_B: {
      POINT4D p{0, 0, 0, 0};
      copy_to(p);
      construct(p);
      return 1;
    }
    case ZQ_VT_GUID: {
      zq_GUID g;
      copy_to(g);
      construct(g);
      return 1;
    }
    case ZQ_VT_STRING: convert_to_string(); return 1;
    // Value types without a cast, such as ZQ_VT_OBJECT, leave the value as it was.
    default: return 0;
  }
}

int zq_var::cast_to_type(const char* name) {
  if (name == nullptr || *name == 0) return 0;
  struct Cast {
    const char* name;
    zq_VALUETYPE type;
  };
  // bool has no value type of its own, so ZQ_VT_NONE marks it here and the loop below handles it.
  static const Cast kCasts[] = {{"string", ZQ_VT_STRING},   {"float", ZQ_VT_FLOAT},     {"double", ZQ_VT_DOUBLE},
                                {"int", ZQ_VT_INT},         {"bool", ZQ_VT_NONE},       {"matrix3d", ZQ_VT_MATRIX3D},
                                {"point3d", ZQ_VT_POINT3D}, {"point2d", ZQ_VT_POINT2D}, {"point4d", ZQ_VT_POINT4D},
                                {"guid", ZQ_VT_GUID}};
  for (const Cast& c : kCasts) {
    if (strcasecmp(name, c.name) != 0) continue;
    if (c.type != ZQ_VT_NONE) return cast_to_type(c.type);
    // The result is worked out before construct, which frees the text that c_str points into. For
    // a string the word true in any case counts, as does a number that is not 0.
    bool b = code() == ZQ_VAR_STRING ? strcasecmp(c_str(), "true") == 0 || as_int() != 0 : as_int() != 0;
    construct(b);
    return 1;
  }
  return 0;
}

int zq_var::cast_to_type(const wchar_t* name) {
  if (name == nullptr || *name == 0) return 0;
  // The names are ASCII: a wide name that is not cannot match, and folds the same either way.
  char narrow[16];
  size_t i = 0;
  for (; name[i] != 0; ++i) {
    // At most 15 characters fit with the terminator; the longest name, matrix3d, has 8, so nothing
    // that could match is refused. The test for a negative code matters where wchar_t is signed.
    if (i + 1 >= sizeof narrow || name[i] > 0x7F || name[i] < 0) return 0;
    narrow[i] = static_cast<char>(name[i]);
  }
  narrow[i] = 0;
  return cast_to_type(narrow);
}
