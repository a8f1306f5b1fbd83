/*
 * Converts between Euler angles, quaternions and matrices for all axis orders. An order code is
 * first unpacked into three axis indices and three flags, and the indices address the matrix or
 * quaternion, so one set of formulas serves every axis sequence. A rotating frame is reduced to a
 * static one by swapping the outer angles, and odd parity by changing signs. Quaternions and
 * MATRIX3D both reach their angles through a column-vector matrix and the same extraction routine.
 */
#include "math/euler.h"

#include <cmath>

namespace {

struct EulerOrder {
  int i, j, k;
  bool odd, repeated, rotating;
};

EulerOrder decode(unsigned order) {
  static const int safe[4] = {0, 1, 2, 0};
  static const int next[4] = {1, 2, 0, 1};
  EulerOrder o;
  o.rotating = (order & 1u) != 0;
  o.repeated = ((order >> 1) & 1u) != 0;
  o.odd = ((order >> 2) & 1u) != 0;
  o.i = safe[(order >> 3) & 3u];
  // next has a fourth entry so that i + 1 can wrap round. Order 21 (binary 10101) is rotating, not
  // repeated and odd with i = 2, so j = next[3] = 1 and k = next[2] = 0.
  o.j = next[o.i + (o.odd ? 1 : 0)];
  o.k = next[o.i + (o.odd ? 0 : 1)];
  return o;
}

// The order held in HEULERANGLES::w; only its low five bits carry meaning, and a value that
// is no integer order at all counts as order 0.
unsigned orderOf(double w) {
  // Written as a negated range test so that NaN also fails; converting a value outside the range
  // would be undefined.
  if (!(w >= 0.0 && w < 4294967296.0)) return 0;
  return static_cast<unsigned>(w);
}

constexpr double kSingular = 16 * 1.1920928955078125e-07;  // 16 x single-precision epsilon

}  // namespace

int convEulTypes(int type) {
  // A rotating sequence equals the static one read backwards, so its code needs a table: type
  // 0x100 gives 21, while static type 2 is simply 4.
  static const int rotating[12] = {21, 3, 9, 7, 5, 11, 17, 15, 13, 19, 1, 23};
  const int k = type & 0xFF;
  if (k >= 12) return 0;
  return (type & 0x100) ? rotating[k] : 2 * k;
}

HEULERANGLES Eul_(float x, float y, float z, int order) {
  return {x, y, z, static_cast<double>(order)};
}

HQUAT Eul_ToQuat(HEULERANGLES ea) {
  const EulerOrder o = decode(orderOf(ea.w));
  if (o.rotating) {
    const double t = ea.x;
    ea.x = ea.z;
    ea.z = static_cast<float>(t);
  }
  // For the quaternion, odd parity needs just the middle angle and the j component negated; the
  // matrix routines negate all three angles instead.
  if (o.odd) ea.y = -ea.y;
  const double ti = ea.x * 0.5, tj = ea.y * 0.5, th = ea.z * 0.5;
  const double ci = std::cos(ti), cj = std::cos(tj), ch = std::cos(th);
  const double si = std::sin(ti), sj = std::sin(tj), sh = std::sin(th);
  const double cc = ci * ch, cs = ci * sh, sc = si * ch, ss = si * sh;
  double a[3];
  double w;
  if (o.repeated) {
    a[o.i] = cj * (cs + sc);
    a[o.j] = sj * (cc + ss);
    a[o.k] = sj * (cs - sc);
    w = cj * (cc - ss);
  } else {
    a[o.i] = cj * sc - sj * cs;
    a[o.j] = cj * ss + sj * cc;
    a[o.k] = cj * cs - sj * sc;
    w = cj * cc + sj * ss;
  }
  if (o.odd) a[o.j] = -a[o.j];
  return {a[0], a[1], a[2], w};
}

