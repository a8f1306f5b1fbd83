// Hostile input through the real plug-in: every fixture and every real file of other writers
// cut at a sample of lengths and with single bytes changed at a sample of offsets, both chosen
// by the file's size and framing alone, so that every machine tries the same imports. Each
// import answers, none crashes, each leaves a sound scene, and a cut file keeps what was read
// before the cut. A hang is CTest's to catch (the program's TIMEOUT), not the test's to time.
// Then files whose declarations promise far more than they hold, imported in a child process
// whose peak memory is measured: a file of N bytes never costs more than 256 MiB + 256 N.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

#include "host/host.h"
#include "host/validate.h"
#include "tests/fixture/blockwalk.h"
#include "tests/fixture/clodwriter.h"
#include "tests/fixture/resourcewriter.h"
#include "tests/fixture/u3dwriter.h"
#include "tests/harness/loaded.h"
#include "tests/import/mesh_files.h"

using u3dfix::Bytes;
namespace fs = std::filesystem;

namespace {

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Where each top-level block starts, as far as the framing holds together.
std::vector<size_t> BlockStarts(const Bytes& b) {
  std::vector<size_t> starts;
  for (const u3dfix::FramedBlock& block : u3dfix::WalkBlocks(b)) starts.push_back(block.start);
  return starts;
}

// Every file to be mistreated: the examples, the stored import seeds and the real files.
// The real files are named even when their folder is not there, so that their tests skip
// (and are counted as not run) rather than vanish.
std::vector<std::string> SourceFiles() {
  std::vector<std::string> files;
  for (const char* real : {"aspose-Ring.u3d", "haru-animal.u3d"}) files.push_back(std::string(U3D_CORPUS_DIR) + "/" + real);
  for (const std::string& dir : {std::string(U3D_SOURCE_DIR) + "/examples", std::string(U3D_SOURCE_DIR) + "/fuzz/corpus/import",
                                std::string(U3D_CORPUS_DIR)}) {
    std::error_code ec;
    // The stored fuzz files (regression files among them) have no extension.
    const bool all = dir.ends_with("/fuzz/corpus/import");
    for (const auto& e : fs::directory_iterator(dir, ec))
      if (e.is_regular_file() && (all || e.path().extension() == ".u3d")) files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

struct Outcome {
  intptr_t answer = -1;
  int nodes = 0;
  int materials = 0;
  size_t blocks = 0;  // blocks read, by the progress the import reported
};

class Hostile : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Loaded());
    if (GetParam().starts_with(U3D_CORPUS_DIR) && !fs::exists(GetParam())) GTEST_SKIP() << GetParam() << " is not there";
    bytes = ReadAll(GetParam());
    ASSERT_FALSE(bytes.empty()) << GetParam();
  }

  // One import, which must answer and say why when it fails. A changed file may hold any
  // float where the whole one held a finite one.
  Outcome Run(const Bytes& b, const std::string& what, scenovar::FileFloats floats = scenovar::FileFloats::kAny) {
    SCOPED_TRACE(what);
    scenovar::ImportResult r = host.Import(b, "hostile.u3d", floats);
    Outcome o;
    o.answer = r.answer;
    EXPECT_TRUE(r.answer == 0 || r.answer == 1) << what << ": answer " << r.answer;
    if (r.answer == 0) { EXPECT_FALSE(r.log->messages.empty()) << what << ": a failed import says why"; }
    EXPECT_TRUE(r.scene) << what;
    if (r.scene) {
      o.nodes = r.scene->GetNodeCount();
      o.materials = r.scene->GetMaterialCount();
    }
    o.blocks = r.log->progress.size();
    return o;
  }

  // The stored fuzz files may hold any float; the examples and the real files hold finite ones.
  scenovar::FileFloats WholeFileFloats() const {
    return GetParam().find("/fuzz/corpus/") != std::string::npos ? scenovar::FileFloats::kAny
                                                                   : scenovar::FileFloats::kFinite;
  }

  // Whether every length and offset of the file is tried: the fixtures and seeds, which are
  // small; a larger file gets the sparse sample, whose size does not grow with the file's.
  bool Dense() const { return bytes.size() <= kDenseBytes; }

  static constexpr size_t kDenseBytes = 4096;

  u3dtest::LoadedHost host;
  Bytes bytes;
};

std::string Trace(const char* kind, size_t at) { return std::string(kind) + " " + std::to_string(at); }

