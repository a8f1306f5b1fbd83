// The scene as JSON, from a scene built by hand as the importer would build it.
#include <gtest/gtest.h>

#include <zlib.h>

#include <limits>

#include "import/limits.h"
#include "host/host.h"
#include "host/json.h"
#include "host/picture.h"
#include "runtime/var.h"
#include "runtime/varcontainer.h"
#include "runtime/varform.h"

namespace scenovar {
namespace {

using nlohmann::json;

// The scene is given the address of log, so log is declared first: it is constructed before the
// scene, and destroyed after the destructor has released it.
struct Built {
  HostLog log;
  HostScene* scene = new HostScene(&log);
  ~Built() { scene->Release(); }
};

// Builds the fixture whose order the index checks rely on. Nodes are listed parent before child,
// then sibling: 0 group, 1 model, 2 lamp, 3 view. Adding or moving a node, material or picture
// here shifts those indices and counts.
void Build(Built& b) {
  HostScene* s = b.scene;
  zq_MATERIAL* red = s->NewMaterial(0);
  red->SetName(L"red");
  POINT3D c(1.0f, 0.0f, 0.0f);
  red->SetDiffuse(&c);
  red->SetMapPercentage(0, 50.0f);
  zq_PICTURE* pic = new HostPicture(&b.log);
  red->SetMapPicture(0, pic);
  // Gives up the creator's reference; the material keeps the picture in the scene, where the tests
  // still find it.
  pic->Release();

  zq_NODE* group = s->NewChild();
  group->SetName(L"group");
  MATRIX3D m(true);
  // Row 3, column 2 of a four-wide matrix comes out at index 3 * 4 + 2 = 14 of the flat JSON
  // array.
  m.m[3][2] = 2.0;
  group->SetTransform(&m, 0);
  zq_NODE* model = group->NewChild();
  model->SetName(L"model\u00e9");
  // The class name decides what NewObject makes, so the cast has to match the string.
  auto* mesh = static_cast<zq_MESH*>(s->NewObject("zq_mesh"));
  mesh->SetName(L"box");
  mesh->MakePositions(3, 1);
  mesh->m_positions[1] = POINT3D(1.0f, 0.0f, 0.0f);
  mesh->m_positions[2] = POINT3D(0.0f, 1.0f, 0.0f);
  mesh->MakeFaces(1, 3, 1);
  mesh->m_faces[0].SetPoints(0, 1, 2);
  mesh->MakeTexCoords(0, 3, 1);
  mesh->m_material = red;
  model->SetObject(mesh);
  mesh->Release();
  model->Show(false);

  zq_NODE* lamp = s->NewChild();
  lamp->SetName(L"lamp");
  auto* light = static_cast<zq_LIGHT*>(s->NewObject("zq_light"));
  light->m_lightType = ZQ_LIGHT_SPOT;
  light->m_color = POINT3D(0.5f, 0.5f, 0.5f);
  lamp->SetObject(light);
  light->Release();

  zq_NODE* cam = s->NewNode(nullptr, nullptr, "zq_camera");
  cam->SetName(L"view");
  // NewNode with a class name has already put a camera in m_object, so none is attached by hand.
  // Projection 1 is the one reported as orthographic.
  static_cast<zq_CAMERA*>(cam->m_object)->SetProjection(1);

  POINT3D amb(0.1f, 0.2f, 0.3f);
  s->SetAmbient(&amb);
}

TEST(SceneJson, SummarisesTheSceneInItsOrder) {
  Built b;
  Build(b);
  json j = SceneJson(b.scene, false);
  // The size is asserted before indexing because [] on a non-const json array fills in nulls past
  // the end instead of failing.
  ASSERT_EQ(j["nodes"].size(), 4u);
  const json& group = j["nodes"][0];
  EXPECT_EQ(group["name"], "group");
  EXPECT_TRUE(group["parent"].is_null());
  EXPECT_EQ(group["class"], "zq_node");
  EXPECT_EQ(group["matrix"][14], 2.0);
  EXPECT_FALSE(group.contains("object"));
  const json& model = j["nodes"][1];
  EXPECT_EQ(model["name"], "model\xc3\xa9");
  EXPECT_EQ(model["parent"], "group");
  EXPECT_EQ(model["hidden"], true);
  // Build sets no transform on model, which must read as null, not as an identity matrix.
  EXPECT_TRUE(model["matrix"].is_null());
  EXPECT_EQ(model["object"]["type"], "mesh");
  EXPECT_EQ(j["nodes"][3]["class"], "zq_camera");

  ASSERT_EQ(j["meshes"].size(), 1u);
  const json& mesh = j["meshes"][0];
  EXPECT_EQ(mesh["name"], "box");
  EXPECT_EQ(mesh["positions"], 3);
  EXPECT_EQ(mesh["faces"], 1);
  EXPECT_EQ(mesh["normals"], 0);
  EXPECT_EQ(mesh["colors"], 0);
  EXPECT_EQ(mesh["textureLayers"], 1);
  EXPECT_EQ(mesh["lines"], 0);
  EXPECT_EQ(mesh["points"], 0);
  EXPECT_EQ(mesh["material"], "red");
  EXPECT_FALSE(mesh.contains("arrays"));

  ASSERT_EQ(j["materials"].size(), 1u);
  EXPECT_EQ(j["materials"][0]["diffuse"][0], 1.0);
  ASSERT_EQ(j["materials"][0]["channels"].size(), 1u);
  EXPECT_EQ(j["materials"][0]["channels"][0]["percentage"], 50.0);
  // The channel refers to its picture by index into the pictures list.
  EXPECT_EQ(j["materials"][0]["channels"][0]["picture"], 0);
  ASSERT_EQ(j["pictures"].size(), 1u);
  EXPECT_EQ(j["lights"][0]["type"], "spot");
  EXPECT_EQ(j["cameras"][0]["projection"], "orthographic");
  // JSON numbers are held as doubles, and 0.3f widened to double is not 0.3, so the value is
  // narrowed to float before comparing. Values such as 0.5 and 50.0 are exact in both types.
  EXPECT_FLOAT_EQ(j["ambient"][2].get<float>(), 0.3f);
  EXPECT_TRUE(j["units"].is_null());

  // Deterministic: the same scene gives the same text.
  EXPECT_EQ(j.dump(), SceneJson(b.scene, false).dump());
}

TEST(SceneJson, ArraysInFullOnRequest) {
  Built b;
  Build(b);
  // Held by value: the json that SceneJson returns is a temporary that dies at the end of this
  // statement.
  json a = SceneJson(b.scene, true)["meshes"][0]["arrays"];
  ASSERT_EQ(a["positions"].size(), 3u);
  EXPECT_EQ(a["positions"][2], json::array({0.0, 1.0, 0.0}));
  EXPECT_EQ(a["faces"], json::parse("[[0,1,2]]"));
  ASSERT_EQ(a["texCoords"].size(), 1u);
  EXPECT_EQ(a["texCoords"][0].size(), 3u);
  EXPECT_TRUE(a["normals"].empty());
}

TEST(SceneJson, NonFiniteNumbersStayValidJson) {
  Built b;
  zq_NODE* n = b.scene->NewChild();
  MATRIX3D m(true);
  m.m[0][0] = std::numeric_limits<double>::quiet_NaN();
  m.m[1][1] = std::numeric_limits<double>::infinity();
  n->SetTransform(&m, 0);
  // The round trip through text is the point: nlohmann writes a non-finite number as null, so
  // "nan" and "inf" come back only if the scene writer stored them as strings.
  std::string text = SceneJson(b.scene, false).dump();
  json back = json::parse(text);
  EXPECT_EQ(back["nodes"][0]["matrix"][0], "nan");
  // Element [1][1] lands at flat index 1 * 4 + 1 = 5.
  EXPECT_EQ(back["nodes"][0]["matrix"][5], "inf");
}

// Metadata shows every item with its type and value, so that what a file carried can be read
// back and held to.
TEST(SceneJson, MetadataItemsCarryTheirTypesAndValues) {
  Built b;
  zq_NODE* n = b.scene->NewChild();
  zq_var ns;
  // The C++ type of the argument picks the construct overload and so the type name expected below.
  // 5000000000LL does not fit 32 bits, so a narrowed value would show.
  auto set = [&](const char* key, auto value) { ns.At(key)->construct(value); };
  set("i", -3);
  set("l", 5000000000LL);
  set("f", 0.5f);
  set("d", 2.5);
  set("b", true);
  ns.At("s")->construct("caf\xc3\xa9 \xff", -1);  // a byte that is no UTF-8 becomes U+FFFD
  const uint8_t bytes[] = {0x01, 0xFF};
  ns.At("bytes")->construct(bytes, 2);
  set("p", POINT3D(1.0f, 2.0f, 3.0f));
  zq_GUID g = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  set("g", g);
  ns.At("v")->construct();
  // Expected as "#5", which keeps it apart from a string key "5".
  ns.At(zq_var(5))->construct(5);  // an integer key
  // Items keyed 0 and 1 come out as an array, while ns, which mixes string keys with the integer
  // 5, stays an object.
  ns.At("list")->At(0)->construct(1);
  ns.At("list")->At(1)->At("x")->construct("y", -1);
  zq_var meta;
  *meta.At("ns") = ns;
  // An object with no items must still appear, as {}.
  meta.At("none")->InitObject();
  zq_varObject* object = nullptr;
  ASSERT_EQ(n->SetParam(ZQ_P_METADATA, reinterpret_cast<zq_PARAMVALUE>(meta.copy_to(object)), ZQ_VT_OBJECT), 1);

  const json m = SceneJson(b.scene, false)["nodes"][0]["metadata"];
  char guid[40];
  g.ToStr(guid);
  // nlohmann reads a braced list as an object when each element is a pair starting with a string,
  // and as an array otherwise. Object comparison ignores the order in which the keys are written
  // here.
  EXPECT_EQ(m, json({{"none", json::object()},
                     {"ns",
                      {{"i", {{"type", "int"}, {"value", -3}}},
                       {"l", {{"type", "int64"}, {"value", 5000000000LL}}},
                       {"f", {{"type", "float"}, {"value", 0.5}}},
                       {"d", {{"type", "double"}, {"value", 2.5}}},
                       {"b", {{"type", "bool"}, {"value", true}}},
                       {"s", {{"type", "string"}, {"value", "caf\xc3\xa9 \xef\xbf\xbd"}}},
                       {"bytes", {{"type", "blob"}, {"value", "01ff"}}},
                       {"p", {{"type", "point3d"}, {"value", {1.0, 2.0, 3.0}}}},
                       {"g", {{"type", "guid"}, {"value", guid}}},
                       {"v", {{"type", "void"}, {"value", nullptr}}},
                       {"#5", {{"type", "int"}, {"value", 5}}},
                       {"list",
                        {{"type", "array"},
                         {"value",
                          {{{"type", "int"}, {"value", 1}},
                           {{"type", "object"}, {"value", {{"x", {{"type", "string"}, {"value", "y"}}}}}}}}}}}}}))
      << m.dump(2);
}

// Containers nested deeper than any file can make (the public interface allows it) are
// written to the depth the runtime reads, not followed as far as they go.
TEST(SceneJson, NestingEndsAtTheDepthFilesCanReach) {
  Built b;
  zq_NODE* n = b.scene->NewChild();
  zq_var meta;
  zq_var* v = meta.At("ns");
  // The chain must be deeper than the limit for the test to mean anything: d number 1000 holds the
  // integer, so without a cut-off the count below would be 999.
  for (int i = 0; i < 1000; ++i) v = v->At("d");
  v->construct(1);
  zq_varObject* object = nullptr;
  ASSERT_EQ(n->SetParam(ZQ_P_METADATA, reinterpret_cast<zq_PARAMVALUE>(meta.copy_to(object)), ZQ_VT_OBJECT), 1);
  const json m = SceneJson(b.scene, false)["nodes"][0]["metadata"];
  int depth = 0;
  // Counts the d entries whose value is still an object. With a limit of 3 the answer would have
  // to be 2: ns.d and the d inside it hold objects, and the next one does not. Since m is const,
  // [] inserts nothing, so each object on the way must really hold a d.
  for (const json* d = &m["ns"]["d"]; (*d)["value"].is_object(); d = &(*d)["value"]["d"]) ++depth;
  EXPECT_EQ(depth, ImportLimits().varNesting - 1);
}

// A picture shows its size, its channels and a CRC-32 of its pixels as the scene holds them.
TEST(SceneJson, PicturesShowSizeChannelsAndTheirPixelsCrc) {
  Built b;
  zq_MATERIAL* m = b.scene->NewMaterial(0);
  auto* picture = new HostPicture(&b.log);
  DecodedPicture d;
  d.width = 3;
  d.height = 2;
  d.channels = 4;
  // 3 * 2 pixels of 4 channels make 24 bytes. The largest value is 23 * 11 = 253, so none wraps
  // and all 24 differ, which lets the CRC show a swapped byte.
  for (int i = 0; i < 24; ++i) d.pixels.push_back(static_cast<uint8_t>(i * 11));
  // Taken before Assign, because the move gives the pixels away.
  const uLong crc = crc32(0, d.pixels.data(), static_cast<uInt>(d.pixels.size()));
  picture->Assign(std::move(d));
  m->SetMapPicture(0, picture);
  m->SetMapPicture(1, picture);  // listed once
  picture->Release();
  const json pictures = SceneJson(b.scene, false)["pictures"];
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0]["width"], 3);
  EXPECT_EQ(pictures[0]["height"], 2);
  EXPECT_EQ(pictures[0]["channels"], 4);
  EXPECT_EQ(pictures[0]["crc32"], crc);
}

TEST(ImportJson, AFileThatCannotBeOpenedNamesIt) {
  // No plug-in is given to this host. The failed import must still turn into JSON, with a null
  // result and an error that contains the path.
  Host host;
  ImportResult r = host.ImportFile("/nonexistent/dir/x.u3d");
  EXPECT_FALSE(r.opened);
  json j = r.Json();
  EXPECT_EQ(j["file"], "/nonexistent/dir/x.u3d");
  EXPECT_TRUE(j["result"].is_null());
  EXPECT_NE(j["error"].get<std::string>().find("/nonexistent/dir/x.u3d"), std::string::npos);
}

}  // namespace
}  // namespace scenovar
