// scenovar-import: imports U3D files through the plug-in, as the application does, and
// prints what came of them.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/json.h"
#include "host/text.h"

namespace {

const char kUsage[] =
    "usage: scenovar-import [--json] [--arrays] [--option NAME=VALUE]... [--plugin PATH] FILE...\n"
    "  --json            print one JSON document per file\n"
    "  --arrays          with --json, include every mesh's arrays\n"
    "  --option N=V      set the user option N to the integer V (e.g. LOD=1)\n"
    "  --plugin PATH     the plug-in to load (default: u3dimport.so beside this program)\n";

struct Args {
  bool json = false;
  bool arrays = false;
  std::vector<std::pair<std::string, int>> options;
  std::string plugin;
  std::vector<std::string> files;
};

int UsageError(const std::string& why) {
  std::fprintf(stderr, "scenovar-import: %s\n%s", why.c_str(), kUsage);
  return 2;
}

// Answers 0 when parsed, 2 on a usage error, -1 when the help was shown.
int Parse(int argc, char** argv, Args* a) {
  bool filesOnly = false;
  for (int i = 1; i < argc; ++i) {
    std::string s = argv[i];
    if (filesOnly || s.empty() || s[0] != '-' || s == "-") {
      a->files.push_back(s);
    } else if (s == "--") {
      filesOnly = true;
    } else if (s == "--json") {
      a->json = true;
    } else if (s == "--arrays") {
      a->arrays = true;
    } else if (s == "--help" || s == "-h") {
      std::fputs(kUsage, stdout);
      return -1;
    } else if (s == "--option" || s.rfind("--option=", 0) == 0) {
      std::string v;
      if (s == "--option") {
        if (++i >= argc) return UsageError("--option needs NAME=VALUE");
        v = argv[i];
      } else {
        v = s.substr(9);
      }
      size_t eq = v.find('=');
      if (eq == std::string::npos || eq == 0) return UsageError("--option needs NAME=VALUE, got \"" + v + "\"");
      std::string value = v.substr(eq + 1);
      errno = 0;
      char* end = nullptr;
      long n = std::strtol(value.c_str(), &end, 0);
      if (value.empty() || *end != 0 || errno != 0 || n < INT32_MIN || n > INT32_MAX) {
        return UsageError("the value of option " + v.substr(0, eq) + " is not an integer: \"" + value + "\"");
      }
      a->options.emplace_back(v.substr(0, eq), static_cast<int>(n));
    } else if (s == "--plugin" || s.rfind("--plugin=", 0) == 0) {
      if (s == "--plugin") {
        if (++i >= argc) return UsageError("--plugin needs a path");
        a->plugin = argv[i];
      } else {
        a->plugin = s.substr(9);
      }
    } else {
      return UsageError("unknown option " + s);
    }
  }
  if (a->files.empty()) return UsageError("no file named");
  if (a->arrays && !a->json) return UsageError("--arrays needs --json");
  return 0;
}

class ProgressBar {
 public:
  explicit ProgressBar(bool on) : m_on(on) {}
  void Start(const std::string& name) {
    m_name = name;
    m_last = -1;
  }
  void Show(int64_t done, int64_t total) {
    if (!m_on || total <= 0) return;
    int percent = static_cast<int>(std::min<int64_t>(100, std::max<int64_t>(0, done * 100 / total)));
    if (percent == m_last) return;
    m_last = percent;
    constexpr int kWidth = 30;
    int fill = percent * kWidth / 100;
    std::fprintf(stderr, "\r[%.*s%.*s] %3d%% %s", fill, "##############################", kWidth - fill,
                 "..............................", percent, m_name.c_str());
    std::fflush(stderr);
  }
  void Done() {
    if (m_on && m_last >= 0) {
      std::fputs("\r\033[K", stderr);
      std::fflush(stderr);
    }
    m_last = -1;
  }

