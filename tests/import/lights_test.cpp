// Light resources: the host light's fields from the block, the type numbering, the range
// derived from the attenuation, and a short block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/fixture/resourcewriter.h"
#include "tests/import/resource_fakes.h"

using namespace u3dfix;
using restest::Harness;
using restest::ResLight;

namespace {

ResLight* ReadLight(Harness& h) {
  EXPECT_EQ(h.ReadBlocks(), 0);
  auto lights = h.Resources<ResLight>();
  return lights.size() == 1 ? lights[0] : nullptr;
}

uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

}  // namespace

TEST(LightResource, FieldsReachTheHostLight) {
  LightResource l;
  l.name = "Lamp";
  l.type = 3;
  l.colour[0] = 0.25f, l.colour[1] = 0.5f, l.colour[2] = 0.75f, l.colour[3] = 9.0f;
  l.attenuation[0] = 0.0f, l.attenuation[1] = 0.5f, l.attenuation[2] = 0.25f;
  l.spotAngle = 180.0f;
  l.intensity = 2.5f;
  Harness h(File(Header{}).Add(kLightResource, LightData(l)).Build());
  ResLight* light = ReadLight(h);
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->m_name, L"Lamp");
  EXPECT_EQ(light->m_lightType, uint32_t(ZQ_LIGHT_SPOT));
  EXPECT_EQ(light->m_mode, 2u);
  EXPECT_EQ(light->m_color.x, 0.25f);
  EXPECT_EQ(light->m_color.y, 0.5f);
  EXPECT_EQ(light->m_color.z, 0.75f);
  EXPECT_EQ(light->m_intensity, 2.5f);
  EXPECT_EQ(light->m_spotAngle, static_cast<float>(3.141592653589793));
  EXPECT_EQ(light->m_attenuation.y, 0.5f);
  EXPECT_EQ(light->m_attenuation.z, 0.25f);
  EXPECT_EQ(light->m_range, 2.0f + 16.0f);
  EXPECT_EQ(light->m_reserved1, 0u);
  EXPECT_EQ(light->m_reserved2, 0u);
}

TEST(LightResource, TypesAreRenumberedForTheHost) {
  // 0xEE stands for the type the host gave the light before the block was read.
  const struct {
    uint8_t file;
    uint32_t host;
  } cases[] = {{0, ZQ_LIGHT_AMBIENT}, {1, ZQ_LIGHT_DIRECTIONAL}, {2, ZQ_LIGHT_POINT}, {3, ZQ_LIGHT_SPOT}, {7, 0xEE}};
  for (const auto& c : cases) {
    LightResource l;
    l.name = "L";
    l.type = c.file;
    Harness h(File(Header{}).Add(kLightResource, LightData(l)).Build());
    h.scene.initialLightType = 0xEE;
    ResLight* light = ReadLight(h);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->m_lightType, c.host) << "file type " << int(c.file);
  }
}

TEST(LightResource, RangeFollowsTheAttenuation) {
  const struct {
    float a[3];
    float range;
  } cases[] = {
      {{1, 0, 0}, 1.0e30f}, {{0, 0.5f, 0}, 2.0f}, {{0, 0, 0.5f}, 4.0f}, {{0, 0.5f, 0.5f}, 6.0f},
      {{0, 0, 0}, 0.0f},    {{-1, -2, -3}, 0.0f},
  };
  for (const auto& c : cases) {
    LightResource l;
    l.name = "L";
    std::memcpy(l.attenuation, c.a, sizeof c.a);
    Harness h(File(Header{}).Add(kLightResource, LightData(l)).Build());
    ResLight* light = ReadLight(h);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(Bits(light->m_range), Bits(c.range)) << c.a[0] << " " << c.a[1] << " " << c.a[2];
  }
  EXPECT_EQ(Bits(1.0e30f), 0x7149F2CAu);
}

TEST(LightResource, ShortBlockLeavesZerosAndAnEmptyNameIsNoName) {
  // The name and the attributes only: every later field reads as 0.
  Harness h(File(Header{}).Add(kLightResource, Fields().Str("").U32(1)).Build());
  ResLight* light = ReadLight(h);
  ASSERT_NE(light, nullptr);
  EXPECT_TRUE(h.scene.lightNamedNull);
  EXPECT_EQ(light->m_lightType, uint32_t(ZQ_LIGHT_AMBIENT));
  EXPECT_EQ(light->m_color.x, 0.0f);
  EXPECT_EQ(light->m_intensity, 0.0f);
  EXPECT_EQ(light->m_range, 0.0f);
  EXPECT_GE(h.context.Count(123), 1);
}
