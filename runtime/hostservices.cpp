#include "runtime/hostservices.h"

namespace {

// Constant-initialised, so that it is null before any constructor of the program runs.
zqHostServicesProc s_hook = nullptr;

}  // namespace

zqHostServicesProc zqSetHostServices(zqHostServicesProc hook) {
  zqHostServicesProc old = s_hook;
  s_hook = hook;
  return old;
}

zq_HOSTSERVICES* zqHostServices() { return s_hook != nullptr ? s_hook() : nullptr; }
