// What every import a fuzz target makes must leave, checked the same way by each target that
// imports: the callback answers 1 or 0, a failed import says why, and the scene passes the
// validation pass. Anything else aborts, which the fuzzer reports with the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/host.h"
#include "host/validate.h"

namespace u3dfuzz {

// The host every importing target uses, with the plug-in loaded once from the build.
inline scenovar::Host* TheHost() {
  static scenovar::Host* host = [] {
    auto* h = new scenovar::Host();
    std::string error;
    if (!h->LoadPlugin(U3D_PLUGIN_PATH, &error)) {
      std::fprintf(stderr, "cannot load %s: %s\n", U3D_PLUGIN_PATH, error.c_str());
      std::abort();
    }
    return h;
  }();
  return host;
}

// A fuzz input may hold any float, which the importer takes as it stands.
inline void CheckImport(const scenovar::ImportResult& r) {
  if (r.answer != 0 && r.answer != 1) {
    std::fprintf(stderr, "the import answered %ld\n", static_cast<long>(r.answer));
    std::abort();
  }
  if (r.answer == 0 && r.log->messages.empty()) {
    std::fprintf(stderr, "the import failed without a word\n");
    std::abort();
  }
  const std::vector<std::string> faults = scenovar::ValidateScene(r.scene.get(), scenovar::FileFloats::kAny);
  for (const std::string& fault : faults) std::fprintf(stderr, "unsound scene: %s\n", fault.c_str());
  if (!faults.empty()) std::abort();
}

}  // namespace u3dfuzz
