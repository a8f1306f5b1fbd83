// General matrix decomposition: translation, rotation angles, scale, shear and perspective,
// for row vectors (the 3x3 block is diag(scale) * H * Rx * Ry * Rz with H the lower-triangular
// shear (1,0,0), (xy,1,0), (xz,yz,1)).
#include <algorithm>
#include <cmath>

#include "math/decompose.h"

double det2x2(double a, double b, double c, double d) { return a * d - b * c; }

double det3x3(double a1, double a2, double a3, double b1, double b2, double b3, double c1,
              double c2, double c3) {
  // Cofactor expansion along a1, b1, c1. Det passes columns where rows might be expected, which is
  // harmless because a transpose has the same determinant.
  return a1 * det2x2(b2, b3, c2, c3) - b1 * det2x2(a2, a3, c2, c3) + c1 * det2x2(a2, a3, b2, b3);
}

double MATRIX3D::Det() const {
  const auto& e = m;
  const double a1 = e[0][0], b1 = e[0][1], c1 = e[0][2], d1 = e[0][3];
  const double a2 = e[1][0], b2 = e[1][1], c2 = e[1][2], d2 = e[1][3];
  const double a3 = e[2][0], b3 = e[2][1], c3 = e[2][2], d3 = e[2][3];
  const double a4 = e[3][0], b4 = e[3][1], c4 = e[3][2], d4 = e[3][3];
  return a1 * det3x3(b2, b3, b4, c2, c3, c4, d2, d3, d4) -
         b1 * det3x3(a2, a3, a4, c2, c3, c4, d2, d3, d4) +
         c1 * det3x3(a2, a3, a4, b2, b3, b4, d2, d3, d4) -
         d1 * det3x3(a2, a3, a4, b2, b3, b4, c2, c3, c4);
}

Vector4* V4MulPointByMatrix(Vector4* in, MATRIX3D* m, Vector4* out) {
  const auto& e = m->m;
  // The copy lets in and out be the same vector.
  const Vector4 p = *in;
  out->x = p.x * e[0][0] + p.y * e[1][0] + p.z * e[2][0] + p.w * e[3][0];
  out->y = p.x * e[0][1] + p.y * e[1][1] + p.z * e[2][1] + p.w * e[3][1];
  out->z = p.x * e[0][2] + p.y * e[1][2] + p.z * e[2][2] + p.w * e[3][2];
  out->w = p.x * e[0][3] + p.y * e[1][3] + p.z * e[2][3] + p.w * e[3][3];
  return out;
}

double V3SquaredLength(Vector3* v) { return v->x * v->x + v->y * v->y + v->z * v->z; }
double V3Length(Vector3* v) { return std::sqrt(V3SquaredLength(v)); }

Vector3* V3Scale(Vector3* v, double length) {
  const double len = V3Length(v);
  // A zero vector has no direction and stays as it is, which also avoids dividing by zero.
  if (len != 0.0) {
    v->x *= length / len;
    v->y *= length / len;
    v->z *= length / len;
  }
  return v;
}

double V3Dot(Vector3* a, Vector3* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

Vector3* V3Combine(Vector3* a, Vector3* b, Vector3* result, double as, double bs) {
  // Each component depends only on its own inputs, so result may be a or b, as Decompose uses it.
  result->x = as * a->x + bs * b->x;
  result->y = as * a->y + bs * b->y;
  result->z = as * a->z + bs * b->z;
  return result;
}

Vector3* V3Cross(Vector3* a, Vector3* b, Vector3* c) {
  // Built aside so that c may be a or b.
  const Vector3 r = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z,
                     a->x * b->y - a->y * b->x};
  *c = r;
  return c;
}

