// The scene as JSON: a deterministic summary, and with the mesh arrays in full on request.
#pragma once

#include <nlohmann/json.hpp>

#include "host/log.h"

namespace scenovar {

class HostScene;

// {"ambient", "units", "nodes", "meshes", "materials", "lights", "cameras", "pictures"}.
// Nodes are listed in the scene's node order; objects, materials and pictures once each, in
// the order first met from the nodes (materials: the scene's material order).
nlohmann::json SceneJson(HostScene* scene, bool arrays);

// [{"number", "text", ...}] in the order posted.
nlohmann::json MessagesJson(const HostLog& log);

// The settings written, each once with the value it was left at: [{"section", "key",
// "value"}] in the order first written.
nlohmann::json SettingsJson(const HostLog& log);

}  // namespace scenovar
