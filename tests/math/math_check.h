// Comparisons shared by the math tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "math/matrix.h"

// Exact comparison, for results that single precision holds without rounding. 0 and -0 compare
// equal, and a NaN fails.
inline ::testing::AssertionResult SamePoint(const POINT3D& p, float x, float y, float z) {
  if (p.x == x && p.y == y && p.z == z) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << p.x << ", " << p.y << ", " << p.z
                                       << ") != (" << x << ", " << y << ", " << z << ")";
}

inline ::testing::AssertionResult NearPoint(const POINT3D& p, double x, double y, double z,
                                            double tol) {
  if (std::fabs(p.x - x) <= tol && std::fabs(p.y - y) <= tol && std::fabs(p.z - z) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << p.x << ", " << p.y << ", " << p.z
                                       << ") not near (" << x << ", " << y << ", " << z << ")";
}

// Expected values come as x, y, z, w, whereas the QUAT constructor takes w first. The comparison
// is by component, so q and -q differ here although they are the same rotation.
inline ::testing::AssertionResult NearQuat(const QUAT& q, double x, double y, double z, double w,
                                           double tol) {
  if (std::fabs(q.x - x) <= tol && std::fabs(q.y - y) <= tol && std::fabs(q.z - z) <= tol &&
      std::fabs(q.w - w) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << q.x << ", " << q.y << ", " << q.z << ", "
                                       << q.w << ") not near (" << x << ", " << y << ", " << z
                                       << ", " << w << ")";
}

// Stops at the first element that differs, going row by row. The test is written as a negated <=
// so that a NaN counts as a difference; a plain > would let it pass.
inline ::testing::AssertionResult NearMatrix(const MATRIX3D& a, const MATRIX3D& b, double tol) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!(std::fabs(a.m[r][c] - b.m[r][c]) <= tol))
        return ::testing::AssertionFailure() << "element " << r << c << ": " << a.m[r][c]
                                             << " vs " << b.m[r][c];
  return ::testing::AssertionSuccess();
}

// Rows 0..2, columns 0..2 against the given 3x3 rows.
inline ::testing::AssertionResult NearRows(const MATRIX3D& a, const double (&rows)[3][3],
                                           double tol) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (!(std::fabs(a.m[r][c] - rows[r][c]) <= tol))
        return ::testing::AssertionFailure() << "element " << r << c << ": " << a.m[r][c]
                                             << " vs " << rows[r][c];
  return ::testing::AssertionSuccess();
}

// Values are given row by row, so the translation is at positions 12 to 14. Callers must pass
// exactly 16, the size of the array and the count given to the constructor.
inline MATRIX3D FromRows(std::initializer_list<double> v) {
  double a[16];
  int i = 0;
  for (double d : v) a[i++] = d;
  return MATRIX3D(a, 16);
}

inline MATRIX3D Identity() { return MATRIX3D(true); }
