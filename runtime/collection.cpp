/*
 * Keeps untyped pointers packed in places 0 to m_count - 1 of an array, with a variant that holds
 * them in comparator order. Insertions end in AtInsert, where the array grows, and removals of one
 * item end in AtDelete, which closes the gap. The sorted class overrides IndexOf, Insert and
 * DeleteItem to go through its binary Search, so the base FreeItem works on it unchanged. Deleting
 * forgets a pointer; freeing also hands it to the m_freeItem callback, when one is set.
 */
#include "runtime/collection.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "runtime/memory.h"
#include "runtime/string.h"

namespace {

void IndexMessage(int i) { zqError("Invalid index[%d] in access to collection", i); }

}  // namespace

zq_COLLECTION::zq_COLLECTION(int limit, int delta) : m_delta(delta) {
  if (limit > 0) {
    limit = std::min(limit, kMaxLimit);
    m_items = new (std::nothrow) void*[static_cast<size_t>(limit)]();
    // m_limit stays 0 when the array could not be had, so m_count == m_limit holds and the first
    // AtInsert allocates instead of writing through null.
    if (m_items != nullptr) m_limit = limit;
  }
}

zq_COLLECTION* zq_COLLECTION::Create(int limit, int delta) {
  auto* c = new (std::nothrow) zq_COLLECTION(limit, delta);
  // With a limit of 0 or less no array was asked for, so a null one is no failure here.
  if (c != nullptr && limit > 0 && c->m_items == nullptr) {
    c->Release();
    return nullptr;
  }
  return c;
}

void zq_COLLECTION::DeleteThis() { delete this; }

zq_COLLECTION::~zq_COLLECTION() {
  // Inside the destructor this virtual call runs this class's FreeAll; an override in a derived
  // class would not be reached.
  if (m_freeItem != nullptr) FreeAll();
  delete[] m_items;
}

bool zq_COLLECTION::IsIndexValid(int i) { return i >= 0 && i < m_count; }

void* zq_COLLECTION::At(int i) {
  if (!IsIndexValid(i)) {
    IndexMessage(i);
    return nullptr;
  }
  return m_items[i];
}

bool zq_COLLECTION::AtDelete(int i) {
  if (!IsIndexValid(i)) {
    IndexMessage(i);
    return false;
  }
  std::memmove(m_items + i, m_items + i + 1, sizeof(void*) * static_cast<size_t>(m_count - i - 1));
  --m_count;
  return true;
}

bool zq_COLLECTION::AtFree(int i) {
  if (!IsIndexValid(i)) return false;
  if (m_freeItem != nullptr) m_freeItem(At(i));
  AtDelete(i);
  return true;
}

bool zq_COLLECTION::AtInsert(int i, void* item) {
  if (i < 0 || i > m_count) {
    IndexMessage(i);
    return false;
  }
  if (m_count == m_limit) {
    // Larger collections grow in larger steps; the raised step stays.
    int floor = m_count <= 512 ? 0 : m_count <= 2048 ? 256 : m_count <= 16384 ? 1024 : 8192;
    // For 600 items in a full array with a step of 16, the step becomes 256 and the new limit 856.
    m_delta = std::max(m_delta, floor);
    int64_t wanted = static_cast<int64_t>(m_count) + m_delta;
    int newLimit = static_cast<int>(std::min<int64_t>(wanted, kMaxLimit));
    // A step of 0 (or a negative one) cannot make room either.
    if (newLimit <= m_limit) {
      zqError("To many items[%d] in collection", newLimit);
      return false;
    }
    void** grown = new (std::nothrow) void*[static_cast<size_t>(newLimit)];
    if (grown == nullptr) return false;
    // m_items may still be null while the collection is empty, and memcpy must not be given a null
    // source.
    if (m_count > 0) std::memcpy(grown, m_items, sizeof(void*) * static_cast<size_t>(m_count));
    delete[] m_items;
    m_items = grown;
    m_limit = newLimit;
  }
  std::memmove(m_items + i + 1, m_items + i, sizeof(void*) * static_cast<size_t>(m_count - i));
  m_items[i] = item;
  ++m_count;
  return true;
}

bool zq_COLLECTION::AtPut(int i, void* item) {
  if (!IsIndexValid(i)) {
    IndexMessage(i);
    return false;
  }
  m_items[i] = item;
  return true;
}

bool zq_COLLECTION::DeleteItem(void* item) {
  int i = IndexOf(item);
  if (i < 0) return false;
  return AtDelete(i);
}

// Forgets the items without calling m_freeItem and keeps the array for reuse; FreeAll is the one
// that frees them.
void zq_COLLECTION::DeleteAll() { m_count = 0; }

