/*
 * Loads the plug-in while the host is constructed, then passes imports to the base host and
 * validates the scene before handing the result back.
 */
#include "tests/harness/loaded.h"

#include <gtest/gtest.h>

#include "tests/harness/sound.h"

namespace u3dtest {

LoadedHost::LoadedHost() {
  std::string error;
  if (!LoadPlugin(U3D_PLUGIN_PATH, &error)) ADD_FAILURE() << error;
}

scenovar::ImportResult LoadedHost::Import(const std::vector<uint8_t>& bytes, const std::string& name,
                                          scenovar::FileFloats floats) {
  // The qualified name reaches the base class; a plain Import would call this method again without
  // end.
  scenovar::ImportResult r = Host::Import(bytes, name);
  ExpectSoundScene(r, name, floats);
  return r;
}

scenovar::ImportResult LoadedHost::ImportFile(const std::string& path) {
  scenovar::ImportResult r = Host::ImportFile(path);
  ExpectSoundScene(r, path);
  return r;
}

}  // namespace u3dtest
