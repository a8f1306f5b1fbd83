/*
 * Sends imports through one lazily made host that outlives each test, and validates the scene each
 * import leaves. Because that host is shared, the import helper clears its options before and
 * after a run, and a guard object saves and restores the plug-in globals for tests that register
 * another host.
 */
#include "tests/harness/inprocess.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "import/plugin/plugin.h"
#include "tests/harness/sound.h"

namespace u3dtest {

scenovar::Host& InProcessHost() {
  static scenovar::Host* host = [] {
    // Never deleted, so no host destructor runs at program exit.
    auto* h = new scenovar::Host();
    std::string error;
    if (!h->UsePlugin(&ZQDLLFunc, &error)) {
      ADD_FAILURE() << error;
      // ADD_FAILURE only records the error; without the abort, callers would get a host with no
      // plug-in.
      std::abort();
    }
    return h;
  }();
  return *host;
}

scenovar::ImportResult Import(const u3dfix::Bytes& file, std::initializer_list<std::pair<const char*, int>> options,
                              const std::string& name, scenovar::FileFloats floats) {
  scenovar::Host& host = InProcessHost();
  host.Options().Clear();
  for (const auto& [key, value] : options) host.SetOption(key, value);
  scenovar::ImportResult r = host.Import(file, name);
  host.Options().Clear();
  ExpectSoundScene(r, name, floats);
  return r;
}

KeepRegistration::KeepRegistration() : savedApi(api), savedModule(hInstance), savedLanguage(zq_language) {}

KeepRegistration::~KeepRegistration() {
  api = savedApi;
  hInstance = savedModule;
  zq_language = savedLanguage;
}

std::vector<std::wstring> MessageTexts(const scenovar::ImportResult& r) {
  std::vector<std::wstring> texts;
  for (const auto& m : r.log->messages) texts.push_back(m.text);
  return texts;
}

}  // namespace u3dtest
