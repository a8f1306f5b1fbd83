// Whole imports through the real plug-in into the stand-in host, as the application runs them,
// of the cases of bench/cases.h (base-mesh grids of 10k to 1M faces on both sides of the
// 16,383-position step, grids below it, the regular progressive strip, irregular progressive
// meshes, a file of many meshes) and of every corpus file when the folder is there. With
// U3D_BENCH_CASES set to a folder that bench-cases wrote, the cases are read from there.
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
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bench/cases.h"
#include "host/host.h"

namespace {

using u3dfix::Bytes;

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

// What a case needs once, however often the benchmark library calls its function: the file,
// the faces the scene showed after a first import, the peak of an import in a child.
struct Prepared {
  std::string name;
  benchcase::Case c;
  uint64_t shown = 0;
  double peak = -1;
  std::string error;
};

const Prepared& Prepare(scenovar::Host& host, const std::string& name, bool corpus, int threads) {
  static Prepared p;
  static int preparedThreads = -1;
  if (p.name == name && preparedThreads == threads) return p;
  p = Prepared{};
  p.name = name;
  preparedThreads = threads;
  const char* dir = std::getenv("U3D_BENCH_CASES");
  p.c = corpus ? benchcase::Corpus(name) : benchcase::Load(dir != nullptr ? dir : "", name);
  scenovar::ImportResult r = host.Import(p.c.file, "bench.u3d");
  if (!r.ok) {
    p.error = "import failed: " + r.error;
    return p;
  }
  p.shown = ShownFaces(r.scene.get());
  r = scenovar::ImportResult{};
  // A generated file must come in whole, or the figure would be for less than it says.
  if (p.c.faces != 0 && p.shown != p.c.faces)
    p.error = "the scene shows " + std::to_string(p.shown) + " of " + std::to_string(p.c.faces) + " faces";
  else if (p.shown == 0)
    p.error = "the scene shows no mesh faces";
  else
    p.peak = ImportPeakBytes(host, p.c.file);
  return p;
}

// Imports the file once per iteration (the scene's teardown is not timed), on the threads the
// option gives, or as many as the plug-in picks when threads is 0.
void RunImport(benchmark::State& state, const std::string& name, bool corpus, int threads = 0) {
  scenovar::Host host;
  if (!LoadPlugin(state, host)) return;
  if (threads > 0) host.SetOption("Threads", threads);
  const Prepared& p = Prepare(host, name, corpus, threads);
  if (!p.error.empty()) {
    state.SkipWithError(p.error.c_str());
    return;
  }
  const Bytes& file = p.c.file;
  const uint64_t faces = p.shown;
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
  state.counters["meshes"] = double(p.c.meshes);
  state.counters["time_per_face"] =
      benchmark::Counter(double(faces), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["peak_MiB"] = p.peak / (1024.0 * 1024.0);
  state.counters["peak_B_per_face"] = p.peak / double(faces);
  // Fresh pages touched per face: the kernel's share of the time, which grows with the mesh
  // once its arrays are too large for the heap to reuse.
  state.counters["page_faults_per_face"] =
      double(after.ru_minflt - before.ru_minflt) / double(state.iterations()) / double(faces);
  state.counters["file_B_per_face"] = double(file.size()) / double(faces);
}

}  // namespace

int main(int argc, char** argv) {
  for (const std::string& name : benchcase::Names())
    benchmark::RegisterBenchmark(("BM_Import/" + name).c_str(),
                                 [name](benchmark::State& s) { RunImport(s, name, false); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  // Files of many meshes on 1 and 4 threads: separate meshes decode at once.
  for (const char* name : {"many-24", "grids-10x32k"})
    for (int threads : {1, 4})
      benchmark::RegisterBenchmark(("BM_ImportThreads/" + std::string(name) + "/threads:" + std::to_string(threads)).c_str(),
                                   [name, threads](benchmark::State& s) { RunImport(s, name, false, threads); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
  // The corpus files' faces are those the scene's meshes show.
  for (const std::string& file : benchcase::CorpusFiles())
    benchmark::RegisterBenchmark(("BM_Import/corpus/" + file).c_str(),
                                 [file](benchmark::State& s) { RunImport(s, file, true); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
