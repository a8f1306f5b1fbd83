// Single-precision vectors, colours and quaternions of the geometry layer. Separate from the
// host's points: these are what the author mesh stores and the decoder computes with.
#pragma once

#include <cmath>
#include <cstdint>

// An axis number: 0 x, 1 y, 2 z.
enum IFXAxisID : uint32_t { IFX_X_AXIS = 0, IFX_Y_AXIS = 1, IFX_Z_AXIS = 2 };

// Defaulted constructors leave the components unset; a value-initialised array (new T[n]())
// comes out zeroed, which is how the author mesh makes its arrays.
class IFXVector3 {
 public:
  IFXVector3() = default;
  IFXVector3(float x, float y, float z) : m{x, y, z} {}

  IFXVector3& Set(float x, float y, float z) {
    m[0] = x;
    m[1] = y;
    m[2] = z;
    return *this;
  }

  float& X() { return m[0]; }
  float& Y() { return m[1]; }
  float& Z() { return m[2]; }
  float XC() const { return m[0]; }
  float YC() const { return m[1]; }
  float ZC() const { return m[2]; }
  float& operator[](unsigned i) { return m[i]; }
  float operator[](unsigned i) const { return m[i]; }
  float* Raw() { return m; }
  const float* RawConst() const { return m; }

  IFXVector3& Add(const IFXVector3& v) {
    m[0] += v.m[0];
    m[1] += v.m[1];
    m[2] += v.m[2];
    return *this;
  }
  IFXVector3& Scale(float f) {
    m[0] *= f;
    m[1] *= f;
    m[2] *= f;
    return *this;
  }
  IFXVector3& Subtract(const IFXVector3& a, const IFXVector3& b) {
    m[0] = a.m[0] - b.m[0];
    m[1] = a.m[1] - b.m[1];
    m[2] = a.m[2] - b.m[2];
    return *this;
  }
  IFXVector3& CrossProduct(const IFXVector3& a, const IFXVector3& b) {
    float x = a.m[1] * b.m[2] - a.m[2] * b.m[1];
    float y = a.m[2] * b.m[0] - a.m[0] * b.m[2];
    float z = a.m[0] * b.m[1] - a.m[1] * b.m[0];
    return Set(x, y, z);
  }
  float DotProduct(const IFXVector3& v) const { return m[0] * v.m[0] + m[1] * v.m[1] + m[2] * v.m[2]; }
  float CalcMagnitude() const { return sqrtf(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]); }
  // No zero test: a zero vector becomes non-finite. Callers test first where it matters.
  IFXVector3& Normalize() { return Scale(1.0f / CalcMagnitude()); }
  bool IsApproximately(const IFXVector3& v, float tolerance) const {
    for (int i = 0; i < 3; ++i) {
      float d = m[i] - v.m[i];
      if (!(std::fabs(static_cast<double>(d)) < static_cast<double>(tolerance))) return false;
    }
    return true;
  }

 private:
  float m[3];
};

// Four floats read as R G B A, X Y Z H or U V W T. A colour is red, green, blue, alpha in
// components 0 to 3, each nominally 0.0 to 1.0.
class IFXVector4 {
 public:
  IFXVector4() = default;
  IFXVector4(float a, float b, float c, float d) : m{a, b, c, d} {}

  IFXVector4& Set(float a, float b, float c, float d) {
    m[0] = a;
    m[1] = b;
    m[2] = c;
    m[3] = d;
    return *this;
  }
  IFXVector4& Add(const IFXVector4& v) {
    for (int i = 0; i < 4; ++i) m[i] += v.m[i];
    return *this;
  }

  float& R() { return m[0]; }
  float& G() { return m[1]; }
  float& B() { return m[2]; }
  float& A() { return m[3]; }
  float& X() { return m[0]; }
  float& Y() { return m[1]; }
  float& Z() { return m[2]; }
  float& H() { return m[3]; }
  float& U() { return m[0]; }
  float& V() { return m[1]; }
  float& W() { return m[2]; }
  float& T() { return m[3]; }
  float& operator[](unsigned i) { return m[i]; }
  float operator[](unsigned i) const { return m[i]; }
  float* Raw() { return m; }
  const float* RawConst() const { return m; }

  // The author mesh's colour packing: alpha << 24 | red << 16 | green << 8 | blue.
  uint32_t GetBGRA() const;
  // alpha << 24 | blue << 16 | green << 8 | red.
  uint32_t GetRGBA() const;
  // red from the high byte down to alpha in the low byte; not the inverse of GetRGBA.
  void SetRGBA(uint32_t c);

 private:
  float m[4];
};

