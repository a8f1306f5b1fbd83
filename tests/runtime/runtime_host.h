// What the runtime tests put around the code under test: a catcher for the error texts the
// runtime would show in a box, host services that answer plainly (tests override the ones
// they look at), and a scope that installs a host for one test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/hostservices.h"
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

// A host that does nothing and knows no texts (tests override the services they look at).
class StubHost : public zq_HOSTSERVICES {
 public:
  void ShowMessage(const wchar_t*) override {}
  void SetError(int) override {}
  zq_COLLECTION* CreateCollection() override { return nullptr; }
  int GetAppFolder(int, wchar_t*, int) override { return 0; }
  wchar_t* PluginsFolder() override { return pluginsFolder; }
  int ResolveFileName(const wchar_t*, wchar_t*, int) override { return 0; }
  const wchar_t* GetTextDefault(intptr_t, int, const wchar_t* d) override { return d; }
  void SwapUnits(void*, int, int) override {}
  wchar_t* pluginsFolder = nullptr;  // a zq_STRING's pointer
};

// A host that keeps the messages it is asked to show.
class MessageHost : public StubHost {
 public:
  void ShowMessage(const wchar_t* text) override { messages.push_back(text); }
  std::vector<std::wstring> messages;
};

// Puts a host (or none) in force for as long as it lives, and the one before back after.
class HostScope {
 public:
  explicit HostScope(zq_HOSTSERVICES* host) : m_old(Current()), m_oldHook(zqSetHostServices(Answer)) {
    Current() = host;
  }
  ~HostScope() {
    Current() = m_old;
    zqSetHostServices(m_oldHook);
  }
  HostScope(const HostScope&) = delete;
  HostScope& operator=(const HostScope&) = delete;
  // Changes the host in force for the rest of the scope.
  static void Use(zq_HOSTSERVICES* host) { Current() = host; }

 private:
  static zq_HOSTSERVICES*& Current() {
    static zq_HOSTSERVICES* current = nullptr;
    return current;
  }
  static zq_HOSTSERVICES* Answer() { return Current(); }
  zq_HOSTSERVICES* m_old;
  zqHostServicesProc m_oldHook;
};

}  // namespace runtimetest
