// The one guard of the stand-in host's operations. The plug-in calls them through interfaces
// that answer failure with a value (null, 0, false) and know no exceptions, so whatever an
// operation's body throws (std::bad_alloc under a memory limit, above all) stops here: the
// operation answers its failure value and the log counts the failure.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "host/log.h"

namespace scenovar {

template <class Body>
std::invoke_result_t<Body&> HostCall(HostLog* log, const char* object, const char* call,
                                     std::invoke_result_t<Body&> failure, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    if (log != nullptr) log->Failed(object, call, "out of memory");
  } catch (...) {
    if (log != nullptr) log->Failed(object, call, "an exception");
  }
  return failure;
}

// For operations that answer nothing.
template <class Body>
void HostCall(HostLog* log, const char* object, const char* call, Body&& body) noexcept {
  HostCall(log, object, call, false, [&] {
    body();
    return true;
  });
}

}  // namespace scenovar
