// The index set and the adjacency: insertion in the orders the decoder produces (rising face
// numbers) and at random, lookup, and the per-position walks, of the components and of the
// flat lists the decoder keeps.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "geometry/authormesh/cifxsets.h"

namespace {

// The values are distinct multiples of 3, so two thirds of the range below 3n is absent from a set
// built from them. For n = 8 they run 0, 3, ... 21. The shuffle's seed is fixed, so each run
// inserts the same sequence.
std::vector<uint32_t> Values(int n, int order) {
  std::vector<uint32_t> v(n);
  for (int i = 0; i < n; ++i) v[i] = uint32_t(i) * 3;
  if (order == 1) std::reverse(v.begin(), v.end());
  if (order == 2) std::shuffle(v.begin(), v.end(), std::mt19937(1));
  return v;
}

// order: 0 rising, 1 falling, 2 random.
void BM_SetInsert(benchmark::State& state) {
  const auto values = Values(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) {
    // A new set in each iteration, so the cost of growing it from empty is part of the figure.
    IFXIndexSet set;
    for (uint32_t v : values) set.Insert(v);
    benchmark::DoNotOptimize(set.Size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SetInsert)->ArgsProduct({{8, 1 << 10, 1 << 16}, {0, 1, 2}});

void BM_SetLookup(benchmark::State& state) {
  const auto values = Values(int(state.range(0)), 2);
  IFXIndexSet set;
  for (uint32_t v : values) set.Insert(v);
  uint32_t probe = 0;
  for (auto _ : state) {
    uint32_t index = 0;
    benchmark::DoNotOptimize(set.IndexOf(probe, index));
    benchmark::DoNotOptimize(index);
    // The step of 7 shares no factor with 3 * 2^k, so the probe meets every value below the bound
    // before it repeats. One lookup in three hits: 0 is found, 7 and 14 are not, 21 is.
    probe = (probe + 7) % (uint32_t(state.range(0)) * 3);
  }
}
BENCHMARK(BM_SetLookup)->Arg(1 << 10)->Arg(1 << 16);

// A grid of n x n positions, two faces per cell.
IFXAuthorCLODMesh* GridMesh(uint32_t n) {
  const uint32_t positions = n * n, faces = 2 * (n - 1) * (n - 1);
  // The caller gets the reference and must release the mesh; both benchmarks do so once, after
  // their timed loop.
  IFXAuthorCLODMesh* mesh = nullptr;
  IFXCreateComponent(CID_IFXAuthorMesh, IID_IFXAuthorCLODMesh, reinterpret_cast<void**>(&mesh));
  IFXAuthorMeshDesc d;
  d.NumFaces = faces;
  d.NumPositions = positions;
  d.NumNormals = positions;
  d.NumMaterials = 1;
  mesh->Allocate(&d);
  uint32_t f = 0;
  for (uint32_t y = 0; y + 1 < n; ++y)
    for (uint32_t x = 0; x + 1 < n; ++x) {
      uint32_t p = y * n + x;
      IFXAuthorFace a, b;
      // With n = 64 the first cell gives faces (0, 1, 64) and (1, 65, 64). They run along the
      // shared edge 1-64 in opposite directions, so the winding agrees across the grid.
      a.Set(p, p + 1, p + n);
      b.Set(p + 1, p + n + 1, p + n);
      mesh->SetPositionFace(f, &a);
      // Normals use the position indices. Only the second call advances f, so both tables get the
      // face under the same number.
      mesh->SetNormalFace(f++, &a);
      mesh->SetPositionFace(f, &b);
      mesh->SetNormalFace(f++, &b);
    }
  return mesh;
}

// The component, added to corner by corner.
void BM_AdjacencyBuildAndWalk(benchmark::State& state) {
  const uint32_t n = uint32_t(state.range(0));
  const uint32_t positions = n * n, faces = 2 * (n - 1) * (n - 1);
  IFXAuthorCLODMesh* mesh = GridMesh(n);
  for (auto _ : state) {
    IFXSetAdjacencyX* adj = nullptr;
    // Creation and release are inside the loop, so they are timed with the build.
    IFXCreateComponent(CID_IFXSetAdjacencyX, IID_IFXSetAdjacencyX, reinterpret_cast<void**>(&adj));
    adj->InitializeX(mesh);
    for (uint32_t i = 0; i < faces; ++i) {
      IFXAuthorFace pf;
      mesh->GetPositionFace(i, &pf);
      adj->AddX(pf.VertexA(), i);
      adj->AddX(pf.VertexB(), i);
      adj->AddX(pf.VertexC(), i);
    }
    IFXSetX* out = nullptr;
    for (uint32_t p = 0; p < positions; ++p) adj->GetNormalSetX(p, faces, out);
    out->Release();
    adj->Release();
  }
  mesh->Release();
  state.SetItemsProcessed(state.iterations() * faces);
}
BENCHMARK(BM_AdjacencyBuildAndWalk)->Arg(64)->Arg(256);

// The decoder's flat lists, filled face by face, and the same walk.
void BM_CornerAdjacencyBuildAndWalk(benchmark::State& state) {
  const uint32_t n = uint32_t(state.range(0));
  const uint32_t positions = n * n, faces = 2 * (n - 1) * (n - 1);
  IFXAuthorCLODMesh* mesh = GridMesh(n);
  IFXMeshReader reader;
  reader.Bind(mesh);
  for (auto _ : state) {
    IFXCornerAdjacency adj;
    // Made anew and reserved within the timing, to match the component's creation above.
    adj.Reserve(positions, faces);
    for (uint32_t i = 0; i < faces; ++i) {
      IFXAuthorFace pf;
      mesh->GetPositionFace(i, &pf);
      adj.AddFace(i, pf);
    }
    IFXIndexSet out;
    for (uint32_t p = 0; p < positions; ++p) {
      out.Clear();
      for (const uint32_t c : adj.Corners(p)) {
        uint32_t index = 0;
        // Dividing by 3 turns a corner number into its face: corners 6, 7 and 8 give face 2. An
        // inner position has six corners, which here share one normal index, so most inserts meet
        // a value already present.
        if (reader.AttributeAt(IFXMeshReader::Attr::kNormal, faces, c / 3, p, index)) out.Insert(index);
      }
    }
    benchmark::DoNotOptimize(out.Size());
  }
  mesh->Release();
  state.SetItemsProcessed(state.iterations() * faces);
}
BENCHMARK(BM_CornerAdjacencyBuildAndWalk)->Arg(64)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