int zq_COLLECTION::FindPointer(void* item) const {
  for (int i = 0; i < m_count; ++i)
    if (m_items[i] == item) return i;
  return -1;
}

int zq_COLLECTION::IndexOf(void* item) { return FindPointer(item); }

int zq_COLLECTION::Insert(void* item) { return AtInsert(m_count, item) ? m_count - 1 : -1; }

void zq_COLLECTION::Swap(int i, int j) {
  if (!IsIndexValid(i) || !IsIndexValid(j)) {
    At(i);
    At(j);
    return;
  }
  std::swap(m_items[i], m_items[j]);
}

void zq_COLLECTION::FreeAll() {
  if (m_freeItem != nullptr)
    for (int i = 0; i < m_count; ++i) m_freeItem(m_items[i]);
  m_count = 0;
}

bool zq_COLLECTION::FreeItem(void* item) {
  // The item leaves the list before it is freed, because a sorted collection's DeleteItem still
  // passes it to the comparator. An item that is not listed is not freed.
  if (!DeleteItem(item)) return false;
  if (m_freeItem != nullptr) m_freeItem(item);
  return true;
}

void* zq_COLLECTION::GetByNameA(const char* name) {
  zq_STRING text(name);
  if (text.IsEmpty()) return nullptr;
  return GetByNameW(text.GetBuffer());
}

void* zq_COLLECTION::GetByNameW(const wchar_t* name) {
  if (name == nullptr || m_count == 0) return nullptr;
  for (int i = 0; i < m_count; ++i) {
    auto* base = static_cast<unsigned char*>(m_items[i]);
    if (base == nullptr) continue;
    const zq_STRING& itemName = *reinterpret_cast<const zq_STRING*>(base + ZQ_NAME_FIELD_OFFSET);
    if (itemName.NonEmpty() && itemName.Compare(name) == 0) return m_items[i];
  }
  return nullptr;
}

zq_SORTEDCOLLECTION::zq_SORTEDCOLLECTION(zq_COMPAREPROC compare, int, int)
    : zq_COLLECTION(32, 16), m_compare(compare) {}

zq_SORTEDCOLLECTION* zq_SORTEDCOLLECTION::Create(zq_COMPAREPROC compare, int limit, int delta) {
  auto* c = new (std::nothrow) zq_SORTEDCOLLECTION(compare, limit, delta);
  if (c != nullptr && c->m_items == nullptr) {
    c->Release();
    return nullptr;
  }
  return c;
}

zq_SORTEDCOLLECTION::~zq_SORTEDCOLLECTION() = default;

bool zq_SORTEDCOLLECTION::Search(void* key, int& index) {
  int lo = 0;
  int hi = m_count - 1;
  bool found = false;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    int c = m_compare(m_items[mid], key, m_user);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      // With duplicates on, the search goes on to the left: for keys 10 20 20 20 30 and key 20 it
      // looks at places 2, 0 and 1 and ends with lo = 1, the first equal item. With duplicates off
      // it ends at place 2.
      if (c == 0) {
        found = true;
        if (m_duplicates == 0) lo = mid;  // stop at the equal item met
      }
    }
  }
  index = lo;
  return found;
}

// Turning duplicates off leaves equal items already stored where they are, which is why DeleteItem
// looks at neighbours in that mode too.
bool zq_SORTEDCOLLECTION::EnableDuplicates(bool on) {
  bool old = m_duplicates != 0;
  m_duplicates = on ? 1 : 0;
  return old;
}

int zq_SORTEDCOLLECTION::IndexOf(void* item) {
  int index = 0;
  return Search(item, index) ? index : -1;
}

int zq_SORTEDCOLLECTION::Insert(void* item) {
  int index = 0;
  // With duplicates on, index is the place of the first equal item, so a new item goes in front of
  // its equals.
  if (Search(item, index) && m_duplicates == 0) return -1;
  return AtInsert(index, item) ? index : -1;
}

bool zq_SORTEDCOLLECTION::DeleteItem(void* item) {
  // Equal items lie together from the searched place on; the pointer itself is among them,
  // unless its key changed since it was inserted, when only a full scan finds it.
  int i = -1;
  int first = 0;
  if (Search(item, first)) {
    if (m_duplicates == 0) {
      // Without duplicates the search stops at any equal item, not the first.
      while (first > 0 && m_compare(m_items[first - 1], item, m_user) == 0) --first;
    }
    for (int k = first; k < m_count && m_compare(m_items[k], item, m_user) == 0; ++k)
      if (m_items[k] == item) {
        i = k;
        break;
      }
  }
  if (i < 0) i = FindPointer(item);
  if (i < 0) return false;
  return AtDelete(i);
}
