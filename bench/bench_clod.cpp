// The CLOD decode of generated meshes of about 10k, 100k and 1M faces, from the block's bytes
// to a filled author mesh and adjacency: base mesh grids, and strips grown by progressive
// updates. Items are faces (updates): the time per item must stay flat as the mesh grows.
#include <benchmark/benchmark.h>

#include <vector>

#include "geometry/clod/clod.h"
#include "tests/fixture/clodwriter.h"

namespace {

// The budgets an import of a file of `bytes` bytes gives its meshes.
struct Budgets {
  explicit Budgets(uint64_t bytes)
      : memory(ImportLimits().MemoryFor(bytes)), work(ImportLimits().MeshWorkFor(bytes)) {}
  IFXCLODBudget Get() { return IFXCLODBudget{&memory, &work}; }
  cImportBudget memory, work;
};

struct Fixture {
  IFXCLODDeclaration decl;
  std::vector<uint8_t> block;
  uint32_t faces = 0;
};

Fixture MakeFixture(uint32_t side) {
  const u3dfix::ClodBaseMesh m = u3dfix::MakeClodGrid(side, side);
  Fixture f;
  f.block = u3dfix::WriteClodBaseMesh(m);
  f.faces = uint32_t(m.faces.size());
  f.decl.NumFaces = f.faces;
  f.decl.NumPositions = uint32_t(m.positions.size());
  f.decl.NumNormals = uint32_t(m.normals.size());
  f.decl.MinResolution = f.decl.MaxResolution = f.decl.NumPositions;
  f.decl.Shadings.resize(1);
  return f;
}

// side: the grid's cells per row; 2 * side^2 faces.
void BM_ClodBaseMeshDecode(benchmark::State& state) {
  const Fixture f = MakeFixture(uint32_t(state.range(0)));
  for (auto _ : state) {
    Budgets budgets(f.block.size());
    _IFXAuthorCLODDecoder dec;
    dec.InitializeX(f.decl, budgets.Get());
    uint32_t positions = 0;
    if (dec.DecodeBaseBlock(f.block.data(), f.block.size(), 0, positions) != IFX_OK) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(positions);
  }
  state.SetItemsProcessed(state.iterations() * f.faces);
  state.SetBytesProcessed(state.iterations() * int64_t(f.block.size()));
}
BENCHMARK(BM_ClodBaseMeshDecode)->Arg(71)->Arg(224)->Arg(708)->Unit(benchmark::kMillisecond);

// A strip of n updates in one progressive block after its base triangle: each update splits
// a position, adds a face and is recorded. Items are updates.
void BM_ClodProgressiveDecode(benchmark::State& state) {
  const uint32_t n = uint32_t(state.range(0));
  const u3dfix::ClodStrip strip = u3dfix::MakeClodStrip(n);
  const std::vector<uint8_t> base = u3dfix::WriteClodBaseMesh(strip.base);
  const std::vector<uint8_t> block = u3dfix::WriteClodUpdates(3, strip.updates, true);
  IFXCLODDeclaration decl;
  decl.NumFaces = n + 1;
  decl.NumPositions = decl.MaxResolution = n + 3;
  decl.MinResolution = 3;
  decl.ExcludeNormals = true;
  decl.Shadings.resize(1);
  for (auto _ : state) {
    Budgets budgets(base.size() + block.size());
    _IFXAuthorCLODDecoder dec;
    dec.InitializeX(decl, budgets.Get());
    uint32_t positions = 0;
    dec.DecodeBaseBlock(base.data(), base.size(), 0, positions);
    if (dec.DecodeProgressiveBlock(block.data(), block.size(), 0, 3, n + 3) != IFX_OK)
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(dec.GetAuthorMesh()->GetResolution());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ClodProgressiveDecode)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
