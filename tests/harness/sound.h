// The one check every test import goes through: the validation pass over the scene it left.
#pragma once

#include <string>

#include "host/host.h"
#include "host/validate.h"

namespace u3dtest {

// Fails the running test with every fault the validation pass finds in the import's scene,
// each after `what` (the file's name, or the change made to it).
void ExpectSoundScene(const scenovar::ImportResult& r, const std::string& what,
                      scenovar::FileFloats floats = scenovar::FileFloats::kFinite);

}  // namespace u3dtest
