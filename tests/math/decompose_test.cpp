/*
 * Splits 4x4 matrices into translation, rotation angles, scale, shear and perspective, and
 * compares the parts with values worked out by hand. Matrices are built from literal rows or
 * through the setters, then passed to Decompose, which fills the parts through pointers and
 * returns whether it could. The double and the single-precision outputs are both exercised. The
 * determinant and the small vector functions are checked on their own at the end.
 */
#include <cmath>
#include <numbers>

#include "math/decompose.h"
#include "tests/math/math_check.h"

namespace {

constexpr double kPi = std::numbers::pi;

TEST(Decompose, IdentityAndLiteralParts) {
  _point3d t, r, s, sh;
  _point4d p;
  ASSERT_TRUE(MATRIX3D(true).Decompose(&t, &r, &s, &sh, &p));
  EXPECT_TRUE(t.x == 0 && t.y == 0 && t.z == 0);
  EXPECT_TRUE(r.x == 0 && r.y == 0 && r.z == 0);
  EXPECT_TRUE(s.x == 1 && s.y == 1 && s.z == 1);
  EXPECT_TRUE(sh.x == 0 && sh.y == 0 && sh.z == 0);
  EXPECT_TRUE(p.x == 0 && p.y == 0 && p.z == 0 && p.w == 0);

  // diag(2, 3, 4) * shear rows (1, 0, 0), (0.5, 1, 0), (0.25, -1, 1), all doubled with
  // m33 = 2, which is divided out first: the translation row (2, 4, 6, 2) is (1, 2, 3).
  MATRIX3D m = FromRows({4, 0, 0, 0, 3, 6, 0, 0, 2, -8, 8, 0, 2, 4, 6, 2});
  ASSERT_TRUE(m.Decompose(&t, &r, &s, &sh, &p));
  EXPECT_TRUE(t.x == 1 && t.y == 2 && t.z == 3);
  EXPECT_TRUE(s.x == 2 && s.y == 3 && s.z == 4);
  // With m33 divided out, row 1 is (1.5, 3, 0) = 3 * (0.5, 1, 0) and row 2 is (1, -4, 4) = 4 *
  // (0.25, -1, 1), so shear is reported after the scale is taken out, in the order row 1 on X, row
  // 2 on X, row 2 on Y.
  EXPECT_TRUE(sh.x == 0.5 && sh.y == 0.25 && sh.z == -1);
  EXPECT_TRUE(r.x == 0 && r.y == 0 && r.z == 0);
  EXPECT_EQ(m.GetScale().y, 3);

  // Any part that is not wanted may be null. The w of the perspective part is 1 here, but 0 for
  // the identity above, whose column 3 has no perspective terms.
  MATRIX3D persp(true);
  persp.m[0][3] = 0.5;
  ASSERT_TRUE(persp.Decompose(nullptr, nullptr, nullptr, nullptr, &p));
  EXPECT_TRUE(p.x == 0.5 && p.y == 0 && p.z == 0 && p.w == 1);
}

TEST(Decompose, RotationAnglesAndTranslationBack) {
  MATRIX3D m;
  m.SetRotate(POINT3D(0.1f, 0.2f, 0.3f));
  m.Offset(POINT3D(1, 2, 3));
  POINT3D t, r, s, sh;
  POINT4D p;
  ASSERT_TRUE(m.Decompose(&t, &r, &s, &sh, &p));
  EXPECT_TRUE(SamePoint(t, 1, 2, 3));
  EXPECT_TRUE(NearPoint(r, 0.1, 0.2, 0.3, 1e-6));
  EXPECT_TRUE(NearPoint(s, 1, 1, 1, 1e-6));

  // Straight up the Y rotation's pole the row is unit length but asin must not see more than 1.
  for (float y : {static_cast<float>(kPi / 2), static_cast<float>(-kPi / 2)}) {
    m.SetRotate(POINT3D(0.3f, y, 0.2f));
    _point3d dr;
    ASSERT_TRUE(m.Decompose(nullptr, &dr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(std::isnan(dr.y));
    // The tolerance is wide because asin is steep at 1: an error of 1e-7 in the sine moves the
    // angle by about 4.5e-4.
    EXPECT_NEAR(dr.y, y, 1e-3);
  }

  MATRIX3D g;
  g.SetScale(POINT3D(2, 3, 4));
  EXPECT_TRUE(SamePoint(g.GetScale(), 2, 3, 4));
  // A mirror is folded into negative scales and a half-turn about X.
  g.SetScale(POINT3D(-1, 1, 1));
  ASSERT_TRUE(g.Decompose(nullptr, &r, &s, nullptr, nullptr));
  EXPECT_TRUE(SamePoint(s, -1, -1, -1));
  // A half-turn is the same rotation as +pi or -pi, so the sign is left open.
  EXPECT_NEAR(std::fabs(r.x), kPi, 1e-6);
  EXPECT_EQ(r.y, 0);
  EXPECT_EQ(r.z, 0);
}

// The outputs start as 7 so that a write before the refusal would show. One matrix has m33 = 0,
// which cannot be divided out, and the other has a zero row and so no inverse.
TEST(Decompose, RefusesDegenerateMatricesAndWritesNothing) {
  MATRIX3D noW(true);
  noW.m[3][3] = 0;
  MATRIX3D flat(true);
  flat.m[1][0] = flat.m[1][1] = flat.m[1][2] = 0;
  for (const MATRIX3D& m : {noW, flat}) {
    _point3d t(7, 7, 7), r(7, 7, 7), s(7, 7, 7), sh(7, 7, 7);
    _point4d p = {7, 7, 7, 7};
    EXPECT_FALSE(m.Decompose(&t, &r, &s, &sh, &p));
    EXPECT_TRUE(t.x == 7 && r.y == 7 && s.z == 7 && sh.x == 7 && p.w == 7);
    POINT3D f(7, 7, 7);
    EXPECT_FALSE(m.Decompose(&f, &f, &f, &f, nullptr));
    EXPECT_TRUE(SamePoint(f, 7, 7, 7));
  }
}

TEST(Decompose, DeterminantAndVectorHelpers) {
  EXPECT_EQ(MATRIX3D(true).Det(), 1);
  MATRIX3D d;
  d.SetScale(POINT3D(2, 3, 4));
  d.m[3][3] = 5;
  EXPECT_EQ(d.Det(), 120);
  // The cyclic shift of four axes is an odd permutation; it needs the m03 cofactor.
  EXPECT_EQ(FromRows({0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}).Det(), -1);
  MATRIX3D flat(true);
  flat.m[2][2] = 0;
  EXPECT_EQ(flat.Det(), 0);
  // 1 * (50 - 48) - 2 * (40 - 42) + 3 * (32 - 35) = -3.
  EXPECT_EQ(det3x3(1, 2, 3, 4, 5, 6, 7, 8, 10), -3);

  Vector3 z = {0, 0, 0};
  // V3Scale sets the length rather than multiplying by a factor: a zero vector has no direction
  // and stays zero, while (3, 0, 4) of length 5 becomes (6, 0, 8).
  V3Scale(&z, 5);
  EXPECT_TRUE(z.x == 0 && z.y == 0 && z.z == 0);
  Vector3 v = {3, 0, 4};
  V3Scale(&v, 10);
  EXPECT_TRUE(v.x == 6 && v.z == 8);
  Vector3 a = {1, 0, 0}, b = {0, 1, 0}, c;
  V3Cross(&a, &b, &c);
  EXPECT_EQ(c.z, 1);
  V3Combine(&a, &b, &c, 2, -3);
  EXPECT_TRUE(c.x == 2 && c.y == -3 && c.z == 0);
  EXPECT_EQ(V3Dot(&v, &v), 100);
  Vector4 in = {1, 2, 3, 1}, out;
  MATRIX3D t;
  t.SetTranslate(POINT3D(1, 1, 1));
  V4MulPointByMatrix(&in, &t, &out);
  EXPECT_TRUE(out.x == 2 && out.y == 3 && out.z == 4 && out.w == 1);
}

}  // namespace
