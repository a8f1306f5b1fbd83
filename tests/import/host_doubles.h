// Test doubles built on the stand-in host, for what it never does by itself: an API object or a
// context that throws or counts, collections that count the reads of their items. Each wraps
// the host's own object and passes every call on, so that a test changes one behaviour only;
// an import through them goes through the registered import callback, and its scene is checked
// with the validation pass as every other.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <functional>
#include <memory>
#include <string>

#include "host/host.h"
#include "host/services.h"
#include "host/validate.h"
#include "import/host/api.h"
#include "runtime/collection.h"
#include "runtime/format.h"
#include "runtime/memstream.h"
#include "tests/fixture/u3dwriter.h"
#include "tests/harness/inprocess.h"

namespace hostdouble {

// A collection that counts the reads of its items into a counter that outlives it.
class CountingCollection final : public zq_COLLECTION {
 public:
  explicit CountingCollection(int64_t* reads) : zq_COLLECTION(16, 16), m_reads(reads) {}
  void* At(int i) override {
    ++*m_reads;
    return zq_COLLECTION::At(i);
  }

 private:
  int64_t* m_reads;
};

// The stand-in host's API object with every call passed on; tests override what they change.
class ApiWrapper : public zq_API {
 public:
  explicit ApiWrapper(zq_API& inner) : m_inner(inner) { m_pluginsFolder = inner.m_pluginsFolder; }
  ~ApiWrapper() override = default;

  zq_LANGUAGE GetLanguage(zq_MODULE m) override { return m_inner.GetLanguage(m); }
  const wchar_t* GetText(zq_LANGUAGE l, int n) override { return m_inner.GetText(l, n); }
  const wchar_t* GetTextDefault(zq_LANGUAGE l, int n, const wchar_t* d) override {
    return m_inner.GetTextDefault(l, n, d);
  }
  int RegisterFileType(zq_FILETYPEINFO* info) override { return m_inner.RegisterFileType(info); }
  int RegisterName(zq_MODULE m, const wchar_t* name, const zq_GUID* icon) override {
    return m_inner.RegisterName(m, name, icon);
  }
  int RegisterExtension(zq_MODULE m, const char* name, int reserved, const wchar_t* wide) override {
    return m_inner.RegisterExtension(m, name, reserved, wide);
  }
  void SwapUnits(void* buffer, int count, int size) override { m_inner.SwapUnits(buffer, count, size); }
  zq_PICTURE* CreatePicture() override { return m_inner.CreatePicture(); }
  zq_SORTEDCOLLECTION* CreateSortedCollection(zq_COMPAREPROC c) override { return m_inner.CreateSortedCollection(c); }
  zq_COLLECTION* CreateCollection() override { return m_inner.CreateCollection(); }
  zq_STREAM* CreateStream(void* p, int reserved, unsigned flags) override {
    return m_inner.CreateStream(p, reserved, flags);
  }
  void SetError(int code) override { m_inner.SetError(code); }
  int GetAppFolder(int which, wchar_t* buffer, int size) override { return m_inner.GetAppFolder(which, buffer, size); }
  int ResolveFileName(const wchar_t* name, wchar_t* buffer, int flags) override {
    return m_inner.ResolveFileName(name, buffer, flags);
  }
  int WriteSetting(int section, const wchar_t* key, int value) override {
    return m_inner.WriteSetting(section, key, value);
  }
  int ShowMessage(const wchar_t* format, ...) override {
    va_list args;
    va_start(args, format);
    const std::wstring text = zqVFormatW(format, args);
    va_end(args);
    return m_inner.ShowMessage(L"%s", text.c_str());
  }

 private:
  zq_API& m_inner;
};

// The plug-in's host API is `with` until the end of the scope, then the in-process host's again
// (the plug-in keeps the one it was registered with).
class ApiInUse {
 public:
  explicit ApiInUse(zq_API* with) : m_saved(api) { api = with; }
  ~ApiInUse() { api = m_saved; }
  ApiInUse(const ApiInUse&) = delete;
  ApiInUse& operator=(const ApiInUse&) = delete;

 private:
  zq_API* m_saved;
};

// The stand-in host's context with every call passed on; a message keeps the number of its
// host text, as the host's own context records it.
class ContextWrapper : public zq_CONTEXT {
 public:
  ContextWrapper(scenovar::HostLog* log, const scenovar::OptionStore* options) : m_log(log), m_inner(log, options) {}
  void DeleteThis() override {}
  void Progress(int64_t done, int64_t total, int kind) override { m_inner.Progress(done, total, kind); }
  zq_MSGHANDLE Message(const zq_MSGINFO* info, const wchar_t* format, ...) override {
    BeforeMessage(format);
    va_list args;
    va_start(args, format);
    const std::wstring text = zqVFormatW(format, args);
    va_end(args);
    const size_t before = m_log->messages.size();
    const zq_MSGHANDLE handle = m_inner.Message(info, L"%s", text.c_str());
    if (m_log->messages.size() > before) m_log->messages.back().number = scenovar::HostTextNumber(format);
    AfterMessage(format);
    return handle;
  }
  void SetStatusText(int reserved, const wchar_t* text) override { m_inner.SetStatusText(reserved, text); }
  void SetState(int state) override { m_inner.SetState(state); }
  int GetOptionInt(const zq_GUID* type, const char* key, int def) override { return m_inner.GetOptionInt(type, key, def); }

 protected:
  // Called first and last by every message, with its format.
  virtual void BeforeMessage(const wchar_t*) {}
  virtual void AfterMessage(const wchar_t*) {}

 private:
  scenovar::HostLog* m_log;
  scenovar::HostContext m_inner;
};

// One import through the registered import callback into a stand-in host scene, with a context
// or a stream a test makes.
struct DirectImport {
  DirectImport() : scene(new scenovar::HostScene(&log)) {}

  // Imports the file through `context` (the host's own when null) and checks the scene.
  intptr_t Run(const u3dfix::Bytes& file, zq_CONTEXT* context = nullptr) {
    u3dfix::Bytes copy = file;
    zq_STREAM* stream = new ZQ_MEMSTREAM(copy.empty() ? nullptr : copy.data(), static_cast<int64_t>(copy.size()));
    const intptr_t answer = Run(stream, context);
    stream->Release();
    return answer;
  }
  intptr_t Run(zq_STREAM* stream, zq_CONTEXT* context = nullptr) {
    scenovar::HostContext own(&log, &options);
    const intptr_t answer =
        u3dtest::InProcessHost().FileType()->importProc(ZQ_IMPORT_READ, stream, scene.get(), context ? context : &own);
    if (afterImport) afterImport();
    for (const std::string& fault : scenovar::ValidateScene(scene.get())) ADD_FAILURE() << fault;
    return answer;
  }

  scenovar::HostLog log;
  scenovar::OptionStore options;
  scenovar::ScenePtr scene;
  // Runs after the import, before the scene is checked (a test puts back what it broke).
  std::function<void()> afterImport;
};

}  // namespace hostdouble