bool MATRIX3D::Decompose(_point3d* t, _point3d* r, _point3d* s, _point3d* shear,
                         _point4d* p) const {
  MATRIX3D L = *this;
  // A matrix with m33 of 0 cannot be brought to the form with m33 = 1 that the later steps rely
  // on.
  if (L.m[3][3] == 0.0) return false;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) L.m[i][j] /= L.m[3][3];  // m33 is the last one divided

  MATRIX3D P = L;
  P.m[0][3] = P.m[1][3] = P.m[2][3] = 0.0;
  P.m[3][3] = 1.0;
  // With the last column set to 0, 0, 0, 1 this is the determinant of the 3x3 block. Refusing 0
  // here keeps the three row lengths, which are divided by below, from being zero for dependent
  // rows.
  if (P.Det() == 0.0) return false;

  _point4d persp = {0.0, 0.0, 0.0, 0.0};
  if (L.m[0][3] != 0.0 || L.m[1][3] != 0.0 || L.m[2][3] != 0.0) {
    // The last column of L equals P times the perspective vector, so that vector is the inverse of
    // P times the column. V4MulPointByMatrix multiplies a row vector from the left, hence the
    // transpose of the inverse.
    Vector4 rhs = {L.m[0][3], L.m[1][3], L.m[2][3], L.m[3][3]};
    MATRIX3D Pinv;
    Pinv.Invert(P);
    Pinv.Transpose();
    Vector4 out;
    V4MulPointByMatrix(&rhs, &Pinv, &out);
    persp = {out.x, out.y, out.z, out.w};
    L.m[0][3] = L.m[1][3] = L.m[2][3] = 0.0;
    L.m[3][3] = 1.0;
  }

  const _point3d trans(L.m[3][0], L.m[3][1], L.m[3][2]);
  L.m[3][0] = L.m[3][1] = L.m[3][2] = 0.0;

  Vector3 row[3];
  for (int i = 0; i < 3; ++i) row[i] = {L.m[i][0], L.m[i][1], L.m[i][2]};

  _point3d scale, sh;
  // Gram-Schmidt on the rows: each row loses its part along the earlier unit rows, and what
  // remains gives its scale. The order matters, since every projection needs the earlier rows
  // already at unit length. Rows (2,0,0), (3,3,0), (0,0,1) give scale.x 2, a dot product of 3, the
  // remainder (0,3,0), scale.y 3 and so an xy shear of 3 / 3 = 1.
  scale.x = V3Length(&row[0]);
  V3Scale(&row[0], 1.0);
  sh.x = V3Dot(&row[0], &row[1]);
  V3Combine(&row[1], &row[0], &row[1], 1.0, -sh.x);
  scale.y = V3Length(&row[1]);
  V3Scale(&row[1], 1.0);
  sh.x /= scale.y;
  sh.y = V3Dot(&row[0], &row[2]);
  V3Combine(&row[2], &row[0], &row[2], 1.0, -sh.y);
  sh.z = V3Dot(&row[1], &row[2]);
  V3Combine(&row[2], &row[1], &row[2], 1.0, -sh.z);
  scale.z = V3Length(&row[2]);
  V3Scale(&row[2], 1.0);
  // The dot products still carry the third row's scale; dividing leaves the shear of the unscaled
  // row.
  sh.y /= scale.z;
  sh.z /= scale.z;

  Vector3 pdum;
  // The rows are now orthonormal, so the triple product is 1 or -1 up to rounding. At -1 they hold
  // a reflection, which no angles can express; negating all rows and all scales moves it into the
  // scale and leaves the product and the shears unchanged. For diag(1,1,-1) the scale becomes
  // (-1,-1,-1) and the rows a half turn about z.
  if (V3Dot(&row[0], V3Cross(&row[1], &row[2], &pdum)) < 0.0) {
    scale = _point3d(-scale.x, -scale.y, -scale.z);
    for (Vector3& v : row) v = {-v.x, -v.y, -v.z};
  }

  // Rounding can push the unit row's component a hair past 1; asin would answer NaN there.
  _point3d rot;
  // The first row of Rx * Ry * Rz is (cos y cos z, cos y sin z, -sin y), and the last components
  // of the other two are sin x cos y and cos x cos y. The angles are in radians, with y between
  // -pi/2 and pi/2.
  rot.y = std::asin(std::clamp(-row[0].z, -1.0, 1.0));
  rot.x = std::atan2(row[1].z, row[2].z);
  rot.z = std::atan2(row[0].y, row[0].x);

  // Results are stored only here, so a refused matrix leaves the caller's values untouched; a null
  // pointer skips that part.
  if (t) *t = trans;
  if (r) *r = rot;
  if (s) *s = scale;
  if (shear) *shear = sh;
  if (p) *p = persp;
  return true;
}

bool MATRIX3D::Decompose(POINT3D* t, POINT3D* r, POINT3D* s, POINT3D* shear, POINT4D* p) const {
  _point3d dt, dr, ds, dsh;
  _point4d dp;
  // Works in double throughout and narrows to float only at the end; on failure nothing is
  // written.
  if (!Decompose(&dt, &dr, &ds, &dsh, &dp)) return false;
  auto narrow = [](const _point3d& v) {
    return POINT3D(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
  };
  if (t) *t = narrow(dt);
  if (r) *r = narrow(dr);
  if (s) *s = narrow(ds);
  if (shear) *shear = narrow(dsh);
  if (p)
    *p = {static_cast<float>(dp.x), static_cast<float>(dp.y), static_cast<float>(dp.z),
          static_cast<float>(dp.w)};
  return true;
}
