/*
 * Builds a skeleton bone by bone: one function creates and names the node, the other links it to
 * its parent and mesh and computes its transform. A child reads its parent's end points and bind
 * matrix, so parents must be placed before their children.
 */
#include "import/mesh/skeleton.h"

#include "import/reader/records.h"
#include "math/matrix.h"

zq_NODE* MakeBoneNode(zq_SCENE* scene, uint32_t index, const sString* name, zq_BONE** bone) {
  zq_NODE* node = scene->NewNode(nullptr, nullptr, "zq_bone");
  zq_BONE* b = node ? static_cast<zq_BONE*>(node->m_object) : nullptr;
  if (b && !b->IsType(ZQ_T_BONE)) b = nullptr;
  if (b) b->m_index = index;
  if (node) node->SetName(name->getw() ? name->getw() : L"");
  *bone = b;
  return node;
}

void PlaceBone(zq_NODE* node, zq_BONE* bone, zq_NODE* parent, zq_NODE* attachment, zq_OBJECT* mesh,
               const sBoneFields& fields) {
  zq_BONE* parentBone = nullptr;
  if (parent && parent->m_object && parent->m_object->IsType(ZQ_T_BONE))
    parentBone = static_cast<zq_BONE*>(parent->m_object);
  else
    parent = nullptr;
  if (node) {
    if (parent)
      node->SetParent(parent);
    else if (attachment)
      node->SetParent(attachment);
  }
  if (bone && mesh) bone->AttachBone(mesh);
  if (bone) {
    bone->m_start = POINT3D{0.0f, 0.0f, 0.0f};
    bone->m_end = POINT3D{fields.length, 0.0f, 0.0f};
    bone->m_flags |= ZQ_BF_LENGTH;
  }

  QUAT q = fields.rotation;
  q.Invert();
  MATRIX3D local;
  local.IdentityMatrix();
  local.SetRotate(q);
  local.Translate(fields.displacement);
  MATRIX3D bind = local;
  // The parent's bind matrix already includes its own ancestors, so one product covers the whole
  // chain. The middle matrix shifts by the parent's length: a parent of length 5 placed here adds
  // (5, 0, 0). Without a parent matrix the local placement stands alone.
  if (parentBone && parent->m_bindMatrix) {
    MATRIX3D along(true);
    const POINT3D e = parentBone->m_end, s = parentBone->m_start;
    along.SetTranslate(POINT3D{e.x - s.x, e.y - s.y, e.z - s.z});
    bind = local * along * (*parent->m_bindMatrix);
  }
  if (node) {
    node->SetTransform(&bind, 0);
    node->SetBindMatrix(&bind);
  }
}
