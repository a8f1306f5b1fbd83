/*
 * Checks the 4x4 matrix operations against literal matrices and hand-computed points. Points are
 * row vectors multiplied from the left, so the translation sits in row 3 and the left factor of a
 * product acts first. Many expected values are exact in binary, which lets the tests compare with
 * a tolerance of 0. Operations that take matrices as operands are also run with the destination as
 * an operand, since they must read it before overwriting it.
 */
#include <cmath>
#include <new>
#include <numbers>

#include "math/matrix.h"
#include "tests/math/math_check.h"

namespace {

// A matrix whose every element is v, to see which elements a constructor writes.
MATRIX3D Filled(double v) {
  MATRIX3D m;
  for (auto& row : m.m)
    for (double& e : row) e = v;
  return m;
}

TEST(Matrix, ArrayConstructorsWriteOnlyWhatTheyAreGiven) {
  double v[16];
  for (int i = 0; i < 16; ++i) v[i] = i + 1;

  MATRIX3D m = Filled(99);
  // Constructing in place over the filled matrix lets an element that is not written keep its 99.
  new (&m) MATRIX3D(v, 12);
  for (int r = 0; r < 4; ++r) {
    // Twelve values are read as four packed rows of three: row 2, column 1 takes v[7] = 8.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(m.m[r][c], 3 * r + c + 1);
    EXPECT_EQ(m.m[r][3], 99);  // column 3 untouched
  }

  m = Filled(99);
  // A count of 10 matches neither layout, and nothing is written.
  new (&m) MATRIX3D(v, 10);
  EXPECT_TRUE(m.Equal(Filled(99), 0));

  float f[16];
  for (int i = 0; i < 16; ++i) f[i] = i + 0.5f;
  MATRIX3D g(f, 16);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(g.m[k / 4][k % 4], k + 0.5);

  EXPECT_TRUE(MATRIX3D(true).Equal(FromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), 0));
}

TEST(Matrix, ProductAppliesLeftOperandFirst) {
  MATRIX3D t, r;
  t.SetTranslate(POINT3D(1, 0, 0));
  r.SetRotateZ(std::numbers::pi / 2);
  // Translate to (1, 0, 0), then turn a quarter about Z: (0, 1, 0).
  EXPECT_TRUE(NearPoint((t * r).PointTransform(POINT3D(0, 0, 0)), 0, 1, 0, 1e-7));
  // In the other order the turn leaves the origin where it is, and the translation then moves it
  // to (1, 0, 0).
  EXPECT_TRUE(NearPoint((r * t).PointTransform(POINT3D(0, 0, 0)), 1, 0, 0, 1e-7));

  const MATRIX3D a = FromRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  MATRIX3D p;
  p.SetMul(a, a);
  EXPECT_EQ(p.m[0][0], 90);  // 1*1 + 2*5 + 3*9 + 4*13
  // 13*3 + 14*7 + 15*11 + 16*15 = 542.
  EXPECT_EQ(p.m[3][2], 542);
  MATRIX3D self = a;
  self.SetMul(self, self);  // the operands may be the matrix itself
  EXPECT_TRUE(self.Equal(p, 0));
  self = a;
  self.Transform(self);
  EXPECT_TRUE(self.Equal(p, 0));
  self = a;
  self *= a;
  EXPECT_TRUE(self.Equal(p, 0));

  MATRIX3D tr = a;
  tr.Transpose();
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(tr.m[i][j], a.m[j][i]);
}

