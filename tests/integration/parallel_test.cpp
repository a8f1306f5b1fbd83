// Meshes decoded on several threads: an import with threads leaves the scene, the messages in
// their order and the answer of the import on one thread, for the real files, the examples and
// files of many meshes that fail partway, run out of a budget or hold blocks that cannot be
// decoded ahead; and a decode ahead makes what the decoder makes in order.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "geometry/clod/clod.h"
#include "import/mesh/lookahead.h"
#include "tests/fixture/blockwalk.h"
#include "tests/harness/inprocess.h"
#include "tests/import/mesh_files.h"
#include "tests/import/mesh_scene.h"

namespace {

using u3dfix::Bytes;
using namespace meshtest;

constexpr uint32_t kBase = u3dfix::kCLODBaseMesh;
constexpr uint32_t kProgressive = u3dfix::kCLODProgressiveMesh;

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every base block decoded ahead, however small: the small meshes of these tests then take
// the road of the lookahead that large ones take.
struct AllAhead : u3dtest::ScopedLimits {
  AllAhead() { ImportLimits().meshAheadBytes = 0; }
};

// The import on 1 thread and on 2 and 4: the same answer, messages and scene with its arrays.
void ExpectSameOnThreads(const Bytes& file, const std::string& what) {
  const AllAhead ahead;
  const scenovar::ImportResult one = u3dtest::Import(file, {{"Threads", 1}});
  const std::string scene = one.Json(true).dump();
  for (int threads : {2, 4}) {
    const scenovar::ImportResult many = u3dtest::Import(file, {{"Threads", threads}});
    EXPECT_EQ(many.answer, one.answer) << what << ", " << threads << " threads";
    EXPECT_EQ(u3dtest::MessageTexts(many), u3dtest::MessageTexts(one)) << what << ", " << threads << " threads";
    // The whole scene is compared as text, so that a failure does not print it twice.
    EXPECT_TRUE(many.Json(true).dump() == scene) << what << ", " << threads << " threads";
  }
}

// Meshes of different sizes, declared in one chain, shown by a node each, then their base
// blocks (as writers of many-mesh files order them).
struct ManyMeshes {
  ManyMeshes() {
    for (uint32_t i = 0; i < 8; ++i) {
      grids.push_back(u3dfix::MakeClodGrid(2 + i, 3 + (i * 5) % 7));
      names.push_back("part" + std::to_string(i));
      decls.push_back(DeclFor(grids.back(), names.back()));
    }
  }
  // The base block of each mesh, its payload as given.
  Bytes Build(const std::vector<std::vector<uint8_t>>& payloads) const {
    u3dfix::File f = FileWith(decls);
    meshscene::Show(f, names);
    for (size_t i = 0; i < payloads.size(); ++i) f.Add(kBase, BaseBlock(names[i], payloads[i]));
    return f.Build();
  }
  Bytes Build() const { return Build(Payloads()); }
  std::vector<std::vector<uint8_t>> Payloads() const {
    std::vector<std::vector<uint8_t>> p;
    for (const auto& g : grids) p.push_back(u3dfix::WriteClodBaseMesh(g));
    return p;
  }
  std::vector<u3dfix::ClodBaseMesh> grids;
  std::vector<std::string> names;
  std::vector<Decl> decls;
};

TEST(ParallelMeshes, RealFilesAndExamplesImportAsOnOneThread) {
  for (const char* name : {"haru-animal.u3d", "aspose-Ring.u3d"}) {
    const Bytes file = ReadAll(std::string(U3D_CORPUS_DIR) + "/" + name);
    if (file.empty()) continue;  // the corpus folder is absent
    ExpectSameOnThreads(file, name);
  }
  for (const char* name : {"scene-outline.u3d", "scene-shared.u3d"}) {
    const Bytes file = ReadAll(std::string(U3D_SOURCE_DIR) + "/examples/" + name);
    ASSERT_FALSE(file.empty()) << name;
    ExpectSameOnThreads(file, name);
  }
}

// Whole, cut short at places through its blocks, and with blocks that fail: a mesh whose data
// is bad, one whose base block does not bring all its positions (a progressive block follows),
// and one declared again with other counts between its declaration and its base block.
TEST(ParallelMeshes, ManyMeshFilesImportAsOnOneThread) {
  const ManyMeshes m;
  const Bytes whole = m.Build();
  ExpectSameOnThreads(whole, "whole");
  for (size_t cut = whole.size() / 3; cut < whole.size(); cut += whole.size() / 9)
    ExpectSameOnThreads(Bytes(whole.begin(), whole.begin() + cut), "cut at " + std::to_string(cut));

  std::vector<std::vector<uint8_t>> bad = m.Payloads();
  bad[2] = std::vector<uint8_t>(bad[2].size(), 0xA5);
  bad[5].resize(bad[5].size() / 2);
  ExpectSameOnThreads(m.Build(bad), "bad data");

  {
    // 7 positions: the base triangle, then the updates of a progressive block.
    const u3dfix::ClodStrip strip = u3dfix::MakeClodStrip(4);
    ManyMeshes p;
    p.decls[3] = DeclFor(strip.base, p.names[3]);
    p.decls[3].positions = p.decls[3].maxResolution = 7;
    p.decls[3].faces = 5;
    std::vector<std::vector<uint8_t>> payloads = p.Payloads();
    payloads[3] = u3dfix::WriteClodBaseMesh(strip.base);
    u3dfix::File f = FileWith(p.decls);
    meshscene::Show(f, p.names);
    for (size_t i = 0; i < payloads.size(); ++i) {
      f.Add(kBase, BaseBlock(p.names[i], payloads[i]));
      if (i == 3) {
        u3dfix::Fields updates = ProgressiveBlock(p.names[3], 3, 7);
        f.Add(kProgressive, updates.Raw(u3dfix::WriteClodUpdates(3, strip.updates, true)));
      }
    }
    ExpectSameOnThreads(f.Build(), "a progressive mesh among them");
  }
  {
    ManyMeshes p;
    u3dfix::File f = FileWith(p.decls);
    meshscene::Show(f, p.names);
    for (size_t i = 0; i < p.grids.size(); ++i) {
      if (i == 4) {
        Decl again = p.decls[1];
        again.faces -= 1;
        f.AddChain(DeclarationChain({again}));
      }
      f.Add(kBase, BaseBlock(p.names[i], u3dfix::WriteClodBaseMesh(p.grids[i])));
    }
    ExpectSameOnThreads(f.Build(), "declared again before its base block");
  }
}

// Meshes large enough that their conversion into the host's arrays is shared with the workers
// (positions, normals, faces and normal faces in pieces), one of them failing: the arrays are
// those of the import on one thread, item for item.
TEST(ParallelMeshes, ConversionsSharedWithTheWorkersFillTheArraysAsInOrder) {
  std::vector<u3dfix::ClodBaseMesh> grids;
  std::vector<std::string> names;
  std::vector<Decl> decls;
  for (uint32_t i = 0; i < 4; ++i) {
    grids.push_back(u3dfix::MakeClodGrid(90 + 7 * i, 60 + 3 * i));  // 10,800 faces and more
    names.push_back("large" + std::to_string(i));
    decls.push_back(DeclFor(grids.back(), names.back()));
  }
  for (int bad : {-1, 2}) {
    u3dfix::File f = FileWith(decls);
    meshscene::Show(f, names);
    for (size_t i = 0; i < grids.size(); ++i) {
      std::vector<uint8_t> payload = u3dfix::WriteClodBaseMesh(grids[i]);
      if (int(i) == bad) payload.resize(payload.size() / 2);
      f.Add(kBase, BaseBlock(names[i], payload));
    }
    ExpectSameOnThreads(f.Build(), bad < 0 ? "whole" : "one cut short");
  }
}

// The memory and the work the import may take, from too little for any mesh to enough for
// all: each mesh decoded ahead is taken only where the budgets left by the blocks before it
// would have paid for it in order.
TEST(ParallelMeshes, BudgetsRefuseTheSameMeshes) {
  const Bytes file = ManyMeshes().Build();
  for (uint64_t memory = 4096; memory <= (64u << 10); memory += 6144) {
    sImportLimits l = ImportLimits();
    l.memoryFixed = memory;
    l.memoryPerFileByte = 0;
    u3dtest::ScopedLimits limits(l);
    ExpectSameOnThreads(file, "memory " + std::to_string(memory));
  }
  for (uint64_t work = 100; work <= 6000; work += 700) {
    sImportLimits l = ImportLimits();
    l.meshWorkFixed = work;
    l.meshWorkPerFileByte = 0;
    l.meshWorkPerKeptItem = 1;
    u3dtest::ScopedLimits limits(l);
    ExpectSameOnThreads(file, "work " + std::to_string(work));
  }
}

// The lookahead itself: the decode of a queued base block, taken on whichever thread made it,
// holds the mesh and the charges of the decoder run in order; a block that is no base block
// first after its declaration, or never queued, gives none.
TEST(ParallelMeshes, DecodeAheadMakesWhatTheDecoderMakesInOrder) {
  constexpr uint64_t kPool = uint64_t(1) << 40;
  const ManyMeshes m;
  const Bytes file = m.Build();
  const std::vector<u3dfix::FramedBlock> blocks = u3dfix::WalkBlocks(file);
  ASSERT_FALSE(blocks.empty());
  const uint64_t from = blocks[1].start;  // the blocks after the file header
  {
    // Base blocks this small are decoded in order: none is found worth a worker.
    cMeshLookahead ahead(3);
    std::vector<uint8_t> copy(file.begin() + from, file.end());
    copy.resize(copy.size() + 8);
    EXPECT_EQ(ahead.Scan(std::move(copy), from, kPool, kPool), 0u);
  }
  const AllAhead all;

  for (unsigned threads : {1u, 3u}) {
    cMeshLookahead ahead(threads);
    std::vector<uint8_t> copy(file.begin() + from, file.end());
    copy.resize(copy.size() + 8);
    ASSERT_EQ(ahead.Scan(std::move(copy), from, kPool, kPool), m.grids.size());

    std::vector<IFXCLODDeclaration> decls(m.grids.size());
    std::vector<uint64_t> baseAt;
    for (const u3dfix::FramedBlock& b : blocks)
      if (b.type == kBase) baseAt.push_back(b.start);
    ASSERT_EQ(baseAt.size(), m.grids.size());
    for (size_t i = 0; i < m.grids.size(); ++i) {
      decls[i].NumFaces = m.decls[i].faces;
      decls[i].NumPositions = decls[i].MaxResolution = m.decls[i].positions;
      decls[i].NumNormals = m.decls[i].normals;
      decls[i].Shadings.resize(1);
      // Queued twice: the second finds its block queued already.
      for (int twice = 0; twice < 2; ++twice)
        ahead.Queue(m.names[i], from, reinterpret_cast<const sMeshParams*>(&decls[i]), decls[i], 0);
    }
    // Declared after its block: nothing follows the declaration.
    ahead.Queue(m.names[0], baseAt.back(), nullptr, decls[0], 0);
    EXPECT_EQ(ahead.Take(from), nullptr);

    for (size_t i = m.grids.size(); i-- > 0;) {
      cMeshLookahead::sJob* job = ahead.Take(baseAt[i]);
      ASSERT_NE(job, nullptr) << i;
      EXPECT_EQ(ahead.Take(baseAt[i]), nullptr) << "taken once";
      ASSERT_EQ(job->result, IFX_OK) << i;
      EXPECT_EQ(job->end, m.decls[i].positions) << i;

      cImportBudget memory(kPool), work(kPool);
      _IFXAuthorCLODDecoder inOrder;
      ASSERT_EQ(inOrder.InitializeX(decls[i], IFXCLODBudget{&memory, &work}), IFX_OK);
      uint32_t end = 0;
      ASSERT_EQ(inOrder.DecodeBaseBlock(job->data.data(), job->data.size(), 0, end), IFX_OK);
      // Charged and granted alike (a ledger starts with its share of the pool).
      EXPECT_EQ(job->memory.Total() - job->memory.Left(), memory.Total() - memory.Left()) << i;
      EXPECT_EQ(job->work.Total() - job->work.Left(), work.Total() - work.Left()) << i;
      EXPECT_EQ(job->work.Total() - job->workShare, work.Total() - kPool) << i;
      IFXAuthorCLODMesh* a = job->decoder->GetAuthorMesh();
      IFXAuthorCLODMesh* b = inOrder.GetAuthorMesh();
      ASSERT_EQ(a->GetMeshDesc()->NumPositions, b->GetMeshDesc()->NumPositions);
      ASSERT_EQ(a->GetMeshDesc()->NumFaces, b->GetMeshDesc()->NumFaces);
      for (uint32_t p = 0; p < a->GetMeshDesc()->NumPositions; ++p) {
        IFXVector3 x{}, y{};
        a->GetPosition(p, &x);
        b->GetPosition(p, &y);
        EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << i << " position " << p;
      }
      for (uint32_t f = 0; f < a->GetMeshDesc()->NumFaces; ++f) {
        IFXAuthorFace x{}, y{};
        a->GetPositionFace(f, &x);
        b->GetPositionFace(f, &y);
        EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << i << " face " << f;
      }
    }
  }
}

// The decodes ahead together take no more than the pool they are given: with too little for
// any mesh, each fails over budget (and the reader decodes it in order); the pool is whole
// again once every decode was taken.
TEST(ParallelMeshes, DecodesAheadShareWhatTheImportMayTake) {
  const ManyMeshes m;
  const Bytes file = m.Build();
  const std::vector<u3dfix::FramedBlock> blocks = u3dfix::WalkBlocks(file);
  const uint64_t from = blocks[1].start;
  const AllAhead all;
  for (uint64_t pool : {uint64_t(0), uint64_t(64)}) {
    cMeshLookahead ahead(3);
    std::vector<uint8_t> copy(file.begin() + from, file.end());
    copy.resize(copy.size() + 8);
    ASSERT_EQ(ahead.Scan(std::move(copy), from, pool, uint64_t(1) << 40), m.grids.size());
    std::vector<IFXCLODDeclaration> decls(m.grids.size());
    for (size_t i = 0; i < m.grids.size(); ++i) {
      decls[i].NumFaces = m.decls[i].faces;
      decls[i].NumPositions = decls[i].MaxResolution = m.decls[i].positions;
      decls[i].NumNormals = m.decls[i].normals;
      decls[i].Shadings.resize(1);
      ahead.Queue(m.names[i], from, nullptr, decls[i], 0);
    }
    for (const u3dfix::FramedBlock& b : blocks) {
      if (b.type != kBase) continue;
      cMeshLookahead::sJob* job = ahead.Take(b.start);
      ASSERT_NE(job, nullptr);
      EXPECT_EQ(job->result, IFX_E_OVER_BUDGET) << pool;
      EXPECT_EQ(job->decoder, nullptr);
      EXPECT_LE(job->memoryShare, pool);
    }
  }
}

TEST(ParallelMeshes, DeclarationsDifferInAnyFieldTheDecoderReads) {
  IFXCLODDeclaration a;
  a.NumFaces = 4;
  a.Shadings.resize(2);
  EXPECT_TRUE(SameDeclaration(a, a));
  auto differs = [&](auto change) {
    IFXCLODDeclaration b = a;
    change(b);
    return !SameDeclaration(a, b);
  };
  EXPECT_TRUE(differs([](IFXCLODDeclaration& d) { d.NumFaces = 5; }));
  EXPECT_TRUE(differs([](IFXCLODDeclaration& d) { d.MinResolution = 1; }));
  EXPECT_TRUE(differs([](IFXCLODDeclaration& d) { d.ExcludeNormals = true; }));
  EXPECT_TRUE(differs([](IFXCLODDeclaration& d) { d.PositionIQ = -1.0f; }));
  EXPECT_TRUE(differs([](IFXCLODDeclaration& d) { d.SpecularIQ = 1.0000001f; }));
  EXPECT_TRUE(differs([](IFXCLODDeclaration& d) { d.Shadings.pop_back(); }));
  EXPECT_TRUE(differs([](IFXCLODDeclaration& d) { d.Shadings[1].TexCoordDimensions[7] = 3; }));
  EXPECT_TRUE(differs([](IFXCLODDeclaration& d) { d.Shadings[0].OriginalShadingID = 9; }));
  // Bit for bit: 0 and -0 decode differently signed values.
  IFXCLODDeclaration zero = a, minusZero = a;
  zero.NormalIQ = 0.0f;
  minusZero.NormalIQ = -0.0f;
  EXPECT_FALSE(SameDeclaration(zero, minusZero));
}

}  // namespace
