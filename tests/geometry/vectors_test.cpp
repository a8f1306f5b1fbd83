#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "geometry/authormesh/vectors.h"

namespace {

struct ColourCase {
  IFXVector4 c;
  uint32_t bgra;
};

TEST(IFXVector4Test, GetBGRAClampsScalesAndTruncates) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const ColourCase cases[] = {
      {{1.0f, 0.5f, 0.0f, 1.0f}, 0xFFFF7F00u},
      {{2.0f, -1.0f, 0.25f, 0.0f}, 0x00FF003Fu},
      {{0.0f, 0.0f, 1.0f, 0.5f}, 0x7F0000FFu},
      // A NaN channel cannot be converted; it packs as 0 rather than faulting.
      {{nan, 1.0f, nan, nan}, 0x0000FF00u},
      {{INFINITY, -INFINITY, 0.0f, 1.0f}, 0xFFFF0000u},
  };
  for (const auto& c : cases) EXPECT_EQ(c.c.GetBGRA(), c.bgra) << std::hex << c.bgra;
}

TEST(IFXVector4Test, GetRGBAAndSetRGBA) {
  EXPECT_EQ(IFXVector4(1.0f, 0.5f, 0.0f, 1.0f).GetRGBA(), 0xFF007FFFu);
  IFXVector4 v;
  v.SetRGBA(0xFF000080u);
  EXPECT_EQ(v.R(), 1.0f);
  EXPECT_EQ(v.G(), 0.0f);
  EXPECT_EQ(v.B(), 0.0f);
  EXPECT_EQ(v.A(), 128.0f / 255.0f);
}

TEST(IFXVector3Test, Arithmetic) {
  IFXVector3 v(3.0f, 0.0f, 4.0f);
  EXPECT_EQ(v.CalcMagnitude(), 5.0f);
  v.Normalize();
  EXPECT_FLOAT_EQ(v.XC(), 0.6f);
  EXPECT_EQ(v.YC(), 0.0f);
  EXPECT_FLOAT_EQ(v.ZC(), 0.8f);
  IFXVector3 c;
  c.CrossProduct(IFXVector3(1, 0, 0), IFXVector3(0, 1, 0));
  EXPECT_TRUE(c.IsApproximately(IFXVector3(0, 0, 1), 1e-6f));
  // A difference equal to the tolerance is not "approximately".
  EXPECT_FALSE(IFXVector3(1.5f, 0, 0).IsApproximately(IFXVector3(1.0f, 0, 0), 0.5f));
  EXPECT_TRUE(IFXVector3(1.25f, 0, 0).IsApproximately(IFXVector3(1.0f, 0, 0), 0.5f));
}

void ExpectQuat(const IFXQuaternion& q, float w, float x, float y, float z, float tol = 1e-6f) {
  EXPECT_NEAR(q[0], w, tol);
  EXPECT_NEAR(q[1], x, tol);
  EXPECT_NEAR(q[2], y, tol);
  EXPECT_NEAR(q[3], z, tol);
}

TEST(IFXQuaternionTest, NormalizeMultiplyAngleAxis) {
  IFXQuaternion z(0, 0, 0, 0);
  z.Normalize();
  ExpectQuat(z, 1, 0, 0, 0, 0);

  IFXQuaternion q(0.5f, 0.5f, -0.5f, 0.5f), id, r;
  id.MakeIdentity();
  r.Multiply(q, id);
  ExpectQuat(r, 0.5f, 0.5f, -0.5f, 0.5f, 0);

  float angle = -1;
  IFXVector3 axis;
  IFXQuaternion(-1, 0, 0, 0).ComputeAngleAxis(angle, axis);
  EXPECT_EQ(angle, 0.0f);
  EXPECT_TRUE(axis.IsApproximately(IFXVector3(0, 0, 1), 1e-7f));

  IFXQuaternion rz;
  rz.MakeRotation(static_cast<float>(M_PI / 2), IFX_Z_AXIS);
  rz.ComputeAngleAxis(angle, axis);
  EXPECT_NEAR(angle, M_PI / 2, 1e-6);
  EXPECT_TRUE(axis.IsApproximately(IFXVector3(0, 0, 1), 1e-6f));
  IFXVector3 out;
  rz.RotateVector(IFXVector3(1, 0, 0), out);
  EXPECT_TRUE(out.IsApproximately(IFXVector3(0, 1, 0), 1e-6f));
}