// SetM1 gives a * inverse(b) and SetM2 gives inverse(b) * a. SetLocalMatrix multiplies its second
// operand by the inverse of its first, and MT_MF2 agrees with SetM2. In the three method calls the
// destination is also an operand, and the result must still equal the plain product exactly.
TEST(Matrix, RelativeMatricesAcceptThemselvesAsOperands) {
  MATRIX3D a, b;
  a.SetRotate(POINT3D(0.3f, -0.2f, 0.9f));
  a.Offset(POINT3D(1, 2, 3));
  b.SetScale(POINT3D(2, 4, 0.5f));
  b.Offset(POINT3D(-1, 5, 2));
  MATRIX3D ib;
  ib.Invert(b);
  MATRIX3D ia;
  ia.Invert(a);

  MATRIX3D m1 = a;
  m1.SetM1(m1, b);
  EXPECT_TRUE(m1.Equal(a * ib, 0));
  MATRIX3D m2 = a;
  m2.SetM2(m2, b);
  EXPECT_TRUE(m2.Equal(ib * a, 0));
  MATRIX3D m3 = b;
  m3.SetLocalMatrix(a, m3);
  EXPECT_TRUE(m3.Equal(b * ia, 0));
  MATRIX3D out;
  MT_MF2(&a, &b, &out);
  EXPECT_TRUE(out.Equal(ib * a, 0));
}

