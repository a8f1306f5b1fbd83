// Bones and skins as the plug-in sees them.
#pragma once

#include <cstdint>

#include "import/host/generic.h"
#include "math/matrix.h"
#include "math/point.h"

// Bone flag bit: the bone has a length along its x axis.
enum : uint32_t { ZQ_BF_LENGTH = 0x10 };

// A bone (host type 6), the object of a "zq_bone" node.
class zq_BONE : public zq_OBJECT {
 public:
  uint32_t m_index = 0;
  POINT3D m_start{0.0f, 0.0f, 0.0f};
  POINT3D m_end{0.0f, 0.0f, 0.0f};
  uint32_t m_flags = 0;  // ZQ_BF_*

 protected:
  ~zq_BONE() override = default;
};

// A skin ("zq_skin", host type 7), added over a mesh.
class zq_SKIN : public zq_OBJECT {
 public:
  virtual void Reserved55() {}
  virtual void Reserved56() {}
  virtual void Reserved57() {}
  virtual void Reserved58() {}
  virtual void Reserved59() {}
  virtual void Reserved60() {}
  virtual void Reserved61() {}
  virtual void Reserved62() {}
  virtual void Reserved63() {}
  virtual void Reserved64() {}
  virtual void Reserved65() {}
  virtual void Reserved66() {}
  virtual void Reserved67() {}
  virtual void Reserved68() {}
  virtual void Reserved69() {}
  virtual void Reserved70() {}
  virtual void Reserved71() {}
  virtual void Reserved72() {}
  virtual void Reserved73() {}
  virtual void Reserved74() {}
  virtual void Reserved75() {}
  virtual void Reserved76() {}
  // One weight of a vertex of the input mesh on a bone node.
  virtual int AddWeight(unsigned vertex, zq_NODE* bone, float weight) = 0;  // 77
  // After the last weight.
  virtual int Finish() = 0;                                                  // 78
  virtual void Reserved79() {}
  virtual int SetBindMatrix(const MATRIX3D* matrix) = 0;                     // 80

 protected:
  ~zq_SKIN() override = default;
};
