// The context the host hands to an import, as the system sees it: progress, messages and
// status text for the user, the failure state, the user's options, and the abort flag and
// continue callback that chunk reading reads directly. The runtime's streams keep one and
// report to it, and the interface bases take one in Invoke, Save and Load, so it is declared
// with them; the host implements it (host/ for our stand-in).
#pragma once

#include <cstdint>

#include "runtime/extension.h"

struct zq_GUID;
struct zq_MSGINFO;  // the record of a message's kind and parent: import/host/api.h

using zq_MSGHANDLE = intptr_t;

// Answers whether reading may go on: (context, user word, 0).
using zq_CONTINUEPROC = bool (*)(zq_CONTEXT* context, intptr_t user, int reserved);

class zq_CONTEXT : public zq_interface {
 public:
  // 0 DeleteThis, 1 AddRef, 2 Release: zq_interface
  virtual void Progress(int64_t done, int64_t total, int kind) = 0;                          // 3
  virtual void Reserved4() {}
  virtual zq_MSGHANDLE Message(const zq_MSGINFO* info, const wchar_t* format, ...) = 0;      // 5
  virtual void SetStatusText(int reserved, const wchar_t* text) = 0;                         // 6
  virtual void Reserved7() {}
  virtual void SetState(int state) = 0;                                                      // 8
  virtual int GetOptionInt(const zq_GUID* fileType, const char* key, int defaultValue) = 0;  // 9

  // Read directly by the runtime's chunk reading.
  int32_t m_abort = 0;                       // nonzero stops chunk reading
  zq_CONTINUEPROC m_continue = nullptr;      // may reading go on?
  intptr_t m_continueUser = 0;
};
