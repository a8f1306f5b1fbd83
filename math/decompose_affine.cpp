// Polar decomposition of an affine matrix: A = T F R U K U^T, in column-vector form, with
// R the rotation, U the stretch rotation, K the stretch factors and F the sign.
#include <cmath>
#include <cstring>

#include "math/decompose.h"

namespace {

enum { X = 0, Y = 1, Z = 2, W = 3 };

constexpr double kTol = 1.0e-6;
// A hostile or degenerate matrix must not keep the Newton iteration going forever; it
// converges quadratically, so well-formed input never comes near this.
constexpr int kMaxPolarIterations = 100;
constexpr double kSqrtHalf = 0.70710678118654757;

const HMATRIX kIdentity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
// Cyclic successor of an axis: i, nxt[i] and nxt[nxt[i]] are the three axes in right-handed order.
const int nxt[3] = {Y, Z, X};

const HQUAT qxtoz = {0, kSqrtHalf, 0, kSqrtHalf};
const HQUAT qytoz = {kSqrtHalf, 0, 0, kSqrtHalf};
const HQUAT qppmm = {0.5, 0.5, -0.5, -0.5};
const HQUAT qpppp = {0.5, 0.5, 0.5, 0.5};
const HQUAT qmpmm = {-0.5, 0.5, -0.5, -0.5};
const HQUAT qpppm = {0.5, 0.5, 0.5, -0.5};
const HQUAT q0001 = {0.0, 0.0, 0.0, 1.0};
const HQUAT q1000 = {1.0, 0.0, 0.0, 0.0};

void copy4(HMATRIX to, const HMATRIX from) { std::memcpy(to, from, sizeof(HMATRIX)); }

// Gives M the fourth row and column of the identity. Qt_FromMatrix reads mat[W][W] as a scale, so
// a 3x3 result has to pass through here before it becomes a quaternion.
void pad(HMATRIX M) {
  for (int i = 0; i < 3; ++i) M[i][W] = M[W][i] = 0.0;
  M[W][W] = 1.0;
}

double& comp(HQUAT& q, int i) { return i == X ? q.x : i == Y ? q.y : i == Z ? q.z : q.w; }

void swapK(double* ka, int i, int j) {
  const double t = ka[i];
  ka[i] = ka[j];
  ka[j] = t;
}

// forward: x <- y, y <- z, z <- x; backward: x <- z, y <- x, z <- y.
void cycleK(double* ka, bool forward) {
  if (forward) {
    const double t = ka[0];
    ka[0] = ka[1];
    ka[1] = ka[2];
    ka[2] = t;
  } else {
    const double t = ka[2];
    ka[2] = ka[1];
    ka[1] = ka[0];
    ka[0] = t;
  }
}

}  // namespace

// MATRIX3D keeps its translation in row 3; transposing moves it to column W, where decomp_affine
// picks it up.
void MtoH(const MATRIX3D* m, HMATRIX& h) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) h[i][j] = m->m[j][i];
}

// AB must differ from A and B, because entries are written while the inputs are still being read.
void mat_mult(HMATRIX A, HMATRIX B, HMATRIX AB) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) AB[i][j] = A[i][0] * B[0][j] + A[i][1] * B[1][j] + A[i][2] * B[2][j];
}

double vdot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void vcross(const double* a, const double* b, double* c) {
  const double r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                       a[0] * b[1] - a[1] * b[0]};
  c[0] = r[0];
  c[1] = r[1];
  c[2] = r[2];
}

// Each row is the cross product of the other two rows of M, which gives the inverse transpose
// times the determinant without dividing. Row 0 of M dotted with row 0 of the result is therefore
// det(M). The output must not be M itself.
void adjoint_transpose(HMATRIX M, HMATRIX MadjT) {
  vcross(M[1], M[2], MadjT[0]);
  vcross(M[2], M[0], MadjT[1]);
  vcross(M[0], M[1], MadjT[2]);
}

double mat_norm(HMATRIX M, int tpose) {
  double max = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double sum = tpose ? std::fabs(M[0][i]) + std::fabs(M[1][i]) + std::fabs(M[2][i])
                             : std::fabs(M[i][0]) + std::fabs(M[i][1]) + std::fabs(M[i][2]);
    if (max < sum) max = sum;
  }
  return max;
}

