#include <cmath>
#include <numbers>

#include "math/matrix.h"
#include "math/quat.h"
#include "tests/math/math_check.h"

namespace {

constexpr double kPi = std::numbers::pi;

QUAT Q(float x, float y, float z, float w) { return QUAT(w, x, y, z); }

TEST(Quat, ConstructionOrder) {
  const QUAT d;
  EXPECT_EQ(d.x, 0);
  EXPECT_EQ(d.y, 0);
  EXPECT_EQ(d.z, 1);  // the 1.0 goes to z
  EXPECT_EQ(d.w, 0);
  const QUAT q(0.9f, 0.1f, 0.2f, 0.3f);
  EXPECT_EQ(q.x, 0.1f);
  EXPECT_EQ(q.y, 0.2f);
  EXPECT_EQ(q.z, 0.3f);
  EXPECT_EQ(q.w, 0.9f);
}

TEST(Quat, InvertNormalizeLength) {
  QUAT q = Q(0.1f, 0.2f, 0.3f, -0.9f);
  q.Invert();
  EXPECT_TRUE(NearQuat(q, -0.105263, -0.210526, -0.315789, -0.947368, 1e-6));  // w keeps its sign
  QUAT zero = Q(0, 0, 0, 0);
  zero.Invert();
  zero.Normalize();
  EXPECT_TRUE(NearQuat(zero, 0, 0, 0, 0, 0));
  EXPECT_FALSE(std::isnan(zero.x));
  QUAT n = Q(0, 3, 0, 4);
  EXPECT_EQ(n.Length(), 5);
  n.Normalize();
  EXPECT_TRUE(NearQuat(n, 0, 0.6f, 0, 0.8f, 0));
}

TEST(Quat, ProductsAndQuotient) {
  const QUAT a = Q(0.1f, 0.2f, 0.3f, 0.9f), b = Q(-0.4f, 0.5f, 0.1f, 0.7f);
  EXPECT_TRUE(NearQuat(a * b, -0.42, 0.46, 0.43, 0.54, 1e-6));
  EXPECT_TRUE(NearQuat(b * a, -0.16, 0.72, 0.17, 0.54, 1e-6));

  // Products compose like the matrices of SetRotate.
  QUAT ua = a, ub = b;
  ua.Normalize();
  ub.Normalize();
  MATRIX3D ma, mb, mab;
  ma.SetRotate(ua);
  mb.SetRotate(ub);
  mab.SetRotate(ua * ub);
  EXPECT_TRUE(NearMatrix(mab, ma * mb, 1e-6));

  EXPECT_TRUE(NearQuat(a / a, 0, 0, 0, 1, 1e-6));
  const QUAT r = (ua * ub) / ub;  // the unit quaternion of a * conj(b)
  EXPECT_TRUE(NearQuat(r, ua.x, ua.y, ua.z, ua.w, 1e-6));
  EXPECT_TRUE(NearQuat(Qt_Scale(a, 2), 0.2, 0.4, 0.6, 1.8, 1e-6));
}

TEST(Quat, AngleAxisConversions) {
  struct Case {
    QUAT q;
    POINT3D axis;
    float angle;
  } cases[] = {
      {Q(0, 0, 0, 1), {1, 0, 0}, 0},
      {Q(0, 0, 0, -1), {1, 0, 0}, 0},
      {Q(0, 0, 2 * std::sin(0.25f), 2 * std::cos(0.25f)), {0, 0, 1}, 0},  // w clamped to 1
      {Q(0, 2 * std::sin(0.25f), 0, std::cos(0.25f)), {0, 1, 0}, 0.5f},
  };
  for (const Case& c : cases) {
    const ANGLEAXIS aa(c.q);
    EXPECT_TRUE(NearPoint(aa.axis, c.axis.x, c.axis.y, c.axis.z, 1e-6));
    EXPECT_NEAR(aa.angle, c.angle, 1e-6);
  }
  // QUAT of an angle-axis turns the other way round: the two are not each other's inverse.
  const QUAT q(ANGLEAXIS(POINT3D(0, 0, 1), 0.5f));
  EXPECT_TRUE(NearQuat(q, 0, 0, -std::sin(0.25), std::cos(0.25), 1e-7));
  const ANGLEAXIS back(q);
  EXPECT_TRUE(NearPoint(back.axis, 0, 0, -1, 1e-6));
  EXPECT_NEAR(back.angle, 0.5, 1e-6);

  MATRIX3D m;
  m.SetRotateX(0.7);
  const ANGLEAXIS fromMatrix(m);
  EXPECT_TRUE(NearPoint(fromMatrix.axis, -1, 0, 0, 1e-6));
  EXPECT_NEAR(fromMatrix.angle, 0.7, 1e-6);
  const ANGLEAXIS fromEuler(POINT3D(0, 0.7f, 0));
  EXPECT_TRUE(NearPoint(fromEuler.axis, 0, -1, 0, 1e-6));
  EXPECT_NEAR(fromEuler.angle, 0.7, 1e-6);
}

TEST(Quat, FromMatrixPicksTheSignByTheTrace) {
  // tr >= 0: the quaternion whose w is not negative.
  QUAT q = Q(-0.1f, -0.2f, -0.3f, -0.9f);
  q.Normalize();
  MATRIX3D m;
  m.SetRotate(q);
  EXPECT_TRUE(NearQuat(QUAT(m), -q.x, -q.y, -q.z, -q.w, 1e-6));
  // tr < 0: the one whose largest vector component is positive.
  QUAT h = Q(0.3f, -0.9f, 0.1f, 0.3f);
  h.Normalize();
  m.SetRotate(h);
  EXPECT_TRUE(NearQuat(QUAT(m), -h.x, -h.y, -h.z, -h.w, 1e-6));
  QUAT hz = Q(0.1f, 0.2f, 0.95f, 0.1f);
  hz.Normalize();
  m.SetRotate(hz);
  EXPECT_TRUE(NearQuat(QUAT(m), hz.x, hz.y, hz.z, hz.w, 1e-6));

  // m33 enters both the square root and the rescaling.
  MATRIX3D i(true);
  i.m[3][3] = 2;
  EXPECT_TRUE(NearQuat(QUAT(i), 0, 0, 0, std::sqrt(5.0) / (2 * std::sqrt(2.0)), 1e-6));
}

TEST(Quat, FromEulerAnglesAndBack) {
  const POINT3D e(0.1f, -0.2f, 0.3f);
  const QUAT q(e);
  MATRIX3D a, b;
  a.SetRotate(q);
  b.SetRotate(e);
  EXPECT_TRUE(NearMatrix(a, b, 1e-6));
  EXPECT_TRUE(NearPoint(POINT3D(q), 0.1, -0.2, 0.3, 1e-6));
}

TEST(Quat, SphericalInterpolationWithSpins) {
  const QUAT a = Q(0, 0, 0, 1);
  const QUAT b = Q(0, 0, std::sqrt(0.5f), std::sqrt(0.5f));
  const QUAT nb = Q(0, 0, -std::sqrt(0.5f), -std::sqrt(0.5f));
  EXPECT_TRUE(NearQuat(QUAT(0.5f, a, b, 0), 0, 0, 0.382683, 0.923880, 1e-6));
  EXPECT_TRUE(NearQuat(QUAT(0.5f, a, b, 1), 0, 0, 0.923880, -0.382683, 1e-6));
  EXPECT_TRUE(NearQuat(QUAT(0.5f, a, nb, 0), 0, 0, 0.382683, 0.923880, 1e-6));
  EXPECT_TRUE(NearQuat(QUAT(0.5f, a, Q(0, 0, 0, -1), 0), 0, 0, 0, 1, 1e-7));
  EXPECT_TRUE(NearQuat(QUAT(0.0f, a, b, 0), 0, 0, 0, 1, 1e-7));
  EXPECT_TRUE(NearQuat(QUAT(1.0f, a, b, 0), 0, 0, b.z, b.w, 1e-7));
}

TEST(Quat, FlipExchangesYAndZ) {
  QUAT q = Q(0.1f, 0.2f, 0.3f, 0.9f);
  q.Normalize();
  MATRIX3D expect;
  expect.SetRotate(q);
  expect.Flip();
  q.Flip();
  MATRIX3D got;
  got.SetRotate(q);
  EXPECT_TRUE(NearMatrix(got, expect, 1e-6));
}

TEST(Quat, EulerAnglesOfTheRowVectorRotation) {
  const float h = static_cast<float>(kPi / 12);  // +30 degrees about Z in the plain sense
  const POINT3D e = Q(0, 0, std::sin(h), std::cos(h)).GetEulerAngles(0);
  EXPECT_TRUE(NearPoint(e, 0, 0, -kPi / 6, 1e-6));
}

}  // namespace
