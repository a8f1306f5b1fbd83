// Colour packing and the quaternion operations of the geometry layer.
#include "geometry/authormesh/vectors.h"

namespace {

// Clamped to 0..1, times 255 in float, truncated. A NaN (which compares neither way) would
// make the conversion undefined; it packs as 0 so that a hostile colour cannot fault.
uint32_t PackChannel(float c) {
  if (c < 0.0f) c = 0.0f;
  if (c > 1.0f) c = 1.0f;
  if (c != c) return 0;
  // Truncation means 0.5 packs as 127 and 0.999 as 254; a channel must reach 1.0 to give 255.
  return static_cast<uint32_t>(static_cast<double>(c * 255.0f));
}

}  // namespace

// Opaque red (1, 0, 0, 1) packs as 0xFFFF0000.
uint32_t IFXVector4::GetBGRA() const {
  return PackChannel(m[3]) << 24 | PackChannel(m[0]) << 16 | PackChannel(m[1]) << 8 | PackChannel(m[2]);
}

// Red and blue trade places against GetBGRA: opaque red gives 0xFF0000FF.
uint32_t IFXVector4::GetRGBA() const {
  return PackChannel(m[3]) << 24 | PackChannel(m[2]) << 16 | PackChannel(m[1]) << 8 | PackChannel(m[0]);
}

// Feeding it a GetRGBA result reverses the components, so red receives the alpha and green the
// blue.
void IFXVector4::SetRGBA(uint32_t c) {
  m[0] = static_cast<float>(c >> 24) / 255.0f;
  m[1] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
  m[2] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
  m[3] = static_cast<float>(c & 0xFF) / 255.0f;
}

IFXQuaternion& IFXQuaternion::Normalize() {
  float s = CalcMagnitudeSquared();
  // Components so small that their squares underflow to 0 also take this exit, ahead of the
  // division.
  if (s == 0.0f) return MakeIdentity();
  float f = 1.0f / sqrtf(s);
  for (int i = 0; i < 4; ++i) m[i] *= f;
  return *this;
}

// Computes q * v * conjugate(q), with v as a pure quaternion. Nothing divides by the magnitude, so
// q must be of unit length: one of length 2 would scale the vector by 4. The input is read into
// locals first, so `out` may be `in`.
void IFXQuaternion::RotateVector(const float* in, float* out) const {
  const float w = m[0], x = m[1], y = m[2], z = m[3];
  const float a = in[0], b = in[1], c = in[2];
  const float pw = -x * a - y * b - z * c;
  const float px = w * a + y * c - z * b;
  const float py = w * b + z * a - x * c;
  const float pz = w * c + x * b - y * a;
  out[0] = -pw * x + px * w - py * z + pz * y;
  out[1] = -pw * y + py * w - pz * x + px * z;
  out[2] = -pw * z + pz * w - px * y + py * x;
}

void IFXQuaternion::RotateVector(const IFXVector3& in, IFXVector3& out) const {
  float r[3];
  RotateVector(in.RawConst(), r);
  out.Set(r[0], r[1], r[2]);
}

IFXQuaternion& IFXQuaternion::MakeRotation(float angle, IFXAxisID axis) {
  float h = angle * 0.5f;
  Set(cosf(h), 0.0f, 0.0f, 0.0f);
  // The vector part starts at component 1; a quarter turn about z gives (0.7071, 0, 0, 0.7071).
  if (axis <= IFX_Z_AXIS) m[1 + axis] = sinf(h);
  return *this;
}

IFXQuaternion& IFXQuaternion::MakeRotation(float angle, const IFXVector3& axis) {
  // The axis may have any length, but one this close to zero has no usable direction and must not
  // reach Normalize.
  double sum = std::fabs(static_cast<double>(axis.XC())) + std::fabs(static_cast<double>(axis.YC())) +
               std::fabs(static_cast<double>(axis.ZC()));
  if (sum < static_cast<double>(1.0e-4f)) return MakeIdentity();
  float h = angle * 0.5f;
  IFXVector3 v = axis;
  v.Normalize();
  v.Scale(sinf(h));
  return Set(cosf(h), v.XC(), v.YC(), v.ZC());
}

