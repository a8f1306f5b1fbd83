// Matrix decompositions: the general one (translation, rotation angles, scale, shear,
// perspective) on MATRIX3D, and the polar one of an affine matrix into translation, rotation,
// stretch rotation, stretch factors and the sign of the determinant. All in double precision.
#pragma once

#include "math/matrix.h"

// --- general decomposition helpers ---
struct Vector3 {
  double x, y, z;
};
struct Vector4 {
  double x, y, z, w;
};

double det2x2(double a, double b, double c, double d);
double det3x3(double a1, double a2, double a3, double b1, double b2, double b3, double c1,
              double c2, double c3);
Vector4* V4MulPointByMatrix(Vector4* in, MATRIX3D* m, Vector4* out);  // out = in * m
double V3SquaredLength(Vector3* v);
double V3Length(Vector3* v);
Vector3* V3Scale(Vector3* v, double length);  // a zero vector is left unchanged
double V3Dot(Vector3* a, Vector3* b);
Vector3* V3Combine(Vector3* a, Vector3* b, Vector3* result, double as, double bs);
Vector3* V3Cross(Vector3* a, Vector3* b, Vector3* c);

// --- polar decomposition ---

// Column-vector matrix H[row][column]: the transpose of a MATRIX3D.
typedef double HMATRIX[4][4];

struct HQUAT {
  double x, y, z, w;
};

struct HAFFINEPARTS {
  HQUAT t;  // translation, w = 0
  HQUAT q;  // rotation
  HQUAT u;  // stretch rotation
  HQUAT k;  // stretch factors, w = 1
  double f;  // sign of the determinant, +1 or -1
};

// Single-precision parts; q is in the sense of MATRIX3D::SetRotate.
struct AFFINEPARTS {
  POINT3D t;  // translation
  QUAT q;     // rotation
  QUAT u;     // stretch rotation
  POINT3D k;  // stretch factors
  float f;    // +1 or -1

  AFFINEPARTS() = default;  // q and u are QUAT(), the rest unset
};

void MtoH(const MATRIX3D* m, HMATRIX& h);
void Convert(HAFFINEPARTS& from, AFFINEPARTS& to);
void Convert(AFFINEPARTS& from, HAFFINEPARTS& to);
float matrix_sign(HMATRIX h);

void decomp_affine(HMATRIX A, HAFFINEPARTS* parts);
void invert_affine(HAFFINEPARTS* parts, HAFFINEPARTS* inverse);
double polar_decomp(HMATRIX M, HMATRIX Q, HMATRIX S);
HQUAT spect_decomp(HMATRIX S, HMATRIX U);
HQUAT snuggle(HQUAT q, HQUAT* k);

HQUAT Qt_(double x, double y, double z, double w);
HQUAT Qt_Conj(HQUAT q);
HQUAT Qt_Mul(HQUAT qL, HQUAT qR);
HQUAT Qt_Scale(HQUAT q, double s);
HQUAT Qt_FromMatrix(HMATRIX mat);

// 3x3 helpers on the upper-left part.
void mat_mult(HMATRIX A, HMATRIX B, HMATRIX AB);
double vdot(const double* a, const double* b);
void vcross(const double* a, const double* b, double* c);
void adjoint_transpose(HMATRIX M, HMATRIX MadjT);
double mat_norm(HMATRIX M, int tpose);
double norm_inf(HMATRIX M);
double norm_one(HMATRIX M);
int find_max_col(HMATRIX M);
void make_reflector(const double* v, double* u);
void reflect_cols(HMATRIX M, const double* u);
void reflect_rows(HMATRIX M, const double* u);
void do_rank1(HMATRIX M, HMATRIX Q);
void do_rank2(HMATRIX M, HMATRIX MadjT, HMATRIX Q);
