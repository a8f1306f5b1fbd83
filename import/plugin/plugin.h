// The plug-in entry and the import callback, the two functions the shared library exports,
// and the host-text lookup that every user-visible text goes through.
#pragma once

#include <cstdint>

#include "import/host/filetype.h"

extern "C" {
__attribute__((visibility("default"))) intptr_t ZQDLLFunc(unsigned message, intptr_t pointer, intptr_t value);
__attribute__((visibility("default"))) intptr_t U3DImportProc(unsigned message, zq_STREAM* stream, zq_SCENE* scene,
                                                             zq_CONTEXT* context);
}

// Host text n in the plug-in's language; the empty text when the host gives none.
const wchar_t* zqStr(int n);
