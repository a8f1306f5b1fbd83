// The stand-in host's subdivision object, added over a mesh with its depth.
#pragma once

#include "host/generic.h"
#include "host/log.h"

namespace scenovar {

class HostSubd final : public ObjectBase<zq_OBJECT> {
 public:
  explicit HostSubd(HostLog* log) : ObjectBase(log, "zq_subd", ZQ_T_SUBD) {}
  zq_OBJECT* Copy(int reserved) override;

  int m_depth = 0;

 protected:
  bool OwnSet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) override;
  bool OwnGet(int id, zq_PARAMVALUE value, zq_VALUETYPE kind, int* answer) override;

 private:
  ~HostSubd() override = default;
};

}  // namespace scenovar
