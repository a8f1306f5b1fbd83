// Rotation values other than matrices: QUAT (single precision, w the scalar part) and the
// angle-axis forms ANGLEAXIS and ANGLEAXISex.
//
// Sense: MATRIX3D::SetRotate(const QUAT&) writes the column-vector matrix of q, so under row
// vectors the unit quaternion (sin(a/2) u, cos(a/2)) turns points by -a about u; QUAT(m) is
// the inverse of that conversion and a * b composes like SetRotate(a) * SetRotate(b).
// ANGLEAXIS values turn points by +angle; ANGLEAXIS(const QUAT&) reads q in the plain sense.
#pragma once

#include "math/point.h"

struct MATRIX3D;
struct ANGLEAXIS;

struct QUAT {
  float x, y, z, w;

  // (0, 0, 1, 0): the 1 is in z. Callers overwrite all four before use.
  QUAT() : x(0.0f), y(0.0f), z(1.0f), w(0.0f) {}
  // Scalar first in the arguments.
  QUAT(float w_, float x_, float y_, float z_) : x(x_), y(y_), z(z_), w(w_) {}
  // Euler angles in radians: rotation about X by e.x, then Y by e.y, then Z by e.z.
  explicit QUAT(const POINT3D& e);
  explicit QUAT(const MATRIX3D& m);
  explicit QUAT(const ANGLEAXIS& aa);
  // Spherical interpolation from a (t = 0) to b (t = 1) with `spin` extra half-turns;
  // the result is not normalised.
  QUAT(float t, const QUAT& a, const QUAT& b, int spin);

  float Length() const;
  void Normalize();   // a zero quaternion stays zero
  void Invert();      // conjugate over the squared norm; a zero quaternion stays zero
  void Flip();        // the same rotation with the Y and Z axes exchanged
  // Euler angles in the host's convention `type` (see convEulTypes).
  POINT3D GetEulerAngles(int type) const;
};

static_assert(sizeof(QUAT) == 16);

QUAT operator*(const QUAT& a, const QUAT& b);
// The unit quaternion of a * conj(b); b must not be zero.
QUAT operator/(const QUAT& a, const QUAT& b);
QUAT Qt_Scale(QUAT q, double s);

struct ANGLEAXIS {
  POINT3D axis;  // not necessarily of unit length
  float angle;   // radians

  ANGLEAXIS() = default;  // fields unset
  ANGLEAXIS(const POINT3D& axis_, float angle_) : axis(axis_), angle(angle_) {}
  explicit ANGLEAXIS(const QUAT& q);
  explicit ANGLEAXIS(const MATRIX3D& m);
  explicit ANGLEAXIS(const POINT3D& euler);
};

// A rotation about an axis through a pivot; filled field by field.
struct ANGLEAXISex {
  POINT3D pivot;
  POINT3D axis;
  float angle;
};
