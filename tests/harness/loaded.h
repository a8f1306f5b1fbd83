// The stand-in host with the plug-in loaded from the build as the application loads it (dlopen,
// then registration), for the tests of the plug-in as it ships. Every import through it is
// checked with the validation pass, as the in-process harness checks its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/validate.h"

namespace u3dtest {

class LoadedHost : public scenovar::Host {
 public:
  // A plug-in that does not load fails the test that made the host (Loaded() answers false).
  LoadedHost();

  // The host's imports, each followed by the validation pass (see ExpectSoundScene).
  scenovar::ImportResult Import(const std::vector<uint8_t>& bytes, const std::string& name,
                                scenovar::FileFloats floats = scenovar::FileFloats::kFinite);
  scenovar::ImportResult ImportFile(const std::string& path);
};

}  // namespace u3dtest
