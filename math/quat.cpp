/*
 * Quaternion construction, interpolation and algebra, with conversions to and from matrices, Euler
 * angles and angle-axis pairs. The matrix is the common route: Euler angles and angle-axis pairs
 * are first made into a MATRIX3D, and the QUAT constructor from a matrix extracts the components.
 * ANGLEAXIS in turn is derived from a QUAT, so a matrix or Euler angles pass through one on the
 * way.
 */
#include "math/quat.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "math/decompose.h"
#include "math/euler.h"
#include "math/matrix.h"

QUAT::QUAT(const POINT3D& e) {
  MATRIX3D m;
  m.SetRotate(e);
  *this = QUAT(m);
}

// The matrix is read exactly as stored; a unit rotation gives back q or -q.
QUAT::QUAT(const MATRIX3D& mat) {
  // For a unit rotation with m33 = 1, trace + m33 is 4w², so the root is 2w and the off-diagonal
  // differences, each 4w times a component, are divided by 4w.
  const auto& m = mat.m;
  double q[3];
  double qw;
  const double tr = m[0][0] + m[1][1] + m[2][2];
  if (tr >= 0.0) {
    double s = std::sqrt(tr + m[3][3]);
    qw = s * 0.5;
    s = 0.5 / s;
    q[0] = (m[2][1] - m[1][2]) * s;
    q[1] = (m[0][2] - m[2][0]) * s;
    q[2] = (m[1][0] - m[0][1]) * s;
  } else {
    // A negative trace means w² < 1/4, so the largest of x, y, z is found from the diagonal and
    // used as divisor instead, which keeps the root away from 0. A half-turn about Z has diagonal
    // (-1, -1, 1): h = 2, s = 2, z = 1 and w = 0. The cyclic order of i, j, k keeps the sign of w
    // right.
    int h = 0;
    if (m[1][1] > m[0][0]) h = 1;
    if (m[2][2] > m[h][h]) h = 2;
    const int i = h, j = (h + 1) % 3, k = (h + 2) % 3;
    double s = std::sqrt((m[i][i] - (m[j][j] + m[k][k])) + m[3][3]);
    q[i] = s * 0.5;
    s = 0.5 / s;
    q[j] = (m[i][j] + m[j][i]) * s;
    q[k] = (m[k][i] + m[i][k]) * s;
    qw = (m[k][j] - m[j][k]) * s;
  }
  x = static_cast<float>(q[0]);
  y = static_cast<float>(q[1]);
  z = static_cast<float>(q[2]);
  w = static_cast<float>(qw);
  // A matrix scaled as a whole by m33 yields components scaled by sqrt(m33), which is divided out:
  // m33 = 4 gives twice the unit quaternion, halved here.
  if (m[3][3] != 1.0) *this = Qt_Scale(*this, 1.0 / std::sqrt(m[3][3]));
}

// The matrix turns row vectors while the extraction reads the column-vector form, so x, y, z are
// opposite in sign to the axis: +90 degrees about +Z gives about (0, 0, -0.707, 0.707).
QUAT::QUAT(const ANGLEAXIS& aa) {
  ANGLEAXISex e;
  e.pivot = POINT3D(0.0f, 0.0f, 0.0f);
  e.axis = aa.axis;
  e.angle = aa.angle;
  MATRIX3D m;
  m.SetRotate(e);
  *this = QUAT(m);
}

// Spherical interpolation from a (t = 0) to b (t = 1); both should be unit, as their dot product
// is used as a cosine. Each unit of spin adds a half-turn to the arc, which still ends on b or -b,
// the same rotation.
QUAT::QUAT(float t, const QUAT& a, const QUAT& b, int spin) {
  float c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  bool flip = false;
  // q and -q are the same rotation, so a negative cosine is mirrored and b's weight negated to
  // take the shorter arc.
  if (c < 0.0f) {
    c = -c;
    flip = true;
  }
  c = std::min(c, 1.0f);
  double beta, alpha;
  // Close to parallel, sin(theta) nears 0 as a divisor, so the weights become linear and spin has
  // no effect.
  if (1.0f - c < 0.001f) {
    beta = 1.0 - t;
    alpha = t;
  } else {
    const double theta = std::acos(static_cast<double>(c));
    const double phi = theta + spin * std::numbers::pi;
    const double st = std::sin(theta);
    beta = std::sin(theta - t * phi) / st;
    alpha = std::sin(t * phi) / st;
  }
  if (flip) alpha = -alpha;
  x = static_cast<float>(beta * a.x + alpha * b.x);
  y = static_cast<float>(beta * a.y + alpha * b.y);
  z = static_cast<float>(beta * a.z + alpha * b.z);
  w = static_cast<float>(beta * a.w + alpha * b.w);
}