// Lengths to cut at: every length of a small file; of a large one, the block boundaries near the
// start (and a byte either side), and evenly spaced lengths over the whole, so that the cost
// stays bounded whatever the file's size.
std::vector<size_t> CutLengths(const Bytes& b, bool dense) {
  std::vector<size_t> cuts;
  if (dense) {
    for (size_t n = 0; n < b.size(); ++n) cuts.push_back(n);
    return cuts;
  }
  for (size_t n = 0; n < 64; ++n) cuts.push_back(n);
  for (size_t s : BlockStarts(b)) {
    if (s > 256 * 1024) break;
    for (size_t d : {size_t(0), size_t(1), size_t(13), size_t(40)})
      if (s + d < b.size()) cuts.push_back(s + d);
    if (s > 0) cuts.push_back(s - 1);
  }
  const size_t spaced = 14;
  for (size_t i = 1; i <= spaced; ++i) cuts.push_back(b.size() * i / (spaced + 1) + i);
  cuts.push_back(b.size() - 4);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  return cuts;
}

TEST_P(Hostile, CutFilesKeepWhatWasRead) {
  const Outcome whole = Run(bytes, "whole file", WholeFileFloats());
  Outcome last;
  size_t lastCut = 0;
  for (size_t n : CutLengths(bytes, Dense())) {
    const std::string what = Trace("cut at", n);
    const Outcome o = Run(Bytes(bytes.begin(), bytes.begin() + n), what);
    // A cut file holds no more than the whole one, and no less than a shorter cut of it: what
    // was read before the cut stays in the scene.
    EXPECT_LE(o.nodes, whole.nodes) << what;
    EXPECT_LE(o.materials, whole.materials) << what;
    EXPECT_GE(o.nodes, last.nodes) << what << " against the cut at " << lastCut;
    EXPECT_GE(o.materials, last.materials) << what << " against the cut at " << lastCut;
    EXPECT_GE(o.blocks, last.blocks) << what << " against the cut at " << lastCut;
    if (testing::Test::HasFailure()) break;
    last = o;
    lastCut = n;
  }
}

TEST_P(Hostile, ChangedBytesAreAnswered) {
  // Offsets: every one of a small file; for a large one the first blocks' headers and spaced
  // offsets through the rest. A change far into a large file is imported with what follows
  // its block cut off, which keeps the cost bounded and still decodes the changed block.
  Run(bytes, "whole file", WholeFileFloats());
  std::vector<size_t> offsets;
  const bool small = Dense();
  if (small) {
    for (size_t i = 0; i < bytes.size(); ++i) offsets.push_back(i);
  } else {
    for (size_t s : BlockStarts(bytes)) {
      if (s > 64 * 1024) break;
      for (size_t d = 0; d < 16; ++d) offsets.push_back(s + d);
    }
    for (size_t i = 1; i <= 12; ++i) offsets.push_back(bytes.size() * i / 13 + 7 * i);
  }
  const uint8_t changes[] = {0xFF, 0x80, 0x01};
  for (size_t at : offsets) {
    if (at >= bytes.size()) continue;
    const uint8_t change = changes[at % 3];
    Bytes b = bytes;
    b[at] ^= change;
    if (!small) b.resize(std::min(b.size(), at + 48 * 1024));
    Run(b, Trace("byte changed at", at) + " by " + std::to_string(change));
    if (testing::Test::HasFailure()) break;
  }
}

std::string FileLabel(const testing::TestParamInfo<std::string>& info) {
  std::string name = fs::path(info.param).parent_path().filename().string() + "_" + fs::path(info.param).stem().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Files, Hostile, testing::ValuesIn(SourceFiles()), FileLabel);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Hostile);

// --- memory ---------------------------------------------------------------------------------

// A field of /proc/self/status in KiB (VmRSS, VmHWM).
long StatusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  return -1;
}

struct ChildRun {
  bool exited = false;  // the child ended by itself, the import answered and left a sound scene
  long peakKiB = -1;    // the child's peak resident size above what it had before the import
};

// Imports in a child process so that a runaway allocation cannot take this process with it.
// The child resets its resident high-water mark, imports, and sends back how far the mark
// rose: this works under the sanitizers, whose shadow memory rules out an address-space limit.
ChildRun ImportInChild(scenovar::Host& host, const Bytes& bytes) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // The child goes with this process: a hang is ended by CTest's timeout of the test, which
    // then takes the child too.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(6);
    close(fds[0]);
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long before = StatusKiB("VmRSS:");
    const scenovar::ImportResult r = host.Import(bytes, "hostile.u3d");
    const long peak = StatusKiB("VmHWM:") - before;
    if (write(fds[1], &peak, sizeof peak) != sizeof peak) _exit(4);
    if (r.answer != 0 && r.answer != 1) _exit(3);
    const std::vector<std::string> faults = scenovar::ValidateScene(r.scene.get(), scenovar::FileFloats::kAny);
    for (const std::string& fault : faults) std::fprintf(stderr, "%s\n", fault.c_str());
    _exit(faults.empty() ? 0 : 5);
  }
  close(fds[1]);
  ChildRun run;
  if (pid > 0) {
    long peak = -1;
    if (read(fds[0], &peak, sizeof peak) == sizeof peak) run.peakKiB = peak;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid) run.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  close(fds[0]);
  return run;
}

