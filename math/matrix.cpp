// MATRIX3D construction, products, transforms, inversion and tests.
#include "math/matrix.h"

#include <cmath>
#include <cstring>

namespace {

// Reads row by row. Twelve values fill the first three columns, with v[9] to v[11] as translation,
// and leave the fourth column alone; any other count than 12 or 16 changes nothing.
template <typename T>
void fillFrom(MATRIX3D& mat, const T* v, int n) {
  if (n == 16) {
    for (int k = 0; k < 16; ++k) mat.m[k / 4][k % 4] = v[k];
  } else if (n == 12) {
    for (int k = 0; k < 12; ++k) mat.m[k / 3][k % 3] = v[k];
  }
}

}  // namespace

MATRIX3D::MATRIX3D(const float* v, int n) { fillFrom(*this, v, n); }
MATRIX3D::MATRIX3D(const double* v, int n) { fillFrom(*this, v, n); }

void MATRIX3D::IdentityMatrix() {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0 : 0.0;
}

// Formed in a temporary, so that this may also be a or b.
void MATRIX3D::SetMul(const MATRIX3D& a, const MATRIX3D& b) {
  double t[4][4];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      t[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] +
                a.m[r][3] * b.m[3][c];
  std::memcpy(m, t, sizeof m);
}

// Multiplies from the right, so under row vectors x acts after what the matrix already does.
void MATRIX3D::Transform(const MATRIX3D& x) {
  MATRIX3D t;
  t.SetMul(*this, x);
  *this = t;
}

MATRIX3D operator*(const MATRIX3D& a, const MATRIX3D& b) {
  MATRIX3D t;
  t.SetMul(a, b);
  return t;
}

void MATRIX3D::Transpose() {
  const MATRIX3D t = *this;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = t.m[c][r];
}

// out = a * inverse(b). Both inputs are used up before out is written, so out may be either of
// them. If b cannot be inverted, Invert gives the identity and out is a plain copy of a.
void MT_MF1(const MATRIX3D* a, MATRIX3D* out, const MATRIX3D* b) {
  MATRIX3D inv;
  inv.Invert(*b);
  const MATRIX3D ac = *a;
  out->SetMul(ac, inv);
}

// The mirrored product, out = inverse(b) * a.
void MT_MF2(const MATRIX3D* a, const MATRIX3D* b, MATRIX3D* out) {
  const MATRIX3D ac = *a;
  MATRIX3D inv;
  inv.Invert(*b);
  out->SetMul(inv, ac);
}

void MATRIX3D::SetM1(const MATRIX3D& a, const MATRIX3D& b) { MT_MF1(&a, this, &b); }
void MATRIX3D::SetM2(const MATRIX3D& a, const MATRIX3D& b) { MT_MF2(&a, &b, this); }
// The arguments change places: the result is b * inverse(a), the matrix that followed by a gives b
// again.
void MATRIX3D::SetLocalMatrix(const MATRIX3D& a, const MATRIX3D& b) { MT_MF1(&b, this, &a); }

void MATRIX3D::SetTranslate(const POINT3D& t) { SetTranslate(_point3d(t)); }

void MATRIX3D::SetTranslate(const _point3d& t) {
  IdentityMatrix();
  m[3][0] = t.x;
  m[3][1] = t.y;
  m[3][2] = t.z;
}

// Replaces the translation and keeps the rest, whereas SetTranslate resets the whole matrix and
// Offset adds to what is there.
void MATRIX3D::MoveTo(const POINT3D& t) {
  m[3][0] = t.x;
  m[3][1] = t.y;
  m[3][2] = t.z;
}

void MATRIX3D::Offset(const POINT3D& t) {
  m[3][0] += t.x;
  m[3][1] += t.y;
  m[3][2] += t.z;
}

void MATRIX3D::SetScale(const POINT3D& s) {
  for (auto& row : m)
    for (double& e : row) e = 0.0;
  m[0][0] = s.x;
  m[1][1] = s.y;
  m[2][2] = s.z;
  m[3][3] = 1.0;
}

// The scale is applied last, so it also affects the translation: (1, 2, 3) scaled by 2 becomes (2,
// 4, 6).
void MATRIX3D::Scale(const POINT3D& s) {
  if (s.x == 1.0f && s.y == 1.0f && s.z == 1.0f) return;
  MATRIX3D t;
  t.SetScale(s);
  Transform(t);
}

// The transforms read all of `in` before writing `out`, so even a shared object comes out right.
void MATRIX3D::p_Transform(const POINT3D& in, POINT3D& out) const {
  // Sums are formed in double and narrowed once at the end. There is no division by a fourth
  // coordinate, so the matrix is taken as affine.
  const double x = in.x, y = in.y, z = in.z;
  float r[3];
  for (int c = 0; c < 3; ++c)
    r[c] = static_cast<float>(x * m[0][c] + y * m[1][c] + z * m[2][c] + m[3][c]);
  out = POINT3D(r[0], r[1], r[2]);
}