TEST(Matrix, TranslationAndScale) {
  MATRIX3D t;
  t.SetTranslate(POINT3D(1.5f, 2.5f, 3.5f));
  EXPECT_TRUE(t.Equal(FromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1.5, 2.5, 3.5, 1}), 0));
  t.SetTranslate(_point3d(0.1, 0.2, 0.3));
  EXPECT_EQ(t.m[3][0], 0.1);  // the double form keeps full precision

  // Column 3 and m33 hold unusual values to show that moving the matrix changes only the first
  // three elements of row 3.
  MATRIX3D m = FromRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0.88616});
  m.MoveTo(POINT3D(-1, -2, -3));
  EXPECT_TRUE(m.Equal(FromRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, -1, -2, -3, 0.88616}), 0));
  // MoveTo replaces the translation while Offset and Translate both add to it: -1 + 1 + 1 = 1 in X
  // and -3 + 1 + 1 = -1 in Z.
  m.Offset(POINT3D(1, 1, 1));
  m.Translate(POINT3D(1, 1, 1));
  EXPECT_EQ(m.m[3][0], 1);
  EXPECT_EQ(m.m[3][2], -1);
  m.NoTranslate();
  EXPECT_EQ(m.m[3][1], 0);
  EXPECT_EQ(m.m[3][3], 0.88616);

  MATRIX3D s;
  s.SetScale(POINT3D(2, 3, 4));
  EXPECT_TRUE(s.Equal(FromRows({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}), 0));

  // Scale by one leaves the matrix bit for bit, -0.0 included (a product would make it +0.0).
  MATRIX3D z = FromRows({-0.0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  z.Scale(POINT3D(1, 1, 1));
  EXPECT_TRUE(std::signbit(z.m[0][0]));
  // The scale is applied after the matrix, so it multiplies columns: m[1][0] goes from 4 to 8 and
  // m[1][1] stays 5.
  z.Scale(POINT3D(2, 1, 1));
  EXPECT_EQ(z.m[1][0], 8);
  EXPECT_EQ(z.m[1][1], 5);
}

TEST(Matrix, PointTransformsIgnoreColumnThree) {
  MATRIX3D m;
  m.SetScale(POINT3D(2, 3, 4));
  m.Offset(POINT3D(1, 2, 3));
  MATRIX3D p = m;
  p.m[0][3] = 5;
  p.m[1][3] = 6;
  p.m[2][3] = 7;
  p.m[3][3] = 9;  // no perspective division
  const POINT3D in(1.25f, -0.5f, 2);
  for (const MATRIX3D* x : {&m, &p}) {
    // (1.25 * 2 + 1, -0.5 * 3 + 2, 2 * 4 + 3) = (3.5, 0.5, 11). The vector form leaves out the
    // added translation.
    EXPECT_TRUE(SamePoint(x->PointTransform(in), 3.5f, 0.5f, 11));
    EXPECT_TRUE(SamePoint(x->VectorTransform(in), 2.5f, -1.5f, 8));
    const _point3d d = x->PointTransform(_point3d(in));
    EXPECT_EQ(d.x, 3.5);
    EXPECT_EQ(d.z, 11);
    const _point3d v = x->VectorTransform(_point3d(in));
    EXPECT_EQ(v.y, -1.5);
    POINT3D f;
    matrix3d(*x).p_Transform(in, f);
    EXPECT_TRUE(SamePoint(f, 3.5f, 0.5f, 11));
    matrix3d(*x).v_Transform(in, f);
    EXPECT_TRUE(SamePoint(f, 2.5f, -1.5f, 8));
  }
}

TEST(Matrix, ArrayTransforms) {
  MATRIX3D m;
  m.SetTranslate(POINT3D(1, 0, 0));
  POINT3D pts[2] = {{0, 0, 0}, {1, 1, 1}};
  // A zero or negative count transforms nothing.
  m.TransformPoints(pts, 0);
  m.TransformPoints(pts, -3);
  EXPECT_TRUE(SamePoint(pts[0], 0, 0, 0));
  m.TransformPoints(pts, 2);
  EXPECT_TRUE(SamePoint(pts[0], 1, 0, 0));
  EXPECT_TRUE(SamePoint(pts[1], 2, 1, 1));
  m.TransformVectors(pts, 2);  // vectors take no translation
  EXPECT_TRUE(SamePoint(pts[1], 2, 1, 1));

  POINT3D dst[2];
  m.TransformPoints(pts, dst, 2);
  EXPECT_TRUE(SamePoint(dst[1], 3, 1, 1));
  EXPECT_TRUE(SamePoint(pts[1], 2, 1, 1));
  matrix3d(m).TransformPoints(pts, dst, 2);
  EXPECT_TRUE(SamePoint(dst[0], 2, 0, 0));

  _point3d d[2] = {{0, 0, 0}, {0.1, 0.2, 0.3}};
  m.TransformPoints(d, d, 2);  // the same array: in place
  EXPECT_EQ(d[1].x, 1.1);
  m.TransformVectors(d, 2);
  EXPECT_EQ(d[1].x, 1.1);
}

TEST(Matrix, InvertIsAffineWithRelativeSingularityTest) {
  MATRIX3D m, inv;
  m.SetScale(POINT3D(2, 4, 8));
  m.Offset(POINT3D(1, 2, 3));
  // The inverse translation is the negated one put through the inverse scale: -1/2, -2/4, -3/8.
  const MATRIX3D expect =
      FromRows({0.5, 0, 0, 0, 0, 0.25, 0, 0, 0, 0, 0.125, 0, -0.5, -0.5, -0.375, 1});
  inv.Invert(m);
  EXPECT_TRUE(inv.Equal(expect, 0));
  m.m[0][3] = 5;
  m.m[1][3] = 6;
  m.m[2][3] = 7;
  m.m[3][3] = 9;
  inv.Invert(m);
  EXPECT_TRUE(inv.Equal(expect, 0));  // column 3 is ignored
  m.Invert();
  EXPECT_TRUE(m.Equal(expect, 0));
  m.SetScale(POINT3D(2, 4, 8));
  m.Offset(POINT3D(1, 2, 3));
  m.Invert(m);
  EXPECT_TRUE(m.Equal(expect, 0));

  // Small uniform scales still invert: the test is relative to the size of the terms.
  for (double s : {0.001, 1e-7}) {
    MATRIX3D d;
    d.SetScale(POINT3D(0, 0, 0));
    // The diagonal is set directly because POINT3D holds floats, which would round 0.001. At 1e-7
    // the determinant is only 1e-21, which a fixed threshold could easily take for zero.
    d.m[0][0] = d.m[1][1] = d.m[2][2] = s;
    d.Offset(POINT3D(1, 2, 3));
    inv.Invert(d);
    EXPECT_DOUBLE_EQ(inv.m[0][0], 1 / s);
    EXPECT_DOUBLE_EQ(inv.m[3][0], -1 / s);
  }

  // [[1, 2, 3], [4, 5, 6], [7, 8, 9 + e]] has det -3e against terms summing to 450.
  auto nearSingular = [](double e) {
    return FromRows({1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9 + e, 0, 0, 0, 0, 1});
  };
  // The ratio of determinant to terms is 4.8e-10 / 450, about 1.07e-12, and still inverts; with
  // 1.4e-10 it is about 9.3e-13 and counts as singular. The limit therefore lies between the two.
  // Element 0,0 of the inverse is close to 1/e = 6.25e9, with a loose tolerance because the
  // determinant loses digits to cancellation.
  inv.Invert(nearSingular(1.6e-10));
  EXPECT_NEAR(inv.m[0][0], 6.25e9, 6.25e9 * 1e-3);
  inv.Invert(nearSingular(1.4e-10));
  EXPECT_TRUE(inv.IsIdentity(0));
  MATRIX3D zero = Filled(0);
  // A singular matrix gives the whole identity, so this translation must not show up in the
  // result.
  zero.m[3][0] = 7;
  inv.Invert(zero);
  EXPECT_TRUE(inv.IsIdentity(0));
  inv.Invert(Filled(NAN));  // no NaN comes out of a singular or undefined matrix
  EXPECT_TRUE(inv.IsIdentity(0));
}

TEST(Matrix, IdentityAndEqualityTolerances) {
  MATRIX3D m(true);
  // Even with a tolerance of 0, IsIdentity accepts a deviation of 1e-20, but not one twice as
  // large.
  m.m[0][1] = 1e-20;
  EXPECT_TRUE(m.IsIdentity(0));
  m.m[0][1] = 2e-20;
  EXPECT_FALSE(m.IsIdentity(0));
  m.m[0][1] = 1e-15;
  EXPECT_TRUE(m.IsIdentity(1e-14));
  EXPECT_FALSE(m.IsIdentity(1e-16));

  const MATRIX3D a = FromRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  MATRIX3D b = a;
  EXPECT_TRUE(a.Equal(b, 0));
  EXPECT_FALSE(a.Equal(b, -1));  // a negative tolerance never holds
  b.m[2][1] += 1e-14;
  EXPECT_FALSE(a.Equal(b, 0));
  EXPECT_TRUE(a.Equal(b, 1e-13));
}

TEST(Matrix, FlipAndMirrorTest) {
  MATRIX3D m = FromRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  // Y and Z trade places on both sides: rows 1 and 2 are exchanged, and so are columns 1 and 2,
  // the translation included. Column 3 stays as it was, 4, 8, 12, 16.
  m.Flip();
  EXPECT_TRUE(m.Equal(FromRows({1, 3, 2, 4, 9, 11, 10, 8, 5, 7, 6, 12, 13, 15, 14, 16}), 0));

  struct Case {
    MATRIX3D m;
    bool flipped;
  } cases[] = {
      {MATRIX3D(true), false},
      {FromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}), true},
      {FromRows({0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), true},  // X and Y exchanged
      {FromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), false},  // flat
  };
  // Flipped means a negative determinant of the upper 3x3 part; a flat matrix, with determinant 0,
  // does not count.
  for (const Case& c : cases) EXPECT_EQ(c.m.IsFlipped(), c.flipped);

  // A rotation stays a rotation.
  MATRIX3D r;
  r.SetRotate(POINT3D(0.4f, 0.5f, 0.6f));
  // Exchanging two rows and then two columns negates the determinant twice, so its sign is kept.
  r.Flip();
  EXPECT_FALSE(r.IsFlipped());
}

TEST(Matrix, NoScaleNormalisesRows) {
  MATRIX3D m = FromRows({2, 0, 0, 7, 0, 3, 4, 7, 0, 0, 0.5, 7, 1, 2, 3, 1});
  m.NoScale();
  // Row 1 is (0, 3, 4) / 5. The expected 0.6f and 0.8f show that the normalised rows pass through
  // single precision, while column 3 and the translation row are kept.
  EXPECT_TRUE(m.Equal(FromRows({1, 0, 0, 7, 0, 0.6f, 0.8f, 7, 0, 0, 1, 7, 1, 2, 3, 1}), 0));
  MATRIX3D z(true);
  z.m[1][1] = 0;  // a zero row becomes (0, 0, 1)
  z.NoScale();
  EXPECT_EQ(z.m[1][2], 1);
  m.NoRotate();
  // NoRotate keeps this diagonal element as NoScale left it.
  EXPECT_EQ(m.m[1][1], 0.6f);
}

}  // namespace
