// MATRIX3D rotation builders, look-at views and cameras.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "math/decompose.h"
#include "math/matrix.h"

namespace {

constexpr float kPiF = static_cast<float>(std::numbers::pi);

POINT3D cross(const POINT3D& a, const POINT3D& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float dot(const POINT3D& a, const POINT3D& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

MATRIX3D rotX(double a) {
  MATRIX3D r;
  r.SetRotateX(a);
  return r;
}
MATRIX3D rotY(double a) {
  MATRIX3D r;
  r.SetRotateY(a);
  return r;
}
MATRIX3D rotZ(double a) {
  MATRIX3D r;
  r.SetRotateZ(a);
  return r;
}

// The rotation table of a unit axis u by angle (c = cos, s = sin, t = 1 - c); turns row vectors
// by +angle about u.
void axisRotation(MATRIX3D& out, double ux, double uy, double uz, double angle) {
  const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
  out.IdentityMatrix();
  out.m[0][0] = t * ux * ux + c;
  out.m[0][1] = t * ux * uy + s * uz;
  out.m[0][2] = t * ux * uz - s * uy;
  out.m[1][0] = t * ux * uy - s * uz;
  out.m[1][1] = t * uy * uy + c;
  out.m[1][2] = t * uy * uz + s * ux;
  out.m[2][0] = t * ux * uz + s * uy;
  out.m[2][1] = t * uy * uz - s * ux;
  out.m[2][2] = t * uz * uz + c;
}

// The axis is normalised and taken through its spherical angles; a zero axis counts as +Z.
void setAxisAngle(MATRIX3D& out, double ax, double ay, double az, double angle) {
  const double len = std::sqrt(ax * ax + ay * ay + az * az);
  double ux = 0.0, uy = 0.0, uz = 1.0;
  if (len != 0.0) {
    ux = ax / len;
    uy = ay / len;
    uz = az / len;
  }
  double phi;
  if (ux == 0.0)
    phi = uy >= 0.0 ? std::numbers::pi / 2 : 3 * std::numbers::pi / 2;
  else
    phi = std::atan(uy / ux) + (ux < 0.0 ? std::numbers::pi : 0.0);
  const double cosTheta = uz;
  const double sinTheta = std::sqrt(std::fmax(0.0, 1.0 - uz * uz));
  axisRotation(out, std::cos(phi) * sinTheta, std::sin(phi) * sinTheta, cosTheta, angle);
}

void setAroundPivot(MATRIX3D& out, const MATRIX3D& r, const _point3d& pivot) {
  if (pivot.x == 0.0 && pivot.y == 0.0 && pivot.z == 0.0) {
    out = r;
    return;
  }
  MATRIX3D t;
  t.SetTranslate(_point3d(-pivot.x, -pivot.y, -pivot.z));
  t.Transform(r);
  MATRIX3D back;
  back.SetTranslate(pivot);
  t.Transform(back);
  out = t;
}

}  // namespace

void MATRIX3D::SetRotateX(double a) {
  const double c = std::cos(a), s = std::sin(a);
  IdentityMatrix();
  m[1][1] = c;
  m[1][2] = s;
  m[2][1] = -s;
  m[2][2] = c;
}

void MATRIX3D::SetRotateY(double a) {
  const double c = std::cos(a), s = std::sin(a);
  IdentityMatrix();
  m[0][0] = c;
  m[0][2] = -s;
  m[2][0] = s;
  m[2][2] = c;
}

void MATRIX3D::SetRotateZ(double a) {
  const double c = std::cos(a), s = std::sin(a);
  IdentityMatrix();
  m[0][0] = c;
  m[0][1] = s;
  m[1][0] = -s;
  m[1][1] = c;
}

void MATRIX3D::RotateX(double a) { Rotate(_point3d(a, 0.0, 0.0)); }
void MATRIX3D::RotateY(double a) { Rotate(_point3d(0.0, a, 0.0)); }
void MATRIX3D::RotateZ(double a) { Rotate(_point3d(0.0, 0.0, a)); }

void MATRIX3D::SetRotate(const POINT3D& e) { SetRotate(_point3d(e)); }

void MATRIX3D::SetRotate(const _point3d& e) {
  SetRotateX(e.x);
  Transform(rotY(e.y));
  Transform(rotZ(e.z));
}

void MATRIX3D::Rotate(const POINT3D& e) { Rotate(_point3d(e)); }

void MATRIX3D::Rotate(const _point3d& e) {
  Transform(rotX(e.x));
  Transform(rotY(e.y));
  Transform(rotZ(e.z));
}

void MATRIX3D::SetRotateYPW(float yaw, float pitch, float w) {
  IdentityMatrix();
  RotateZ(w);
  RotateX(pitch);
  RotateY(yaw);
}

void MATRIX3D::SetRotate(const QUAT& q) {
  const float x2 = q.x + q.x, y2 = q.y + q.y, z2 = q.z + q.z;
  const float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
  const float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
  const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
  IdentityMatrix();
  m[0][0] = 1.0 - static_cast<double>(yy + zz);
  m[0][1] = xy - wz;
  m[0][2] = xz + wy;
  m[1][0] = xy + wz;
  m[1][1] = 1.0 - static_cast<double>(xx + zz);
  m[1][2] = yz - wx;
  m[2][0] = xz - wy;
  m[2][1] = yz + wx;
  m[2][2] = 1.0 - static_cast<double>(xx + yy);
}

void MATRIX3D::Rotate(const QUAT& q) {
  MATRIX3D r;
  r.SetRotate(q);
  Transform(r);
}

void MATRIX3D::SetRotate(const ANGLEAXIS& aa) {
  setAxisAngle(*this, aa.axis.x, aa.axis.y, aa.axis.z, aa.angle);
}

void MATRIX3D::SetRotate(const _point3d& axis, double angle) {
  setAxisAngle(*this, axis.x, axis.y, axis.z, angle);
}

void MATRIX3D::Rotate(const ANGLEAXIS& aa) {
  MATRIX3D r;
  r.SetRotate(aa);
  Transform(r);
}

void MATRIX3D::SetRotate(const ANGLEAXISex& e) {
  MATRIX3D r;
  r.SetRotate(ANGLEAXIS(e.axis, e.angle));
  setAroundPivot(*this, r, _point3d(e.pivot));
}

void MATRIX3D::SetRotate(const _point3d& pivot, const _point3d& axis, double angle) {
  MATRIX3D r;
  r.SetRotate(axis, angle);
  setAroundPivot(*this, r, pivot);
}

void MATRIX3D::Rotate(const ANGLEAXISex& e) {
  if (e.angle == 0.0f) return;
  MATRIX3D r;
  r.SetRotate(e);
  Transform(r);
}

void MATRIX3D::SetAlignVectors(POINT3D a, POINT3D b) {
  a.Normalize();
  b.Normalize();
  POINT3D n = cross(a, b);
  const double d = dot(a, b);
  const bool parallel = n.x == 0.0f && n.y == 0.0f && n.z == 0.0f;
  if (parallel && d > 0.0) {
    IdentityMatrix();
    return;
  }
  // Nearly opposite directions have a cross product too short to give an axis: normalising it
  // may underflow to the zero vector and fall back to (0, 0, 1), which need not be
  // perpendicular to a. They take the half-turn as exactly opposite ones do.
  if (parallel || d <= -0.9999999999) {
    // Opposite directions: a half-turn about any axis perpendicular to a. (a.y, a.z, a.x) is
    // one for a along a coordinate axis; otherwise take a crossed with the coordinate axis it
    // is least aligned with.
    POINT3D axis(a.y, a.z, a.x);
    if (dot(axis, a) != 0.0f) {
      const float ax = std::fabs(a.x), ay = std::fabs(a.y), az = std::fabs(a.z);
      POINT3D e(0.0f, 0.0f, 0.0f);
      if (ax <= ay && ax <= az)
        e.x = 1.0f;
      else if (ay <= az)
        e.y = 1.0f;
      else
        e.z = 1.0f;
      axis = cross(a, e);
      axis.Normalize();
    }
    SetRotate(ANGLEAXIS(axis, kPiF));
    return;
  }
  n.Normalize();
  const float angle = d >= 0.9999999999 ? 0.0f : static_cast<float>(std::acos(d));
  SetRotate(ANGLEAXIS(n, angle));
}

void MATRIX3D::GetRotate(_point3d& e) const {
  e = _point3d(0.0, 0.0, 0.0);
  Decompose(nullptr, &e, nullptr, nullptr, nullptr);
}

void MATRIX3D::GetRotate(POINT3D& e) const {
  e = POINT3D(0.0f, 0.0f, 0.0f);
  Decompose(nullptr, &e, nullptr, nullptr, nullptr);
}

void MATRIX3D::GetRotate(QUAT& q) const {
  AFFINEPARTS ap;
  AffineDecompose(ap);
  q = ap.q;
}

void MATRIX3D::GetRotate(ANGLEAXIS& aa) const { aa = ANGLEAXIS(*this); }

void MATRIX3D::_FromUpDir(MATRIX3D& out, const POINT3D& eye, const POINT3D& target,
                          const POINT3D& up) {
  POINT3D d = target - eye;
  if (std::fabs(d.x) < 1e-20f && std::fabs(d.y) < 1e-20f && std::fabs(d.z) < 1e-20f)
    d = POINT3D(0.0f, 0.0f, -1.0f);
  // The quotient is kept within asin's domain: rounding must not turn a vertical view into NaN.
  const float q = std::clamp(d.y / d.Length(), -1.0f, 1.0f);
  const double pitch = std::asin(static_cast<double>(q));
  const double yaw = GetAngleByXY(d.z, d.x);
  // RotY(-yaw) * RotX(pitch), formed in single precision.
  const float cy = static_cast<float>(std::cos(-yaw)), sy = static_cast<float>(std::sin(-yaw));
  const float cp = static_cast<float>(std::cos(pitch)), sp = static_cast<float>(std::sin(pitch));
  MATRIX3D r(true);
  r.m[0][0] = cy;
  r.m[0][1] = sy * sp;
  r.m[0][2] = -(sy * cp);
  r.m[1][0] = 0.0;
  r.m[1][1] = cp;
  r.m[1][2] = sp;
  r.m[2][0] = sy;
  r.m[2][1] = -(cy * sp);
  r.m[2][2] = cy * cp;
  double roll = 0.0;
  if (up.x != eye.x || up.y != eye.y || up.z != eye.z) {
    const POINT3D u = r.PointTransform(up);
    roll = GetAngleByXY(u.y, u.x);
  }
  out.SetMul(r, rotZ(roll));
}

void MATRIX3D::SetView(const POINT3D& eye, const POINT3D& target, const POINT3D& up) {
  const POINT3D d = target - eye;
  const POINT3D u = up - eye;
  MATRIX3D tmp;
  _FromUpDir(tmp, POINT3D(0.0f, 0.0f, 0.0f), d, u);
  Invert(tmp);
  Offset(eye);
}

void MATRIX3D::Set3DSCamera(const POINT3D& dir, float roll) {
  POINT3D d = dir;
  d.Normalize();
  // Straight along Z there is no horizontal reference; +Y is taken so that the camera's
  // rows stay a rotation (the identity for +Z).
  const POINT3D ref = (d.x != 0.0f || d.y != 0.0f) ? POINT3D(0.0f, 0.0f, 1.0f)
                                                   : POINT3D(0.0f, 1.0f, 0.0f);
  POINT3D x = cross(ref, d);
  x.Normalize();
  POINT3D y = cross(d, x);
  y.Normalize();
  MATRIX3D b(true);
  const POINT3D rows[3] = {x, y, d};
  for (int r = 0; r < 3; ++r) {
    b.m[r][0] = rows[r].x;
    b.m[r][1] = rows[r].y;
    b.m[r][2] = rows[r].z;
    b.m[r][3] = 0.0;
  }
  SetMul(rotZ(roll), b);
}