double norm_inf(HMATRIX M) { return mat_norm(M, 0); }
double norm_one(HMATRIX M) { return mat_norm(M, 1); }

int find_max_col(HMATRIX M) {
  double max = 0.0;
  int col = -1;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double a = std::fabs(M[i][j]);
      if (a > max) {
        max = a;
        col = j;
      }
    }
  return col;
}

// Builds u with squared length 2 so that v - u(u.v) lies along z. Giving s the sign of v[2] avoids
// cancellation: v = (3, 0, 4) has s = 5 and r = (3, 0, 9), and the reflection sends v to (0, 0,
// -5). v must be nonzero, as the scale divides by r.r; u may be v.
void make_reflector(const double* v, double* u) {
  double s = std::sqrt(vdot(v, v));
  const double r[3] = {v[0], v[1], v[2] + (v[2] < 0.0 ? -s : s)};
  s = std::sqrt(2.0 / vdot(r, r));
  u[0] = r[0] * s;
  u[1] = r[1] * s;
  u[2] = r[2] * s;
}

// Multiplies M from the left by I - u u^T; reflect_rows does the same from the right.
void reflect_cols(HMATRIX M, const double* u) {
  for (int i = 0; i < 3; ++i) {
    const double s = u[0] * M[0][i] + u[1] * M[1][i] + u[2] * M[2][i];
    for (int j = 0; j < 3; ++j) M[j][i] -= u[j] * s;
  }
}

void reflect_rows(HMATRIX M, const double* u) {
  for (int i = 0; i < 3; ++i) {
    const double s = vdot(u, M[i]);
    for (int j = 0; j < 3; ++j) M[i][j] -= u[j] * s;
  }
}

// Q may be M: the caller of the rank-deficient path passes the same matrix for both.
void do_rank1(HMATRIX M, HMATRIX Q) {
  copy4(Q, kIdentity);
  const int col = find_max_col(M);
  if (col < 0) return;
  double v1[3] = {M[0][col], M[1][col], M[2][col]};
  make_reflector(v1, v1);
  reflect_cols(M, v1);
  double v2[3] = {M[2][0], M[2][1], M[2][2]};
  make_reflector(v2, v2);
  reflect_rows(M, v2);
  if (M[2][2] < 0.0) Q[2][2] = -1.0;
  reflect_cols(Q, v1);
  reflect_rows(Q, v2);
}

void do_rank2(HMATRIX M, HMATRIX MadjT, HMATRIX Q) {
  // A nonzero column of the cofactors is perpendicular to every column of M, so reflecting it onto
  // z empties row 2 of M. If all cofactors vanish, the rank is at most 1.
  const int col = find_max_col(MadjT);
  if (col < 0) {
    do_rank1(M, Q);
    return;
  }
  double v1[3] = {MadjT[0][col], MadjT[1][col], MadjT[2][col]};
  make_reflector(v1, v1);
  reflect_cols(M, v1);
  double v2[3];
  vcross(M[0], M[1], v2);
  make_reflector(v2, v2);
  reflect_rows(M, v2);
  // Read before Q is written, since polar_decomp passes one matrix as both M and Q.
  const double w = M[0][0], x = M[0][1], y = M[1][0], z = M[1][1];
  double c, s, d;
  // A positive 2x2 determinant gets the nearest rotation, any other the nearest reflection:
  // diag(-1, 1) has c = 2 and s = 0 and yields diag(-1, 1).
  if (w * z > x * y) {
    c = z + w;
    s = y - x;
    d = std::sqrt(c * c + s * s);
    c /= d;
    s /= d;
    Q[0][0] = Q[1][1] = c;
    Q[1][0] = s;
    Q[0][1] = -s;
  } else {
    c = z - w;
    s = y + x;
    d = std::sqrt(c * c + s * s);
    c /= d;
    s /= d;
    Q[1][1] = c;
    Q[0][0] = -c;
    Q[0][1] = Q[1][0] = s;
  }
  Q[0][2] = Q[2][0] = Q[1][2] = Q[2][1] = 0.0;
  Q[2][2] = 1.0;
  reflect_cols(Q, v1);
  reflect_rows(Q, v2);
}

