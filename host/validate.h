// What every import must leave in a scene, whatever the file: every index of a mesh within the
// array it reaches into, every position finite, every parent link ending at the scene without
// a loop. Tests and fuzz targets run it after every import; an empty answer is a sound scene.
#pragma once

#include <string>
#include <vector>

namespace scenovar {

class HostScene;

// One line per fault found (at most a few per kind, so that a broken scene stays readable).
std::vector<std::string> ValidateScene(HostScene* scene);

}  // namespace scenovar