// Leaves out row 3, so directions are not moved by the translation.
void MATRIX3D::v_Transform(const POINT3D& in, POINT3D& out) const {
  const double x = in.x, y = in.y, z = in.z;
  float r[3];
  for (int c = 0; c < 3; ++c) r[c] = static_cast<float>(x * m[0][c] + y * m[1][c] + z * m[2][c]);
  out = POINT3D(r[0], r[1], r[2]);
}

void MATRIX3D::p_Transform(const _point3d& in, _point3d& out) const {
  const double x = in.x, y = in.y, z = in.z;
  double r[3];
  for (int c = 0; c < 3; ++c) r[c] = x * m[0][c] + y * m[1][c] + z * m[2][c] + m[3][c];
  out = _point3d(r[0], r[1], r[2]);
}

void MATRIX3D::v_Transform(const _point3d& in, _point3d& out) const {
  const double x = in.x, y = in.y, z = in.z;
  double r[3];
  for (int c = 0; c < 3; ++c) r[c] = x * m[0][c] + y * m[1][c] + z * m[2][c];
  out = _point3d(r[0], r[1], r[2]);
}

POINT3D MATRIX3D::PointTransform(const POINT3D& p) const {
  POINT3D r;
  p_Transform(p, r);
  return r;
}

_point3d MATRIX3D::PointTransform(const _point3d& p) const {
  _point3d r;
  p_Transform(p, r);
  return r;
}

POINT3D MATRIX3D::VectorTransform(const POINT3D& v) const {
  POINT3D r;
  v_Transform(v, r);
  return r;
}

_point3d MATRIX3D::VectorTransform(const _point3d& v) const {
  _point3d r;
  v_Transform(v, r);
  return r;
}

namespace {

// Each element is copied before its result is stored, so src and dst may be the same array. A dst
// that starts further along inside src would overwrite elements not yet read. Nothing happens for
// n <= 0.
template <typename P, typename F>
void eachPoint(const P* src, P* dst, int n, F one) {
  for (int i = 0; i < n; ++i) {
    const P copy = src[i];
    one(copy, dst[i]);
  }
}

}  // namespace

void MATRIX3D::TransformPoints(POINT3D* p, int n) const { TransformPoints(p, p, n); }
void MATRIX3D::TransformPoints(_point3d* p, int n) const { TransformPoints(p, p, n); }
void MATRIX3D::TransformVectors(POINT3D* p, int n) const { TransformVectors(p, p, n); }
void MATRIX3D::TransformVectors(_point3d* p, int n) const { TransformVectors(p, p, n); }

void MATRIX3D::TransformPoints(const POINT3D* src, POINT3D* dst, int n) const {
  eachPoint(src, dst, n, [this](const POINT3D& a, POINT3D& b) { p_Transform(a, b); });
}
void MATRIX3D::TransformPoints(const _point3d* src, _point3d* dst, int n) const {
  eachPoint(src, dst, n, [this](const _point3d& a, _point3d& b) { p_Transform(a, b); });
}
void MATRIX3D::TransformVectors(const POINT3D* src, POINT3D* dst, int n) const {
  eachPoint(src, dst, n, [this](const POINT3D& a, POINT3D& b) { v_Transform(a, b); });
}
void MATRIX3D::TransformVectors(const _point3d* src, _point3d* dst, int n) const {
  eachPoint(src, dst, n, [this](const _point3d& a, _point3d& b) { v_Transform(a, b); });
}

// Inverts an affine matrix: the fourth column is not read and comes out as 0, 0, 0, 1. The
// identity is set up first, so the early return leaves exactly that for a singular input.
void MATRIX3D::Invert(const MATRIX3D& a) {
  const MATRIX3D src = a;  // this may be a
  const auto& s = src.m;
  IdentityMatrix();
  const double terms[6] = {
      s[0][0] * s[1][1] * s[2][2],  s[0][1] * s[1][2] * s[2][0],  s[0][2] * s[1][0] * s[2][1],
      -s[0][2] * s[1][1] * s[2][0], -s[0][1] * s[1][0] * s[2][2], -s[0][0] * s[1][2] * s[2][1]};
  // neg is never positive, so pos - neg is the sum of the terms' magnitudes and det is small
  // beside it only when they cancel. A uniform scale of 1e-5 has det = 1e-15, but pos - neg is
  // 1e-15 too, so it is still inverted.
  double pos = 0.0, neg = 0.0;
  for (double t : terms) {
    if (t >= 0.0)
      pos += t;
    else
      neg += t;
  }
  const double det = pos + neg;
  // Relative to the size of the terms, so that the rule does not depend on the matrix's scale.
  // A NaN determinant fails the test below as well and gives the identity.
  if (det == 0.0 || std::fabs(det) < 1e-12 * (pos - neg) || std::isnan(det)) return;
  m[0][0] = (s[1][1] * s[2][2] - s[1][2] * s[2][1]) / det;
  m[0][1] = -(s[0][1] * s[2][2] - s[0][2] * s[2][1]) / det;
  m[0][2] = (s[0][1] * s[1][2] - s[0][2] * s[1][1]) / det;
  m[1][0] = -(s[1][0] * s[2][2] - s[1][2] * s[2][0]) / det;
  m[1][1] = (s[0][0] * s[2][2] - s[0][2] * s[2][0]) / det;
  m[1][2] = -(s[0][0] * s[1][2] - s[0][2] * s[1][0]) / det;
  m[2][0] = (s[1][0] * s[2][1] - s[1][1] * s[2][0]) / det;
  m[2][1] = -(s[0][0] * s[2][1] - s[0][1] * s[2][0]) / det;
  m[2][2] = (s[0][0] * s[1][1] - s[0][1] * s[1][0]) / det;
  // The inverse translation is the old one, negated and sent through the inverted 3x3 part, which
  // therefore has to be complete by now.
  for (int c = 0; c < 3; ++c)
    m[3][c] = -(s[3][0] * m[0][c] + s[3][1] * m[1][c] + s[3][2] * m[2][c]);
}

