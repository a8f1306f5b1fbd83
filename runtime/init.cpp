// Objects that live from library load to unload: the process-wide record of memory-handle
// sizes, then the four locks, then (in the import library) the read options. The order of
// dynamic initialisation across translation units is not fixed, so the runtime's objects are
// built on first use, in that order, by whichever unit comes first; the read options ask for
// them before they are built themselves. Objects are destroyed in the opposite order of their
// construction, so the read options go first, then the locks, then the size map.
#include <cstdint>
#include <map>

#include "runtime/memory.h"

namespace {

// Constant-initialised, so that it is valid (null) before any constructor runs and again
// after the map is destroyed.
std::map<void*, uint32_t>* s_memSizes = nullptr;
bool s_unloaded = false;

struct MemSizeMap {
  MemSizeMap() { s_memSizes = new std::map<void*, uint32_t>; }
  ~MemSizeMap() {
    delete s_memSizes;
    s_memSizes = nullptr;
    s_unloaded = true;
  }
  MemSizeMap(const MemSizeMap&) = delete;
  MemSizeMap& operator=(const MemSizeMap&) = delete;
};

// Members are built in their order and destroyed in the opposite one.
struct LoadTimeObjects {
  MemSizeMap memSizes;
  CCritSec tesselate;
  CCritSec base;
  CCritSec tmp;
  CCritSec queue;
};

LoadTimeObjects& Objects() {
  static LoadTimeObjects objects;
  return objects;
}

}  // namespace

void zqLoadTimeObjects() {
  // Once destroyed at unload they are not built again.
  if (!s_unloaded) Objects();
}

std::map<void*, uint32_t>* zqMemSizes() {
  if (s_memSizes == nullptr) zqLoadTimeObjects();
  return s_memSizes;
}

CCritSec& lockTesselate = Objects().tesselate;
CCritSec& lockBase = Objects().base;
CCritSec& lockTMP = Objects().tmp;
CCritSec& lockQUEUE = Objects().queue;
