// Whole imports through the real plug-in into the stand-in host, as the application runs them:
// generated CLOD meshes of about 10k, 100k and 1M faces (a base-mesh grid, and a strip grown
// by one progressive block), and the largest real file of the corpus when it is there.
// Items are faces. Besides the time per face, each case reports the peak memory of one
// import per face, measured in a child process of its own so that earlier imports and the
// benchmark's own buffers do not hide it. Both must stay flat as the mesh grows.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"
#include "tests/fixture/clodwriter.h"
#include "tests/fixture/nodewriter.h"
#include "tests/fixture/u3dwriter.h"
#include "tests/geometry/meshimport_files.h"

namespace {

using u3dfix::Bytes;

// A file of one mesh declaration, one model node that shows the mesh, and its continuation
// blocks.
Bytes MeshFile(const meshtest::Decl& decl, const std::vector<u3dfix::Block>& continuations) {
  u3dfix::File file = meshtest::FileWith({decl});
  u3dfix::Chain node;
  node.name = "node";
  node.modifiers = {u3dfix::ModelNode("node", {u3dfix::Parent{}}, decl.name)};
  file.AddChain(node);
  for (const u3dfix::Block& b : continuations) file.Add(b);
  return file.Build();
}

// side: the grid's cells per row; 2 * side^2 faces in one base-mesh block.
Bytes GridFile(uint32_t side, uint32_t* faces) {
  const u3dfix::ClodBaseMesh grid = u3dfix::MakeClodGrid(side, side);
  *faces = uint32_t(grid.faces.size());
  const meshtest::Decl decl = meshtest::DeclFor(grid);
  return MeshFile(decl, {u3dfix::Block{u3dfix::kCLODBaseMesh,
                                       meshtest::BaseBlock(decl.name, u3dfix::WriteClodBaseMesh(grid)), {}}});
}

// A base triangle and n updates, each adding a position and a face, in one progressive block.
Bytes StripFile(uint32_t n, uint32_t* faces) {
  const u3dfix::ClodStrip strip = u3dfix::MakeClodStrip(n);
  *faces = n + 1;
  meshtest::Decl decl = meshtest::DeclFor(strip.base);
  decl.faces = n + 1;
  decl.positions = decl.maxResolution = n + 3;
  decl.minResolution = 3;
  u3dfix::Fields progressive = meshtest::ProgressiveBlock(decl.name, 3, n + 3);
  progressive.Raw(u3dfix::WriteClodUpdates(3, strip.updates, true));
  return MeshFile(decl, {u3dfix::Block{u3dfix::kCLODBaseMesh,
                                       meshtest::BaseBlock(decl.name, u3dfix::WriteClodBaseMesh(strip.base)), {}},
                         u3dfix::Block{u3dfix::kCLODProgressiveMesh, progressive, {}}});
}

// The faces of the host meshes that the scene's nodes show (levels of detail included).
uint64_t ShownFaces(zq_SCENE* scene) {
  uint64_t faces = 0;
  std::set<zq_MESH*> seen;
  auto add = [&](zq_MESH* m) {
    if (m != nullptr && seen.insert(m).second) faces += m->m_faceCount;
  };
  for (int i = 0; i < scene->GetNodeCount(); ++i) {
    zq_NODE* node = scene->GetNode(i);
    zq_MESH* mesh = node != nullptr ? node->GetMesh() : nullptr;
    add(mesh);
    if (mesh != nullptr && mesh->m_lods != nullptr)
      for (int k = 0; k < mesh->m_lods->Count(); ++k) add(static_cast<zq_MESH*>(mesh->m_lods->At(k)));
  }
  return faces;
}

long StatusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
  return -1;
}

long MaxRssKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// The rise of resident memory during one import, in bytes, measured in a fresh child: the
// heap's free memory is given back first and the peak mark reset where the kernel allows it,
// else the rise of the child's own maximum is taken. -1 when the child failed.
double ImportPeakBytes(scenovar::Host& host, const Bytes& file) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    close(fds[0]);
    malloc_trim(0);
    long before = -1;
    bool reset = false;
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
      reset = std::fputs("5", f) >= 0;
      reset = std::fclose(f) == 0 && reset;
    }
    before = reset ? StatusKiB("VmHWM") : MaxRssKiB();
    scenovar::ImportResult r = host.Import(file, "bench.u3d");
    const long after = reset ? StatusKiB("VmHWM") : MaxRssKiB();
    double rise = r.ok && before >= 0 && after >= 0 ? double(after - before) * 1024.0 : -1.0;
    if (write(fds[1], &rise, sizeof rise) != sizeof rise) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  double rise = -1;
  if (read(fds[0], &rise, sizeof rise) != sizeof rise) rise = -1;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return rise;
}

