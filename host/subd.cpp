/*
 * Keeps a subdivision depth that callers reach by parameter id, and leaves other ids to
 * ObjectBase. A copy takes its own copy of the input chain, and fails with null if that input
 * cannot be copied.
 */
#include "host/subd.h"

#include <cstdint>

#include "host/guard.h"
#include "host/paramvalue.h"

namespace scenovar {

zq_OBJECT* HostSubd::Copy(int) {
  return HostCall(m_log, m_class, "Copy", nullptr, [&]() -> zq_OBJECT* {
    Ref<HostSubd> c(new HostSubd(m_log));
    c->CopyGenericFrom(*this);
    c->m_depth = m_depth;
    if (m_input != nullptr && (c->m_input = m_input->Copy(0)) == nullptr) return nullptr;
    return c.release();
  });
}

bool HostSubd::OwnSet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) {
  if (id == ZQ_P_SUBDDEPTH) {
    // A wrong kind or a null value ends here with false: the base is not asked, and m_depth and
    // *answer stay as they were.
    if (kind != ZQ_VT_INT || value == 0) return false;
    m_depth = *As<const int32_t>(value);
    *answer = 1;
    return true;
  }
  return ObjectBase::OwnSet(id, value, kind, answer);
}

bool HostSubd::OwnGet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) {
  if (id == ZQ_P_SUBDDEPTH) {
    if (kind != ZQ_VT_INT || value == 0) return false;
    *As<int32_t>(value) = m_depth;
    *answer = 1;
    return true;
  }
  return ObjectBase::OwnGet(id, value, kind, answer);
}

}  // namespace scenovar
