#include "runtime/memory.h"

#include <glib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "runtime/format.h"
#include "runtime/hostservices.h"
#include "runtime/string.h"

// The size map, built on first use (see init.cpp); after the library's unload it is null and
// sizes are simply not recorded.
std::map<void*, uint32_t>* zqMemSizes();

namespace {

unsigned s_failuresToSimulate = 0;
uint32_t s_errorBoxOpen = 0;  // 1 while an error box (or the sink standing in for it) is busy
zqErrorSinkProc s_errorSink = nullptr;
zqErrorDialogProc s_errorDialog = nullptr;  // constant-initialised: a dialog may install itself at load

bool SimulatedFailure() {
  if (s_failuresToSimulate == 0) return false;
  --s_failuresToSimulate;
  return true;
}

// Text meant for the user when no host or box can take it.
void ToSinkOrStderr(const wchar_t* text) {
  if (s_errorSink) {
    s_errorSink(text);
    return;
  }
  // Through the runtime's own conversion, so that what the locale cannot encode shows as '?'.
  char* narrow = NewStrA(text);
  fprintf(stderr, "%s\n", narrow ? narrow : "");
  delete[] narrow;
}

// Shows one multibyte text (at most 255 bytes, terminated) in the error box.
void ShowBox(const char* text) {
  if (s_errorSink) {
    wchar_t wide[257];
    AtoWex(text, wide, 257);
    s_errorSink(wide);
    return;
  }
  if (s_errorDialog && s_errorDialog(text)) return;
  fprintf(stderr, "Scenovar code error: %s\n", text);
}

void ShowError(const char* text) {
  // A box is already open (showing an error raised another one): the new text is dropped.
  if (s_errorBoxOpen == 1) return;
  s_errorBoxOpen = 1;
  ShowBox(text);
  s_errorBoxOpen = 0;
}

// False when the map has no room for a new handle: the block is then no handle.
bool Record(void* handle, uint32_t size) noexcept {
  auto* sizes = zqMemSizes();
  if (!sizes) return true;
  try {
    (*sizes)[handle] = size;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// A resized block keeps its entry under its new address; moving the entry allocates nothing.
void Move(void* from, void* to, uint32_t size) noexcept {
  auto* sizes = zqMemSizes();
  if (!sizes) return;
  auto entry = sizes->extract(from);
  if (entry.empty()) {
    Record(to, size);
    return;
  }
  entry.key() = to;
  entry.mapped() = size;
  sizes->insert(std::move(entry));
}

void Forget(void* handle) {
  if (auto* sizes = zqMemSizes()) sizes->erase(handle);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Memory handles

void* zq_MEM_Alloc(unsigned size, bool zero) {
  // GLib answers null for 0 bytes; a handle of size 0 is still a live block.
  gsize bytes = size ? size : 1;
  void* block = nullptr;
  if (!SimulatedFailure()) block = zero ? g_try_malloc0(bytes) : g_try_malloc(bytes);
  if (block && !Record(block, size)) {
    g_free(block);
    block = nullptr;
  }
  if (!block) {
    zqShowMessage(L"Out Of Memory");
    return nullptr;
  }
  return block;
}

int zq_MEM_Free(void* handle) {
  g_free(handle);
  if (handle) Forget(handle);
  return 1;
}

void* zq_MEM_Lock(void* handle) { return handle; }

bool zq_MEM_Unlock(void* handle) { return handle != nullptr; }

void* zq_MEM_Resize(void* handle, unsigned size) {
  // Resizing to 0 keeps a one-byte block: GLib would free the block and answer null, which
  // callers take for a failure that left the old (now freed) handle valid.
  gsize bytes = size ? size : 1;
  void* block = nullptr;
  if (!SimulatedFailure()) block = g_try_realloc(handle, bytes);
  if (!block) {
    zqError("zq_ReAlloc(%d) failed", static_cast<int>(size));
    return nullptr;
  }
  if (handle) Move(handle, block, size);
  else if (!Record(block, size)) {
    g_free(block);
    zqError("zq_ReAlloc(%d) failed", static_cast<int>(size));
    return nullptr;
  }
  return block;
}

unsigned zq_MEM_Size(void* handle) {
  const auto* sizes = zqMemSizes();
  if (!sizes) return 0;
  auto it = sizes->find(handle);
  return it == sizes->end() ? 0 : it->second;
}

void zq_MEM_SimulateFailures(unsigned count) { s_failuresToSimulate = count; }

// ---------------------------------------------------------------------------------------
// Errors and messages

int zqError(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring text = zqVFormatW(format, args);
  va_end(args);
  if (text.size() > 511) text.resize(511);  // the text as a 512-place buffer holds it
  return _zqError(text.c_str());
}

int zqError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = zqVFormatA(format, args);
  va_end(args);
  if (text.size() > 511) text.resize(511);
  return _zqError(text.c_str());
}

int _zqError(const wchar_t* text) {
  if (s_errorBoxOpen == 1) return 0;
  char box[256];
  if (!WtoAex(text ? text : L"", box, sizeof box)) box[0] = 0;
  ShowError(box);
  return 0;
}

int _zqError(const char* text) {
  if (s_errorBoxOpen == 1) return 0;
  char box[256];
  strcpynA(box, text ? text : "", sizeof box);
  ShowError(box);
  return 0;
}

void zqASSERT(const char* file, int line, const char* comment) {
  zqError("Assertion failed in file %s [%d]\n%s", file ? file : "", line,
          comment ? comment : "no comment");
}

zqErrorSinkProc zqSetErrorSink(zqErrorSinkProc sink) {
  zqErrorSinkProc old = s_errorSink;
  s_errorSink = sink;
  return old;
}

zqErrorDialogProc zqSetErrorDialog(zqErrorDialogProc dialog) {
  zqErrorDialogProc old = s_errorDialog;
  s_errorDialog = dialog;
  return old;
}

void zqShowMessage(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring text = zqVFormatW(format, args);
  va_end(args);
  if (zq_HOSTSERVICES* host = zqHostServices()) {
    host->ShowMessage(text.c_str());
    return;
  }
  ToSinkOrStderr(text.c_str());
}