void MATRIX3D::Invert() {
  const MATRIX3D t = *this;
  Invert(t);
}

bool MATRIX3D::IsIdentity(double eps) const {
  // An eps of 0 does not mean exact: off-diagonal entries up to 1e-20 still pass. On the diagonal
  // 1e-20 is far below double precision near 1, so only 1.0 itself does.
  if (eps == 0.0) eps = 1e-20;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (std::fabs(m[r][c] - (r == c ? 1.0 : 0.0)) > eps) return false;
  return true;
}

bool MATRIX3D::Equal(const MATRIX3D& o, double eps) const {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      // In both branches a NaN entry makes the matrices unequal, which is why the tolerance test
      // is negated.
      if (eps == 0.0) {
        if (m[r][c] != o.m[r][c]) return false;
      } else if (!(std::fabs(m[r][c] - o.m[r][c]) <= eps)) {
        return false;
      }
    }
  return true;
}

// Tests the sign of the 3x3 determinant, as row 0 cross row 1, dotted with row 2. A zero
// determinant does not count as flipped.
bool MATRIX3D::IsFlipped() const {
  const double cx = m[0][1] * m[1][2] - m[0][2] * m[1][1];
  const double cy = m[0][2] * m[1][0] - m[0][0] * m[1][2];
  const double cz = m[0][0] * m[1][1] - m[0][1] * m[1][0];
  return cx * m[2][0] + cy * m[2][1] + cz * m[2][2] < 0.0;
}

// Exchanges the y and z axes on both the input and the output side. The column swap covers all
// four rows, so a translation (1, 2, 3) becomes (1, 3, 2). The two swaps cancel in the
// determinant, so its sign is kept.
void MATRIX3D::Flip() {
  for (auto& row : m) {
    const double t = row[1];
    row[1] = row[2];
    row[2] = t;
  }
  for (int c = 0; c < 3; ++c) {
    const double t = m[1][c];
    m[1][c] = m[2][c];
    m[2][c] = t;
  }
}

POINT3D MATRIX3D::GetScale() const {
  POINT3D s(0.0f, 0.0f, 0.0f);
  Decompose(nullptr, nullptr, &s, nullptr, nullptr);
  return s;
}

void MATRIX3D::NoTranslate() { MoveTo(POINT3D(0.0f, 0.0f, 0.0f)); }

// Brings each axis row to unit length on its own: (0, 3, 4) becomes (0, 0.6, 0.8). Skew between
// rows and mirroring remain, and the entries pass through single precision.
void MATRIX3D::NoScale() {
  for (int r = 0; r < 3; ++r) {
    POINT3D p(static_cast<float>(m[r][0]), static_cast<float>(m[r][1]),
              static_cast<float>(m[r][2]));
    p.Normalize();
    m[r][0] = p.x;
    m[r][1] = p.y;
    m[r][2] = p.z;
  }
}

matrix3d::matrix3d(const MATRIX3D& src) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = static_cast<float>(src.m[r][c]);
}

void matrix3d::p_Transform(const POINT3D& in, POINT3D& out) const {
  // The copy lets in and out be the same object; without it, writing out.x would spoil the two
  // later sums. TransformPoints relies on this when src and dst are one array.
  const POINT3D p = in;
  out.x = p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0];
  out.y = p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1];
  out.z = p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2];
}

void matrix3d::v_Transform(const POINT3D& in, POINT3D& out) const {
  const POINT3D p = in;
  out.x = p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0];
  out.y = p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1];
  out.z = p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2];
}

void matrix3d::TransformPoints(const POINT3D* src, POINT3D* dst, int n) const {
  for (int i = 0; i < n; ++i) p_Transform(src[i], dst[i]);
}
