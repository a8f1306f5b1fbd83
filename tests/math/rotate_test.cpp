#include <cmath>
#include <numbers>

#include "math/decompose.h"
#include "math/matrix.h"
#include "tests/math/math_check.h"

namespace {

constexpr double kPi = std::numbers::pi;

MATRIX3D RotX(double a) {
  MATRIX3D m;
  m.SetRotateX(a);
  return m;
}
MATRIX3D RotY(double a) {
  MATRIX3D m;
  m.SetRotateY(a);
  return m;
}
MATRIX3D RotZ(double a) {
  MATRIX3D m;
  m.SetRotateZ(a);
  return m;
}

// Rows 0..2 orthonormal with determinant +1.
::testing::AssertionResult IsRotation(const MATRIX3D& m, double tol) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double d = 0;
      for (int k = 0; k < 3; ++k) d += m.m[i][k] * m.m[j][k];
      if (std::fabs(d - (i == j ? 1 : 0)) > tol)
        return ::testing::AssertionFailure() << "rows " << i << j << " dot " << d;
    }
  if (m.IsFlipped()) return ::testing::AssertionFailure() << "mirrors";
  return ::testing::AssertionSuccess();
}

TEST(Rotate, AxisRotationsTurnCounterClockwise) {
  const MATRIX3D x = RotX(0.5);
  EXPECT_NEAR(x.m[1][1], 0.877583, 1e-6);
  EXPECT_NEAR(x.m[2][2], 0.877583, 1e-6);
  EXPECT_NEAR(x.m[1][2], 0.479426, 1e-6);
  EXPECT_NEAR(x.m[2][1], -0.479426, 1e-6);
  const double c = std::cos(0.5), s = std::sin(0.5);
  EXPECT_TRUE(NearPoint(x.PointTransform(POINT3D(0, 1, 0)), 0, c, s, 1e-7));
  EXPECT_TRUE(NearPoint(RotY(0.5).PointTransform(POINT3D(1, 0, 0)), c, 0, -s, 1e-7));
  EXPECT_TRUE(NearPoint(RotZ(0.5).PointTransform(POINT3D(1, 0, 0)), c, s, 0, 1e-7));
}

TEST(Rotate, EulerAndYawPitchRollCompositions) {
  MATRIX3D e;
  e.SetRotate(POINT3D(0.1f, 0.2f, 0.3f));
  EXPECT_TRUE(e.Equal(RotX(0.1f) * RotY(0.2f) * RotZ(0.3f), 0));
  MATRIX3D r;
  r.SetTranslate(POINT3D(1, 2, 3));
  const MATRIX3D base = r;
  r.Rotate(_point3d(0.1, 0.2, 0.3));
  EXPECT_TRUE(r.Equal(base * RotX(0.1) * RotY(0.2) * RotZ(0.3), 0));
  r = base;
  r.RotateY(0.7);
  EXPECT_TRUE(NearMatrix(r, base * RotY(0.7), 1e-15));

  MATRIX3D ypw;
  ypw.SetRotateYPW(0.3f, -0.4f, 1.1f);
  EXPECT_TRUE(NearMatrix(ypw, RotZ(1.1f) * RotX(-0.4f) * RotY(0.3f), 1e-15));
}

TEST(Rotate, QuaternionMatrixTurnsRowVectorsByTheOppositeAngle) {
  MATRIX3D q;
  q.SetRotate(QUAT(std::cos(0.25f), 0, 0, std::sin(0.25f)));
  EXPECT_TRUE(NearMatrix(q, RotZ(-0.5), 1e-7));

  q.SetRotate(QUAT(0.9f, 0.1f, 0.2f, 0.3f));
  const double rows[3][3] = {{0.74, -0.5, 0.42}, {0.58, 0.8, -0.06}, {-0.3, 0.3, 0.9}};
  EXPECT_TRUE(NearRows(q, rows, 1e-6));
  EXPECT_EQ(q.m[3][3], 1);
  EXPECT_EQ(q.m[3][0], 0);

  MATRIX3D t;
  t.SetTranslate(POINT3D(1, 2, 3));
  const MATRIX3D base = t;
  t.Rotate(QUAT(0.9f, 0.1f, 0.2f, 0.3f));
  EXPECT_TRUE(t.Equal(base * q, 0));
}

