// MATRIX3D: the one transform type, 16 doubles row-major (m[r][c]) and nothing else.
//
// Points are row vectors: p' = p * M, a point as (x, y, z, 1), a vector as (x, y, z, 0); the
// translation lies in row 3. A * B applies A first. Column 3 is the projective column: the
// point and vector transforms and the inverse ignore it (the matrix is treated as affine).
// Angles are radians. Set... operations overwrite the whole matrix; Rotate... and Transform
// post-multiply (this = this * X).
#pragma once

#include "math/point.h"
#include "math/quat.h"

class zq_STREAM;
struct AFFINEPARTS;

struct MATRIX3D {
  double m[4][4];

  // --- construction ---
  MATRIX3D() = default;  // elements unset
  explicit MATRIX3D(bool identity) {
    if (identity) IdentityMatrix();
  }
  // n = 16: row by row; n = 12: three values per row into columns 0..2 (column 3 not
  // written); any other n writes nothing.
  MATRIX3D(const float* v, int n);
  MATRIX3D(const double* v, int n);
  void IdentityMatrix();

  double* data() { return &m[0][0]; }
  const double* data() const { return &m[0][0]; }

  // --- products ---
  void SetMul(const MATRIX3D& a, const MATRIX3D& b);  // this = a * b
  void Transform(const MATRIX3D& x);                   // this = this * x; x may be this
  MATRIX3D& operator*=(const MATRIX3D& x) {
    Transform(x);
    return *this;
  }
  void Transpose();
  void SetM1(const MATRIX3D& a, const MATRIX3D& b);           // this = a * inverse(b)
  void SetM2(const MATRIX3D& a, const MATRIX3D& b);           // this = inverse(b) * a
  void SetLocalMatrix(const MATRIX3D& a, const MATRIX3D& b);  // this = b * inverse(a)

  // --- translation and scale ---
  void SetTranslate(const POINT3D& t);
  void SetTranslate(const _point3d& t);
  void MoveTo(const POINT3D& t);  // row 3 := t; m33 kept
  void Offset(const POINT3D& t);  // row 3 += t
  void Translate(const POINT3D& t) { Offset(t); }
  void SetScale(const POINT3D& s);
  void Scale(const POINT3D& s);  // this = this * SetScale(s); (1, 1, 1) leaves it untouched

  // --- point and vector transforms (in and out may be the same object) ---
  void p_Transform(const POINT3D& in, POINT3D& out) const;
  void v_Transform(const POINT3D& in, POINT3D& out) const;
  void p_Transform(const _point3d& in, _point3d& out) const;
  void v_Transform(const _point3d& in, _point3d& out) const;
  POINT3D PointTransform(const POINT3D& p) const;
  _point3d PointTransform(const _point3d& p) const;
  POINT3D VectorTransform(const POINT3D& v) const;
  _point3d VectorTransform(const _point3d& v) const;
  // Arrays: in place, or from src to a dst that is the same array or does not overlap it.
  void TransformPoints(POINT3D* p, int n) const;
  void TransformPoints(_point3d* p, int n) const;
  void TransformPoints(const POINT3D* src, POINT3D* dst, int n) const;
  void TransformPoints(const _point3d* src, _point3d* dst, int n) const;
  void TransformVectors(POINT3D* p, int n) const;
  void TransformVectors(_point3d* p, int n) const;
  void TransformVectors(const POINT3D* src, POINT3D* dst, int n) const;
  void TransformVectors(const _point3d* src, _point3d* dst, int n) const;

  // --- inversion and tests ---
  // Affine inverse of a (column 3 ignored); the identity when a's 3x3 block is singular.
  void Invert(const MATRIX3D& a);
  void Invert();
  bool IsIdentity(double eps = 0.0) const;            // eps 0 means 1e-20
  bool Equal(const MATRIX3D& o, double eps = 0.0) const;  // eps 0: exact
  bool IsFlipped() const;  // the 3x3 block mirrors
  void Flip();             // exchanges the Y and Z axes
  POINT3D GetScale() const;
  void NoTranslate();
  void NoRotate() {}
  void NoScale();  // rows 0..2 made unit length

