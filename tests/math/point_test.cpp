#include <cmath>
#include <numbers>

#include "math/point.h"
#include "tests/math/math_check.h"

namespace {

constexpr double kPi = std::numbers::pi;

TEST(Point3D, NormalizeFallsBackToPlusZ) {
  struct Case {
    POINT3D in;
    POINT3D out;
  } cases[] = {
      {{0, 0, 0}, {0, 0, 1}},
      {{1e-30f, 0, 0}, {0, 0, 1}},  // the squared length underflows in single precision
      {{3, 4, 0}, {0.6f, 0.8f, 0}},
      {{0, -2, 0}, {0, -1, 0}},
  };
  for (const Case& c : cases) {
    POINT3D p = c.in;
    p.Normalize();
    EXPECT_TRUE(SamePoint(p, c.out.x, c.out.y, c.out.z));
  }
  _point3d d(1e-30, 0, 0);  // double precision keeps the direction
  d.Normalize();
  EXPECT_EQ(d.x, 1.0);
  EXPECT_EQ(d.y, 0.0);
  EXPECT_EQ(d.z, 0.0);
  _point3d z(0, 0, 0);
  z.Normalize();
  EXPECT_EQ(z.z, 1.0);
}

TEST(Point3D, LengthMaxLimitAbs) {
  EXPECT_EQ(POINT3D(2, -2, 1).Length(), 3.0f);
  EXPECT_EQ(_point3d(2, -2, 1).Length(), 3.0);
  EXPECT_EQ(POINT2D(3, 4).Length(), 5.0f);
  EXPECT_EQ(POINT3D(2, 2, 1).Max(), 2.0f);
  EXPECT_EQ(POINT3D(3, 1, 3).Max(), 3.0f);
  EXPECT_EQ(POINT3D(1, 5, 2).Max(), 5.0f);
  EXPECT_EQ(POINT3D(1, 2, 9).Max(), 9.0f);

  POINT3D p(-5, 0.5f, 7);
  p.Limit(1, 0);  // lo > hi is not checked: below lo wins first
  EXPECT_TRUE(SamePoint(p, 1, 1, 0));
  _point3d d(-5, 0.5, 7);
  d.Limit(0, 1);
  EXPECT_EQ(d.x, 0.0);
  EXPECT_EQ(d.y, 0.5);
  EXPECT_EQ(d.z, 1.0);

  POINT3D a(-1, -0.0f, 2);
  a.ABS();
  EXPECT_TRUE(SamePoint(a, 1, 0, 2));
  EXPECT_TRUE(std::signbit(a.y));  // -0.0 is not below 0
}

TEST(Point3D, RoundHalvesAwayFromZero) {
  POINT3D p(1.25f, -1.25f, 2.4999f);
  p.Round(0.5f);
  EXPECT_TRUE(SamePoint(p, 1.5f, -1.5f, 2.5f));
  for (float step : {0.0f, -1.0f}) {
    POINT3D q(1.25f, -1.25f, 2.4999f);
    q.Round(step);
    EXPECT_TRUE(SamePoint(q, 1.25f, -1.25f, 2.4999f));
  }
  double v = -0.25;
  _round(v, 0.5);
  EXPECT_EQ(v, -0.5);
  _point3d d(0.75, -0.75, 7.2);
  d.Round(0.5);
  EXPECT_EQ(d.x, 1.0);
  EXPECT_EQ(d.y, -1.0);
  EXPECT_EQ(d.z, 7.0);
}

TEST(Point3D, SwapPermutesByOrder) {
  const POINT3D expect[] = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3}, {2, 3, 1},
                            {3, 1, 2}, {3, 2, 1}, {1, 2, 3}};
  for (int order = 0; order <= 6; ++order) {
    POINT3D p(1, 2, 3);
    p.Swap(order);
    EXPECT_TRUE(SamePoint(p, expect[order].x, expect[order].y, expect[order].z)) << order;
  }
  POINT3D p(1, 2, 3);
  p.Swap(-1);
  EXPECT_TRUE(SamePoint(p, 1, 2, 3));
}

