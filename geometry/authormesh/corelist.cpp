// The unit pool and the core list.
#include "geometry/authormesh/corelist.h"

#include <cstring>
#include <initializer_list>
#include <new>

namespace {

uint8_t* ReadLink(const uint8_t* at) {
  uint8_t* p;
  std::memcpy(&p, at, sizeof p);
  return p;
}

void WriteLink(uint8_t* at, uint8_t* p) { std::memcpy(at, &p, sizeof p); }

// A block of `bytes` followed by its link word; null when the size does not fit.
uint8_t* NewBlock(size_t bytes) {
  if (bytes > IFXMaxArrayBytes()) return nullptr;
  return new (std::nothrow) uint8_t[bytes + sizeof(uint8_t*)];
}

}  // namespace

// ---- unit pool ----

IFXRESULT IFXUnitAllocator::Initialize(uint32_t unitSize, uint32_t firstCount, uint32_t growCount) {
  if (m_firstBlock) return IFX_E_ALREADY_INITIALIZED;
  if (unitSize == 0 || firstCount == 0) return IFX_E_OUT_OF_RANGE;
  // A free unit holds the address of the next one, so it is at least a pointer, and units keep
  // pointer alignment.
  const size_t align = alignof(void*);
  size_t unit = unitSize < sizeof(void*) ? sizeof(void*) : unitSize;
  unit = (unit + align - 1) / align * align;
  if (growCount == 0) growCount = firstCount;
  const size_t most = IFXMaxArrayBytes();
  if (unit > most / firstCount || unit > most / growCount) return IFX_E_OUT_OF_MEMORY;
  m_unitSize = unit;
  m_firstCount = firstCount;
  m_growCount = growCount;
  m_firstSize = unit * firstCount;
  m_growSize = unit * growCount;
  m_firstBlock = NewBlock(m_firstSize);
  if (!m_firstBlock) return IFX_E_OUT_OF_MEMORY;
  m_lastLink = m_firstBlock + m_firstSize;
  WriteLink(m_lastLink, nullptr);
  m_freeHead = m_firstBlock;
  ThreadMemory(m_firstBlock);
  m_free = firstCount;
  m_allocated = 0;
  m_blocks = 0;
  return IFX_OK;
}

IFXRESULT IFXUnitAllocator::ThreadMemory(uint8_t* block) {
  if (!block) return IFX_E_NULL_POINTER;
  const uint32_t count = block == m_firstBlock ? m_firstCount : m_growCount;
  uint8_t* unit = block;
  for (uint32_t i = 0; i + 1 < count; ++i, unit += m_unitSize) WriteLink(unit, unit + m_unitSize);
  WriteLink(unit, block + m_unitSize * count);  // the last unit points at the link word
  return IFX_OK;
}

uint8_t* IFXUnitAllocator::Allocate() {
  if (!m_firstBlock) return nullptr;
  if (m_free == 0 && !Grow()) return nullptr;
  uint8_t* unit = m_freeHead;
  m_freeHead = ReadLink(unit);
  --m_free;
  ++m_allocated;
  return unit;
}

uint8_t* IFXUnitAllocator::Grow() {
  uint8_t* block = NewBlock(m_growSize);
  if (!block) return nullptr;
  ++m_blocks;
  m_free += m_growCount;
  WriteLink(m_lastLink, block);
  m_lastLink = block + m_growSize;
  WriteLink(m_lastLink, nullptr);
  m_freeHead = block;
  ThreadMemory(block);
  return block;
}

uint32_t IFXUnitAllocator::Deallocate(uint8_t* unit) {
  // The free count decides whether the old head is a unit, so a stale word is never followed.
  WriteLink(unit, m_free ? m_freeHead : nullptr);
  m_freeHead = unit;
  ++m_free;
  --m_allocated;
  return m_allocated;
}

IFXRESULT IFXUnitAllocator::Destroy() {
  if (!m_firstBlock) return IFX_E_NOTHING_TO_RELEASE;
  uint8_t* next = ReadLink(m_firstBlock + m_firstSize);
  delete[] m_firstBlock;
  m_firstBlock = nullptr;
  while (next) {
    uint8_t* block = next;
    next = ReadLink(block + m_growSize);
    delete[] block;
  }
  m_blocks = 0;
  m_freeHead = nullptr;
  m_lastLink = nullptr;
  m_free = 0;
  m_allocated = 0;
  return IFX_OK;
}

// ---- nodes and contexts ----

void IFXListNode::DecReferences() {
  // Iterative: a chain of heirs is let go of one by one, without recursion.
  IFXListNode* node = this;
  while (node && --node->m_refs == 0) {
    IFXListNode* heir = node->m_heir;
    IFXCoreList::Deallocate(node);
    node = heir;
  }
}

void IFXListNode::Abandon() {
  if (m_refs > 1) {
    m_heir = m_next ? m_next : m_prev;
    if (m_heir) m_heir->IncReferences();
  }
  m_valid = false;
  DecReferences();
}

void IFXListContext::SetCurrent(IFXListNode* node) {
  if (node) node->IncReferences();
  if (m_pCurrent) m_pCurrent->DecReferences();
  m_pCurrent = node;
}

void IFXListContext::CheckValid() {
  if (!m_pCurrent || m_pCurrent->GetValid()) return;
  IFXListNode* n = m_pCurrent;
  while (n && !n->GetValid()) n = n->GetHeir();
  SetCurrent(n);
  m_atTail = false;
}

// ---- list ----

uint32_t IFXCoreList::m_listCount = 0;
IFXUnitAllocator* IFXCoreList::m_pAllocator = nullptr;