void Eul_ToHMatrix(HEULERANGLES ea, HMATRIX M) {
  const EulerOrder o = decode(orderOf(ea.w));
  if (o.rotating) {
    const double t = ea.x;
    ea.x = ea.z;
    ea.z = t;
  }
  if (o.odd) {
    ea.x = -ea.x;
    ea.y = -ea.y;
    ea.z = -ea.z;
  }
  const double ci = std::cos(ea.x), cj = std::cos(ea.y), ch = std::cos(ea.z);
  const double si = std::sin(ea.x), sj = std::sin(ea.y), sh = std::sin(ea.z);
  const double cc = ci * ch, cs = ci * sh, sc = si * ch, ss = si * sh;
  const int i = o.i, j = o.j, k = o.k;
  if (o.repeated) {
    M[i][i] = cj;
    M[i][j] = sj * si;
    M[i][k] = sj * ci;
    M[j][i] = sj * sh;
    M[j][j] = -cj * ss + cc;
    M[j][k] = -cj * cs - sc;
    M[k][i] = -sj * ch;
    M[k][j] = cj * sc + cs;
    M[k][k] = cj * cc - ss;
  } else {
    M[i][i] = cj * ch;
    M[i][j] = sj * sc - cs;
    M[i][k] = sj * cc + ss;
    M[j][i] = cj * sh;
    M[j][j] = sj * ss + cc;
    M[j][k] = sj * cs - sc;
    M[k][i] = -sj;
    M[k][j] = cj * si;
    M[k][k] = cj * ci;
  }
  M[3][0] = M[3][1] = M[3][2] = M[0][3] = M[1][3] = M[2][3] = 0.0;
  M[3][3] = 1.0;
}

HEULERANGLES Eul_FromHMatrix(HMATRIX M, int order) {
  const EulerOrder o = decode(static_cast<unsigned>(order));
  const int i = o.i, j = o.j, k = o.k;
  HEULERANGLES ea;
  if (o.repeated) {
    const double sy = std::sqrt(M[i][j] * M[i][j] + M[i][k] * M[i][k]);
    // sy is the sine of the middle angle. Near zero the outer axes coincide and their angles
    // cannot be told apart, so x takes the whole turn and z is 0.
    if (sy > kSingular) {
      ea.x = std::atan2(M[i][j], M[i][k]);
      ea.y = std::atan2(sy, M[i][i]);
      ea.z = std::atan2(M[j][i], -M[k][i]);
    } else {
      ea.x = std::atan2(-M[j][k], M[j][j]);
      ea.y = std::atan2(sy, M[i][i]);
      ea.z = 0.0;
    }
  } else {
    // cy plays the same part for three different axes. In order 0, angles 0.3, 90 degrees and 0.1
    // come back as 0.2, 90 degrees and 0, the same rotation.
    const double cy = std::sqrt(M[i][i] * M[i][i] + M[j][i] * M[j][i]);
    if (cy > kSingular) {
      ea.x = std::atan2(M[k][j], M[k][k]);
      ea.y = std::atan2(-M[k][i], cy);
      ea.z = std::atan2(M[j][i], M[i][i]);
    } else {
      ea.x = std::atan2(-M[j][k], M[j][j]);
      ea.y = std::atan2(-M[k][i], cy);
      ea.z = 0.0;
    }
  }
  if (o.odd) {
    ea.x = -ea.x;
    ea.y = -ea.y;
    ea.z = -ea.z;
  }
  if (o.rotating) {
    const double t = ea.x;
    ea.x = ea.z;
    ea.z = t;
  }
  ea.w = order;
  return ea;
}

HEULERANGLES Eul_FromQuat(HQUAT q, int order) {
  const double Nq = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  // Dividing by the squared length lets q have any nonzero length; a zero q gives s = 0, hence the
  // identity and zero angles.
  const double s = Nq > 0.0 ? 2.0 / Nq : 0.0;
  const double xs = q.x * s, ys = q.y * s, zs = q.z * s;
  const double wx = q.w * xs, wy = q.w * ys, wz = q.w * zs;
  const double xx = q.x * xs, xy = q.x * ys, xz = q.x * zs;
  const double yy = q.y * ys, yz = q.y * zs, zz = q.z * zs;
  // The transpose of q's column-vector matrix: the rotation SetRotate(q) makes under row
  // vectors.
  HMATRIX M = {{1.0 - (yy + zz), xy + wz, xz - wy, 0.0},
               {xy - wz, 1.0 - (xx + zz), yz + wx, 0.0},
               {xz + wy, yz - wx, 1.0 - (xx + yy), 0.0},
               {0.0, 0.0, 0.0, 1.0}};
  return Eul_FromHMatrix(M, order);
}

POINT3D MATRIX3D::GetEulerAngles(int type) const {
  HMATRIX h;
  MtoH(this, h);
  const HEULERANGLES e = Eul_FromHMatrix(h, convEulTypes(type));
  return {static_cast<float>(e.x), static_cast<float>(e.y), static_cast<float>(e.z)};
}
