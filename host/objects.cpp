/*
 * Makes a scene object from its class name, matched without regard to case, so "ZQ_Mesh" gives a
 * HostMesh; a null or unknown name is logged and answered with null, which callers have to expect.
 */
#include "host/objects.h"

#include <strings.h>

namespace scenovar {

zq_OBJECT* NewHostObject(HostLog* log, const char* objectClass) {
  if (objectClass == nullptr) {
    log->Unknown("NewObject(null class)");
    return nullptr;
  }
  if (strcasecmp(objectClass, "zq_mesh") == 0) return new HostMesh(log);
  if (strcasecmp(objectClass, "zq_light") == 0) return new HostLight(log);
  if (strcasecmp(objectClass, "zq_camera") == 0) return new HostCamera(log);
  if (strcasecmp(objectClass, "zq_bone") == 0) return new HostBone(log);
  if (strcasecmp(objectClass, "zq_skin") == 0) return new HostSkin(log);
  if (strcasecmp(objectClass, "zq_subd") == 0) return new HostSubd(log);
  log->Unknown("NewObject(\"%s\")", objectClass);
  return nullptr;
}

}  // namespace scenovar