TEST(Rotate, AngleAxisTurnsByPlusAngle) {
  MATRIX3D m;
  m.SetRotate(ANGLEAXIS(POINT3D(0, 0, 1), 0.5f));
  EXPECT_TRUE(NearMatrix(m, RotZ(0.5f), 1e-15));
  m.SetRotate(ANGLEAXIS(POINT3D(0, 0, 0), 0.5f));  // a zero axis counts as +Z
  EXPECT_TRUE(NearMatrix(m, RotZ(0.5f), 1e-15));
  m.SetRotate(ANGLEAXIS(POINT3D(3, 0, 0), 0.5f));
  EXPECT_TRUE(NearMatrix(m, RotX(0.5f), 1e-15));
  m.SetRotate(ANGLEAXIS(POINT3D(0, -2, 0), 0.5f));
  EXPECT_TRUE(NearMatrix(m, RotY(-0.5f), 1e-15));

  // A third of a turn about (1, 1, 1) carries X to Y, Y to Z and Z to X.
  m.SetRotate(_point3d(1, 1, 1), 2 * kPi / 3);
  EXPECT_TRUE(NearRows(m, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, 1e-15));
  m.SetRotate(ANGLEAXIS(POINT3D(-1, -1, -1), static_cast<float>(-2 * kPi / 3)));
  EXPECT_TRUE(NearRows(m, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, 1e-7));

  MATRIX3D t;
  t.SetTranslate(POINT3D(1, 2, 3));
  const MATRIX3D base = t;
  t.Rotate(ANGLEAXIS(POINT3D(0, 0, 1), 0.0f));
  EXPECT_TRUE(t.Equal(base, 0));
}

TEST(Rotate, PivotStaysFixed) {
  ANGLEAXISex e;
  e.pivot = POINT3D(1, 2, 3);
  e.axis = POINT3D(0, 0, 1);
  e.angle = static_cast<float>(kPi / 2);
  MATRIX3D m;
  m.SetRotate(e);
  EXPECT_TRUE(NearPoint(m.PointTransform(POINT3D(1, 2, 3)), 1, 2, 3, 1e-6));
  EXPECT_TRUE(NearPoint(m.PointTransform(POINT3D(2, 2, 3)), 1, 3, 3, 1e-6));
  MATRIX3D d;
  d.SetRotate(_point3d(1, 2, 3), _point3d(0, 0, 1), kPi / 2);
  EXPECT_TRUE(NearPoint(d.PointTransform(POINT3D(2, 2, 3)), 1, 3, 3, 1e-12));

  MATRIX3D t = RotX(0.3);
  const MATRIX3D base = t;
  t.Rotate(e);
  EXPECT_TRUE(t.Equal(base * m, 0));
  e.angle = 0;
  t = base;
  t.Rotate(e);  // a zero angle changes nothing
  EXPECT_TRUE(t.Equal(base, 0));
}

TEST(Rotate, AlignVectorsTurnsAOntoB) {
  struct Case {
    POINT3D a, b;
  } cases[] = {
      {{1, 0, 0}, {0, 1, 0}},     {{1, 0, 0}, {2, 0, 0}},     {{1, 0, 0}, {-1, 0, 0}},
      {{0, 3, 0}, {0, -1, 0}},    {{0, 0, 1}, {0, 0, -5}},    {{1, 2, 3}, {-3, 1, 0.5f}},
      {{0, 0, 0}, {0, 1, 0}},
      // Opposite directions off the coordinate axes: the half-turn's axis must be
      // perpendicular to a, which (a.y, a.z, a.x) is not here.
      {{1, 1, 0}, {-1, -1, 0}},   {{1, 2, 3}, {-1, -2, -3}},  {{0.6f, 0, 0.8f}, {-0.6f, 0, -0.8f}},
      {{1, 1, -0.5f}, {-1, -1, 0.5f}},
      // Nearly opposite: the cross product is too short to normalise and must not decide the
      // axis.
      {{0, 0, 1}, {1e-23f, 0, -1}},  {{1, 0, 0}, {-1, 1e-30f, 0}},  {{0, 1, 0}, {1e-20f, -1, 1e-20f}},
  };
  for (const Case& c : cases) {
    POINT3D a = c.a, b = c.b;
    a.Normalize();
    b.Normalize();
    MATRIX3D m;
    m.SetAlignVectors(c.a, c.b);
    EXPECT_TRUE(NearPoint(m.VectorTransform(a), b.x, b.y, b.z, 1e-6))
        << c.a.x << "," << c.a.y << "," << c.a.z;
    EXPECT_TRUE(IsRotation(m, 1e-6));
  }
  MATRIX3D m;
  m.SetAlignVectors(POINT3D(1, 0, 0), POINT3D(2, 0, 0));
  EXPECT_TRUE(m.IsIdentity(0));
  m.SetAlignVectors(POINT3D(1, 0, 0), POINT3D(-1, 0, 0));
  MATRIX3D half;
  half.SetRotate(ANGLEAXIS(POINT3D(0, 0, 1), static_cast<float>(kPi)));
  EXPECT_TRUE(m.Equal(half, 0));  // the half-turn about Z
}

