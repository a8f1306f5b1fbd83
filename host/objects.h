// The stand-in host's scene and scene objects: a real node tree in which the scene is the
// root node, reference-counted objects, meshes whose make operations size and zero their
// arrays, materials with map channels, cameras, lights, bones, skins, subdivision objects
// and transform controllers with tracks and keys. One header per kind; this one brings
// them all.
#pragma once

#include "host/controller.h"
#include "host/generic.h"
#include "host/lightcamera.h"
#include "host/material.h"
#include "host/mesh.h"
#include "host/node.h"
#include "host/skeleton.h"
#include "host/subd.h"