IFXQuaternion& IFXQuaternion::MakeRotation(const IFXVector3& from, const IFXVector3& to) {
  float d = from.DotProduct(to);
  if (d > 0.999999f) return MakeIdentity();
  if (d < -0.999999f) {
    // Opposite vectors: any axis at right angles to `from` will do.
    IFXVector3 axis(0.0f, from.XC(), -from.YC());
    if (sqrtf(from.XC() * from.XC() + from.YC() * from.YC()) < 1.0e-6f) axis.Set(-from.ZC(), 0.0f, from.XC());
    axis.Scale(1.0f / axis.CalcMagnitude());
    return Set(0.0f, axis.XC(), axis.YC(), axis.ZC());
  }
  IFXVector3 a;
  a.CrossProduct(from, to);
  a.Normalize();
  // With d the cosine of the angle, the half-angle formulas give sine and cosine without
  // trigonometric calls. For x onto y, d is 0, both roots are 0.7071 and the axis is z.
  float s = sqrtf((1.0f - d) * 0.5f);
  a.Scale(s);
  return Set(sqrtf((1.0f + d) * 0.5f), a.XC(), a.YC(), a.ZC());
}

void IFXQuaternion::ComputeAngleAxis(float& angle, IFXVector3& axis) const {
  float s = m[1] * m[1] + m[2] * m[2] + m[3] * m[3];
  if (s == 0.0f) {
    axis.Set(0.0f, 0.0f, 1.0f);
    angle = 0.0f;
    return;
  }
  float f = 1.0f / sqrtf(s);
  // q and -q are the same rotation; flipping the axis when w is negative keeps the angle within 0
  // to pi.
  if (m[0] < 0.0f) f = -f;
  axis.Set(m[1] * f, m[2] * f, m[3] * f);
  float c = std::fabs(m[0]);
  // Rounding can lift w just past 1, where acosf would return NaN.
  if (c > 1.0f) c = 1.0f;
  angle = acosf(c) + acosf(c);
}

IFXQuaternion& IFXQuaternion::operator=(const IFXMatrix4x4& mat) {
  const float* r = mat.RawConst();
  float t = r[0] + r[5] + r[10];
  if (t > 0.0f) {
    float s = sqrtf(t + 1.0f);
    m[0] = s / 2.0f;
    s = 0.5f / s;
    m[1] = (r[6] - r[9]) * s;
    m[2] = (r[8] - r[2]) * s;
    m[3] = (r[1] - r[4]) * s;
  } else {
    // With no positive trace w may be near 0, so the largest diagonal entry picks the component to
    // divide by. A half turn about x has diagonal 1, -1, -1: i is 0, s is 2 and x comes out as 1.
    static const int next[3] = {1, 2, 0};
    int i = 0;
    if (r[5] > r[0]) i = 1;
    if (r[10] > r[5 * i]) i = 2;
    int j = next[i], k = next[j];
    float s = sqrtf(r[5 * i] - (r[5 * j] + r[5 * k]) + 1.0f);
    m[1 + i] = s * 0.5f;
    if (s != 0.0f) s = 0.5f / s;
    m[0] = (r[4 * j + k] - r[4 * k + j]) * s;
    m[1 + j] = (r[4 * i + j] + r[4 * j + i]) * s;
    m[1 + k] = (r[4 * i + k] + r[4 * k + i]) * s;
  }
  return Normalize();
}

float IFXQuaternion::ExtractEulerZ() {
  ForcePositiveW();
  IFXVector3 r;
  RotateVector(IFXVector3(1.0f, 0.0f, 0.0f), r);
  // The angle is the heading of the rotated x axis in the xy plane.
  float a = atan2f(r.YC(), r.XC());
  IFXQuaternion z;
  z.MakeRotation(-a, IFX_Z_AXIS);
  // Multiply writes its result while still reading its operands, so the right operand must be a
  // copy.
  IFXQuaternion self = *this;
  return Multiply(z, self), a;
}