TEST(Point3D, Arithmetic) {
  POINT3D p(1, 2, 3);
  p += POINT3D(0.5f, 0.5f, 0.5f);
  p *= 2;
  EXPECT_TRUE(SamePoint(p, 3, 5, 7));
  p /= 0.5f;
  EXPECT_TRUE(SamePoint(p, 6, 10, 14));
  EXPECT_TRUE(SamePoint(POINT3D(1, 2, 3) - POINT3D(3, 2, 1), -2, 0, 2));
  EXPECT_TRUE(SamePoint(2.0f * POINT3D(1, 2, 3), 2, 4, 6));
  EXPECT_TRUE(SamePoint(POINT3D(1, 2, 3) * -1.0f, -1, -2, -3));
  EXPECT_EQ(p[0], 6);
  EXPECT_EQ(p[1], 10);
  EXPECT_EQ(p[2], 14);
  p[1] = 4;
  EXPECT_EQ(p.y, 4);
  EXPECT_TRUE(SamePoint(POINT3D(2.5f), 2.5f, 2.5f, 2.5f));
}

TEST(Angle, BothRangesForEveryQuadrant) {
  const double a = std::atan(0.5);
  struct Case {
    double x, y, signedAngle, positiveAngle;
  } cases[] = {
      {2, 1, a, a},
      {-2, 1, kPi - a, kPi - a},
      {2, -1, -a, 2 * kPi - a},
      {-2, -1, a + kPi, a + kPi},
      {-2, 0, kPi, kPi},
      {0, 0, 0, 0},
      {0, 3, kPi / 2, kPi / 2},
      {0, -3, -kPi / 2, 3 * kPi / 2},
      {-0.0, 3, kPi / 2, kPi / 2},  // -0.0 counts as 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetAngleByXY(c.x, c.y), c.signedAngle) << c.x << "," << c.y;
    EXPECT_EQ(p_GetAngleByXY(c.x, c.y), c.positiveAngle) << c.x << "," << c.y;
  }
  // The positive x axis: -0.0 in one range, 2 pi (not 0) in the other.
  EXPECT_EQ(GetAngleByXY(1, 0), 0.0);
  EXPECT_TRUE(std::signbit(GetAngleByXY(1, 0)));
  EXPECT_EQ(p_GetAngleByXY(1, 0), 2 * kPi);
}

TEST(Normal, EncodeToLiteralCodes) {
  struct Case {
    POINT3D v;
    unsigned resolution;
    unsigned code;
  } cases[] = {
      {{0, 0, 1}, 1000, 0},
      {{0, 0, -1}, 1000, 1000u << 16},
      {{1, 0, 0}, 1000, 500u << 16},
      {{0, 1, 0}, 1000, (500u << 16) | 250},
      {{0, -1, 0}, 1000, (500u << 16) | 750},
      {{-1, 0, 0}, 1000, (500u << 16) | 500},
      {{0, 0, 0}, 1000, 0},
      {{0, 0, -1}, 70000, 4464u << 16},  // 70000 wraps in its 16 bits
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.v.EncodeNormal(c.resolution), c.code) << c.v.x << "," << c.v.y << "," << c.v.z;
}

TEST(Normal, DecodeInvertsEncodeWithinQuantisation) {
  POINT3D zero;
  zero.DecodeNormal(0, 1000);
  EXPECT_TRUE(SamePoint(zero, 0, 0, 1));
  const POINT3D dirs[] = {{0.6f, 0.0f, 0.8f}, {-0.48f, 0.6f, -0.64f}, {0.0f, -0.6f, 0.8f},
                          {0.36f, -0.48f, -0.8f}};
  for (const POINT3D& v : dirs) {
    POINT3D back;
    back.DecodeNormal(v.EncodeNormal(4096), 4096);
    EXPECT_TRUE(NearPoint(back, v.x, v.y, v.z, 2 * kPi / 4096));
    EXPECT_NEAR(back.Length(), 1.0f, 1e-6);
  }
}

}  // namespace
