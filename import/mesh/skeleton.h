// The bones of a mesh's skeleton as the host gets them, shared by the declaration reader and
// the compressed mesh reader, which read the same bone fields from different streams.
#pragma once

#include <cstdint>

#include "import/host/scene.h"
#include "math/point.h"
#include "math/quat.h"

struct sString;

// The fields of one bone that place it.
struct sBoneFields {
  float length = 0.0f;
  POINT3D displacement{0.0f, 0.0f, 0.0f};
  QUAT rotation{1.0f, 0.0f, 0.0f, 0.0f};  // as stored: w, x, y, z
};

// Makes the node of bone `index` and names it; answers the node (null when the scene made
// none) and sets `bone` to its bone object (null unless the object is a bone).
zq_NODE* MakeBoneNode(zq_SCENE* scene, uint32_t index, const sString* name, zq_BONE** bone);

// Hangs the bone's node under its parent when that is a bone's node, else under the node the
// mesh is attached to; attaches the bone to the mesh; gives it its length and its transform,
// which is also its bind matrix: relative to the end of the parent bone when there is one.
void PlaceBone(zq_NODE* node, zq_BONE* bone, zq_NODE* parent, zq_NODE* attachment, zq_OBJECT* mesh,
               const sBoneFields& fields);
