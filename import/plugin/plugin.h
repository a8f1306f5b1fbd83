// The plug-in entry and the import callback, the two functions the shared library exports.
// The host-text lookup that every user-visible text goes through, zqStr, comes with the host
// API (import/host/api.h), so that the decoders below the reader can say what they drop.
#pragma once

#include <cstdint>

#include "import/host/api.h"
#include "import/host/filetype.h"

extern "C" {
__attribute__((visibility("default"))) intptr_t ZQDLLFunc(unsigned message, intptr_t pointer, intptr_t value);
__attribute__((visibility("default"))) intptr_t U3DImportProc(unsigned message, zq_STREAM* stream, zq_SCENE* scene,
                                                             zq_CONTEXT* context);
}
