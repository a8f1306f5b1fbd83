// Point and vector values: POINT2D, POINT3D (single precision), _point3d (double precision),
// POINT4D and _point4d (plain four-component records).
//
// The records hold their components and nothing else, in order and without gaps; they are
// copied freely. POINT3D and POINT2D compute in single precision, _point3d in double.
#pragma once

class zq_STREAM;
struct QUAT;

struct POINT2D {
  float x, y;

  POINT2D() = default;
  POINT2D(float x_, float y_) : x(x_), y(y_) {}

  float Length() const;
};

struct POINT3D {
  float x, y, z;

  POINT3D() = default;  // components unset
  explicit POINT3D(float v) : x(v), y(v), z(v) {}
  POINT3D(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  // The Euler angles (radians, about X then Y then Z) of the rotation that SetRotate(q) makes.
  explicit POINT3D(const QUAT& q);

  // i is the caller's to keep in 0..2; anything past 1 answers z.
  float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

  POINT3D& operator+=(const POINT3D& p);
  POINT3D& operator*=(float f);
  POINT3D& operator/=(float f);

  float Max() const;
  float Length() const;
  // Unit length; a vector too short to have one becomes (0, 0, 1).
  void Normalize();
  void Limit(float lo, float hi);
  void Round(float step);
  void ABS();
  // Permutes the components: 0 xyz, 1 xzy, 2 yxz, 3 yzx, 4 zxy, 5 zyx; other orders do nothing.
  void Swap(int order);

  // Two quantised angles: azimuth in the low 16 bits, polar angle from +Z in the high 16 bits.
  unsigned int EncodeNormal(unsigned int resolution) const;
  void DecodeNormal(unsigned int code, unsigned int resolution);

  // Stored form: x, y, z as three 4-byte items in the stream's byte order, inside a chunk
  // of its own when id is not 0. Answers 1, or -8 when the stream fails. Load opens no chunk.
  // Defined by the runtime (runtime/stored.cpp), whose streams it writes.
  int Save(zq_STREAM* s, unsigned short id) const;
  int Load(zq_STREAM* s);
};

POINT3D operator-(const POINT3D& a, const POINT3D& b);
POINT3D operator*(float f, const POINT3D& p);
POINT3D operator*(const POINT3D& p, float f);

struct _point3d {
  double x, y, z;

  _point3d() = default;  // components unset
  _point3d(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
  explicit _point3d(const POINT3D& p) : x(p.x), y(p.y), z(p.z) {}

  void Limit(double lo, double hi);
  void Normalize();
  double Length() const;
  void Round(double step);
  void ABS();
};

struct POINT4D {
  float x, y, z, w;
};

struct _point4d {
  double x, y, z, w;
};

static_assert(sizeof(POINT2D) == 8 && sizeof(POINT3D) == 12 && sizeof(POINT4D) == 16);
static_assert(sizeof(_point3d) == 24 && sizeof(_point4d) == 32);

// Rounds v in place to a multiple of step, halves away from zero; a step of 0 or below does
// nothing. The float form works in double and stores the float of the result.
void _round(float& v, float step);
void _round(double& v, double step);

// Angle of the vector (x, y): GetAngleByXY in [-pi/2, 3pi/2), p_GetAngleByXY in (0, 2pi];
// both answer 0 for the zero vector.
double GetAngleByXY(double x, double y);
double p_GetAngleByXY(double x, double y);
