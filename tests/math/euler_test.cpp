#include <cmath>
#include <numbers>

#include "math/euler.h"
#include "tests/math/math_check.h"

namespace {

constexpr double kPi = std::numbers::pi;

// A repeated-axis order of odd parity answers its middle angle in (-pi, 0), the others in
// (0, pi) or (-pi/2, pi/2).
double MiddleSign(int order) { return ((order >> 1) & 1) && ((order >> 2) & 1) ? -1 : 1; }

TEST(Euler, HostTypesToOrderCodes) {
  const int rotating[12] = {21, 3, 9, 7, 5, 11, 17, 15, 13, 19, 1, 23};
  for (int k = 0; k < 12; ++k) {
    EXPECT_EQ(convEulTypes(k), 2 * k);
    EXPECT_EQ(convEulTypes(0x100 | k), rotating[k]);
  }
  EXPECT_EQ(convEulTypes(12), 0);
  EXPECT_EQ(convEulTypes(0x10C), 0);
  EXPECT_EQ(convEulTypes(0x1FF), 0);
}

TEST(Euler, IdentityGivesZeroAnglesInEveryOrder) {
  HMATRIX id = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  for (int order = 0; order < 24; ++order) {
    const HEULERANGLES e = Eul_FromHMatrix(id, order);
    EXPECT_EQ(e.x, 0) << order;
    EXPECT_EQ(e.y, 0) << order;
    EXPECT_EQ(e.z, 0) << order;
    EXPECT_EQ(e.w, order);
    const HEULERANGLES q = Eul_FromQuat({0, 0, 0, 1}, order);
    EXPECT_TRUE(q.x == 0 && q.y == 0 && q.z == 0) << order;
    // The zero quaternion takes s = 0: the identity as well.
    const HEULERANGLES z = Eul_FromQuat({0, 0, 0, 0}, order);
    EXPECT_TRUE(z.x == 0 && z.y == 0 && z.z == 0) << order;
  }
  EXPECT_TRUE(SamePoint(MATRIX3D(true).GetEulerAngles(0x105), 0, 0, 0));
}

// Angles to a matrix and back, and the quaternion agreeing with the matrix, in all 24 orders.
TEST(Euler, RoundTripsInEveryOrder) {
  const double sets[][3] = {{0.3, 0.5, -0.7}, {-1.2, 1.1, 2.5}, {2.9, 0.2, -0.1}};
  for (int order = 0; order < 24; ++order)
    for (const auto& in : sets) {
      const double a[3] = {in[0], MiddleSign(order) * in[1], in[2]};
      HMATRIX M;
      Eul_ToHMatrix({a[0], a[1], a[2], double(order)}, M);
      const HEULERANGLES e = Eul_FromHMatrix(M, order);
      EXPECT_NEAR(e.x, a[0], 1e-12) << order;
      EXPECT_NEAR(e.y, a[1], 1e-12) << order;
      EXPECT_NEAR(e.z, a[2], 1e-12) << order;
      EXPECT_EQ(M[3][3], 1);
      EXPECT_EQ(M[0][3], 0);

      // Eul_ToQuat's quaternion has the same column-vector matrix (its rotating-frame swap
      // passes one angle through single precision).
      const HQUAT q = Eul_ToQuat({a[0], a[1], a[2], double(order)});
      MATRIX3D R;
      R.SetRotate(QUAT(float(q.w), float(q.x), float(q.y), float(q.z)));
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(R.m[i][j], M[i][j], 1e-6) << order;
    }
}

TEST(Euler, GimbalLockPutsTheTurnIntoX) {
  HMATRIX M;
  Eul_ToHMatrix({0.4, kPi / 2, 0.3, 0}, M);
  const HEULERANGLES e = Eul_FromHMatrix(M, 0);
  EXPECT_EQ(e.z, 0);
  EXPECT_NEAR(e.y, kPi / 2, 1e-6);
  HMATRIX back;
  Eul_ToHMatrix({e.x, e.y, e.z, 0}, back);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(back[i][j], M[i][j], 1e-6);
  // The repeated-axis form has its lock at 0.
  Eul_ToHMatrix({0.4, 0, 0.3, 2}, M);
  const HEULERANGLES r = Eul_FromHMatrix(M, 2);
  EXPECT_EQ(r.z, 0);
  EXPECT_NEAR(r.x, 0.7, 1e-12);
}

TEST(Euler, QuaternionAndMatrixReadersAgree) {
  QUAT q(0.8f, 0.3f, -0.4f, 0.2f);
  q.Normalize();
  MATRIX3D m;
  m.SetRotate(q);
  for (int k = 0; k < 12; ++k)
    for (int frame : {0, 0x100}) {
      const POINT3D a = q.GetEulerAngles(k | frame);
      const POINT3D b = m.GetEulerAngles(k | frame);
      EXPECT_TRUE(NearPoint(a, b.x, b.y, b.z, 1e-6)) << (k | frame);
    }
  // +30 degrees about Z in the plain sense reads as -30 degrees: the transposed matrix.
  const double s = std::sin(kPi / 12), c = std::cos(kPi / 12);
  const HEULERANGLES e = Eul_FromQuat({0, 0, s, c}, 0);
  EXPECT_NEAR(e.z, -kPi / 6, 1e-12);
  EXPECT_NEAR(e.x, 0, 1e-12);
  // The row-vector rotation by +30 degrees about Z reads as +30 degrees.
  m.SetRotateZ(kPi / 6);
  EXPECT_TRUE(NearPoint(m.GetEulerAngles(0), 0, 0, kPi / 6, 1e-6));
  EXPECT_TRUE(NearPoint(m.GetEulerAngles(0x10A), kPi / 6, 0, 0, 1e-6));  // ZYX rotating
}

TEST(Euler, RecordHelpers) {
  const HEULERANGLES e = Eul_(0.5f, -0.25f, 2.0f, 13);
  EXPECT_TRUE(e.x == 0.5 && e.y == -0.25 && e.z == 2 && e.w == 13);
  HMATRIX M;
  Eul_ToHMatrix({0.1, 0.2, 0.3, -5}, M);  // no valid order: taken as order 0
  HMATRIX M0;
  Eul_ToHMatrix({0.1, 0.2, 0.3, 0}, M0);
  EXPECT_EQ(M[1][2], M0[1][2]);
}

}  // namespace
