// Transform controllers and their keys as the plug-in sees them.
#pragma once

#include "import/host/generic.h"
#include "math/matrix.h"
#include "math/point.h"
#include "math/quat.h"

// A key of a transform controller track (not reference counted; the controller owns it).
class zq_KEY {
 public:
  virtual float GetTime() = 0;                       // 0
  virtual void SetPoint(const POINT3D* value) = 0;   // 1: position and scale keys
  virtual void GetPoint(POINT3D* value) = 0;         // 2
  virtual void SetQuat(const QUAT* value) = 0;       // 3: rotation keys

 protected:
  ~zq_KEY() = default;
};

// A node's key-frame transform controller: per animation a track of rotation, position and
// scale keys; keys go into the selected track.
class zq_TMCONTROLLER : public zq_REFSOURCE {
 public:
  // The track of an animation, made on first use; null for no animation.
  virtual zq_TRACK* GetTrack(zq_ANIMATION* animation) = 0;                       // 16
  virtual void Reserved17() {}
  virtual void Reserved18() {}
  virtual int SelectTrack(zq_TRACK* track) = 0;                                  // 19
  virtual void Reserved20() {}
  virtual void Reserved21() {}
  virtual void Reserved22() {}
  virtual void Reserved23() {}
  virtual void Reserved24() {}
  virtual void Reserved25() {}
  virtual void Reserved26() {}
  virtual void Reserved27() {}
  virtual void Reserved28() {}
  virtual void Reserved29() {}
  // After a run of keys: brings the tracks of the mask's parts up to date (65535: all).
  virtual int Update(unsigned mask) = 0;                                         // 30
  virtual void Reserved31() {}
  virtual void Reserved32() {}
  virtual void Reserved33() {}
  // A controller without keys that holds a static transform (copied; null the identity).
  virtual int SetStatic(const MATRIX3D* matrix) = 0;                             // 34
  virtual void Reserved35() {}
  // The key at that time in the selected track, made when there is none.
  virtual zq_KEY* RotationKey(float time, int reserved) = 0;                     // 36
  virtual zq_KEY* PositionKey(float time, int reserved) = 0;                     // 37
  virtual zq_KEY* ScaleKey(float time, int reserved) = 0;                        // 38

 protected:
  ~zq_TMCONTROLLER() override = default;
};