// Splits M into Q S by Newton steps that average Mk with its inverse transpose until it stops
// moving. M is only read. The result is the determinant of the last iterate, so only its sign
// carries over to M: for M = 2I it is 1, not 8.
double polar_decomp(HMATRIX M, HMATRIX Q, HMATRIX S) {
  HMATRIX Mk, MadjTk, Ek;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) Mk[i][j] = M[j][i];
  double M_one = norm_one(Mk), M_inf = norm_inf(Mk);
  double det = 0.0, E_one = 0.0;
  int iterations = 0;
  do {
    adjoint_transpose(Mk, MadjTk);
    det = vdot(Mk[0], MadjTk[0]);
    if (det == 0.0) {
      do_rank2(Mk, MadjTk, Mk);
      break;
    }
    const double MadjT_one = norm_one(MadjTk), MadjT_inf = norm_inf(MadjTk);
    // gamma balances the size of Mk against that of its inverse, which shortens the iteration. For
    // Mk = 2I the cofactors are 4I, det = 8, gamma = 0.5, g1 = 0.25 and g2 = 0.125, so the new
    // diagonal is 0.5 + 0.5 = 1, already orthogonal.
    const double gamma =
        std::sqrt(std::sqrt((MadjT_one * MadjT_inf) / (M_one * M_inf)) / std::fabs(det));
    const double g1 = gamma * 0.5;
    const double g2 = 0.5 / (gamma * det);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        Ek[i][j] = Mk[i][j];
        Mk[i][j] = g1 * Mk[i][j] + g2 * MadjTk[i][j];
        Ek[i][j] -= Mk[i][j];
      }
    E_one = norm_one(Ek);
    M_one = norm_one(Mk);
    M_inf = norm_inf(Mk);
  } while (E_one > M_one * kTol && ++iterations < kMaxPolarIterations);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) Q[i][j] = Mk[j][i];
  pad(Q);
  mat_mult(Mk, M, S);
  pad(S);
  // Rounding can leave S slightly asymmetric, and spect_decomp reads one of each pair of mirrored
  // entries, so the pairs are averaged.
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j) S[i][j] = S[j][i] = 0.5 * (S[i][j] + S[j][i]);
  return det;
}

// Jacobi method: each rotation zeroes one off-diagonal entry and is collected in U, whose columns
// become the eigenvectors of S. S must be symmetric.
HQUAT spect_decomp(HMATRIX S, HMATRIX U) {
  double Diag[3], OffD[3];
  copy4(U, kIdentity);
  Diag[X] = S[X][X];
  Diag[Y] = S[Y][Y];
  Diag[Z] = S[Z][Z];
  // OffD[i] is the entry that links the two axes other than i.
  OffD[X] = S[Y][Z];
  OffD[Y] = S[Z][X];
  OffD[Z] = S[X][Y];
  for (int sweep = 20; sweep > 0; --sweep) {
    const double sm = std::fabs(OffD[X]) + std::fabs(OffD[Y]) + std::fabs(OffD[Z]);
    if (sm == 0.0) break;
    for (int i = Z; i >= X; --i) {
      const int p = nxt[i], q = nxt[p];
      const double fabsOffDi = std::fabs(OffD[i]);
      const double g = 100.0 * fabsOffDi;
      if (fabsOffDi > 0.0) {
        double t;
        const double h = Diag[q] - Diag[p];
        const double fabsh = std::fabs(h);
        // Even a hundredfold the entry vanishes next to h, so the plain quotient is accurate
        // enough and avoids squaring a huge theta.
        if (fabsh + g == fabsh) {
          t = OffD[i] / h;
        } else {
          // t is the smaller root of t^2 + 2 theta t - 1 = 0, which keeps the angle within 45
          // degrees. With both diagonal entries 2 and OffD[i] = 1, theta = 0 and t = 1, giving the
          // eigenvalues 1 and 3.
          const double theta = 0.5 * h / OffD[i];
          t = 1.0 / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
          if (theta < 0.0) t = -t;
        }
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double s = t * c;
        const double tau = s / (c + 1.0);
        const double ta = t * OffD[i];
        OffD[i] = 0.0;
        Diag[p] -= ta;
        Diag[q] += ta;
        // OffD[q] is overwritten first, but the update of OffD[p] needs its old value.
        const double OffDq = OffD[q];
        OffD[q] -= s * (OffD[p] + tau * OffD[q]);
        OffD[p] += s * (OffDq - tau * OffD[p]);
        for (int j = Z; j >= X; --j) {
          const double a = U[j][p], b = U[j][q];
          U[j][p] -= s * (b + tau * a);
          U[j][q] += s * (a - tau * b);
        }
      }
    }
  }
  return {Diag[X], Diag[Y], Diag[Z], 1.0};
}

