// The host's scene and scene objects as the plug-in sees them: the virtual operations it
// calls, in their slot order (placeholders keep the unused places), the fields it reads or
// writes directly, and the small inline accessors through which every block reader reaches
// the objects' numbered parameters. The host implements them (host/ for our stand-in).
//
// One header per group of interfaces, each usable alone; this one brings them all:
//   generic.h      interface names, object types, parameter ids, the generic and object bases
//   node.h         nodes and the scene (the root node)
//   mesh.h         meshes, their faces and items
//   material.h     materials with their map channels, pictures
//   lightcamera.h  lights and cameras
//   skeleton.h     bones and skins
//   controller.h   transform controllers and their keys
#pragma once

#include "import/host/controller.h"
#include "import/host/generic.h"
#include "import/host/lightcamera.h"
#include "import/host/material.h"
#include "import/host/mesh.h"
#include "import/host/node.h"
#include "import/host/skeleton.h"
