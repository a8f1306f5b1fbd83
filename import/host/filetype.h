// What passes between the host and a file-type plug-in at registration: the plug-in
// messages of the entry function, the import callback and its messages, and the file-type
// registration record (API slot 10). The record is a native struct whose size field holds
// its sizeof; texts, the module and the callback are pointers. The texts outlive the
// record; the record lives only for the registration call, and the host copies it.
#pragma once

#include <cstdint>

#include "runtime/guid.h"

class zq_STREAM;
class zq_SCENE;
class zq_CONTEXT;

// Plug-in messages of the entry function.
enum : unsigned {
  ZQ_PM_REGISTER = 0x1001,
  ZQ_PM_RESET = 0x100A,
  ZQ_PM_QUERY_LEVEL = 0x1010,
  ZQ_PM_GET_VERSION = 0x1020,
  ZQ_PM_GET_DESCRIPTION = 0x1021,
  ZQ_PM_CREATE_EXTENSION = 0x10002,
};

// Messages of the import callback.
enum : unsigned {
  ZQ_IMPORT_READ = 1,
  ZQ_IMPORT_INFO = 14,
};

// The entry function: (message, pointer, value) -> pointer-sized answer.
using zq_DLLPROC = intptr_t (*)(unsigned message, intptr_t pointer, intptr_t value);
// The import callback: message 1 imports (answers 1 or 0), message 14 answers a text address.
using zq_IMPORTPROC = intptr_t (*)(unsigned message, zq_STREAM* stream, zq_SCENE* scene, zq_CONTEXT* context);

struct zq_FILETYPEINFO {
  uint32_t size;                  // sizeof(zq_FILETYPEINFO)
  uint32_t flags;
  const wchar_t* extension;       // without the dot
  const wchar_t* description;
  zq_GUID icon;
  void* module;
  const char* signature;          // "#signature {0x.., ...}": the file's first bytes
  zq_IMPORTPROC importProc;
  zq_GUID fileType;               // also the key of the file type's user options
  uint32_t reserved[6];
};
