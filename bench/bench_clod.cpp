// The CLOD decode of generated meshes of about 10k, 100k and 1M faces, from the block's bytes
// to a filled author mesh and adjacency: base mesh grids, strips grown by progressive updates,
// and irregular progressive meshes of 100k, 300k and 1M faces, without the host. Items are faces
// (updates): the time per item must stay flat as the mesh grows.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/cases.h"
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

// The irregular mesh's new positions moved off its plane, and a normal at each position
// around a new one, turned by a small correction: the face normals around a position then
// differ, as on a smooth real mesh, and each prediction takes the arc between them.
void Curve(u3dfix::ClodIrregular& m) {
  uint32_t state = 12345;
  auto next = [&state](uint32_t n) {
    state = state * 1103515245u + 12345u;
    return ((state >> 16) & 0x7FFF) % n;
  };
  for (u3dfix::ClodUpdate& u : m.updates) {
    u.position.magnitude[2] = next(5);
    u.position.sign = uint8_t((u.position.sign & ~0x04u) | (next(2) ? 0x04u : 0u));
    for (u3dfix::ClodNormalsAt& at : u.normals) {
      at.normals.resize(1);
      at.normals[0].sign = uint8_t(next(16));
      for (unsigned a = 0; a < 3; ++a) at.normals[0].magnitude[a] = next(9);
      for (uint32_t& local : at.locals) local = 0;
    }
  }
}

// The irregular progressive mesh of side x side cells (2 * side^2 faces): its small base mesh,
// then its updates in 40 blocks, with normals or without. Items are faces. The mesh is made in
// a child process, whose heap the builder leaves as an import's never is.
void BM_ClodIrregularDecode(benchmark::State& state) {
  const uint32_t side = uint32_t(state.range(0));
  const bool normals = state.range(1) != 0;
  constexpr uint32_t kBlocks = 40;
  IFXCLODDeclaration decl;
  decl.ExcludeNormals = !normals;
  decl.Shadings.resize(1);
  // The declaration's counts and normal factor, the base block, then the progressive blocks.
  const std::vector<std::vector<uint8_t>> parts = benchcase::InChild([&] {
    u3dfix::ClodIrregular m = u3dfix::MakeClodIrregular(side, side, 1, normals);
    if (state.range(1) == 2) Curve(m);
    const uint32_t first = uint32_t(m.base.positions.size()), top = uint32_t(m.top.positions.size());
    uint32_t counts[5] = {uint32_t(m.top.faces.size()), top, uint32_t(m.top.normals.size()), first, 0};
    std::memcpy(&counts[4], &m.quant.normal, 4);
    std::vector<std::vector<uint8_t>> out{std::vector<uint8_t>(sizeof counts)};
    std::memcpy(out[0].data(), counts, sizeof counts);
    out.push_back(u3dfix::WriteClodBaseMesh(m.base));
    for (uint32_t b = 0; b < kBlocks; ++b) {
      const uint32_t start = first + uint32_t(uint64_t(top - first) * b / kBlocks);
      const uint32_t end = first + uint32_t(uint64_t(top - first) * (b + 1) / kBlocks);
      const std::vector<u3dfix::ClodUpdate> part(m.updates.begin() + (start - first), m.updates.begin() + (end - first));
      out.push_back(u3dfix::WriteClodUpdates(start, part, !normals));
    }
    return out;
  });
  uint32_t counts[5];
  std::memcpy(counts, parts.at(0).data(), sizeof counts);
  decl.NumFaces = counts[0];
  decl.NumPositions = decl.MaxResolution = counts[1];
  decl.NumNormals = counts[2];
  decl.MinResolution = counts[3];
  std::memcpy(&decl.NormalIQ, &counts[4], 4);
  size_t bytes = 0;
  for (size_t i = 1; i < parts.size(); ++i) bytes += parts[i].size();
  for (auto _ : state) {
    Budgets budgets(bytes);
    _IFXAuthorCLODDecoder dec;
    dec.InitializeX(decl, budgets.Get());
    uint32_t positions = 0;
    dec.DecodeBaseBlock(parts[1].data(), parts[1].size(), 0, positions);
    for (uint32_t b = 0; b < kBlocks; ++b) {
      const uint32_t start = counts[3] + uint32_t(uint64_t(counts[1] - counts[3]) * b / kBlocks);
      const uint32_t end = counts[3] + uint32_t(uint64_t(counts[1] - counts[3]) * (b + 1) / kBlocks);
      const std::vector<uint8_t>& block = parts[2 + b];
      if (dec.DecodeProgressiveBlock(block.data(), block.size(), 0, start, end) != IFX_OK)
        state.SkipWithError("decode failed");
    }
    benchmark::DoNotOptimize(dec.GetAuthorMesh()->GetResolution());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(counts[0]));
}
BENCHMARK(BM_ClodIrregularDecode)
    ->Args({224, 1})
    ->Args({224, 0})
    ->Args({224, 2})
    ->Args({388, 1})
    ->Args({708, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
