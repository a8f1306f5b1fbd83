/*
 * Replaces the program's global operator new and delete with versions that count bytes and refuse
 * on command. The byte counters are atomics shared by all threads, while the refusal state is
 * thread-local, so arming one thread leaves allocations on the others alone. Allow ends the
 * refusals but keeps the record of them, so a test can disarm first and ask Refused afterwards.
 */
#include "tests/host/bounds.h"

#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace testalloc {
namespace {

std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};
thread_local bool t_armed = false;
thread_local uint64_t t_left = 0;
thread_local bool t_refused = false;
thread_local bool t_once = false;

void* Allocate(std::size_t n) noexcept {
  if (t_armed) {
    // After RefuseAfter(2), two allocations count t_left down to 0 and the third is refused.
    if (t_left == 0) {
      t_refused = true;
      if (t_once) t_armed = false;
      return nullptr;
    }
    --t_left;
  }
  // malloc(0) may return null, which would pass for a failure, so zero bytes become one.
  void* p = std::malloc(n != 0 ? n : 1);
  if (p == nullptr) return nullptr;
  // Counts the block's usable size, not n, because Free knows only the pointer and must subtract
  // the same amount.
  int64_t live = g_live += static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = g_peak.load();
  // A failed exchange reloads peak, so the loop ends once this value is stored or a higher one is
  // found.
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}

void Free(void* p) noexcept {
  if (p == nullptr) return;
  g_live -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}

void* AllocateOrThrow(std::size_t n) {
  void* p = Allocate(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void RefuseAfter(uint64_t after) {
  t_refused = false;
  t_left = after;
  t_once = false;
  t_armed = true;
}

void RefuseOneAfter(uint64_t after) {
  RefuseAfter(after);
  // Must follow RefuseAfter, which clears t_once.
  t_once = true;
}

void Allow() { t_armed = false; }
bool Refused() { return t_refused; }
int64_t LiveBytes() { return g_live.load(); }
int64_t PeakBytes() { return g_peak.load(); }
void ResetPeak() { g_peak.store(g_live.load()); }

bool RunOnStack(size_t bytes, const std::function<void()>& f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t thread;
  auto run = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  bool started = pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&f)) == 0;
  // f is passed by address, so the join keeps the caller's function alive while the thread runs
  // it.
  if (started) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return started;
}

}  // namespace testalloc

// Every form but the aligned ones, which keep the library's own pair.
void* operator new(std::size_t n) { return testalloc::AllocateOrThrow(n); }
void* operator new[](std::size_t n) { return testalloc::AllocateOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return testalloc::Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return testalloc::Allocate(n); }
void operator delete(void* p) noexcept { testalloc::Free(p); }
void operator delete[](void* p) noexcept { testalloc::Free(p); }
void operator delete(void* p, std::size_t) noexcept { testalloc::Free(p); }
void operator delete[](void* p, std::size_t) noexcept { testalloc::Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { testalloc::Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { testalloc::Free(p); }
