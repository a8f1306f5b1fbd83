// The host's scene interfaces keep their operations in their slots and the light its words
// in their order: the application calls the plug-in's objects, and the plug-in the
// application's, by place alone, so a moved or lost operation breaks nothing at build time.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "host/objects.h"
#include "import/host/scene.h"

namespace scenovar {
namespace {

// The table index of a virtual operation: in the Itanium C++ ABI a pointer to a virtual
// member holds 1 plus its byte offset in the table. -1 for an operation that is not virtual.
template <class Member>
long TableIndex(Member member) {
  static_assert(sizeof(Member) == 2 * sizeof(ptrdiff_t));
  ptrdiff_t words[2];
  std::memcpy(words, &member, sizeof words);
  if ((words[0] & 1) == 0) return -1;
  return static_cast<long>((words[0] - 1) / static_cast<ptrdiff_t>(sizeof(void*)));
}

// Slots of the interfaces rooted in zq_interface: its virtual destructor takes two table
// entries right after slot 2.
long SlotOf(long index) { return index < 3 ? index : index - 2; }

struct Case {
  const char* name;
  long slot;
  long expected;
};

#define OP(cls, op, n) Case{#cls "::" #op, SlotOf(TableIndex(&cls::op)), n}

TEST(InterfacesTest, OperationsKeepTheirSlots) {
  using LoadOp = int (zq_PICTURE::*)(zq_STREAM*, const zq_GUID*, zq_CONTEXT*);
  const Case cases[] = {
      OP(zq_GENERIC, GetType, 16),         OP(zq_GENERIC, IsType, 17),
      OP(zq_GENERIC, SetNameRaw, 19),      OP(zq_GENERIC, GetName, 21),
      OP(zq_NODE, AddController, 26),      OP(zq_NODE, SelectAnimation, 31),
      OP(zq_NODE, SetTransform, 37),       OP(zq_NODE, SetBindMatrix, 41),
      OP(zq_NODE, NewNode, 45),            OP(zq_NODE, SetParent, 47),
      OP(zq_NODE, SetObject, 50),          OP(zq_NODE, AddObject, 57),
      OP(zq_NODE, GetObjectOfType, 60),    OP(zq_SCENE, NewObject, 67),
      OP(zq_SCENE, NewMaterial, 68),       OP(zq_SCENE, GetAnimation, 145),
      OP(zq_SCENE, FindAnimation, 146),    OP(zq_SCENE, SetErrorState, 187),
      OP(zq_OBJECT, Copy, 25),             OP(zq_OBJECT, AttachBone, 54),
      OP(zq_CAMERA, SetAspect, 60),        OP(zq_CAMERA, SetFOV, 62),
      OP(zq_CAMERA, SetProjection, 69),    OP(zq_SKIN, AddWeight, 77),
      OP(zq_SKIN, Finish, 78),             OP(zq_SKIN, SetBindMatrix, 80),
      OP(zq_MESH, MakeLines, 63),          OP(zq_MESH, MakeLineColors, 65),
      OP(zq_MESH, MakePositions, 66),      OP(zq_MESH, MakeNormals, 68),
      OP(zq_MESH, MakeColors, 69),         OP(zq_MESH, MakeFaces, 70),
      OP(zq_MESH, MakeNormalFaces, 72),    OP(zq_MESH, MakeColorFaces, 73),
      OP(zq_MESH, MakeFaceMaterials, 75),  OP(zq_MESH, MakeLineMaterials, 76),
      OP(zq_MESH, GetItem, 82),            OP(zq_MESH, ItemChanged, 91),
      OP(zq_MESH, MakeTexFaces, 97),       OP(zq_MESH, MakeTexCoords, 98),
      OP(zq_MATERIAL, IsChannelUsed, 35),  OP(zq_PICTURE, Release, 2),
      Case{"zq_PICTURE::Load", SlotOf(TableIndex(static_cast<LoadOp>(&zq_PICTURE::Load))), 19},
      OP(zq_PICTURE, GetRow, 23),          OP(zq_PICTURE, ReadInfo, 52),
      OP(zq_TMCONTROLLER, GetTrack, 16),   OP(zq_TMCONTROLLER, SelectTrack, 19),
      OP(zq_TMCONTROLLER, Update, 30),     OP(zq_TMCONTROLLER, SetStatic, 34),
      OP(zq_TMCONTROLLER, RotationKey, 36), OP(zq_TMCONTROLLER, PositionKey, 37),
      OP(zq_TMCONTROLLER, ScaleKey, 38),
  };
  for (const Case& c : cases) EXPECT_EQ(c.slot, c.expected) << c.name;

  // A key is no reference-counted interface: its slots start at 0, with no destructor.
  EXPECT_EQ(TableIndex(&zq_KEY::GetTime), 0);
  EXPECT_EQ(TableIndex(&zq_KEY::SetPoint), 1);
  EXPECT_EQ(TableIndex(&zq_KEY::GetPoint), 2);
  EXPECT_EQ(TableIndex(&zq_KEY::SetQuat), 3);
}

#undef OP

TEST(InterfacesTest, TheLightsFieldsAreConsecutiveWords) {
  HostLog log;
  auto* light = static_cast<zq_LIGHT*>(NewHostObject(&log, "zq_light"));
  ASSERT_NE(light, nullptr);
  auto at = [&](const void* field) {
    return reinterpret_cast<const char*>(field) - reinterpret_cast<const char*>(&light->m_lightType);
  };
  EXPECT_EQ(at(&light->m_mode), 4);
  EXPECT_EQ(at(&light->m_color), 8);
  EXPECT_EQ(at(&light->m_intensity), 20);
  EXPECT_EQ(at(&light->m_reserved1), 24);
  EXPECT_EQ(at(&light->m_range), 28);
  EXPECT_EQ(at(&light->m_spotAngle), 32);
  EXPECT_EQ(at(&light->m_reserved2), 36);
  EXPECT_EQ(at(&light->m_attenuation), 40);
  light->Release();
}

}  // namespace
}  // namespace scenovar
