// The stand-in host's bones and skins: a bone joins the skeleton of a mesh, a skin keeps the
// weights of its mesh's vertices on bone nodes.
#pragma once

#include <vector>

#include "host/generic.h"
#include "host/log.h"
#include "import/host/node.h"
#include "import/host/skeleton.h"

namespace scenovar {

class HostBone final : public ObjectBase<zq_BONE> {
 public:
  explicit HostBone(HostLog* log) : ObjectBase(log, "zq_bone", ZQ_T_BONE) {}
  zq_OBJECT* Copy(int reserved) override;
  int AttachBone(zq_OBJECT* mesh) override;
  // The mesh whose skeleton the bone joined (one reference), or null.
  zq_OBJECT* Mesh() const { return m_mesh; }

 private:
  ~HostBone() override;
  zq_OBJECT* m_mesh = nullptr;
};

struct SkinWeight {
  unsigned vertex = 0;
  zq_NODE* bone = nullptr;  // not a reference: bone nodes belong to the scene
  float weight = 0.0f;
};

class HostSkin final : public ObjectBase<zq_SKIN> {
 public:
  explicit HostSkin(HostLog* log) : ObjectBase(log, "zq_skin", ZQ_T_SKIN) {}
  zq_OBJECT* Copy(int reserved) override;
  int AddWeight(unsigned vertex, zq_NODE* bone, float weight) override;
  int Finish() override;
  int SetBindMatrix(const MATRIX3D* matrix) override;

  std::vector<SkinWeight> m_weights;
  bool m_finished = false;
  bool m_hasBindMatrix = false;
  MATRIX3D m_bindMatrix{true};

 private:
  ~HostSkin() override = default;
};

}  // namespace scenovar
