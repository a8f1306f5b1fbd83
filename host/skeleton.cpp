/*
 * Copies bones and skins and takes in the links a caller gives them. A bone counts a reference on
 * its mesh, while a skin stores bare bone pointers, so a copied skin weighs the same bone nodes as
 * its source. Refused input leaves a note in the log and returns 0.
 */
#include "host/skeleton.h"

#include "host/guard.h"
#include "host/paramvalue.h"

namespace scenovar {

HostBone::~HostBone() {
  if (m_mesh != nullptr) m_mesh->Release();
}

zq_OBJECT* HostBone::Copy(int) {
  return HostCall(m_log, m_class, "Copy", nullptr, [&]() -> zq_OBJECT* {
    Ref<HostBone> c(new HostBone(m_log));
    c->CopyGenericFrom(*this);
    c->m_index = m_index;
    c->m_start = m_start;
    c->m_end = m_end;
    c->m_flags = m_flags;
    c->AttachBone(m_mesh);
    return c.release();
  });
}

int HostBone::AttachBone(zq_OBJECT* mesh) {
  if (mesh != nullptr && !mesh->IsType(ZQ_T_MESH)) {
    m_log->Note("refused: a bone attached to an object that is not a mesh");
    return 0;
  }
  // The new reference is taken before the old one is dropped, so attaching the mesh already held
  // cannot free it in between. Null detaches and also returns 1.
  if (mesh != nullptr) mesh->AddRef();
  if (m_mesh != nullptr) m_mesh->Release();
  m_mesh = mesh;
  return 1;
}

zq_OBJECT* HostSkin::Copy(int) {
  return HostCall(m_log, m_class, "Copy", nullptr, [&]() -> zq_OBJECT* {
    Ref<HostSkin> c(new HostSkin(m_log));
    c->CopyGenericFrom(*this);
    c->m_weights = m_weights;
    c->m_finished = m_finished;
    c->m_hasBindMatrix = m_hasBindMatrix;
    c->m_bindMatrix = m_bindMatrix;
    // A skin without the mesh it deforms is no copy.
    if (m_input != nullptr && (c->m_input = m_input->Copy(0)) == nullptr) return nullptr;
    return c.release();
  });
}

int HostSkin::AddWeight(unsigned vertex, zq_NODE* bone, float weight) {
  if (bone == nullptr) {
    m_log->Note("refused: a skin weight without a bone");
    return 0;
  }
  return HostCall(m_log, m_class, "AddWeight", 0, [&] {
    m_weights.push_back(SkinWeight{vertex, bone, weight});
    return 1;
  });
}

// Only sets the flag; AddWeight does not look at it.
int HostSkin::Finish() {
  m_finished = true;
  return 1;
}

int HostSkin::SetBindMatrix(const MATRIX3D* matrix) {
  m_hasBindMatrix = matrix != nullptr;
  // Null restores the value the member starts with.
  m_bindMatrix = matrix != nullptr ? *matrix : MATRIX3D(true);
  return 1;
}

}  // namespace scenovar
