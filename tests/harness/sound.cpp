/*
 * Turns each fault the validator returns into a non-fatal failure, so one run reports them all.
 */
#include "tests/harness/sound.h"

#include <gtest/gtest.h>

namespace u3dtest {

void ExpectSoundScene(const scenovar::ImportResult& r, const std::string& what, scenovar::FileFloats floats) {
  for (const std::string& fault : scenovar::ValidateScene(r.scene.get(), floats)) ADD_FAILURE() << what << ": " << fault;
}

}  // namespace u3dtest