// A PNG whose header claims width x height over the pixel data of a 1 x 1 picture.
Bytes ClaimingPNG(uint32_t width, uint32_t height) {
  Bytes png = u3dfix::MakePNG(1, 1, 3);
  // Signature (8), IHDR length and type (8), then width and height, big-endian.
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = uint8_t(width >> (24 - 8 * i));
    png[20 + i] = uint8_t(height >> (24 - 8 * i));
  }
  const uint32_t crc = uint32_t(crc32(0, png.data() + 12, 17));
  for (int i = 0; i < 4; ++i) png[29 + i] = uint8_t(crc >> (24 - 8 * i));
  return png;
}

// A JPEG whose frame header claims width x height.
Bytes ClaimingJPEG(uint16_t width, uint16_t height) {
  Bytes jpeg = u3dfix::MakeJPEG(8, 8);
  for (size_t i = 2; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = uint8_t(height >> 8);
      jpeg[i + 6] = uint8_t(height);
      jpeg[i + 7] = uint8_t(width >> 8);
      jpeg[i + 8] = uint8_t(width);
      break;
    }
  return jpeg;
}

// A model that shows a one-layer textured shader, whose texture is declared width x height
// and sent as one image of the given compression.
Bytes TextureFile(uint32_t width, uint32_t height, uint8_t compression, const Bytes& image) {
  using namespace u3dfix;
  ClodBaseMesh tile = MakeClodGrid(1, 1);
  tile.shadings = {ClodShading{0, 1}};
  for (const auto& p : tile.positions) tile.texCoords.push_back({p[0], p[1], 0.0f, 0.0f});
  for (ClodFace& f : tile.faces) f.tex = {f.position};
  Chain model;
  model.name = "Tile";
  model.modifiers = {ModelNode("Tile", {Parent{}}, "Tile"), Shading(ShadingModifier{"Tile", {{"Shader"}}})};
  Chain mesh;
  mesh.name = "Tile";
  mesh.chainType = 1;
  mesh.modifiers = {Block{kCLODMeshDeclaration, meshtest::DeclarationData(meshtest::DeclFor(tile, "Tile")), {}}};
  TextureDeclaration t;
  t.name = "Big";
  t.width = width;
  t.height = height;
  t.images = {TextureImage{compression, 0x0E, 0, uint32_t(image.size()), {}}};
  Chain texture;
  texture.name = "Big";
  texture.chainType = 2;
  texture.modifiers = {TextureDeclarationBlock(t)};
  TextureLayer layer;
  layer.texture = "Big";
  layer.blendFunction = 2;
  File f{Header{}};
  f.AddChain(model).AddChain(mesh);
  f.Add(kLitTextureShader, ShaderData(LitTextureShader{"Shader", "Material", {layer}}))
      .Add(kMaterialResource, MaterialData(MaterialResource{"Material"}))
      .AddChain(texture)
      .Add(kCLODBaseMesh, meshtest::BaseBlock("Tile", WriteClodBaseMesh(tile)))
      .Add(kTextureContinuation, TextureContinuationData("Big", 0, image));
  return f.Build();
}

// A CLOD mesh declared with `count` of everything, then a small real base mesh and a
// progressive block that claims updates up to `end`.
Bytes HugeMeshFile(uint32_t count, uint32_t maxResolution, uint32_t shadings, uint32_t end) {
  const u3dfix::ClodBaseMesh grid = u3dfix::MakeClodGrid(2, 2);
  meshtest::Decl d = meshtest::DeclFor(grid);
  d.faces = d.positions = d.normals = d.diffuse = d.specular = d.texCoords = count;
  d.maxResolution = maxResolution;
  if (shadings != 0) d.shadingCountOverride = shadings;
  u3dfix::File f = meshtest::FileWith({d});
  f.Add(u3dfix::kCLODBaseMesh, meshtest::BaseBlock("mesh", u3dfix::WriteClodBaseMesh(grid)));
  u3dfix::Fields p = meshtest::ProgressiveBlock("mesh", uint32_t(grid.positions.size()), end);
  p.Raw(Bytes(64, 0x5A));
  f.Add(u3dfix::kCLODProgressiveMesh, p);
  return f.Build();
}

