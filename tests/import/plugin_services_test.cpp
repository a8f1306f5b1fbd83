// What the plug-in hands the runtime at registration: the runtime's services answered by the
// host API the plug-in keeps, and none while it keeps none.
#include <gtest/gtest.h>

#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

#include "import/host/api.h"
#include "import/plugin/plugin.h"
#include "runtime/collection.h"
#include "runtime/format.h"
#include "runtime/hostservices.h"
#include "runtime/string.h"
#include "tests/harness/inprocess.h"

namespace {

// A host API that writes down every call the runtime's services make, with its arguments.
class RecordingApi final : public zq_API {
 public:
  // Detach leaves the string in the raw field m_pluginsFolder, so the destructor has to take it
  // back through FromField and end it with Done.
  RecordingApi() { m_pluginsFolder = zq_STRING(L"/plug/ins").Detach(); }
  ~RecordingApi() override { zq_STRING::FromField(m_pluginsFolder).Done(); }

  zq_LANGUAGE GetLanguage(zq_MODULE) override { return 7; }
  const wchar_t* GetText(zq_LANGUAGE, int) override { return L""; }
  const wchar_t* GetTextDefault(zq_LANGUAGE language, int n, const wchar_t* def) override {
    Note(L"GetTextDefault(%d, %d, %s)", int(language), n, def);
    // Differs from the default the test passes in, so the test can tell the host's text from a
    // default handed straight back.
    return L"text";
  }
  int RegisterFileType(zq_FILETYPEINFO*) override { return 1; }
  int RegisterName(zq_MODULE, const wchar_t*, const zq_GUID*) override { return 1; }
  int RegisterExtension(zq_MODULE, const char*, int, const wchar_t*) override { return 1; }
  void SwapUnits(void*, int count, int unitSize) override { Note(L"SwapUnits(%d, %d)", count, unitSize); }
  zq_PICTURE* CreatePicture() override { return nullptr; }
  zq_SORTEDCOLLECTION* CreateSortedCollection(zq_COMPAREPROC) override { return nullptr; }
  zq_COLLECTION* CreateCollection() override {
    Note(L"CreateCollection()");
    // The test calls Release on the result at once, so this has to be a real collection and not
    // null.
    return zq_COLLECTION::Create(4, 4);
  }
  zq_STREAM* CreateStream(void*, int, unsigned) override { return nullptr; }
  void SetError(int code) override { Note(L"SetError(%d)", code); }
  int GetAppFolder(int which, wchar_t* buffer, int size) override {
    Note(L"GetAppFolder(%d, %d)", which, size);
    // Get's result is passed on as the answer: for "/app" in a buffer of 260 the test expects 4,
    // the length of the text.
    return zq_STRING(L"/app").Get(buffer, size);
  }
  int ResolveFileName(const wchar_t* name, wchar_t*, int flags) override {
    Note(L"ResolveFileName(%s, %d)", name, flags);
    return 0;
  }
  int WriteSetting(int, const wchar_t*, int) override { return 0; }
  int ShowMessage(const wchar_t* format, ...) override {
    va_list args;
    va_start(args, format);
    // Noted after formatting, which shows how the service passed its text on. "50% done %s" stays
    // intact only if its percent signs are kept from being read as conversions; used as the format
    // itself, "% d" and "%s" would each take an argument that was not given.
    calls.push_back(L"ShowMessage(" + zqVFormatW(format, args) + L")");
    va_end(args);
    return 1;
  }

  std::vector<std::wstring> calls;

 private:
  void Note(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    calls.push_back(zqVFormatW(format, args));
    va_end(args);
  }
};

// Registers a host for one test, then none, then gives the plug-in back the registration the
// tests after it import with.
struct Registered {
  explicit Registered(zq_API* host) { ZQDLLFunc(ZQ_PM_REGISTER, reinterpret_cast<intptr_t>(host), 0x4242); }
  // The host must be declared before this object: locals are destroyed in reverse order, so the
  // plug-in drops its pointer while the host still exists.
  ~Registered() { ZQDLLFunc(ZQ_PM_REGISTER, 0, 0); }
};

TEST(PluginServices, EachServiceReachesItsHostCall) {
  u3dtest::KeepRegistration keep;
  RecordingApi host;
  Registered registered(&host);
  zq_HOSTSERVICES* services = zqHostServices();
  ASSERT_NE(services, nullptr);
  wchar_t buffer[260];
  unsigned short units[2] = {0x0102, 0x0304};
  struct Case {
    const char* service;
    std::function<void()> call;
    std::wstring expected;
  } cases[] = {
      {"ShowMessage", [&] { services->ShowMessage(L"50% done %s"); }, L"ShowMessage(50% done %s)"},
      {"SetError", [&] { services->SetError(-12); }, L"SetError(-12)"},
      {"CreateCollection", [&] { services->CreateCollection()->Release(); }, L"CreateCollection()"},
      {"GetAppFolder", [&] { EXPECT_EQ(services->GetAppFolder(1, buffer, 260), 4); }, L"GetAppFolder(1, 260)"},
      {"ResolveFileName", [&] { EXPECT_EQ(services->ResolveFileName(L"a.png", buffer, 0), 0); },
       L"ResolveFileName(a.png, 0)"},
      {"GetTextDefault", [&] { EXPECT_STREQ(services->GetTextDefault(2, 12, L"not translated"), L"text"); },
       L"GetTextDefault(2, 12, not translated)"},
      {"SwapUnits", [&] { services->SwapUnits(units, 2, 2); }, L"SwapUnits(2, 2)"},
  };
  for (const Case& c : cases) {
    // Cleared so that the comparison covers this case's call alone. The whole list is compared, so
    // a second host call fails the case as a missing one does.
    host.calls.clear();
    c.call();
    EXPECT_EQ(host.calls, std::vector<std::wstring>{c.expected}) << c.service;
  }
  // The folder is a field of the host, not a method that could be recorded, so it is checked
  // outside the table.
  EXPECT_EQ(services->PluginsFolder(), host.m_pluginsFolder);
}

TEST(PluginServices, TheRuntimeFollowsTheHostTheEntryKeeps) {
  u3dtest::KeepRegistration keep;
  RecordingApi first, second;
  {
    // The inner scope ends the registration before the checks. The destructor clears whichever
    // host is registered by then, here second, not the one it was built with.
    Registered registered(&first);
    zqHostServices()->SetError(1);
    ZQDLLFunc(ZQ_PM_REGISTER, reinterpret_cast<intptr_t>(&second), 0);
    zqHostServices()->SetError(2);
  }
  EXPECT_EQ(first.calls, std::vector<std::wstring>{L"SetError(1)"});
  EXPECT_EQ(second.calls, std::vector<std::wstring>{L"SetError(2)"});
  // Registered without a host API, the runtime runs on its own.
  EXPECT_EQ(zqHostServices(), nullptr);
}

TEST(PluginServices, MessageInfoCarriesTheModuleHandle) {
  zq_MODULE old = hInstance;
  int module = 0;
  hInstance = &module;
  zq_MSGINFO info(3, 77);
  // Put back before the checks: info.module can equal &module below only if the constructor stored
  // the handle instead of looking at hInstance later.
  hInstance = old;
  EXPECT_EQ(info.kind, 3);
  EXPECT_EQ(info.parent, 77);
  EXPECT_EQ(info.module, &module);
  EXPECT_EQ(info.reserved, 0);
}

}  // namespace
