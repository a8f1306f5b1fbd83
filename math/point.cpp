/*
 * Vector arithmetic in float and double, rounding to a step, angles of plane vectors, and the
 * packing of a direction into one 32-bit code. The float vectors sum their squares in float and
 * widen only for the square root, while the double ones stay in double throughout. EncodeNormal
 * takes both its angles from p_GetAngleByXY and rounds them with _round before quantising, and
 * DecodeNormal turns the two fields back into a vector. Euler angles of a quaternion are read off
 * a MATRIX3D built from it.
 */
#include "math/point.h"

#include <cmath>
#include <initializer_list>
#include <numbers>

#include "math/matrix.h"
#include "math/quat.h"

float POINT2D::Length() const {
  float s = x * x + y * y;
  return static_cast<float>(std::sqrt(static_cast<double>(s)));
}

POINT3D::POINT3D(const QUAT& q) {
  MATRIX3D m;
  m.SetRotate(q);
  m.GetRotate(*this);
}

POINT3D& POINT3D::operator+=(const POINT3D& p) {
  x += p.x;
  y += p.y;
  z += p.z;
  return *this;
}

POINT3D& POINT3D::operator*=(float f) {
  x *= f;
  y *= f;
  z *= f;
  return *this;
}

POINT3D& POINT3D::operator/=(float f) {
  x /= f;
  y /= f;
  z /= f;
  return *this;
}