 private:
  bool m_on;
  std::string m_name;
  int m_last = -1;
};

// The heap grows once by room ahead (memory is taken only as it is touched), and that room
// is on the system's large pages where it has them: the imports' arrays then cost a page
// fault per 2 MiB instead of one per 4 KiB, and while meshes decode on threads ahead of the
// host steps, the fresh memory of the host's arrays is most of what those steps cost.
void HeapOnLargePages() {
  constexpr uintptr_t kLarge = uintptr_t(2) << 20;
  constexpr int kAhead = 256 << 20;
  const uintptr_t before = reinterpret_cast<uintptr_t>(sbrk(0));
  mallopt(M_TOP_PAD, kAhead);
  // A block larger than the heap's top makes it grow now, by the room ahead.
  void* volatile grow = malloc(size_t(1) << 20);
  free(grow);
  mallopt(M_TOP_PAD, 128 << 10);
  const uintptr_t after = reinterpret_cast<uintptr_t>(sbrk(0));
  // Only a heap that grew in place by the room ahead is advised (not one the allocator had
  // to map elsewhere).
  if (before == uintptr_t(-1) || after == uintptr_t(-1) || after < before || after - before < uintptr_t(kAhead)) return;
  const uintptr_t from = (before + kLarge - 1) & ~(kLarge - 1);
  const uintptr_t to = after & ~(kLarge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// The importer is a batch of imports in a process that ends after them, with separate meshes
// decoded on threads. Memory the allocator gives back between meshes (the heap's top, an array
// mapped on its own) would only be faulted in again by the next mesh, and an arena of each
// decoding thread would keep what its meshes free from the host's arrays and from the other
// threads: one heap that keeps what it was given serves them all.
void KeepFreedMemory() {
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  // Arrays up to the largest threshold the allocator takes come from the heap, reused.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  HeapOnLargePages();
}

// Under the leak checker the program frees all it made before it ends, so that the checker
// sees what the plug-in and the host let go; elsewhere the last scene goes with the process,
// whose memory the system takes back at once, where freeing it piece by piece would only
// delay the exit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kFreeAtExit = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
constexpr bool kFreeAtExit = true;
#else
constexpr bool kFreeAtExit = false;
#endif
#else
constexpr bool kFreeAtExit = false;
#endif

// Ends the process once what was printed is out.
[[noreturn]] void ExitNow(int status) {
  std::cout.flush();
  std::fflush(nullptr);
  _exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  KeepFreedMemory();
  scenovar::InitProcess();
  Args args;
  int parsed = Parse(argc, argv, &args);
  if (parsed == -1) return 0;
  if (parsed != 0) return parsed;

  scenovar::Host host;
  std::string plugin = args.plugin.empty() ? scenovar::ExecutableDir() + "/u3dimport.so" : args.plugin;
  std::string error;
  if (!host.LoadPlugin(plugin, &error)) {
    std::fprintf(stderr, "scenovar-import: %s\n", error.c_str());
    return 1;
  }
  for (const auto& [name, value] : args.options) host.SetOption(name, value);

  ProgressBar bar(isatty(STDERR_FILENO) != 0);
  host.OnProgress([&bar](int64_t done, int64_t total, int) { bar.Show(done, total); });

  bool allOk = true;
  for (const std::string& file : args.files) {
    bar.Start(file);
    // Under a memory limit the import, or the printing of what it made, can run out; that
    // file then fails with a word, and the others are still imported.
    try {
      scenovar::ImportResult r = host.ImportFile(file);
      bar.Done();
      if (!r.opened) std::fprintf(stderr, "scenovar-import: %s\n", r.error.c_str());
      if (!r.ok) allOk = false;
      if (args.json) std::cout << r.Json(args.arrays).dump(2) << "\n";
      else if (r.opened) scenovar::WriteText(stdout, r);
      if (!kFreeAtExit && &file == &args.files.back()) ExitNow(allOk ? 0 : 1);
    } catch (const std::bad_alloc&) {
      bar.Done();
      std::fprintf(stderr, "scenovar-import: %s: out of memory\n", file.c_str());
      allOk = false;
    } catch (const std::exception& e) {
      bar.Done();
      std::fprintf(stderr, "scenovar-import: %s: %s\n", file.c_str(), e.what());
      allOk = false;
    }
    std::cout.flush();
    std::fflush(stdout);
  }
  return allOk ? 0 : 1;
}