float QUAT::Length() const {
  const float s = w * w + x * x + y * y + z * z;
  return static_cast<float>(std::sqrt(static_cast<double>(s)));
}

void QUAT::Normalize() {
  const float len = Length();
  // Unlike POINT3D::Normalize, a zero quaternion stays zero.
  if (len == 0.0f) return;
  x /= len;
  y /= len;
  z /= len;
  w /= len;
}

// The conjugate over the squared length, so non-unit input is inverted too: (0, 0, 0, 2) becomes
// (0, 0, 0, 0.5).
void QUAT::Invert() {
  const float n = w * w + x * x + y * y + z * z;
  if (!(n > 0.0f)) return;
  const double inv = 1.0 / static_cast<double>(n);
  x = static_cast<float>(-x * inv);
  y = static_cast<float>(-y * inv);
  z = static_cast<float>(-z * inv);
  w = static_cast<float>(w * inv);
}

void QUAT::Flip() {
  MATRIX3D m;
  m.SetRotate(*this);
  m.Flip();
  m.GetRotate(*this);
}

POINT3D QUAT::GetEulerAngles(int type) const {
  const HQUAT q = {x, y, z, w};
  const HEULERANGLES e = Eul_FromQuat(q, convEulTypes(type));
  return {static_cast<float>(e.x), static_cast<float>(e.y), static_cast<float>(e.z)};
}

// Hamilton product. For unit quaternions the SetRotate matrix of a * b is that of a times that of
// b, so row vectors are turned by a first.
QUAT operator*(const QUAT& a, const QUAT& b) {
  QUAT r;
  r.x = a.w * b.x + b.w * a.x + a.y * b.z - a.z * b.y;
  r.y = a.w * b.y + b.w * a.y + a.z * b.x - a.x * b.z;
  r.z = a.w * b.z + b.w * a.z + a.x * b.y - a.y * b.x;
  r.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
  return r;
}

QUAT operator/(const QUAT& a, const QUAT& b) {
  QUAT c = b;
  c.x = -c.x;
  c.y = -c.y;
  c.z = -c.z;
  QUAT t = a * c;
  // b times its conjugate leaves only w, the squared length of b, so t becomes a * inverse(b)
  // before it is made unit. b must not be zero.
  const QUAT s = b * c;
  t.x /= s.w;
  t.y /= s.w;
  t.z /= s.w;
  t.w /= s.w;
  t.Normalize();
  return t;
}

QUAT Qt_Scale(QUAT q, double s) {
  q.x = static_cast<float>(q.x * s);
  q.y = static_cast<float>(q.y * s);
  q.z = static_cast<float>(q.z * s);
  q.w = static_cast<float>(q.w * s);
  return q;
}

ANGLEAXIS::ANGLEAXIS(const QUAT& q) {
  const float s = q.x * q.x + q.y * q.y + q.z * q.z;
  if (s > 0.0f) {
    // Rounding can push w slightly past 1, where acos would give NaN.
    const double w = std::clamp(static_cast<double>(q.w), -1.0, 1.0);
    angle = static_cast<float>(2.0 * std::acos(w));
    const double f = 1.0 / std::sqrt(static_cast<double>(s));
    axis = POINT3D(static_cast<float>(q.x * f), static_cast<float>(q.y * f),
                   static_cast<float>(q.z * f));
  } else {
    axis = POINT3D(1.0f, 0.0f, 0.0f);
    angle = 0.0f;
  }
}

ANGLEAXIS::ANGLEAXIS(const MATRIX3D& m) : ANGLEAXIS(QUAT(m)) {}

ANGLEAXIS::ANGLEAXIS(const POINT3D& euler) : ANGLEAXIS(QUAT(euler)) {}