  // --- rotations, views and cameras ---
  void SetRotateX(double a);
  void SetRotateY(double a);
  void SetRotateZ(double a);
  void RotateX(double a);
  void RotateY(double a);
  void RotateZ(double a);
  // Euler angles: this = RotX(e.x) * RotY(e.y) * RotZ(e.z).
  void SetRotate(const POINT3D& e);
  void SetRotate(const _point3d& e);
  void Rotate(const POINT3D& e);
  void Rotate(const _point3d& e);
  void SetRotateYPW(float yaw, float pitch, float w);  // RotZ(w) * RotX(pitch) * RotY(yaw)
  void SetRotate(const QUAT& q);  // column-vector matrix of q; q not normalised
  void Rotate(const QUAT& q);
  void SetRotate(const ANGLEAXIS& aa);  // turns points by +angle about the axis
  void SetRotate(const _point3d& axis, double angle);
  void Rotate(const ANGLEAXIS& aa);
  void SetRotate(const ANGLEAXISex& e);  // about an axis through e.pivot
  void SetRotate(const _point3d& pivot, const _point3d& axis, double angle);
  void Rotate(const ANGLEAXISex& e);  // nothing for an angle of exactly 0
  // The rotation that turns the direction of a onto the direction of b.
  void SetAlignVectors(POINT3D a, POINT3D b);
  // Rotation angles of the general decomposition; (0, 0, 0) when it fails.
  void GetRotate(POINT3D& e) const;
  void GetRotate(_point3d& e) const;
  void GetRotate(QUAT& q) const;  // SetRotate(q) gives the rotation back
  void GetRotate(ANGLEAXIS& aa) const;
  // Camera-to-world look-at matrix: row 2 the view direction, row 3 the eye.
  void SetView(const POINT3D& eye, const POINT3D& target, const POINT3D& up);
  // Into out: the rotation turning target - eye onto +Z with up in the +Y half of Y-Z.
  static void _FromUpDir(MATRIX3D& out, const POINT3D& eye, const POINT3D& target,
                         const POINT3D& up);
  void Set3DSCamera(const POINT3D& dir, float roll);

  // --- decompositions ---
  // General decomposition; false (nothing written) when m33 is 0 or the 3x3 block singular.
  bool Decompose(_point3d* t, _point3d* r, _point3d* s, _point3d* shear, _point4d* p) const;
  bool Decompose(POINT3D* t, POINT3D* r, POINT3D* s, POINT3D* shear, POINT4D* p) const;
  double Det() const;
  void AffineDecompose(AFFINEPARTS& ap) const;
  void AffineCompose(const AFFINEPARTS& ap);
  float Sign() const;  // -1 when the matrix mirrors
  POINT3D GetEulerAngles(int type) const;

  // --- stored form (defined by the runtime, runtime/stored.cpp, whose streams it writes) ---
  // A 16-bit mask of the elements that differ from the identity's, then those elements: as
  // floats when the matrix has a chunk of its own (id not 0) and floats lose nothing, else
  // as doubles. An identity is written only when forced. Both answer 1.
  int Save(zq_STREAM* s, unsigned short id, bool force) const;
  // The stream is positioned inside the matrix's chunk, when it has one: the chunk's size
  // tells floats from doubles.
  int Load(zq_STREAM* s);
  // A form without a chunk of its own, whose elements are always doubles.
  int LoadDoubles(zq_STREAM* s);
};

static_assert(sizeof(MATRIX3D) == 16 * sizeof(double));

MATRIX3D operator*(const MATRIX3D& a, const MATRIX3D& b);
void MT_MF1(const MATRIX3D* a, MATRIX3D* out, const MATRIX3D* b);  // *out = a * inverse(b)
void MT_MF2(const MATRIX3D* a, const MATRIX3D* b, MATRIX3D* out);  // *out = inverse(b) * a

// A single-precision copy of a MATRIX3D for fast point transforms.
struct matrix3d {
  float m[4][4];

  matrix3d() = default;
  explicit matrix3d(const MATRIX3D& src);
  void p_Transform(const POINT3D& in, POINT3D& out) const;
  void v_Transform(const POINT3D& in, POINT3D& out) const;
  void TransformPoints(const POINT3D* src, POINT3D* dst, int n) const;  // same or disjoint
};