bool LoadPlugin(benchmark::State& state, scenovar::Host& host) {
  std::string error;
  if (host.LoadPlugin(U3D_PLUGIN_PATH, &error)) return true;
  state.SkipWithError(("plug-in not loaded: " + error).c_str());
  return false;
}

// Imports the file once per iteration (the scene's teardown is not timed); `faces` is what
// the file holds (0: take what the scene's meshes show), `shown` what the scene's meshes
// held after the first import.
void RunImport(benchmark::State& state, const Bytes& file, uint64_t faces) {
  scenovar::Host host;
  if (!LoadPlugin(state, host)) return;
  uint64_t shown = 0;
  {
    scenovar::ImportResult r = host.Import(file, "bench.u3d");
    if (!r.ok) {
      state.SkipWithError(("import failed: " + r.error).c_str());
      return;
    }
    shown = ShownFaces(r.scene.get());
  }
  if (faces == 0) faces = shown;
  if (faces == 0) {
    state.SkipWithError("the scene shows no mesh faces");
    return;
  }
  const double peak = ImportPeakBytes(host, file);
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  for (auto _ : state) {
    scenovar::ImportResult r = host.Import(file, "bench.u3d");
    benchmark::DoNotOptimize(r.answer);
    state.PauseTiming();
    r = scenovar::ImportResult{};
    state.ResumeTiming();
  }
  getrusage(RUSAGE_SELF, &after);
  state.SetItemsProcessed(state.iterations() * int64_t(faces));
  state.SetBytesProcessed(state.iterations() * int64_t(file.size()));
  state.counters["faces"] = double(faces);
  state.counters["shown_faces"] = double(shown);
  state.counters["time_per_face"] =
      benchmark::Counter(double(faces), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["peak_MiB"] = peak / (1024.0 * 1024.0);
  state.counters["peak_B_per_face"] = faces != 0 ? peak / double(faces) : 0.0;
  // Fresh pages touched per face: the kernel's share of the time, which grows with the mesh
  // once its arrays are too large for the heap to reuse.
  state.counters["page_faults_per_face"] =
      double(after.ru_minflt - before.ru_minflt) / double(state.iterations()) / double(faces);
  state.counters["file_B_per_face"] = faces != 0 ? double(file.size()) / double(faces) : 0.0;
}

void BM_ImportGrid(benchmark::State& state) {
  uint32_t faces = 0;
  const Bytes file = GridFile(uint32_t(state.range(0)), &faces);
  RunImport(state, file, faces);
}
// 10082, 100352 and 1002528 faces; 126 and 128 straddle 16383 positions, from which on a
// position index is sent as a raw 32-bit value rather than in a static context, and so the
// cost per face steps up once between the small grid and the larger ones.
BENCHMARK(BM_ImportGrid)->Arg(71)->Arg(126)->Arg(128)->Arg(224)->Arg(708)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportProgressiveStrip(benchmark::State& state) {
  uint32_t faces = 0;
  const Bytes file = StripFile(uint32_t(state.range(0)), &faces);
  RunImport(state, file, faces);
}
BENCHMARK(BM_ImportProgressiveStrip)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The largest U3D file of the corpus; its faces are those the scene's meshes show.
void BM_ImportLargestCorpusFile(benchmark::State& state) {
  std::error_code ec;
  std::filesystem::path largest;
  uintmax_t size = 0;
  for (const auto& e : std::filesystem::directory_iterator(U3D_CORPUS_DIR, ec))
    if (e.is_regular_file(ec) && e.path().extension() == ".u3d" && e.file_size(ec) > size) {
      size = e.file_size(ec);
      largest = e.path();
    }
  if (largest.empty()) {
    state.SkipWithError("corpus folder absent");
    return;
  }
  std::ifstream in(largest, std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  RunImport(state, file, 0);
}
BENCHMARK(BM_ImportLargestCorpusFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
