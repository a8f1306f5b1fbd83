// What the runtime asks of the application it runs in: a message to the user, an error code,
// an empty collection, its folders and its resolution of file names, a text of its string
// table, and its swap of 16-bit units.
//
// With none in force (the runtime on its own, or a host that gave no API object) each caller
// falls back to what it does without a host: a message goes to the error sink or standard
// error, a collection is the runtime's own, a folder macro names no folder, a text keeps its
// number, units are swapped in place by the runtime itself.
#pragma once

#include <cstdint>

class zq_COLLECTION;

class zq_HOSTSERVICES {
 public:
  // The finished text of a message to the user (formatting is the runtime's).
  virtual void ShowMessage(const wchar_t* text) = 0;
  // The host's own error code, after an object's load failed.
  virtual void SetError(int code) = 0;
  // A new empty collection, one reference for the caller; null when the host has none.
  virtual zq_COLLECTION* CreateCollection() = 0;
  // Folder number `which` (1: the application's) into size places; 0 when there is none.
  virtual int GetAppFolder(int which, wchar_t* buffer, int size) = 0;
  // The plug-ins folder as the host keeps it: a zq_STRING's pointer (null is the empty string).
  virtual wchar_t* PluginsFolder() = 0;
  // The host's own path for a file name, into buffer; 0 when it has none for it.
  virtual int ResolveFileName(const wchar_t* name, wchar_t* buffer, int flags) = 0;
  // Text n of the host's string table in a language, or def.
  virtual const wchar_t* GetTextDefault(intptr_t language, int n, const wchar_t* def) = 0;
  // Reverses the bytes of count units of unitSize bytes, in place.
  virtual void SwapUnits(void* buffer, int count, int unitSize) = 0;

 protected:
  ~zq_HOSTSERVICES() = default;
};

// The hook through which the runtime finds the services in force: it answers them, or null
// while there are none. The plug-in installs one at registration that answers services over
// the host API for as long as the plug-in keeps one; tests install their own. Answers the hook
// installed before; null removes it.
using zqHostServicesProc = zq_HOSTSERVICES* (*)();
zqHostServicesProc zqSetHostServices(zqHostServicesProc hook);

// The services in force: the hook's answer, null without a hook.
zq_HOSTSERVICES* zqHostServices();