HQUAT Qt_(double x, double y, double z, double w) { return {x, y, z, w}; }
HQUAT Qt_Conj(HQUAT q) { return {-q.x, -q.y, -q.z, q.w}; }

HQUAT Qt_Mul(HQUAT qL, HQUAT qR) {
  HQUAT r;
  r.w = qL.w * qR.w - qL.x * qR.x - qL.y * qR.y - qL.z * qR.z;
  r.x = qL.w * qR.x + qL.x * qR.w + qL.y * qR.z - qL.z * qR.y;
  r.y = qL.w * qR.y + qL.y * qR.w + qL.z * qR.x - qL.x * qR.z;
  r.z = qL.w * qR.z + qL.z * qR.w + qL.x * qR.y - qL.y * qR.x;
  return r;
}

HQUAT Qt_Scale(HQUAT q, double s) { return {q.x * s, q.y * s, q.z * s, q.w * s}; }

HQUAT Qt_FromMatrix(HMATRIX mat) {
  HQUAT qu;
  const double tr = mat[X][X] + mat[Y][Y] + mat[Z][Z];
  if (tr >= 0.0) {
    double s = std::sqrt(tr + mat[W][W]);
    qu.w = s * 0.5;
    s = 0.5 / s;
    qu.x = (mat[Z][Y] - mat[Y][Z]) * s;
    qu.y = (mat[X][Z] - mat[Z][X]) * s;
    qu.z = (mat[Y][X] - mat[X][Y]) * s;
  } else {
    // Here w may be near zero, so the largest diagonal entry picks the component to divide by. The
    // half turn diag(1, -1, -1) has i = X and s = 2, which gives x = 1 and zeros elsewhere.
    int h = X;
    if (mat[Y][Y] > mat[X][X]) h = Y;
    if (mat[Z][Z] > mat[h][h]) h = Z;
    const int i = h, j = (h + 1) % 3, k = (h + 2) % 3;
    double s = std::sqrt((mat[i][i] - (mat[j][j] + mat[k][k])) + mat[W][W]);
    comp(qu, i) = s * 0.5;
    s = 0.5 / s;
    comp(qu, j) = (mat[i][j] + mat[j][i]) * s;
    comp(qu, k) = (mat[k][i] + mat[i][k]) * s;
    qu.w = (mat[k][j] - mat[j][k]) * s;
  }
  if (mat[W][W] != 1.0) qu = Qt_Scale(qu, 1.0 / std::sqrt(mat[W][W]));
  return qu;
}