TEST(IFXQuaternionTest, InterpolateTakesTheShorterArc) {
  IFXQuaternion id, rz90, rz45, r;
  id.MakeIdentity();
  rz90.MakeRotation(static_cast<float>(M_PI / 2), IFX_Z_AXIS);
  rz45.MakeRotation(static_cast<float>(M_PI / 4), IFX_Z_AXIS);
  r.Interpolate(0.5f, id, rz90);
  ExpectQuat(r, rz45[0], rz45[1], rz45[2], rz45[3]);

  IFXQuaternion q(0.5f, 0.5f, 0.5f, 0.5f), neg(-0.5f, -0.5f, -0.5f, -0.5f);
  r.Interpolate(0.5f, q, neg);
  ExpectQuat(r, 0.5f, 0.5f, 0.5f, 0.5f);
  // The result may be the first argument.
  IFXQuaternion a = id;
  a.Interpolate(0.5f, a, rz90);
  ExpectQuat(a, rz45[0], rz45[1], rz45[2], rz45[3]);
}

// At weight 1 the result is what the weights 0 and 1 make of the ends, bit for bit, on the
// arc, nearly on one point and across the shorter arc; a zero of the far end comes out as
// 0 * near + far makes it (+0), not as a copy of the far end would. Half way is symmetric.
TEST(IFXQuaternionTest, InterpolateAtWeightOneGivesTheFarEndExactly) {
  const float h = std::sqrt(0.5f);
  struct Case {
    const char* what;
    IFXQuaternion from, to, want;
  } cases[] = {
      {"on the arc", {1, 0, 0, 0}, {h, 0, 0, h}, {h, 0, 0, h}},
      {"nearly one point", {0, 0.6f, 0, 0.8f}, {0, 0.6f, 1e-4f, 0.8f}, {0, 0.6f, 1e-4f, 0.8f}},
      {"the shorter arc", {0, 1, 0, 0}, {0, -0.6f, 0, -0.8f}, {0, 0.6f, 0, 0.8f}},
      {"a zero of the far end", {0, 1, 0, 0}, {0, 0.6f, -0.0f, 0.8f}, {0, 0.6f, 0.0f, 0.8f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IFXQuaternion r;
    r.Interpolate(1.0f, c.from, c.to);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(std::bit_cast<uint32_t>(r[i]), std::bit_cast<uint32_t>(c.want[i])) << i;
  }
  // Half way along the arc both ends weigh the same: the order of the ends changes no bit.
  const IFXQuaternion a(1, 0, 0, 0), b(h, 0, h, 0);
  IFXQuaternion ab, ba;
  ab.Interpolate(0.5f, a, b);
  ba.Interpolate(0.5f, b, a);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(std::bit_cast<uint32_t>(ab[i]), std::bit_cast<uint32_t>(ba[i])) << i;
}

TEST(IFXQuaternionTest, RotationBetweenVectorsAndFromMatrix) {
  IFXQuaternion q;
  q.MakeRotation(IFXVector3(1, 0, 0), IFXVector3(0, 1, 0));
  IFXVector3 out;
  q.RotateVector(IFXVector3(1, 0, 0), out);
  EXPECT_TRUE(out.IsApproximately(IFXVector3(0, 1, 0), 1e-6f));
  q.MakeRotation(IFXVector3(0, 0, 1), IFXVector3(0, 0, -1));  // opposite: a half turn
  EXPECT_NEAR(q[0], 0.0f, 1e-6f);
  EXPECT_NEAR(q.CalcMagnitudeSquared(), 1.0f, 1e-6f);

  // A quarter turn about z in the matrix layout this conversion reads (m[1] - m[4] gives z).
  IFXMatrix4x4 m;
  const float rows[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) m[i] = rows[i];
  q = m;
  const float h = std::sqrt(0.5f);
  ExpectQuat(q, h, 0, 0, h);
  // A half turn about x: trace -1 takes the other branch.
  const float half[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) m[i] = half[i];
  q = m;
  ExpectQuat(q, 0, 1, 0, 0);
}

TEST(IFXQuaternionTest, ExtractEulerZLeavesTheRest) {
  IFXQuaternion q;
  q.MakeRotation(0.7f, IFX_Z_AXIS);
  EXPECT_NEAR(q.ExtractEulerZ(), 0.7f, 1e-6f);
  ExpectQuat(q, 1, 0, 0, 0, 1e-6f);
}

}  // namespace
