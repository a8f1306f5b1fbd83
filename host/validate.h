// What every import must leave in a scene, whatever the file: every index of a mesh within the
// array it reaches into (faces, normal, colour and texture faces, lines, skin weights' vertices),
// every material a mesh names one of the scene's, every bone a skin weighs a node of the scene,
// every parent link ending at the scene without a loop, every object a node reaches holding at
// least the references the scene's links take of it, and — for a file whose floats are known
// to be finite — every position finite. Tests and fuzz targets run it after every import; an
// empty answer is a sound scene.
#pragma once

#include <string>
#include <vector>

namespace scenovar {

class HostScene;

// What the floats of the imported file may be. The importer takes a value from a file as it
// stands (it checks what could make it or the host go wrong: counts, sizes, indices, offsets),
// so a file that holds a non-finite position gives a scene that holds it: only the scene of a
// file made with finite values (a fixture, an example, a real file) must have finite positions.
enum class FileFloats { kFinite, kAny };

// One line per fault found (at most a few per kind, so that a broken scene stays readable).
std::vector<std::string> ValidateScene(HostScene* scene, FileFloats floats = FileFloats::kFinite);

}  // namespace scenovar
