// Imports in process: the stand-in host with the plug-in linked into the test program, so that a
// test reaches the reader only as the application does (a file through the import callback,
// then the scene, the messages and the read options) while setting the import's limits in the
// same process. Every import is checked with the scene validation pass.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "host/host.h"
#include "host/validate.h"
#include "import/host/api.h"
#include "import/limits.h"
#include "tests/fixture/u3dwriter.h"

namespace u3dtest {

// The host, with the linked plug-in registered once for the whole test program.
scenovar::Host& InProcessHost();

// Imports the file with these user options (the others at their defaults) and checks the
// scene it left; a fault of the scene fails the test that made it.
scenovar::ImportResult Import(const u3dfix::Bytes& file,
                              std::initializer_list<std::pair<const char*, int>> options = {},
                              const std::string& name = "test.u3d",
                              scenovar::FileFloats floats = scenovar::FileFloats::kFinite);

// The texts of every message of an import, in order.
std::vector<std::wstring> MessageTexts(const scenovar::ImportResult& r);

// What registration changes in the plug-in (its host API, module handle and language), put back
// at the end of a test that registers with a host of its own, so that the in-process host stays
// the one the plug-in talks to for the tests after it.
struct KeepRegistration {
  KeepRegistration();
  ~KeepRegistration();
  KeepRegistration(const KeepRegistration&) = delete;
  KeepRegistration& operator=(const KeepRegistration&) = delete;
  zq_API* savedApi;
  zq_MODULE savedModule;
  zq_LANGUAGE savedLanguage;
};

// Limits for one test, put back at its end.
struct ScopedLimits {
  ScopedLimits() : saved(ImportLimits()) {}
  explicit ScopedLimits(const sImportLimits& l) : saved(ImportLimits()) { ImportLimits() = l; }
  ~ScopedLimits() { ImportLimits() = saved; }
  ScopedLimits(const ScopedLimits&) = delete;
  ScopedLimits& operator=(const ScopedLimits&) = delete;
  sImportLimits saved;
};

}  // namespace u3dtest
