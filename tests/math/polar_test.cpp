#include <cmath>
#include <numbers>

#include "math/decompose.h"
#include "tests/math/math_check.h"

namespace {

// The column-vector rotation matrix of a unit quaternion.
void RotationOf(const HQUAT& q, double R[3][3]) {
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  const double rows[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                             {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                             {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R[i][j] = rows[i][j];
}

void Mul3(const double A[3][3], const double B[3][3], double C[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) C[i][j] = A[i][0] * B[0][j] + A[i][1] * B[1][j] + A[i][2] * B[2][j];
}

// U diag(k) U^T.
void Stretch(const HQUAT& u, const HQUAT& k, double S[3][3]) {
  double U[3][3];
  RotationOf(u, U);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      S[i][j] = U[i][0] * k.x * U[j][0] + U[i][1] * k.y * U[j][1] + U[i][2] * k.z * U[j][2];
}

// The column-vector matrix T F R U K U^T that the parts describe.
void Compose(const HAFFINEPARTS& p, HMATRIX H) {
  double R[3][3], S[3][3], L[3][3];
  RotationOf(p.q, R);
  Stretch(p.u, p.k, S);
  Mul3(R, S, L);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) H[i][j] = p.f * L[i][j];
    H[3][i] = 0;
  }
  H[0][3] = p.t.x;
  H[1][3] = p.t.y;
  H[2][3] = p.t.z;
  H[3][3] = 1;
}

HQUAT Unit(double x, double y, double z, double w) {
  const double n = std::sqrt(x * x + y * y + z * z + w * w);
  return {x / n, y / n, z / n, w / n};
}

::testing::AssertionResult NearH(HMATRIX a, HMATRIX b, double tol) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (!(std::fabs(a[i][j] - b[i][j]) <= tol))
        return ::testing::AssertionFailure() << "element " << i << j << ": " << a[i][j]
                                             << " vs " << b[i][j];
  return ::testing::AssertionSuccess();
}

TEST(Polar, LiteralParts) {
  AFFINEPARTS ap;
  MATRIX3D(true).AffineDecompose(ap);
  EXPECT_TRUE(SamePoint(ap.t, 0, 0, 0));
  EXPECT_TRUE(NearQuat(ap.q, 0, 0, 0, 1, 0));
  EXPECT_TRUE(NearQuat(ap.u, 0, 0, 0, 1, 0));
  EXPECT_TRUE(SamePoint(ap.k, 1, 1, 1));
  EXPECT_EQ(ap.f, 1);

  MATRIX3D m;
  m.SetScale(POINT3D(2, 2, 2));
  m.Offset(POINT3D(5, 6, 7));
  m.AffineDecompose(ap);
  EXPECT_TRUE(SamePoint(ap.t, 5, 6, 7));
  EXPECT_TRUE(NearPoint(ap.k, 2, 2, 2, 1e-6));

  m.SetScale(POINT3D(-1, 1, 1));
  m.AffineDecompose(ap);
  EXPECT_EQ(ap.f, -1);
  EXPECT_TRUE(NearPoint(ap.k, 1, 1, 1, 1e-6));
  EXPECT_EQ(m.Sign(), -1);
  EXPECT_EQ(MATRIX3D(true).Sign(), 1);

  // The rotation comes back in the sense of SetRotate under row vectors.
  m.SetRotateZ(std::numbers::pi / 2);
  m.AffineDecompose(ap);
  MATRIX3D r;
  r.SetRotate(ap.q);
  EXPECT_TRUE(NearMatrix(r, m, 1e-6));
}

TEST(Polar, ComposeRebuildsRotationAndScale) {
  MATRIX3D m;
  m.SetScale(POINT3D(2, 3, 4));
  m.Rotate(POINT3D(0.3f, -0.5f, 1.2f));
  m.Offset(POINT3D(-1, 2, 0.5f));
  for (bool mirror : {false, true}) {
    MATRIX3D src = m;
    if (mirror) src.Scale(POINT3D(-1, -1, -1));
    AFFINEPARTS ap;
    src.AffineDecompose(ap);
    EXPECT_EQ(ap.f, mirror ? -1 : 1);
    MATRIX3D back;
    back.AffineCompose(ap);
    EXPECT_TRUE(NearMatrix(back, src, 1e-5));
  }
}

TEST(Polar, SingularMatrices) {
  HMATRIX zeroRow = {{1, 2, 3, 0}, {0, 0, 0, 0}, {4, 5, 7, 0}, {0, 0, 0, 1}};
  HMATRIX Q, S;
  EXPECT_EQ(polar_decomp(zeroRow, Q, S), 0);
  HMATRIX zero = {};
  EXPECT_EQ(polar_decomp(zero, Q, S), 0);
  HMATRIX id = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  EXPECT_TRUE(NearH(Q, id, 0));
  // Rank one: every part stays finite.
  HMATRIX rank1 = {{1, 2, 3, 0}, {2, 4, 6, 0}, {-1, -2, -3, 0}, {0, 0, 0, 1}};
  HAFFINEPARTS p;
  decomp_affine(rank1, &p);
  for (double v : {p.q.x, p.q.y, p.q.z, p.q.w, p.k.x, p.k.y, p.k.z, p.u.w})
    EXPECT_TRUE(std::isfinite(v));
  MATRIX3D flat(true);
  flat.m[1][1] = 0;
  EXPECT_EQ(flat.Sign(), 1);

  // Elements that are not finite end the iteration like any other matrix.
  for (double bad : {NAN, INFINITY}) {
    MATRIX3D m(true);
    m.m[0][1] = bad;
    AFFINEPARTS ap;
    m.AffineDecompose(ap);
    EXPECT_EQ(m.Sign(), 1);
  }
}

TEST(Polar, PartsRebuildGeneralMatrices) {
  HMATRIX cases[] = {
      {{2, 0.5, 0.1, 1}, {0.3, 1.5, -0.2, 2}, {0.4, 0.1, 3, 3}, {0, 0, 0, 1}},
      {{-2, -0.5, -0.1, 0}, {0.3, 1.5, -0.2, 0}, {0.4, 0.1, 3, 0}, {0, 0, 0, 1}},  // mirrors
      {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
      {{1, 0.9, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -4}, {0, 0, 0, 1}},
      {{0.01, 0, 0, 0}, {0, 100, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
  };
  for (auto& H : cases) {
    HAFFINEPARTS p;
    decomp_affine(H, &p);
    HMATRIX back;
    Compose(p, back);
    EXPECT_TRUE(NearH(back, H, 1e-9));
    EXPECT_NEAR(p.q.x * p.q.x + p.q.y * p.q.y + p.q.z * p.q.z + p.q.w * p.q.w, 1, 1e-12);

    // The inverse's parts compose to the inverse matrix.
    HAFFINEPARTS inv;
    invert_affine(&p, &inv);
    HMATRIX hi, prod = {};
    Compose(inv, hi);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) prod[i][j] += hi[i][k] * H[k][j];
    HMATRIX id = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    EXPECT_TRUE(NearH(prod, id, 1e-9));
  }
}

// The permuting rotation keeps U K U^T, whichever branch it takes.
TEST(Polar, SnuggleKeepsTheStretch) {
  const HQUAT ks[] = {{1, 2, 3, 1}, {2, 2, 3, 1}, {2, 3, 2, 1}, {3, 2, 2, 1}, {2, 2, 2, 1}};
  const HQUAT us[] = {Unit(0, 0, 0, 1),     Unit(0.1, 0.2, 0.3, 0.9), Unit(0.7, 0.1, -0.6, 0.2),
                      Unit(1, 1, 1, 1),     Unit(0.5, -0.5, 0.1, 0.1), Unit(0, 0, 1, 0),
                      Unit(0.6, 0.6, 0.1, -0.1), Unit(-0.3, 0.9, 0.2, 0.1),
                      Unit(0.7, 0.05, 0.02, 0.69), Unit(1, 0.3, 0.3, 0.3),
                      Unit(-0.5, 0.5, 0.5, 0.5)};
  for (const HQUAT& k0 : ks)
    for (const HQUAT& u : us) {
      HQUAT k = k0;
      const HQUAT p = snuggle(u, &k);
      EXPECT_NEAR(p.x * p.x + p.y * p.y + p.z * p.z + p.w * p.w, 1, 1e-12);
      double before[3][3], after[3][3];
      Stretch(u, k0, before);
      Stretch(Qt_Mul(u, p), k, after);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          EXPECT_NEAR(after[i][j], before[i][j], 1e-12)
              << "k " << k0.x << k0.y << k0.z << " u " << u.x << "," << u.y << "," << u.z;
    }
  HQUAT k = {2, 2, 2, 1};
  const HQUAT p = snuggle(Unit(0.1, 0.2, 0.3, 0.9), &k);
  const HQUAT c = Qt_Conj(Unit(0.1, 0.2, 0.3, 0.9));  // all equal: the conjugate, k untouched
  EXPECT_TRUE(p.x == c.x && p.y == c.y && p.z == c.z && p.w == c.w);
  EXPECT_TRUE(k.x == 2 && k.y == 2 && k.z == 2);
}

TEST(Polar, ConvertBetweenPrecisions) {
  HAFFINEPARTS h = {{1, 2, 3, 9}, {0.5, 0.5, 0.5, 0.5}, {0, 0, 0, 1}, {4, 5, 6, 9}, -1};
  AFFINEPARTS a;
  Convert(h, a);
  EXPECT_TRUE(SamePoint(a.t, 1, 2, 3));
  EXPECT_TRUE(NearQuat(a.q, 0.5, 0.5, 0.5, 0.5, 0));
  EXPECT_TRUE(SamePoint(a.k, 4, 5, 6));
  EXPECT_EQ(a.f, -1);
  HAFFINEPARTS back;
  Convert(a, back);
  EXPECT_TRUE(back.t.z == 3 && back.t.w == 0 && back.k.w == 0 && back.q.w == 0.5 && back.f == -1);

  AFFINEPARTS fresh;  // the quaternions start as QUAT()
  EXPECT_TRUE(NearQuat(fresh.q, 0, 0, 1, 0, 0));
  EXPECT_TRUE(NearQuat(fresh.u, 0, 0, 1, 0, 0));
}

}  // namespace