TEST(Rotate, ReadersGiveTheRotationBack) {
  MATRIX3D m;
  m.SetRotate(POINT3D(0.1f, 0.2f, 0.3f));
  m.Offset(POINT3D(4, 5, 6));
  POINT3D e;
  m.GetRotate(e);
  EXPECT_TRUE(NearPoint(e, 0.1, 0.2, 0.3, 1e-6));
  _point3d d;
  m.GetRotate(d);
  EXPECT_NEAR(d.y, 0.2f, 1e-12);

  QUAT q;
  m.GetRotate(q);
  MATRIX3D back;
  back.SetRotate(q);
  back.Offset(POINT3D(4, 5, 6));
  EXPECT_TRUE(NearMatrix(back, m, 1e-6));

  ANGLEAXIS aa;
  RotZ(0.5).GetRotate(aa);
  EXPECT_TRUE(NearPoint(aa.axis, 0, 0, -1, 1e-6));  // read in the quaternion's plain sense
  EXPECT_NEAR(aa.angle, 0.5, 1e-6);

  MATRIX3D flat(true);
  flat.m[2][2] = 0;
  flat.GetRotate(e);  // the general decomposition fails: zero angles
  EXPECT_TRUE(SamePoint(e, 0, 0, 0));
}

TEST(Rotate, LookAtViews) {
  MATRIX3D v;
  v.SetView(POINT3D(0, 0, 0), POINT3D(0, 0, -1), POINT3D(0, 1, 0));
  const double back[3][3] = {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
  EXPECT_TRUE(NearRows(v, back, 1e-6));

  v.SetView(POINT3D(1, 2, 3), POINT3D(2, 3, 4), POINT3D(1, 3, 3));
  EXPECT_TRUE(NearRows(v,
                       {{0.70711, 0, -0.70711},
                        {-0.40825, 0.81650, -0.40825},
                        {0.57735, 0.57735, 0.57735}},
                       1e-5));
  EXPECT_TRUE(NearMatrix(v, [&] {
    MATRIX3D r = v;
    r.m[3][0] = 1;
    r.m[3][1] = 2;
    r.m[3][2] = 3;
    r.m[0][3] = r.m[1][3] = r.m[2][3] = 0;
    r.m[3][3] = 1;
    return r;
  }(), 0));

  // Target on the eye looks along -Z; up on the eye gives no roll.
  v.SetView(POINT3D(1, 1, 1), POINT3D(1, 1, 1), POINT3D(1, 2, 1));
  EXPECT_TRUE(NearRows(v, back, 1e-6));
  v.SetView(POINT3D(0, 0, 0), POINT3D(0, 0, -1), POINT3D(0, 0, 0));
  EXPECT_TRUE(NearRows(v, back, 1e-6));

  // Straight up: row 2 is the view direction, up (here -Z) becomes row 1.
  v.SetView(POINT3D(0, 0, 0), POINT3D(0, 5, 0), POINT3D(0, 0, -1));
  EXPECT_TRUE(IsRotation(v, 1e-6));
  EXPECT_TRUE(NearRows(v, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, 1e-6));

  MATRIX3D out, untouched(true);
  const POINT3D eye(1, 0, 0), target(1, 3, 4);
  untouched._FromUpDir(out, eye, target, POINT3D(0, 1, 0));
  EXPECT_TRUE(untouched.IsIdentity(0));
  EXPECT_TRUE(NearPoint(out.VectorTransform(target - eye), 0, 0, 5, 1e-5));
}

TEST(Rotate, CameraFromDirectionAndRoll) {
  MATRIX3D c;
  c.Set3DSCamera(POINT3D(1, 0, 0), 0);
  EXPECT_TRUE(NearRows(c, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, 1e-7));
  EXPECT_EQ(c.m[3][0], 0);
  c.Set3DSCamera(POINT3D(1, 0, 0), 0.5f);
  EXPECT_TRUE(
      NearRows(c, {{0, 0.877583, 0.479426}, {0, -0.479426, 0.877583}, {1, 0, 0}}, 1e-6));
  // Straight along Z there is no horizontal reference: still a rotation, the identity for +Z.
  c.Set3DSCamera(POINT3D(0, 0, 2), 0);
  EXPECT_TRUE(c.IsIdentity(1e-7));
  c.Set3DSCamera(POINT3D(0, 0, -1), 0);
  EXPECT_TRUE(IsRotation(c, 1e-7));
  EXPECT_NEAR(c.m[2][2], -1, 1e-7);
  c.Set3DSCamera(POINT3D(0, 0, 0), 0.3f);
  EXPECT_TRUE(IsRotation(c, 1e-7));
}

}  // namespace