TEST(HostileMemory, DeclarationsDoNotSizeAllocations) {
  u3dtest::LoadedHost host;
  ASSERT_TRUE(host.Loaded());

  // What an ordinary small import costs in a child, to measure the others against.
  const ChildRun baseline = ImportInChild(host, HugeMeshFile(32, 9, 0, 9));
  ASSERT_TRUE(baseline.exited);

  meshtest::Decl bones = meshtest::DeclFor(u3dfix::MakeClodGrid(1, 1));
  bones.boneCount = 0x7FFFFFFF;
  meshtest::Decl points;
  points.kind = 2;
  points.faces = points.positions = points.normals = points.diffuse = points.specular = points.texCoords = 0x7FFFFFFF;
  meshtest::Decl lines = points;
  lines.kind = 1;
  u3dfix::Chain chain;
  chain.name = "chain";
  chain.chainType = 0;
  chain.extraCount = 0x7FFFFFF0;
  u3dfix::File chainFile{u3dfix::Header{}};
  chainFile.AddChain(chain);
  u3dfix::File metaFile{u3dfix::Header{}, u3dfix::Fields().U32(0x7FFFFFFF)};
  u3dfix::ShadingModifier shading;
  shading.name = "m";
  shading.listCount = 0x7FFFFFFF;
  u3dfix::Chain shadingChain;
  shadingChain.name = "m";
  shadingChain.modifiers = {u3dfix::Shading(shading)};
  u3dfix::File shadingFile{u3dfix::Header{}};
  shadingFile.AddChain(shadingChain);
  u3dfix::TextureDeclaration images;
  images.name = "t";
  images.imageCount = 0x7FFFFFFF;
  u3dfix::File imagesFile{u3dfix::Header{}};
  imagesFile.Add(u3dfix::TextureDeclarationBlock(images));
  // One track claiming 2^31 - 1 key frames over a stream of zeros, which adaptive contexts
  // read cheaply.
  u3dfix::Fields motion;
  motion.Str("m").U32(0x7FFFFFFF).F32(1).F32(1).U16(0).U32(0x7FFFFFFF).F32(1).F32(1).Raw(Bytes(4096, 0));
  u3dfix::File motionFile{u3dfix::Header{}};
  motionFile.Add(u3dfix::kMotionResource, motion);
  // Each block that nothing reads is announced: the messages must not outgrow the file.
  u3dfix::File unknownFile{u3dfix::Header{}};
  for (int i = 0; i < 40000; ++i) unknownFile.Add(0x12345678, u3dfix::Fields());
  u3dfix::File parentsFile{u3dfix::Header{}};
  parentsFile.Add(u3dfix::kGroupNode, u3dfix::Fields().Str("g").U32(0x7FFFFFFF));

  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"mesh counts 2^31 - 1", HugeMeshFile(0x7FFFFFFF, 0x7FFFFFFF, 0, 0x7FFFFFFF)},
      {"mesh counts 2^32 - 1", HugeMeshFile(0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFFFFFFFF)},
      {"maximum resolution 2^32 - 1", HugeMeshFile(64, 0xFFFFFFFF, 0, 64)},
      {"shading count 2^31", HugeMeshFile(64, 9, 0x80000000, 9)},
      {"bone count 2^31 - 1", meshtest::FileWith({bones}).Build()},
      {"point set counts 2^31 - 1", meshtest::FileWith({points}).Build()},
      {"line set counts 2^31 - 1", meshtest::FileWith({lines}).Build()},
      {"modifier count 2^31", chainFile.Build()},
      {"metadata count 2^31 - 1", metaFile.Build()},
      {"shader list count 2^31 - 1", shadingFile.Build()},
      {"texture image count 2^31 - 1", imagesFile.Build()},
      {"motion of 2^31 - 1 tracks and key frames", motionFile.Build()},
      {"node parent count 2^31 - 1", parentsFile.Build()},
      {"40000 empty unknown blocks", unknownFile.Build()},
      {"texture 65535 x 65535", TextureFile(65535, 65535, 2, u3dfix::MakePNG(2, 2))},
      {"texture 2^32 - 1 square", TextureFile(0xFFFFFFFF, 0xFFFFFFFF, 2, u3dfix::MakePNG(2, 2))},
      {"PNG claiming 16384 x 16384", TextureFile(16384, 16384, 2, ClaimingPNG(16384, 16384))},
      {"PNG claiming 2^31 - 1 x 1", TextureFile(4, 4, 2, ClaimingPNG(0x7FFFFFFF, 1))},
      {"JPEG claiming 65500 x 4096", TextureFile(4, 4, 1, ClaimingJPEG(65500, 4096))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildRun run = ImportInChild(host, c.file);
    EXPECT_TRUE(run.exited) << "the import ended by itself, answered and left a sound scene";
    const long budgetKiB = 256 * 1024 + long(c.file.size()) * 256 / 1024;
    EXPECT_LE(run.peakKiB - baseline.peakKiB, budgetKiB)
        << "a file of " << c.file.size() << " bytes took " << run.peakKiB / 1024 << " MiB";
  }
}

}  // namespace
