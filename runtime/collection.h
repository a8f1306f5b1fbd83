// Growable arrays of untyped pointers, reference counted. The host API hands out collections
// with the same slot order, so the virtual operations below keep their places.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/extension.h"

// Orders items of a sorted collection: negative when item sorts before key, 0 equal, positive
// after. (The same alias as the host API's.)
using zq_COMPAREPROC = int (*)(void* item, void* key, unsigned user);

// GetByName takes items to be host objects whose name, a zq_STRING (one pointer), follows
// the interface fields and one further word: a notification source's target list, pointer
// wide on this platform. This is the byte offset of that name; the host's named objects
// must put their name there.
inline constexpr size_t ZQ_NAME_FIELD_OFFSET = sizeof(zq_REFSOURCE);

class zq_COLLECTION : public zq_interface {
 public:
  using FreeItemProc = void (*)(void* item);

  // The most item places a collection ever holds.
  static constexpr int kMaxLimit = 0x0FFFFFFF;

  zq_COLLECTION(int limit, int delta);
  // Null when limit > 0 and the item array could not be had.
  static zq_COLLECTION* Create(int limit, int delta);

  void DeleteThis() override;                  // slot 0
  // slots 1, 2: AddRef, Release
  ~zq_COLLECTION() override;                   // slots 3, 4

  virtual void* At(int i);                     // slot 5
  virtual bool AtDelete(int i);                // slot 6
  virtual bool AtFree(int i);                  // slot 7
  virtual bool AtInsert(int i, void* item);    // slot 8
  virtual bool AtPut(int i, void* item);       // slot 9
  virtual bool DeleteItem(void* item);         // slot 10
  virtual void DeleteAll();                    // slot 11
  virtual int IndexOf(void* item);             // slot 12
  virtual int Insert(void* item);              // slot 13
  virtual void Swap(int i, int j);             // slot 14
  virtual bool IsIndexValid(int i);            // slot 15
  virtual void FreeAll();                      // slot 16
  virtual bool FreeItem(void* item);           // slot 17
  virtual void* GetByNameA(const char* name);  // slot 18
  virtual void* GetByNameW(const wchar_t* name);  // slot 19

  int Count() const { return m_count; }
  void* _At(int i) const { return m_items[i]; }
  void* GetByName(wchar_t* name) { return GetByNameW(name); }

  // The collection owns its items exactly when this callback is set.
  void SetFreeItemProc(FreeItemProc proc) { m_freeItem = proc; }
  FreeItemProc GetFreeItemProc() const { return m_freeItem; }
  int Limit() const { return m_limit; }
  int Delta() const { return m_delta; }

 protected:
  // First place holding exactly this pointer, or -1.
  int FindPointer(void* item) const;

  FreeItemProc m_freeItem = nullptr;
  int32_t m_delta = 0;
  int32_t m_limit = 0;
  void** m_items = nullptr;
  int32_t m_count = 0;
};

class zq_SORTEDCOLLECTION : public zq_COLLECTION {
 public:
  // The item array always starts with 32 places and a delta of 16.
  zq_SORTEDCOLLECTION(zq_COMPAREPROC compare, int limit = 32, int delta = 16);
  static zq_SORTEDCOLLECTION* Create(zq_COMPAREPROC compare, int limit = 32, int delta = 16);

  ~zq_SORTEDCOLLECTION() override;             // slots 3, 4

  // Removes this very pointer, never an equal neighbour.
  bool DeleteItem(void* item) override;        // slot 10
  // The place found by Search (the first equal item when duplicates are on), or -1.
  int IndexOf(void* item) override;            // slot 12
  int Insert(void* item) override;             // slot 13

  // Binary search: index receives the place of the equal item met (the first of equal items
  // with duplicates on), or where the key would go. Answers whether an equal item was met.
  virtual bool Search(void* key, int& index);  // slot 20
  // Answers the old value.
  virtual bool EnableDuplicates(bool on);      // slot 21

  void SetUserWord(unsigned user) { m_user = user; }
  unsigned GetUserWord() const { return m_user; }

 protected:
  zq_COMPAREPROC m_compare = nullptr;
  uint32_t m_duplicates = 0;
  uint32_t m_user = 0;
};
