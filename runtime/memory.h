// Memory handles (blocks whose size can be asked later and which can be resized), error
// reporting through the modal error box, messages to the user, and the process-wide locks.
#pragma once

#include <cstdint>

// A handle is the block's own address. A failed allocation answers null after the user has
// been told "Out Of Memory" (through the host, or the error sink without one).
void* zq_MEM_Alloc(unsigned size, bool zero);
int zq_MEM_Free(void* handle);
void* zq_MEM_Lock(void* handle);
bool zq_MEM_Unlock(void* handle);
// Like realloc; a null handle gives a new block. Resizing to 0 keeps a live (empty) block
// whose recorded size is 0. On failure the answer is null and the old handle stays valid.
void* zq_MEM_Resize(void* handle, unsigned size);
// The recorded size; 0 for a handle that is not known.
unsigned zq_MEM_Size(void* handle);
// Test seam: the next `count` allocations or resizes fail as an exhausted allocator would.
void zq_MEM_SimulateFailures(unsigned count);

// Runtime errors, shown in the modal error box titled "Scenovar code error". All answer 0.
int zqError(const wchar_t* format, ...);
int zqError(const char* format, ...) __attribute__((format(printf, 1, 2)));
int _zqError(const wchar_t* text);
int _zqError(const char* text);
void zqASSERT(const char* file, int line, const char* comment);

// Where error texts go instead of the box. Installed, it receives every text that the box
// would show (as the box would show it), and every message meant for the host while no host
// services are installed (runtime/hostservices.h). Without a sink, the box's texts go to the
// dialog, or to standard error when there is none or it cannot be shown. Answers the sink
// installed before; null removes it.
using zqErrorSinkProc = void (*)(const wchar_t* text);
zqErrorSinkProc zqSetErrorSink(zqErrorSinkProc sink);

// The modal dialog that shows a box's text (multibyte, at most 255 bytes): answers false when
// it cannot be shown (no display), and the text then goes to standard error. The dialog is a
// library of its own (runtime/dialog), which installs itself in the programs that link it and
// loads its toolkit at the first box it shows; test programs are built without it. Answers the
// dialog installed before; null removes it.
using zqErrorDialogProc = bool (*)(const char* text);
zqErrorDialogProc zqSetErrorDialog(zqErrorDialogProc dialog);

// A message to the user with the system's wide format convention: the host's when host
// services are installed, else the error sink (or standard error).
void zqShowMessage(const wchar_t* format, ...);

// A lock for code that serialises work; on this platform it never blocks.
class CCritSec {
 public:
  CCritSec() : m_word(0) {}
  ~CCritSec() {}
  CCritSec(const CCritSec&) = delete;
  CCritSec& operator=(const CCritSec&) = delete;
  void Enter() {}
  void Leave() {}
  uint32_t Word() const { return m_word; }

 private:
  uint32_t m_word;
};

// The process-wide objects that live from library load to unload: the record of
// memory-handle sizes, then the four locks. They are built on first use, in that order, so
// that no order of translation units meets them unbuilt; a later load-time object calls
// zqLoadTimeObjects before it is built, so that it is destroyed before them.
void zqLoadTimeObjects();
extern CCritSec& lockTesselate;
extern CCritSec& lockBase;
extern CCritSec& lockTMP;
extern CCritSec& lockQUEUE;
