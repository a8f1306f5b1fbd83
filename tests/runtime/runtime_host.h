// What the runtime tests put around the code under test: a catcher for the error texts the
// runtime would show in a box, a host API that answers every slot plainly (tests override the
// slots they look at), and a scope that installs a host for one test.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "import/host/api.h"
#include "runtime/format.h"
#include "runtime/memory.h"

namespace runtimetest {

// Catches every error text for as long as it lives and puts the previous sink back after.
class CaughtErrors {
 public:
  CaughtErrors() {
    Texts().clear();
    m_old = zqSetErrorSink(Catch);
  }
  ~CaughtErrors() { zqSetErrorSink(m_old); }
  CaughtErrors(const CaughtErrors&) = delete;
  CaughtErrors& operator=(const CaughtErrors&) = delete;

  static std::vector<std::wstring>& Texts() {
    static std::vector<std::wstring> texts;
    return texts;
  }
  static void Catch(const wchar_t* text) { Texts().push_back(text); }

 private:
  zqErrorSinkProc m_old = nullptr;
};

// A host that does nothing and knows no texts.
class StubApi : public zq_API {
 public:
  zq_LANGUAGE GetLanguage(zq_MODULE) override { return 0; }
  const wchar_t* GetText(zq_LANGUAGE, int) override { return L""; }
  const wchar_t* GetTextDefault(zq_LANGUAGE, int, const wchar_t* d) override { return d; }
  int RegisterFileType(zq_FILETYPEINFO*) override { return 0; }
  int RegisterName(zq_MODULE, const wchar_t*, const zq_GUID*) override { return 0; }
  int RegisterExtension(zq_MODULE, const char*, int, const wchar_t*) override { return 0; }
  void SwapUnits(void*, int, int) override {}
  zq_PICTURE* CreatePicture() override { return nullptr; }
  zq_SORTEDCOLLECTION* CreateSortedCollection(zq_COMPAREPROC) override { return nullptr; }
  zq_COLLECTION* CreateCollection() override { return nullptr; }
  zq_STREAM* CreateStream(void*, int, unsigned) override { return nullptr; }
  void SetError(int) override {}
  int GetAppFolder(int, wchar_t*, int) override { return 0; }
  int ResolveFileName(const wchar_t*, wchar_t*, int) override { return 0; }
  int WriteSetting(int, const wchar_t*, int) override { return 0; }
  int ShowMessage(const wchar_t*, ...) override { return 1; }
};

// A host that keeps the messages it is asked to show.
class MessageApi : public StubApi {
 public:
  int ShowMessage(const wchar_t* format, ...) override {
    va_list args;
    va_start(args, format);
    messages.push_back(zqVFormatW(format, args));
    va_end(args);
    return 1;
  }
  std::vector<std::wstring> messages;
};

struct ApiScope {
  zq_API* old;
  explicit ApiScope(zq_API* a) : old(api) { api = a; }
  ~ApiScope() { api = old; }
};

}  // namespace runtimetest