IFXCoreList::IFXCoreList() {
  if (m_listCount++ == 0 && !m_pAllocator) {
    m_pAllocator = new (std::nothrow) IFXUnitAllocator;
    if (m_pAllocator && IFXFAILURE(m_pAllocator->Initialize(sizeof(IFXListNode), 100, 25))) {
      delete m_pAllocator;
      m_pAllocator = nullptr;
    }
  }
}

IFXCoreList::~IFXCoreList() {
  // Nodes go with their list; a node a context still stands on lives until the context lets go.
  Clear();
  if (--m_listCount == 0 && m_pAllocator && m_pAllocator->AllocatedUnits() == 0) {
    delete m_pAllocator;
    m_pAllocator = nullptr;
  }
}

void IFXCoreList::Deallocate(IFXListNode* unit) {
  if (!m_pAllocator || !unit) return;
  // The pool outlives the last list while units are still held, and goes with the last one.
  if (m_pAllocator->Deallocate(reinterpret_cast<uint8_t*>(unit)) == 0 && m_listCount == 0) {
    delete m_pAllocator;
    m_pAllocator = nullptr;
  }
}

void IFXCoreList::Clear() {
  while (m_head) CoreRemoveNode(m_head);
}

void* IFXCoreList::InternalToHead(IFXListContext& ctx) {
  ctx.SetCurrent(m_head);
  ctx.SetAtTail(false);
  return m_head ? m_head->GetPointer() : nullptr;
}

void* IFXCoreList::InternalGetCurrent(IFXListContext& ctx) {
  IFXListNode* n = ctx.GetCurrent();
  return n ? n->GetPointer() : nullptr;
}

void* IFXCoreList::InternalPostIncrement(IFXListContext& ctx) {
  IFXListNode* n = ctx.GetCurrent();
  void* element = n ? n->GetPointer() : nullptr;
  if (n)
    ctx.SetCurrent(n->GetNext());
  else if (!ctx.GetAtTail())
    ctx.SetCurrent(m_head);
  if (m_head && !ctx.GetCurrent()) ctx.SetAtTail(true);
  return element;
}

void** IFXCoreList::CoreInsert(bool before, IFXListContext& ctx, void* element, IFXListNode* node) {
  if (!node) {
    if (!m_pAllocator) return nullptr;
    uint8_t* unit = m_pAllocator->Allocate();
    if (!unit) return nullptr;
    node = new (unit) IFXListNode;
    node->Reset();
    node->SetPointer(element);
  }
  IFXListNode* cur = ctx.GetCurrent();
  if (!m_head) {
    node->SetPrevious(nullptr);
    node->SetNext(nullptr);
    m_head = m_tail = node;
  } else if (cur ? before : !ctx.GetAtTail()) {
    // Before the current node, or at the head when there is none.
    IFXListNode* at = cur ? cur : m_head;
    node->SetNext(at);
    node->SetPrevious(at->GetPrevious());
    if (at->GetPrevious())
      at->GetPrevious()->SetNext(node);
    else
      m_head = node;
    at->SetPrevious(node);
  } else {
    // After the current node, or at the tail.
    IFXListNode* at = cur ? cur : m_tail;
    node->SetPrevious(at);
    node->SetNext(at->GetNext());
    if (at->GetNext())
      at->GetNext()->SetPrevious(node);
    else
      m_tail = node;
    at->SetNext(node);
  }
  ++m_count;
  return node->GetPointerLocation();
}

void IFXCoreList::InternalDetachNode(IFXListNode* node) {
  if (node->GetPrevious())
    node->GetPrevious()->SetNext(node->GetNext());
  else
    m_head = node->GetNext();
  if (node->GetNext())
    node->GetNext()->SetPrevious(node->GetPrevious());
  else
    m_tail = node->GetPrevious();
  --m_count;
}

bool IFXCoreList::CoreRemoveNode(IFXListNode* node) {
  if (!node) return false;
  InternalDetachNode(node);
  node->Abandon();
  return true;
}

bool IFXCoreList::CoreRemove(void* element, IFXListContext& ctx) {
  IFXListNode* cur = ctx.GetCurrent();
  if (cur) {
    for (IFXListNode* n : {cur, cur->GetNext(), cur->GetPrevious()})
      if (n && n->GetPointer() == element) return CoreRemoveNode(n);
  }
  return CoreRemove(element);
}

bool IFXCoreList::CoreRemove(void* element) {
  IFXListContext ctx;
  CoreSearchForElement(ctx, element);  // a null element is found too: the node tells
  return CoreRemoveNode(ctx.GetCurrent());
}

void* IFXCoreList::CoreSearchForElement(IFXListContext& ctx, void* element) {
  InternalToHead(ctx);
  for (IFXListNode* n = ctx.GetCurrent(); n; n = ctx.GetCurrent()) {
    if (n->GetPointer() == element) return element;
    ctx.SetCurrent(n->GetNext());
  }
  return nullptr;
}

void* IFXCoreList::CoreGetElement(uint32_t index) {
  IFXListNode* n = m_head;
  for (uint32_t i = 0; n && i < index; ++i) n = n->GetNext();
  return n ? n->GetPointer() : nullptr;
}

bool IFXCoreList::CoreMoveNode(bool before, IFXListContext& from, IFXListContext& to) {
  IFXListNode* node = from.GetCurrent();
  // A node cannot be placed beside itself.
  if (!node || to.GetCurrent() == node) return false;
  InternalDetachNode(node);
  // The node stays valid and keeps its references; it only changes place.
  return CoreInsert(before, to, node->GetPointer(), node) != nullptr;
}
