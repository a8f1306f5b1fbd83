// How the stand-in host's objects take and give their parameter values, and the one
// reference an operation holds while it builds an object. Shared by every object kind.
#pragma once

#include <memory>

#include "math/point.h"
#include "runtime/extension.h"

namespace scenovar {

template <class T>
T* As(zq_PARAMVALUE value) {
  return reinterpret_cast<T*>(value);
}

// A float parameter: set from / written to the address in value (kind 3).
inline bool SetFloat(zq_PARAMVALUE value, zq_VALUETYPE kind, float* out) {
  if (kind != ZQ_VT_FLOAT || value == 0) return false;
  *out = *As<const float>(value);
  return true;
}

inline bool GetFloat(zq_PARAMVALUE value, zq_VALUETYPE kind, float v) {
  if (kind != ZQ_VT_FLOAT || value == 0) return false;
  *As<float>(value) = v;
  return true;
}

// A colour given by address (kind 1 or 5).
inline bool SetPoint(zq_PARAMVALUE value, zq_VALUETYPE kind, POINT3D* out) {
  if ((kind != ZQ_VT_FIXED && kind != ZQ_VT_POINT3D) || value == 0) return false;
  *out = *As<const POINT3D>(value);
  return true;
}

inline bool GetPoint(zq_PARAMVALUE value, zq_VALUETYPE kind, const POINT3D& v) {
  if ((kind != ZQ_VT_FIXED && kind != ZQ_VT_POINT3D) || value == 0) return false;
  *As<POINT3D>(value) = v;
  return true;
}

// One reference held while an operation builds something; released unless handed over.
struct ReleaseRef {
  void operator()(zq_interface* object) const {
    if (object != nullptr) object->Release();
  }
};
template <class T>
using Ref = std::unique_ptr<T, ReleaseRef>;

}  // namespace scenovar