// Stretch axes may be permuted, or turned within a plane of equal factors, without changing the
// stretch. This finds the p that brings q * p closest to no rotation and reorders k to match. q
// must have unit length.
HQUAT snuggle(HQUAT q, HQUAT* k) {
  HQUAT p;
  double ka[3] = {k->x, k->y, k->z};
  int turn = -1;
  if (ka[X] == ka[Y]) {
    turn = ka[X] == ka[Z] ? W : Z;
  } else if (ka[X] == ka[Z]) {
    turn = Y;
  } else if (ka[Y] == ka[Z]) {
    turn = X;
  }
  if (turn >= 0) {
    HQUAT qtoz;
    switch (turn) {
      case X:
        q = Qt_Mul(q, qtoz = qxtoz);
        swapK(ka, X, Z);
        break;
      case Y:
        q = Qt_Mul(q, qtoz = qytoz);
        swapK(ka, Y, Z);
        break;
      case Z:
        qtoz = q0001;
        break;
      default:
        return Qt_Conj(q);  // all three equal: k stays as it is
    }
    q = Qt_Conj(q);
    double mag[3];
    bool neg[3];
    // mag[i] + 0.5 is z^2 + w^2 of q times the positive candidate i. A negative mag means the
    // other candidate of that pair fits better, and neg records it.
    mag[0] = q.z * q.z + q.w * q.w - 0.5;
    mag[1] = q.x * q.z - q.y * q.w;
    mag[2] = q.y * q.z + q.x * q.w;
    for (int i = 0; i < 3; ++i) {
      neg[i] = mag[i] < 0.0;
      if (neg[i]) mag[i] = -mag[i];
    }
    int win;
    if (mag[0] > mag[1])
      win = mag[0] > mag[2] ? 0 : 2;
    else
      win = mag[1] > mag[2] ? 1 : 2;
    switch (win) {
      case 0:
        p = neg[0] ? q1000 : q0001;
        break;
      case 1:
        p = neg[1] ? qppmm : qpppp;
        cycleK(ka, false);
        break;
      default:
        p = neg[2] ? qmpmm : qpppm;
        cycleK(ka, true);
        break;
    }
    const HQUAT qp = Qt_Mul(q, p);
    // mag[win] is not negative here, so t is at least sqrt(0.5). The added factor cancels the turn
    // about z, which the two equal factors leave free.
    const double t = std::sqrt(mag[win] + 0.5);
    p = Qt_Mul(p, Qt_(0.0, 0.0, -qp.z / t, qp.w / t));
    p = Qt_Mul(qtoz, Qt_Conj(p));
  } else {
    double qa[4] = {q.x, q.y, q.z, q.w}, pa[4] = {0.0, 0.0, 0.0, 0.0};
    bool neg[4];
    unsigned par = 0;
    for (int i = 0; i < 4; ++i) {
      neg[i] = qa[i] < 0.0;
      if (neg[i]) qa[i] = -qa[i];
      par ^= neg[i] ? 1u : 0u;
    }
    // The two largest components, indices in hi and lo.
    int lo = qa[0] > qa[1] ? 0 : 1;
    int hi = qa[2] > qa[3] ? 2 : 3;
    if (qa[lo] > qa[hi]) {
      if (qa[lo ^ 1] > qa[hi]) {
        hi = lo;
        lo ^= 1;
      } else {
        const int t = lo;
        lo = hi;
        hi = t;
      }
    } else if (qa[hi ^ 1] > qa[lo]) {
      lo = hi ^ 1;
    }
    // These are the dot products of |q| with the nearest quaternions of four, two and one nonzero
    // components; the largest wins. For q = (0.5, 0.5, 0.5, 0.5) they are 1, 0.707 and 0.5, so q *
    // p is the identity and k = (1, 2, 3) becomes (3, 1, 2).
    const double all = (qa[0] + qa[1] + qa[2] + qa[3]) * 0.5;
    const double two = (qa[hi] + qa[lo]) * kSqrtHalf;
    const double big = qa[hi];
    auto sgn = [&](int i, double v) { return neg[i] ? -v : v; };
    if (all > two) {
      if (all > big) {
        for (int i = 0; i < 4; ++i) pa[i] = sgn(i, 0.5);
        cycleK(ka, par != 0);
      } else {
        pa[hi] = sgn(hi, 1.0);
      }
    } else if (two > big) {
      pa[hi] = sgn(hi, kSqrtHalf);
      pa[lo] = sgn(lo, kSqrtHalf);
      if (lo > hi) {
        const int t = lo;
        lo = hi;
        hi = t;
      }
      // With w involved, p is a quarter turn about axis lo, which exchanges the two other axes: lo
      // = X leads to swapping Y and Z. Without w, hi and lo themselves change places.
      if (hi == W) {
        static const int next[3] = {1, 2, 0};
        hi = next[lo];
        lo = 3 - hi - lo;
      }
      swapK(ka, hi, lo);
    } else {
      pa[hi] = sgn(hi, 1.0);
    }
    p = {-pa[0], -pa[1], -pa[2], pa[3]};
  }
  k->x = ka[X];
  k->y = ka[Y];
  k->z = ka[Z];
  return p;
}

void decomp_affine(HMATRIX A, HAFFINEPARTS* parts) {
  HMATRIX Q, S, U;
  parts->t = Qt_(A[X][W], A[Y][W], A[Z][W], 0.0);
  const double det = polar_decomp(A, Q, S);
  // A quaternion cannot hold a reflection, so the sign moves into f. diag(-1, 2, 3) has Q =
  // diag(-1, 1, 1); negated, that is a half turn about x, with f = -1 and factors 1, 2, 3.
  if (det < 0.0) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) Q[i][j] = -Q[i][j];
    parts->f = -1.0;
  } else {
    parts->f = 1.0;
  }
  parts->q = Qt_FromMatrix(Q);
  parts->k = spect_decomp(S, U);
  parts->u = Qt_FromMatrix(U);
  // snuggle reorders k in place, so u has to take p from the right or the two would no longer
  // match.
  const HQUAT p = snuggle(parts->u, &parts->k);
  parts->u = Qt_Mul(parts->u, p);
}