POINT3D operator-(const POINT3D& a, const POINT3D& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
POINT3D operator*(float f, const POINT3D& p) { return {p.x * f, p.y * f, p.z * f}; }
POINT3D operator*(const POINT3D& p, float f) { return {p.x * f, p.y * f, p.z * f}; }

float POINT3D::Max() const {
  if (x > y) {
    if (x > z) return x;
  } else if (y > z) {
    return y;
  }
  return z;
}

// The sum of squares is stored as a float, so a component beyond about 1.8e19 makes the length
// infinite.
float POINT3D::Length() const {
  float s = x * x + y * y + z * z;
  return static_cast<float>(std::sqrt(static_cast<double>(s)));
}

void POINT3D::Normalize() {
  float s = x * x + y * y + z * z;
  if (s == 1.0f) return;
  float len = static_cast<float>(std::sqrt(static_cast<double>(s)));
  // Components near 1e-23 have squares that underflow to 0 in float, so a tiny non-zero vector
  // also ends up as +Z here.
  if (len == 0.0f) {
    x = 0.0f;
    y = 0.0f;
    z = 1.0f;
    return;
  }
  x /= len;
  y /= len;
  z /= len;
}

void POINT3D::Limit(float lo, float hi) {
  for (float* v : {&x, &y, &z}) {
    if (*v < lo)
      *v = lo;
    else if (*v > hi)
      *v = hi;
  }
}

void POINT3D::Round(float step) {
  _round(x, step);
  _round(y, step);
  _round(z, step);
}

void POINT3D::ABS() {
  if (x < 0) x = -x;
  if (y < 0) y = -y;
  if (z < 0) z = -z;
}

// Orders 3 and 4 undo each other: (1, 2, 3) becomes (2, 3, 1) under 3, and 4 turns that back.
// Orders 1, 2 and 5 undo themselves.
void POINT3D::Swap(int order) {
  const float a = x, b = y, c = z;
  switch (order) {
    case 1: *this = {a, c, b}; break;
    case 2: *this = {b, a, c}; break;
    case 3: *this = {b, c, a}; break;
    case 4: *this = {c, a, b}; break;
    case 5: *this = {c, b, a}; break;
    default: break;
  }
}

// Each field runs from 0 to resolution inclusive, so resolution must not exceed 65535 to fit 16
// bits. With resolution 100, +Y has azimuth pi/2 and polar angle pi/2, giving fields 25 and 50 and
// the code 0x00320019.
unsigned int POINT3D::EncodeNormal(unsigned int resolution) const {
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  const double dx = x, dy = y;
  const double r = std::sqrt(dx * dx + dy * dy);
  double phi = p_GetAngleByXY(dx, dy);
  double theta = p_GetAngleByXY(z, r);
  auto wrap = [&] {
    if (theta >= kTwoPi) theta -= kTwoPi;
    if (phi >= kTwoPi) phi -= kTwoPi;
  };
  wrap();
  _round(phi, 0.0001);
  _round(theta, 0.0001);
  // Rounding can lift an angle just below 2 pi (6.283185) to 6.2832, so the wrap is repeated.
  wrap();
  // At the pole the azimuth has no meaning; zeroing it gives directions that round to +Z a single
  // code.
  if (std::sin(theta) == 0.0) phi = 0.0;
  const double res = resolution;
  const unsigned iphi = static_cast<unsigned>(phi / kTwoPi * res + 0.5);
  const unsigned itheta = static_cast<unsigned>(theta / std::numbers::pi * res + 0.5);
  return (iphi & 0xFFFFu) | (itheta << 16);
}

// The resolution must be the one used for encoding, and not 0, since both fields are divided by
// it.
void POINT3D::DecodeNormal(unsigned int code, unsigned int resolution) {
  const double res = resolution;
  const double phi = static_cast<double>(code & 0xFFFFu) / res * (2.0 * std::numbers::pi);
  const double theta = static_cast<double>(code >> 16) / res * std::numbers::pi;
  x = static_cast<float>(std::cos(phi) * std::sin(theta));
  y = static_cast<float>(std::sin(phi) * std::sin(theta));
  z = static_cast<float>(std::cos(theta));
}

void _point3d::Limit(double lo, double hi) {
  for (double* v : {&x, &y, &z}) {
    if (*v < lo)
      *v = lo;
    else if (*v > hi)
      *v = hi;
  }
}

void _point3d::Normalize() {
  double s = x * x + y * y + z * z;
  if (s == 1.0) return;
  double len = std::sqrt(s);
  if (len == 0.0) {
    x = 0.0;
    y = 0.0;
    z = 1.0;
    return;
  }
  x /= len;
  y /= len;
  z /= len;
}

double _point3d::Length() const { return std::sqrt(x * x + y * y + z * z); }

void _point3d::Round(double step) {
  _round(x, step);
  _round(y, step);
  _round(z, step);
}

void _point3d::ABS() {
  if (x < 0) x = -x;
  if (y < 0) y = -y;
  if (z < 0) z = -z;
}

// Negative values are rounded by magnitude and negated again, which keeps the result symmetric:
// with step 1, 2.5 gives 3 and -2.5 gives -3. The negated test also rejects a NaN step.
void _round(double& v, double step) {
  if (!(step > 0)) return;
  if (v > 0)
    v = std::floor(v / step + 0.5) * step;
  else
    v = -(std::floor(-v / step + 0.5) * step);
}

void _round(float& v, float step) {
  double d = v;
  if (!(step > 0)) return;
  _round(d, static_cast<double>(step));
  v = static_cast<float>(d);
}

// The arctangent of the absolute ratio lies in the first quadrant and the signs then place it:
// (-1, -1) gives pi/4 + pi = 5pi/4, (1, -1) gives -pi/4.
double GetAngleByXY(double x, double y) {
  if (x != 0) {
    const double a = std::atan(std::fabs(y) / std::fabs(x));
    if (y > 0) return x > 0 ? a : std::numbers::pi - a;
    return x > 0 ? -a : a + std::numbers::pi;
  }
  if (y == 0) return 0.0;
  return y > 0 ? std::numbers::pi / 2 : -std::numbers::pi / 2;
}

double p_GetAngleByXY(double x, double y) {
  if (x != 0) {
    const double a = std::atan(std::fabs(y) / std::fabs(x));
    if (y > 0) return x > 0 ? a : std::numbers::pi - a;
    // A vector along +X gives 2 pi here, not 0, so a caller that needs [0, 2 pi) must wrap the
    // result.
    return x > 0 ? 2.0 * std::numbers::pi - a : a + std::numbers::pi;
  }
  if (y == 0) return 0.0;
  return y > 0 ? std::numbers::pi / 2 : 3.0 * std::numbers::pi / 2;
}
