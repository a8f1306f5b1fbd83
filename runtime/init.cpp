// Objects that live from library load to unload. They are defined together, in this order,
// so that they are constructed in it and destroyed in the opposite one.
#include <cstdint>
#include <map>

#include "runtime/memory.h"

// The process-wide record of memory-handle sizes. Not locked: the runtime runs on the
// host's calling thread.
std::map<void*, uint32_t>* g_zqMemSizes = nullptr;

namespace {

struct MemSizeMapLifetime {
  MemSizeMapLifetime() { g_zqMemSizes = new std::map<void*, uint32_t>; }
  ~MemSizeMapLifetime() {
    delete g_zqMemSizes;
    g_zqMemSizes = nullptr;
  }
  MemSizeMapLifetime(const MemSizeMapLifetime&) = delete;
  MemSizeMapLifetime& operator=(const MemSizeMapLifetime&) = delete;
};

MemSizeMapLifetime s_memSizeMap;

}  // namespace

CCritSec lockTesselate;
CCritSec lockBase;
CCritSec lockTMP;
CCritSec lockQUEUE;
