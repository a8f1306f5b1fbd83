// The CLOD base mesh decode of generated grids of about 10k, 100k and 1M faces, from the
// block's bytes to a filled author mesh and adjacency. Items are faces: the time per face
// must stay flat as the mesh grows.
#include <benchmark/benchmark.h>

#include <vector>

#include "geometry/clod/clod.h"
#include "tests/fixture/clodwriter.h"

namespace {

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
    _IFXAuthorCLODDecoder dec;
    dec.InitializeX(f.decl);
    uint32_t positions = 0;
    if (dec.DecodeBaseBlock(f.block.data(), f.block.size(), 0, positions) != IFX_OK) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(positions);
  }
  state.SetItemsProcessed(state.iterations() * f.faces);
  state.SetBytesProcessed(state.iterations() * int64_t(f.block.size()));
}
BENCHMARK(BM_ClodBaseMeshDecode)->Arg(71)->Arg(224)->Arg(708)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
