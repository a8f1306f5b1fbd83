#include "runtime/extension.h"

#include <strings.h>

#include <vector>

#include "runtime/collection.h"

unsigned zq_interface::AddRef() { return ++m_refCount; }

unsigned zq_interface::Release() {
  if (--m_refCount == 0) {
    DeleteThis();
    return 0;
  }
  return m_refCount;
}

int zq_EXTENSION::GetInterfaceVersion() { return 0; }

bool zq_EXTENSION::IsTypeOf(const char* name) {
  return name != nullptr && strcasecmp(name, "zq_extension") == 0;
}

int zq_EXTENSION::SetParam(int, zq_PARAMVALUE, zq_VALUETYPE) { return 0; }
int zq_EXTENSION::GetParam(int, zq_PARAMVALUE, zq_VALUETYPE) { return 0; }
int zq_EXTENSION::QueryInfo(zq_XMLNODE*, unsigned) { return -4; }
int zq_EXTENSION::Invoke(int, zq_PARAM*, zq_CONTEXT*) { return -4; }

bool zq_EXTENSION::SetParamF(int id, float v) {
  return SetParam(id, reinterpret_cast<zq_PARAMVALUE>(&v), ZQ_VT_FLOAT) > 0;
}

float zq_EXTENSION::GetParamF(int id, float defaultValue) {
  float v = defaultValue;
  return GetParam(id, reinterpret_cast<zq_PARAMVALUE>(&v), ZQ_VT_FLOAT) != 0 ? v : defaultValue;
}

bool zq_EXTENSION::SetParamW(int id, const wchar_t* s) {
  return SetParam(id, reinterpret_cast<zq_PARAMVALUE>(s), ZQ_VT_TEXTW) > 0;
}

bool zq_EXTENSION::SetParamC(int id, const char* s) {
  return SetParam(id, reinterpret_cast<zq_PARAMVALUE>(s), ZQ_VT_TEXTA) > 0;
}

bool zq_REFTARGET::IsTypeOf(const char* name) {
  if (name != nullptr && strcasecmp(name, "zq_reftarget") == 0) return true;
  return zq_EXTENSION::IsTypeOf(name);
}

unsigned zq_REFTARGET::OnNotify(zq_REFSOURCE*, unsigned, unsigned) { return 0; }

bool zq_REFSOURCE::IsTypeOf(const char* name) {
  if (name != nullptr && strcasecmp(name, "zq_refsource") == 0) return true;
  return zq_REFTARGET::IsTypeOf(name);
}

bool zq_REFSOURCE::AddRefTarget(zq_REFTARGET* target) {
  if (target == nullptr) return false;
  if (m_targets == nullptr) {
    m_targets = zq_COLLECTION::Create(32, 16);
    if (m_targets == nullptr) return false;
  } else if (m_targets->IndexOf(target) >= 0) {
    return false;
  }
  if (m_targets->Insert(target) < 0) return false;
  target->OnNotify(this, ZQ_NOTIFY_ADDED, 0);
  return true;
}

bool zq_REFSOURCE::RemoveRefTarget(zq_REFTARGET* target) {
  if (target == nullptr || m_targets == nullptr) return false;
  int i = m_targets->IndexOf(target);
  if (i < 0) return false;
  // The entry goes before the target hears of it: a target that touches the list while it
  // is told (removes itself again, or another target) then meets a list that is already
  // right, and no stale index removes a neighbour.
  m_targets->AtDelete(i);
  if (m_targets->Count() == 0) {
    m_targets->Release();
    m_targets = nullptr;
  }
  target->OnNotify(this, ZQ_NOTIFY_REMOVED, 0);
  return true;
}

bool zq_REFSOURCE::Notify(unsigned message, unsigned parameter) {
  if (m_targets == nullptr) return false;
  // Walk a copy, so that targets added or removed on the way do not disturb the walk.
  std::vector<zq_REFTARGET*> targets;
  targets.reserve(static_cast<size_t>(m_targets->Count()));
  for (int i = 0; i < m_targets->Count(); ++i) targets.push_back(static_cast<zq_REFTARGET*>(m_targets->_At(i)));
  for (zq_REFTARGET* target : targets) {
    // A target removed by an earlier one may be gone already: tell only those still listed.
    if (m_targets == nullptr || m_targets->IndexOf(target) < 0) continue;
    if (target->OnNotify(this, message, parameter) & ZQ_NOTIFY_DROP) RemoveRefTarget(target);
  }
  return true;
}

int zq_REFSOURCE::Save(zq_STREAM*, zq_CONTEXT*) { return -4; }
int zq_REFSOURCE::Load(zq_STREAM*, zq_CONTEXT*) { return -4; }

zq_REFSOURCE::~zq_REFSOURCE() {
  if (m_targets != nullptr && m_targets->Count() > 0) Notify(ZQ_NOTIFY_DESTROYED, 0);
  if (m_targets != nullptr) {
    m_targets->Release();
    m_targets = nullptr;
  }
}
