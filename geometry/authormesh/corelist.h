// A doubly linked list of untyped element pointers whose nodes come from one shared pool of
// equal units, with iteration contexts that stay usable while the nodes they stand on are
// removed (a removed node hands them on to its heir).
#pragma once

#include <cstddef>
#include <cstdint>

#include "geometry/authormesh/component.h"

// Equal units carved from blocks. Every block is followed by one pointer-sized link word that
// holds the next block (null at the end); a free unit's first word holds the next free unit.
class IFXUnitAllocator {
 public:
  IFXUnitAllocator() = default;
  ~IFXUnitAllocator() { Destroy(); }
  IFXUnitAllocator(const IFXUnitAllocator&) = delete;
  IFXUnitAllocator& operator=(const IFXUnitAllocator&) = delete;

  // Units are rounded up to hold a pointer; a grow count of 0 takes the first count.
  IFXRESULT Initialize(uint32_t unitSize, uint32_t firstCount, uint32_t growCount);
  IFXRESULT ThreadMemory(uint8_t* block);
  uint8_t* Allocate();
  uint8_t* Grow();
  // Answers the count of units still allocated.
  uint32_t Deallocate(uint8_t* unit);
  IFXRESULT Destroy();

  uint32_t FreeUnits() const { return m_free; }
  uint32_t AllocatedUnits() const { return m_allocated; }
  uint32_t GrowBlocks() const { return m_blocks; }

 private:
  uint8_t* m_firstBlock = nullptr;
  uint8_t* m_freeHead = nullptr;
  uint8_t* m_lastLink = nullptr;  // address of the last block's link word
  size_t m_unitSize = 0;
  uint32_t m_firstCount = 0;
  uint32_t m_growCount = 0;
  size_t m_firstSize = 0;
  size_t m_growSize = 0;
  uint32_t m_free = 0;
  uint32_t m_allocated = 0;
  uint32_t m_blocks = 0;
};

// One pool unit.
class IFXListNode {
 public:
  void Initialize() { Reset(); }
  void Reset() {
    m_refs = 1;
    m_valid = true;
    m_pointer = nullptr;
    m_prev = m_next = m_heir = nullptr;
  }
  void SetPointer(void* p) { m_pointer = p; }
  void* GetPointer() const { return m_pointer; }
  void** GetPointerLocation() { return &m_pointer; }
  void SetPrevious(IFXListNode* n) { m_prev = n; }
  IFXListNode* GetPrevious() const { return m_prev; }
  void SetNext(IFXListNode* n) { m_next = n; }
  IFXListNode* GetNext() const { return m_next; }
  void SetValid(bool v) { m_valid = v; }
  bool GetValid() const { return m_valid; }
  IFXListNode* GetHeir() const { return m_heir; }
  void IncReferences() { ++m_refs; }
  // At 0 the node lets go of its heir and goes back to the pool.
  void DecReferences();
  // Leaves the list: a node still held elsewhere names its heir first.
  void Abandon();

 private:
  uint32_t m_refs;
  bool m_valid;
  void* m_pointer;
  IFXListNode* m_prev;
  IFXListNode* m_next;
  IFXListNode* m_heir;
};

class IFXListContext {
 public:
  IFXListContext() = default;
  virtual ~IFXListContext() { SetCurrent(nullptr); }
  IFXListContext(const IFXListContext&) = delete;
  IFXListContext& operator=(const IFXListContext&) = delete;

  void Init() {
    SetCurrent(nullptr);
    m_atTail = false;
  }
  IFXListNode* GetCurrent() {
    CheckValid();
    return m_pCurrent;
  }
  void SetCurrent(IFXListNode* node);
  void SetAtTail(bool b) { m_atTail = b; }
  bool GetAtTail() const { return m_atTail; }
  // A current node that left its list is replaced by its first heir still in one, or by none.
  void CheckValid();

 private:
  IFXListNode* m_pCurrent = nullptr;  // one reference held
  bool m_atTail = false;
};

class IFXCoreList {
 public:
  IFXCoreList();
  virtual ~IFXCoreList();
  IFXCoreList(const IFXCoreList&) = delete;
  IFXCoreList& operator=(const IFXCoreList&) = delete;

  void Clear();
  void RemoveAll() { Clear(); }
  uint32_t GetNumberElements() const { return m_count; }

  void* InternalToHead(IFXListContext& ctx);
  void* InternalGetCurrent(IFXListContext& ctx);
  void* InternalPostIncrement(IFXListContext& ctx);
  // Answers the address of the node's element pointer, or null when no node could be had.
  void** CoreInsert(bool before, IFXListContext& ctx, void* element, IFXListNode* node);
  void InternalDetachNode(IFXListNode* node);
  bool CoreRemoveNode(IFXListNode* node);
  bool CoreRemove(void* element, IFXListContext& ctx);
  bool CoreRemove(void* element);
  void* CoreSearchForElement(IFXListContext& ctx, void* element);
  void* CoreGetElement(uint32_t index);
  bool CoreMoveNode(bool before, IFXListContext& from, IFXListContext& to);

  static void Deallocate(IFXListNode* unit);
  static uint32_t m_listCount;
  static IFXUnitAllocator* m_pAllocator;

 private:
  IFXListNode* m_head = nullptr;
  IFXListNode* m_tail = nullptr;
  uint32_t m_count = 0;
};
