// Stored forms of POINT3D and MATRIX3D in a zq_STREAM: the math types declare them, the
// runtime, whose streams they are written to, defines them, so that math stays a leaf.
#include <bit>
#include <cfloat>
#include <cmath>

#include "math/matrix.h"
#include "runtime/stream.h"

namespace {

constexpr int kStreamError = -8;

double IdentityElement(int k) { return k % 5 == 0 ? 1.0 : 0.0; }

// Whether the element survives a trip through single precision unchanged.
bool ExactAsFloat(double e) {
  if (std::isinf(e)) return true;
  if (!(std::fabs(e) <= FLT_MAX)) return false;  // NaN or out of float range
  return static_cast<double>(static_cast<float>(e)) == e;
}

}  // namespace

int POINT3D::Save(zq_STREAM* s, unsigned short id) const {
  if (id != 0) s->NewChunk(id);
  const bool ok = s->_WriteData(this, 3, 4);
  if (id != 0) s->CloseChunk();
  return ok ? 1 : kStreamError;
}

int POINT3D::Load(zq_STREAM* s) { return s->_ReadData(this, 3, 4) ? 1 : kStreamError; }

int MATRIX3D::Save(zq_STREAM* s, unsigned short id, bool force) const {
  const double* e = data();
  unsigned short mask = 0;
  for (int k = 0; k < 16; ++k)
    if (e[k] != IdentityElement(k)) mask |= static_cast<unsigned short>(1u << k);
  bool asFloat = id != 0;
  for (int k = 0; k < 16 && asFloat; ++k)
    if ((mask >> k) & 1u) asFloat = ExactAsFloat(e[k]);
  if (mask == 0 && !force) return 1;
  if (id != 0) s->NewChunk(id);
  s->WriteWord(mask);
  for (int k = 0; k < 16; ++k) {
    if (!((mask >> k) & 1u)) continue;
    if (asFloat)
      s->WriteFloat(static_cast<float>(e[k]));
    else
      s->_WriteData(&e[k], 1, 8);
  }
  if (id != 0) s->CloseChunk();
  return 1;
}

namespace {

// The elements of the mask into an identity matrix.
void LoadElements(MATRIX3D& m, zq_STREAM* s, unsigned short mask, bool asFloat) {
  m.IdentityMatrix();
  double* e = m.data();
  for (int k = 0; k < 16; ++k) {
    if (!((mask >> k) & 1u)) continue;
    if (asFloat) {
      e[k] = s->ReadFloat();
    } else {
      double v = e[k];
      s->_ReadData(&v, 1, 8);
      e[k] = v;
    }
  }
}

}  // namespace

int MATRIX3D::Load(zq_STREAM* s) {
  const unsigned short mask = s->ReadWord();
  const unsigned n = static_cast<unsigned>(std::popcount(mask));
  LoadElements(*this, s, mask, s->GetCurrentChunkSize() == 2 + 4 * n);
  return 1;
}

int MATRIX3D::LoadDoubles(zq_STREAM* s) {
  LoadElements(*this, s, s->ReadWord(), false);
  return 1;
}
