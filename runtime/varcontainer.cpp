/*
 * Implements the runtime's two containers, a keyed object and an array, and the methods by which a
 * tagged value reads, grows and unshares them. At creates what is absent, while Lookup answers
 * null and leaves the container unchanged. Every key becomes a zq_varObject_Key first, whose
 * ordering decides which keys share an entry. Values copied into a container share their inner
 * containers, so append asks VarReaches whether a loop would close, and MakeUnique clones on
 * demand. Removal moves the values out and settles the container before destroying them, since a
 * release can run code that comes back to it.
 */
#include "runtime/varcontainer.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <unordered_set>

#include "runtime/string.h"
#include "runtime/utf8text.h"

namespace {

// Thrown as plain pointers, which stay valid for the catcher because the texts are literals.
const char* const kBadIndex = "VarArray: invalid array index";
const char* const kNotCollection = "zq_var: this type is not a collection";
const char* const kNotAssociative = "zq_var: this type is not an associative array";

// Byte compare folding ASCII letters only, whatever the locale, so that it orders texts as
// CompareWideToUTF8NoCase orders their code points.
int CompareTextNoCase(const char* a, const char* b) {
  // Read as unsigned, so UTF-8 bytes from 0x80 up order after ASCII and byte order equals code
  // point order.
  const auto* p = reinterpret_cast<const unsigned char*>(a);
  const auto* q = reinterpret_cast<const unsigned char*>(b);
  for (;; ++p, ++q) {
    int d = CompareCharNoCase(*p, *q);
    // A text that ends first differs here, its 0 against the other's character; reaching 0 with no
    // difference means that both ended.
    if (d != 0 || *p == 0) return d;
  }
}

// Null gives the empty text. The buffer holds one character's bytes at a time and is not
// terminated, hence the explicit length.
std::string WideToUTF8(const wchar_t* s) {
  std::string out;
  char buf[8];
  for (; s != nullptr && *s != 0; ++s) out.append(buf, static_cast<size_t>(WideCharToUTF8(static_cast<int>(*s), buf)));
  return out;
}

template <class T>
T* Fresh() {
  // InitArray and InitObject use the result unchecked, so running out of memory raises here,
  // before construct has touched the old value.
  T* p = new (std::nothrow) T;
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Keys

zq_varObject_Key zq_varObject_Key::FromInt(int i) {
  zq_varObject_Key k;
  k.kind = kInt;
  k.value = i;
  return k;
}

// A '#' followed by a digit names an integer key: "#12" finds the entry of FromInt(12), while "#x"
// and "#" stay texts. The key only borrows the pointer, so the text must outlive it; AtKey makes
// the copy that an entry needs.
zq_varObject_Key zq_varObject_Key::FromText(const char* s) {
  if (s == nullptr) s = "";
  if (s[0] == '#' && IsDigit(static_cast<unsigned char>(s[1])))
    return FromInt(zqatoi(s + 1));
  zq_varObject_Key k;
  k.kind = kText;
  k.text = s;
  return k;
}

zq_varObject_Key zq_varObject_Key::FromWide(const wchar_t* s) {
  if (s == nullptr) s = L"";
  if (s[0] == L'#' && IsDigit(static_cast<int>(s[1]))) return FromInt(zqwtoi(s + 1));
  zq_varObject_Key k;
  k.kind = kWide;
  k.wide = s;
  return k;
}

// Two keys share an entry when neither orders before the other, so "Name" and "NAME" are one key,
// whether given narrow or wide. All the comparisons must agree on one order, or the map would miss
// entries it holds.
bool zq_varObject_Key::operator<(const zq_varObject_Key& o) const {
  // Every integer key orders before every text key.
  if (!IsText() || !o.IsText()) {
    if (IsText() != o.IsText()) return !IsText();
    return value < o.value;
  }
  if (kind == kText && o.kind == kText) return CompareTextNoCase(text, o.text) < 0;
  if (kind == kWide && o.kind == kWide) return my_wcscasecmp(wide, o.wide) < 0;
  if (kind == kWide) return CompareWideToUTF8NoCase(wide, o.text) < 0;
  // The wide text has to be the first argument, so the operands are swapped and the sign turned:
  // this text is less when the other is greater.
  return CompareWideToUTF8NoCase(o.wide, text) > 0;
}

// ---------------------------------------------------------------------------------------
// Loops

bool VarReaches(zq_REFSOURCE* container, const zq_var* slot, const zq_REFSOURCE* owner) noexcept {
  // Answers whether the walk from container meets the value at address slot or the container
  // owner. For a = [b] and b = [c], asking a for owner c pops a, then b, then c, and answers true.
  try {
    // A work list instead of recursion, so that deep nesting does not use up the stack.
    std::vector<zq_REFSOURCE*> todo{container};
    std::unordered_set<zq_REFSOURCE*> seen;  // shared containers are walked once
    bool found = false;
    auto visit = [&](const zq_var& v) {
      // Matched by address, not by content; a null slot matches nothing and leaves the test to
      // owner.
      if (&v == slot) found = true;
      zq_REFSOURCE* inner = nullptr;
      if ((v.code() == ZQ_VAR_ARRAY || v.code() == ZQ_VAR_OBJECT) && v.copy_to(inner) != nullptr)
        todo.push_back(inner);
    };
    while (!todo.empty() && !found) {
      zq_REFSOURCE* r = todo.back();
      todo.pop_back();
      // Tested on each container as it is popped, so the starting container counts as reaching
      // itself.
      if (r == owner) return true;
      if (!seen.insert(r).second) continue;
      if (auto* a = dynamic_cast<VarArray*>(r)) {
        for (const zq_var& v : a->m_items) visit(v);
      } else if (auto* o = dynamic_cast<VarObject*>(r)) {
        for (const auto& entry : o->m_entries) visit(entry.second);
      } else if (auto* fa = dynamic_cast<zq_varArray*>(r)) {
        // Another implementation of the interfaces: reached through them.
        for (int i = 0, n = fa->size(); i < n; ++i) visit(*fa->At(i));
      } else if (auto* fo = dynamic_cast<zq_varObject*>(r)) {
        for (int i = 0, n = fo->size(); i < n; ++i)
          if (const zq_var* v = fo->ValueAt(i)) visit(*v);
      }
    }
    return found;
  } catch (...) {
    // The walk could not be finished, so it reports a loop: refusing a harmless value is better
    // than letting a container hold itself.
    return true;
  }
}

// ---------------------------------------------------------------------------------------
// VarObject

zq_varObject* CreateVarObject() { return new (std::nothrow) VarObject; }
// Answers null when memory runs out, where Fresh raises.
zq_varArray* CreateVarArray() { return new (std::nothrow) VarArray; }

VarObject::~VarObject() = default;
void VarObject::DeleteThis() { delete this; }
const char* VarObject::GetInterfaceName() { return "VAROBJECT"; }
int VarObject::GetInterfaceVersion() { return 0; }
bool VarObject::IsTypeOf(const char* name) {
  if (name != nullptr && strcasecmp(name, "VAROBJECT") == 0) return true;
  return zq_REFSOURCE::IsTypeOf(name);
}

// Finds the entry or inserts a void one. An existing entry keeps the spelling it was first stored
// with: after "Name", asking for "NAME" gives the same slot and KeyAt still answers "Name".
zq_var* VarObject::AtKey(const zq_varObject_Key& key) {
  auto it = m_entries.find(key);
  if (it != m_entries.end()) return &it->second;
  zq_varObject_Key stored = key;
  if (key.IsText()) {
    // The map holds only pointers, so the text is copied here and must keep its address as long as
    // the entry lives. Wide keys are stored as UTF-8, so stored keys are never kWide.
    m_keyTexts.push_back(key.kind == zq_varObject_Key::kText ? std::string(key.text) : WideToUTF8(key.wide));
    stored.kind = zq_varObject_Key::kText;
    stored.text = m_keyTexts.back().c_str();
    stored.wide = nullptr;
  }
  auto placed = m_entries.emplace(stored, zq_var());
  m_count = static_cast<int>(m_entries.size());
  return &placed.first->second;
}

zq_var* VarObject::LookupKey(const zq_varObject_Key& key) {
  auto it = m_entries.find(key);
  return it != m_entries.end() ? &it->second : nullptr;
}

bool VarObject::EraseKey(const zq_varObject_Key& key) {
  auto it = m_entries.find(key);
  if (it == m_entries.end()) return false;
  // Moved out first: destroying the value may release containers that reach this object.
  zq_var gone = std::move(it->second);
  m_entries.erase(it);
  // Updated before gone is destroyed on return, so code run by that release sees the right size.
  m_count = static_cast<int>(m_entries.size());
  return true;
}

// Positions follow key order, integers first: with keys "b", 7, "A" and -1, position 0 is -1 and
// position 2 is "A". Inserting or erasing an entry shifts the positions after it.
VarObject::Map::iterator VarObject::Nth(int i) {
  if (i < 0 || i >= static_cast<int>(m_entries.size())) return m_entries.end();
  return std::next(m_entries.begin(), i);
}

zq_var* VarObject::At(int key) { return AtKey(zq_varObject_Key::FromInt(key)); }
zq_var* VarObject::At(const char* key) { return AtKey(zq_varObject_Key::FromText(key)); }
zq_var* VarObject::At(const wchar_t* key) { return AtKey(zq_varObject_Key::FromWide(key)); }
zq_var* VarObject::Lookup(int key) { return LookupKey(zq_varObject_Key::FromInt(key)); }
zq_var* VarObject::Lookup(const char* key) { return LookupKey(zq_varObject_Key::FromText(key)); }
zq_var* VarObject::Lookup(const wchar_t* key) { return LookupKey(zq_varObject_Key::FromWide(key)); }

// With intKey given, an integer key answers null and puts the number there, and a text key sets it
// to 0. A position out of range also answers null but leaves intKey untouched, so callers must
// check the position against size() to tell the two apart.
const char* VarObject::KeyAt(int i, int* intKey) {
  auto it = Nth(i);
  if (it == m_entries.end()) return nullptr;
  if (it->first.IsText()) {
    if (intKey != nullptr) *intKey = 0;
    return it->first.text;
  }
  if (intKey != nullptr) {
    *intKey = it->first.value;
    return nullptr;
  }
  // One buffer per thread, overwritten by the next such call. The longest form, "#-2147483648",
  // takes 13 bytes with its terminator.
  static thread_local char shared[16];
  std::snprintf(shared, sizeof shared, "#%d", it->first.value);
  return shared;
}

// An integer key comes back as an int value and a text key as a string; out of range gives void.
zq_var VarObject::KeyAt(int i) {
  zq_var key;
  auto it = Nth(i);
  if (it == m_entries.end()) return key;
  if (it->first.IsText())
    key.construct(it->first.text, -1);
  else
    key.construct(static_cast<int>(it->first.value));
  return key;
}

zq_var* VarObject::ValueAt(int i) {
  auto it = Nth(i);
  return it != m_entries.end() ? &it->second : nullptr;
}

zq_var* VarObject::ValueAt(int i, zq_var& key) {
  key = KeyAt(i);
  return ValueAt(i);
}

int VarObject::size() { return m_count; }

bool VarObject::erase(int key) { return EraseKey(zq_varObject_Key::FromInt(key)); }
bool VarObject::erase(const char* key) { return EraseKey(zq_varObject_Key::FromText(key)); }
bool VarObject::erase(const wchar_t* key) { return EraseKey(zq_varObject_Key::FromWide(key)); }

// Later entries move down one position, so a loop that erases by position should run from the end.
bool VarObject::erase_at(int i) {
  auto it = Nth(i);
  if (it == m_entries.end()) return false;
  zq_var gone = std::move(it->second);
  m_entries.erase(it);
  m_count = static_cast<int>(m_entries.size());
  return true;
}

// With replace 0, entries that other already has are kept. Values are copied by assignment, so
// both objects share the inner containers afterwards. An assignment refused because it would close
// a loop leaves the slot as At gave it, void if new.
int VarObject::merge_to(zq_varObject* other, int replace) {
  if (other == nullptr || other == this) return 1;
  for (auto& [key, value] : m_entries) {
    if (key.IsText()) {
      if (replace == 0 && other->Lookup(key.text) != nullptr) continue;
      *other->At(key.text) = value;
    } else {
      if (replace == 0 && other->Lookup(static_cast<int>(key.value)) != nullptr) continue;
      *other->At(static_cast<int>(key.value)) = value;
    }
  }
  return 1;
}

// Unlike ClearEntries, also resets m_streamSettled.
void VarObject::clear() {
  ClearEntries();
  m_streamSettled = false;
}

void VarObject::ClearEntries() {
  // Swapped out first, so the object is already empty when the old values are released.
  Map gone;
  gone.swap(m_entries);
  m_count = 0;
  gone.clear();  // while the texts still exist: the map compares keys as it goes
  m_keyTexts.clear();
}

zq_varObject* VarObject::Clone(int deep) {
  auto* copy = new (std::nothrow) VarObject;
  if (copy == nullptr) return nullptr;
  for (auto& [key, value] : m_entries) {
    zq_var* slot = key.IsText() ? copy->At(key.text) : copy->At(static_cast<int>(key.value));
    *slot = value;
    // The copied slot shares its container with the original, so the count is at least 2 and
    // MakeUnique clones it, level by level. A shared reference source answers -8 and simply stays
    // shared; any other failure gives up the whole copy.
    if (slot->MakeUnique(deep) != 1 && slot->code() != ZQ_VAR_REFSOURCE) {
      copy->Release();
      return nullptr;
    }
  }
  return copy;
}

// Keys are unique within an object, so equal sizes and finding each key on the other side are
// enough; the reverse pass is not needed.
bool VarObject::compare_contents(zq_varObject* other) {
  if (other == nullptr || other->size() != size()) return false;
  for (auto& [key, value] : m_entries) {
    zq_var* theirs = key.IsText() ? other->Lookup(key.text) : other->Lookup(static_cast<int>(key.value));
    if (theirs == nullptr || !(value == *theirs)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// VarArray

VarArray::~VarArray() = default;
void VarArray::DeleteThis() { delete this; }
const char* VarArray::GetInterfaceName() { return "VARARRAY"; }
int VarArray::GetInterfaceVersion() { return 0; }
bool VarArray::IsTypeOf(const char* name) {
  if (name != nullptr && strcasecmp(name, "VARARRAY") == 0) return true;
  return zq_REFSOURCE::IsTypeOf(name);
}

// Negative indexes count from the end, and the index just past the end appends a void element.
// With 3 elements, -1 gives element 2, 3 appends, and both 4 and -4 raise.
zq_var* VarArray::At(int i) {
  const int n = size();
  if (i < 0) i += n;
  if (i == n) {
    // Growth may move the elements, so pointers from earlier calls must not be kept across this.
    m_items.emplace_back();
    return &m_items.back();
  }
  if (i < 0 || i > n) throw kBadIndex;
  return &m_items[static_cast<size_t>(i)];
}

void VarArray::clear() {
  ClearItems();
  m_streamSettled = false;
}

// The elements are destroyed on return, when the array is already empty.
void VarArray::ClearItems() {
  std::vector<zq_var> gone;
  gone.swap(m_items);
}

int VarArray::size() { return static_cast<int>(m_items.size()); }

void VarArray::resize(int n) {
  if (n < 0) return;
  if (static_cast<size_t>(n) >= m_items.size()) {
    m_items.resize(static_cast<size_t>(n));
    return;
  }
  // Shrinking from 5 to 3 moves elements 3 and 4 here; they are destroyed only after the array has
  // its new length.
  std::vector<zq_var> gone(std::make_move_iterator(m_items.begin() + n), std::make_move_iterator(m_items.end()));
  m_items.resize(static_cast<size_t>(n));
}

void VarArray::append(const zq_var& v) {
  // An array that v's container reaches would come to hold itself.
  zq_REFSOURCE* inner = nullptr;
  // The new element has no address yet, so the search is for this array itself, with no slot. A
  // refusal is silent and leaves the array unchanged.
  if ((v.code() == ZQ_VAR_ARRAY || v.code() == ZQ_VAR_OBJECT) && v.copy_to(inner) != nullptr &&
      VarReaches(inner, nullptr, this))
    return;
  zq_var copy(v);  // v may be one of the elements, which the growth moves
  m_items.push_back(std::move(copy));
}

zq_varArray* VarArray::Clone(int deep) {
  auto* copy = new (std::nothrow) VarArray;
  if (copy == nullptr) return nullptr;
  copy->m_items.reserve(m_items.size());
  for (const zq_var& v : m_items) {
    copy->m_items.push_back(v);
    // Same rule as in VarObject::Clone: inner containers are cloned, shared reference sources stay
    // shared.
    if (copy->m_items.back().MakeUnique(deep) != 1 && copy->m_items.back().code() != ZQ_VAR_REFSOURCE) {
      copy->Release();
      return nullptr;
    }
  }
  return copy;
}

bool VarArray::compare_contents(zq_varArray* other) {
  // Equal sizes also keep other->At(i) below in range; an index equal to the size would append to
  // other.
  if (other == nullptr || other->size() != size()) return false;
  for (int i = 0; i < size(); ++i)
    if (!(m_items[static_cast<size_t>(i)] == *other->At(i))) return false;
  return true;
}

int VarArray::erase(int start, int count) {
  const int n = size();
  if (start < 0 || start >= n || count <= 0) return 0;
  // Trimmed before start + count is formed, so a huge count cannot overflow: with 5 elements and
  // start 3, it becomes 2.
  count = std::min(count, n - start);
  std::vector<zq_var> gone(std::make_move_iterator(m_items.begin() + start),
                           std::make_move_iterator(m_items.begin() + start + count));
  m_items.erase(m_items.begin() + start, m_items.begin() + start + count);
  return count;
}

// ---------------------------------------------------------------------------------------
// Container access of a value

int zq_var::size() const {
  // Texts and blobs answer their byte length, capped to fit an int; a container code without a
  // pointer counts as empty.
  switch (code()) {
    case ZQ_VAR_ARRAY: {
      zq_varArray* a = nullptr;
      return copy_to(a) != nullptr ? a->size() : 0;
    }
    case ZQ_VAR_OBJECT: {
      zq_varObject* o = nullptr;
      return copy_to(o) != nullptr ? o->size() : 0;
    }
    case ZQ_VAR_STRING:
    case ZQ_VAR_BLOB: return static_cast<int>(std::min<uint32_t>(length(), INT32_MAX));
    default: return 0;
  }
}

zq_var* zq_var::Lookup(int i) {
  zq_varArray* a = nullptr;
  zq_varObject* o = nullptr;
  if (copy_to(a) != nullptr) {
    const int n = a->size();
    if (i < 0) i += n;
    // The range is checked first because the array's At would append at n and raise beyond it. In
    // an object, by contrast, i is a key, so -1 means the key -1 and not the last entry.
    return i >= 0 && i < n ? a->At(i) : nullptr;
  }
  if (copy_to(o) != nullptr) return o->Lookup(i);
  return nullptr;
}

zq_var* zq_var::Lookup(const char* key) {
  zq_varObject* o = nullptr;
  return copy_to(o) != nullptr ? o->Lookup(key) : nullptr;
}

zq_var* zq_var::Lookup(const wchar_t* key) {
  zq_varObject* o = nullptr;
  return copy_to(o) != nullptr ? o->Lookup(key) : nullptr;
}

// A void key means the value itself, and an array key is a path: ["a", 2] takes entry "a", then
// its element 2. The first step that finds nothing ends the walk with null.
zq_var* zq_var::Lookup(const zq_var& key) {
  if (key.is_void()) return this;
  if (key.code() == ZQ_VAR_ARRAY) {
    zq_var path(key);  // held, so that the path outlives changes made through it
    zq_var* cur = this;
    for (int i = 0; cur != nullptr && i < path.size(); ++i) cur = cur->Lookup(*path.Lookup(i));
    return cur;
  }
  if (code() == ZQ_VAR_ARRAY) return Lookup(key.as_int());
  if (code() == ZQ_VAR_OBJECT)
    return key.code() == ZQ_VAR_STRING ? Lookup(key.c_str()) : Lookup(key.as_int());
  return nullptr;
}

bool zq_var::Remove(const zq_var& key) {
  zq_varArray* a = nullptr;
  zq_varObject* o = nullptr;
  if (copy_to(a) != nullptr) {
    int i = key.as_int();
    // Negative indexes are refused here, although Lookup and At count them from the end.
    return i >= 0 && a->erase(i, 1) == 1;
  }
  if (copy_to(o) != nullptr) return key.code() == ZQ_VAR_STRING ? o->erase(key.c_str()) : o->erase(key.as_int());
  return false;
}

// A void value turns into an array, and an array or object code without a pointer gets an empty
// container first.
zq_var* zq_var::At(int i) {
  if (is_void()) InitArray(0);
  if (code() == ZQ_VAR_ARRAY) {
    if (Ptr() == nullptr) InitArray(0);
    // The payload holds a zq_REFSOURCE pointer, so it is read as that type and only then cast
    // down; the code has settled which cast is right.
    return static_cast<zq_varArray*>(Get<zq_REFSOURCE*>())->At(i);
  }
  if (code() == ZQ_VAR_OBJECT) {
    if (Ptr() == nullptr) InitObject();
    return static_cast<zq_varObject*>(Get<zq_REFSOURCE*>())->At(i);
  }
  throw kNotCollection;
}

// Creates each missing step of a path. On a void value, ["a", 0] makes an object, adds a void
// entry "a", turns that into an array and appends its element 0. If a later step raises, the steps
// already made remain.
zq_var* zq_var::At(const zq_var& key) {
  if (key.is_void()) return this;
  if (key.code() == ZQ_VAR_ARRAY) {
    zq_var path(key);
    zq_var* cur = this;
    for (int i = 0; i < path.size(); ++i) cur = cur->At(*path.Lookup(i));
    return cur;
  }
  const bool text = key.code() == ZQ_VAR_STRING;
  // The key's kind picks the container: a text makes an object, anything else an array.
  if (is_void()) {
    if (text)
      InitObject();
    else
      InitArray(0);
  }
  if (code() == ZQ_VAR_ARRAY) return At(key.as_int());
  if (code() == ZQ_VAR_OBJECT) return text ? At(key.c_str()) : At(key.as_int());
  throw kNotCollection;
}

zq_var* zq_var::At(const char* key) {
  // A text key always makes an object, so "#5" on a void value gives an object with the integer
  // key 5, not an array.
  if (is_void() || (code() == ZQ_VAR_OBJECT && Ptr() == nullptr)) InitObject();
  if (code() != ZQ_VAR_OBJECT) throw kNotAssociative;
  return static_cast<zq_varObject*>(Get<zq_REFSOURCE*>())->At(key);
}

zq_var* zq_var::At(const wchar_t* key) {
  if (is_void() || (code() == ZQ_VAR_OBJECT && Ptr() == nullptr)) InitObject();
  if (code() != ZQ_VAR_OBJECT) throw kNotAssociative;
  return static_cast<zq_varObject*>(Get<zq_REFSOURCE*>())->At(key);
}

void zq_var::InitArray(int n) {
  zq_varArray* a = Fresh<VarArray>();
  // A zero or negative n leaves the array empty. The 0 passed to construct hands over the new
  // array's reference without adding one.
  if (n > 0) a->resize(n);
  construct(a, 0);
}

void zq_var::InitObject() { construct(static_cast<zq_varObject*>(Fresh<VarObject>()), 0); }

// Callers that are about to change a container call this first, so that other holders do not see
// the change.
int zq_var::MakeUnique(int deep) {
  if (!is_container() || Ptr() == nullptr) return 1;
  auto* r = Get<zq_REFSOURCE*>();
  // With a single reference this value is the only holder, and no copy is needed.
  if (r->RefCount() <= 1) return 1;
  if (code() == ZQ_VAR_REFSOURCE) return -8;
  if (code() == ZQ_VAR_ARRAY) {
    zq_varArray* copy = static_cast<zq_varArray*>(r)->Clone(deep);
    // The value still holds the shared array at this point, so a failed clone leaves it unchanged.
    if (copy == nullptr) return -8;
    // Saved because construct sets the type word anew; the flags must outlast the swap to the
    // clone.
    uint32_t f = flags();
    construct(copy, 0);
    set_flags(f);
  } else {
    zq_varObject* copy = static_cast<zq_varObject*>(r)->Clone(deep);
    if (copy == nullptr) return -8;
    uint32_t f = flags();
    construct(copy, 0);
    set_flags(f);
  }
  return 1;
}