// Sixteen floats in storage order; this layer only reads them.
class IFXMatrix4x4 {
 public:
  IFXMatrix4x4() = default;
  float& operator[](unsigned i) { return m[i]; }
  float* Raw() { return m; }
  const float* RawConst() const { return m; }

 private:
  float m[16];
};

// Scalar first: component 0 is w, then x, y, z.
class IFXQuaternion {
 public:
  IFXQuaternion() = default;
  IFXQuaternion(float w, float x, float y, float z) : m{w, x, y, z} {}
  IFXQuaternion(const IFXVector3& v) : m{0.0f, v.XC(), v.YC(), v.ZC()} {}

  IFXQuaternion& Set(float w, float x, float y, float z) {
    m[0] = w;
    m[1] = x;
    m[2] = y;
    m[3] = z;
    return *this;
  }
  IFXQuaternion& operator=(const IFXVector3& v) { return Set(0.0f, v.XC(), v.YC(), v.ZC()); }
  // Takes the rotation of the matrix, then normalises.
  IFXQuaternion& operator=(const IFXMatrix4x4& m);

  float& operator[](int i) { return m[i]; }
  float operator[](int i) const { return m[i]; }
  const float* RawConst() const { return m; }

  IFXQuaternion& MakeIdentity() { return Set(1.0f, 0.0f, 0.0f, 0.0f); }
  float CalcMagnitudeSquared() const { return m[0] * m[0] + m[1] * m[1] + m[2] * m[2] + m[3] * m[3]; }
  // A zero quaternion becomes the identity.
  IFXQuaternion& Normalize();
  IFXQuaternion& ForcePositiveW() {
    if (m[0] < 0.0f) Set(-m[0], -m[1], -m[2], -m[3]);
    return *this;
  }
  // this = a * b, written x, y, z, then w; with the result aliasing an operand the later
  // components see the new values, as they always have. Inline: the normal decode multiplies
  // once per normal.
  IFXQuaternion& Multiply(const IFXQuaternion& a, const IFXQuaternion& b) {
    m[1] = a.m[0] * b.m[1] + a.m[1] * b.m[0] + a.m[2] * b.m[3] - a.m[3] * b.m[2];
    m[2] = a.m[0] * b.m[2] + a.m[2] * b.m[0] + a.m[3] * b.m[1] - a.m[1] * b.m[3];
    m[3] = a.m[0] * b.m[3] + a.m[3] * b.m[0] + a.m[1] * b.m[2] - a.m[2] * b.m[1];
    m[0] = a.m[0] * b.m[0] - a.m[1] * b.m[1] - a.m[2] * b.m[2] - a.m[3] * b.m[3];
    return *this;
  }
  void RotateVector(const IFXVector3& in, IFXVector3& out) const;
  void RotateVector(const float* in, float* out) const;
  IFXQuaternion& MakeRotation(float angle, IFXAxisID axis);
  IFXQuaternion& MakeRotation(float angle, const IFXVector3& axis);
  // The rotation that turns one unit vector into another.
  IFXQuaternion& MakeRotation(const IFXVector3& from, const IFXVector3& to);
  void ComputeAngleAxis(float& angle, IFXVector3& axis) const;
  // Spherical interpolation along the shorter arc; the result may be either argument.
  // Inline, since the normal decode interpolates once per face around a position; there the
  // operands are pure (w = 0) and the unused w is dropped.
  IFXQuaternion& Interpolate(float t, const IFXQuaternion& from, const IFXQuaternion& to) {
    float c = from.m[0] * to.m[0] + from.m[1] * to.m[1] + from.m[2] * to.m[2] + from.m[3] * to.m[3];
    IFXQuaternion end = to;
    if (c < 0.0f) {
      c = -c;
      end.Set(-to.m[0], -to.m[1], -to.m[2], -to.m[3]);
    }
    float k0, k1;
    if (t == 1.0f) {
      // Both weightings below come to exactly 0 and 1 here: along the arc sin(0 * omega) / s
      // and sin(omega) / s with s = sin(omega) > 0 (omega is finite and past 0.0014), else
      // 1 - t and t. The arc's sines are not needed.
      k0 = 0.0f;
      k1 = 1.0f;
    } else if (1.0f - c > 1.0e-6f) {
      float omega = acosf(c);
      float s = sinf(omega);
      k1 = sinf(t * omega) / s;
      // Half way, 1 - t is t exactly: both weights take the same sine.
      k0 = t == 0.5f ? k1 : sinf((1.0f - t) * omega) / s;
    } else {
      k0 = 1.0f - t;
      k1 = t;
    }
    constexpr int order[4] = {1, 2, 3, 0};
    for (int i : order) m[i] = k0 * from.m[i] + k1 * end.m[i];
    return *this;
  }
  // Removes the rotation about z and answers its angle.
  float ExtractEulerZ();

 private:
  float m[4];
};
