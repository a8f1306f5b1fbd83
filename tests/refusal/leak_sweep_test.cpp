// Every allocation of an import refused in turn: whatever the import then answers, it leaves
// nothing behind that it held (its records and their strings, its collections, the host's
// objects it made and the references it kept to them).
#include <gtest/gtest.h>

#include "tests/fixture/clodwriter.h"
#include "tests/fixture/meshchunkwriter.h"
#include "tests/fixture/motionwriter.h"
#include "tests/fixture/nodewriter.h"
#include "tests/fixture/pointlinewriter.h"
#include "tests/fixture/resourcewriter.h"
#include "tests/host/bounds.h"
#include "tests/import/host_doubles.h"
#include "tests/import/import_checks.h"
#include "tests/import/mesh_files.h"

using namespace u3dfix;

namespace {

// Nodes that wait for a parent (orphans), nodes with several parents (copies) and names long
// enough that their strings take the heap.
Bytes NodesFile() {
  const std::string longName(40, 'n');
  return FileOf({ChainBlock("nodes", {GroupNode("A", {{"Nobody"}, {""}}),
                                      GroupNode("B" + longName, {{"A"}, {""}, {"A"}}),
                                      GroupNode("C", {{"B" + longName}})})})
      .Build();
}

// Light nodes that share a light, one that names a light that never comes, and a light that
// no node names: scene assembly binds, shares and drops resources.
Bytes ResourcesFile() {
  Chain c;
  c.name = "lights";
  c.modifiers = {LightNode("L1", {Parent{}}, "Lamp"), LightNode("L2", {Parent{}}, "Lamp"),
                 LightNode("L3", {Parent{}}, "Missing")};
  LightResource lamp, spare;
  lamp.name = "Lamp";
  spare.name = "Spare";
  return File(Header{}).AddChain(c).Add(kLightResource, LightData(lamp)).Add(kLightResource, LightData(spare)).Build();
}

// A compressed mesh with a skeleton, in the block type a new object type block announced.
Bytes CompressedMeshFile() {
  MeshChunk m;
  m.positions.values = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}};
  m.faces = {{0, 1, 2}};
  m.skeleton = std::vector<ChunkBone>{ChunkBone{"root", "", 0, 1.0f, {}, {1, 0, 0, 0}}};
  const NewObjectType type;
  Chain c;
  c.name = "chain";
  c.modifiers = {ModelNode("M", {{""}}, "mesh"), Block{kNewObjectType, NewObjectTypeData(type), {}},
                 Block{type.blockType, MeshChunkData(m), {}}};
  return File(Header{}).AddChain(c).Build();
}

// A progressive mesh, a strip of 15 positions whose base mesh has 3, which the options below
// show in levels of detail.
Bytes LevelsFile() {
  const ClodStrip strip = MakeClodStrip(12);
  meshtest::Decl decl = meshtest::DeclFor(strip.base);
  decl.positions = decl.maxResolution = 15;
  decl.faces = 13;
  File f = meshtest::FileWith({decl});
  f.Add(kCLODBaseMesh, meshtest::BaseBlock("mesh", WriteClodBaseMesh(strip.base)));
  f.Add(kCLODProgressiveMesh, meshtest::ProgressiveBlock("mesh", 3, 15).Raw(WriteClodUpdates(3, strip.updates, true)));
  f.Add(ChainBlock("nodes", {ModelNode("M", {{""}}, "mesh")}));
  return f.Build();
}

void AskForLevels(scenovar::OptionStore& options) {
  options.Set(IID_FT_QOVAR, "LOD", 1);
  options.Set(IID_FT_QOVAR, "LODMinVertices", 15);
}

// The host's API object, but settings and the texts shown in its message box are not kept:
// the stand-in host logs every one, which would look like memory an import kept.
struct NoSettingsApi final : hostdouble::ApiWrapper {
  NoSettingsApi() : ApiWrapper(u3dtest::InProcessHost().Api()) {}
  int WriteSetting(int, const wchar_t*, int) override { return 1; }
  int ShowMessage(const wchar_t*, ...) override { return 1; }
};

// A texture declared with an external name and a picture of its own, used by a shader whose
// material a material block describes: texture records, their users and the material aliases.
Bytes TexturesFile() {
  TextureDeclaration t;
  t.name = "Tex";
  TextureImage own, external;
  external.attributes = 1;
  external.urls = {"tex.png"};
  t.images = {own, external};
  LitTextureShader shader;
  shader.name = "Shader";
  shader.material = "Mat";
  shader.layers = {TextureLayer{"Tex"}};
  MaterialResource material;
  material.name = "Mat";
  Chain c;
  c.name = "textures";
  c.chainType = 2;
  c.modifiers = {TextureDeclarationBlock(t)};
  return File(Header{})
      .AddChain(c)
      .Add(kLitTextureShader, ShaderData(shader))
      .Add(kMaterialResource, MaterialData(material))
      .Add(kTextureContinuation, TextureContinuationData("Tex", 0, MakePNG(2, 2)))
      .Build();
}

}  // namespace

TEST(HostRefusals, NoRefusedAllocationLeaksWhatTheImportHeld) {
  const struct {
    const char* what;
    Bytes file;
    bool levels = false;  // the options ask for levels of detail
  } cases[] = {{"orphans and copies", NodesFile()},
               {"resources bound, shared and dropped", ResourcesFile()},
               {"a motion bound to a node by an animation modifier", BackwardMotionFile(4)},
               {"a texture, its shader and its material", TexturesFile()},
               {"a mesh declared with a skeleton, its base mesh and its weights", RigidSkinFile(3, true)},
               {"a line set in two blocks", ManyBlockLineSetFile(4, 2)},
               {"a point set", IdenticalPointsFile(3)},
               {"a compressed mesh with a skeleton", CompressedMeshFile()},
               {"a progressive mesh in levels of detail", LevelsFile(), true}};
  NoSettingsApi noSettings;
  hostdouble::ApiInUse inUse(&noSettings);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A whole import: what is made once per process is made, and a refused import's leftovers
    // in process-wide state (the read options' hints) are cleared by the next one.
    auto whole = [&] {
      hostdouble::DirectImport run;
      if (c.levels) AskForLevels(run.options);
      ASSERT_EQ(run.Run(c.file), 1);
      // The levels are made: M's place holds their group.
      if (c.levels) {
        EXPECT_EQ(scenovar::CoreOf(importcheck::Node(run.scene.get(), L"M"))->nodeClass, "zq_lod");
      }
    };
    whole();
    const int64_t live = testalloc::LiveBytes();
    bool through = false;
    for (uint64_t k = 0; k < 20000 && !through; ++k) {
      {
        // Everything but the import is made before the refusal is armed, and checked after.
        hostdouble::DirectImport run;
        if (c.levels) AskForLevels(run.options);
        scenovar::HostContext context(&run.log, &run.options);
        Bytes copy = c.file;
        zq_STREAM* stream = new ZQ_MEMSTREAM(copy.data(), static_cast<int64_t>(copy.size()));
        testalloc::RefuseOneAfter(k);
        u3dtest::InProcessHost().FileType()->importProc(ZQ_IMPORT_READ, stream, run.scene.get(), &context);
        testalloc::Allow();
        stream->Release();
        for (const std::string& fault : scenovar::ValidateScene(run.scene.get())) ADD_FAILURE() << fault;
      }
      through = !testalloc::Refused();
      whole();
      ASSERT_EQ(testalloc::LiveBytes(), live) << "allocation " << k << " refused";
    }
    EXPECT_TRUE(through);
  }
}