// inverse must be a separate object, since parts is still read after inverse->q is set. Zero
// stretch factors stay 0 instead of becoming infinite.
void invert_affine(HAFFINEPARTS* parts, HAFFINEPARTS* inverse) {
  inverse->f = parts->f;
  inverse->q = Qt_Conj(parts->q);
  inverse->u = Qt_Mul(parts->q, parts->u);
  inverse->k.x = parts->k.x == 0.0 ? 0.0 : 1.0 / parts->k.x;
  inverse->k.y = parts->k.y == 0.0 ? 0.0 : 1.0 / parts->k.y;
  inverse->k.z = parts->k.z == 0.0 ? 0.0 : 1.0 / parts->k.z;
  inverse->k.w = parts->k.w;
  HQUAT t = Qt_(-parts->t.x, -parts->t.y, -parts->t.z, 0.0);
  // Carries -t into the stretch axes, scales it there and brings it back through p. A uniform
  // stretch of 2 with t = (4, 0, 0) and no rotation gives (-2, 0, 0).
  t = Qt_Mul(Qt_Conj(inverse->u), Qt_Mul(t, inverse->u));
  t = Qt_(inverse->k.x * t.x, inverse->k.y * t.y, inverse->k.z * t.z, 0.0);
  const HQUAT p = Qt_Mul(inverse->q, inverse->u);
  t = Qt_Mul(p, Qt_Mul(t, Qt_Conj(p)));
  inverse->t = inverse->f > 0.0 ? t : Qt_(-t.x, -t.y, -t.z, 0.0);
}

float matrix_sign(HMATRIX h) {
  HMATRIX Q, S;
  return polar_decomp(h, Q, S) < 0.0 ? -1.0f : 1.0f;
}

void Convert(HAFFINEPARTS& from, AFFINEPARTS& to) {
  to = AFFINEPARTS();
  to.t = POINT3D(static_cast<float>(from.t.x), static_cast<float>(from.t.y),
                 static_cast<float>(from.t.z));
  auto quat = [](const HQUAT& q) {
    return QUAT(static_cast<float>(q.w), static_cast<float>(q.x), static_cast<float>(q.y),
                static_cast<float>(q.z));
  };
  to.q = quat(from.q);
  to.u = quat(from.u);
  to.k = POINT3D(static_cast<float>(from.k.x), static_cast<float>(from.k.y),
                 static_cast<float>(from.k.z));
  to.f = static_cast<float>(from.f);
}

void Convert(AFFINEPARTS& from, HAFFINEPARTS& to) {
  to = HAFFINEPARTS{};
  to.t = Qt_(from.t.x, from.t.y, from.t.z, 0.0);
  to.q = Qt_(from.q.x, from.q.y, from.q.z, from.q.w);
  to.u = Qt_(from.u.x, from.u.y, from.u.z, from.u.w);
  to.k = Qt_(from.k.x, from.k.y, from.k.z, 0.0);
  to.f = from.f;
}

void MATRIX3D::AffineDecompose(AFFINEPARTS& ap) const {
  HMATRIX h;
  MtoH(this, h);
  HAFFINEPARTS hp;
  decomp_affine(h, &hp);
  Convert(hp, ap);
  // decomp_affine works with column vectors and SetRotate with row vectors, so the rotation has to
  // run the other way.
  ap.q.Invert();
}

// Offset comes last and adds directly to the translation row, so ap.t is neither scaled nor
// turned.
void MATRIX3D::AffineCompose(const AFFINEPARTS& ap) {
  SetScale(ap.k);
  if (ap.f < 0.0f) Scale(POINT3D(-1.0f, -1.0f, -1.0f));
  Rotate(ap.q);
  Offset(ap.t);
}

float MATRIX3D::Sign() const {
  HMATRIX h;
  MtoH(this, h);
  return matrix_sign(h);
}
