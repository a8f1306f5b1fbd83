#include "import/reader/records.h"

#include <cstdlib>
#include <cstring>

#include "import/host/api.h"
#include "runtime/collection.h"
#include "runtime/string.h"

namespace {
char* CopyA(const char* s) {
  if (!s) return nullptr;
  const size_t n = std::strlen(s) + 1;
  char* out = new char[n];
  std::memcpy(out, s, n);
  return out;
}

zq_COLLECTION* NewCollection() {
  return api ? api->CreateCollection() : zq_COLLECTION::Create(0, 16);
}
}  // namespace

// A constructor that takes more than one allocation first delegates to the plain one: the
// record then counts as made, so that when a later allocation fails its destructor frees what
// the earlier ones took.

// --- sString ---

sString::sString(const char* text) : sString() {
  m_narrow = CopyA(text);
  update();
}

sString::sString(unsigned short n, char*& buffer) {
  if (n > 0) {
    m_narrow = new char[size_t(n) + 1];
    m_narrow[n] = 0;
    buffer = m_narrow;
  }
}

sString::sString(const zq_STRING& text) {
  const wchar_t* w = text.GetCStr();
  const size_t n = std::wcslen(w);
  m_wide = new wchar_t[n + 1];
  std::wmemcpy(m_wide, w, n + 1);
  m_wideLength = static_cast<uint32_t>(n);
}

sString::~sString() {
  delete[] m_narrow;
  delete[] m_wide;
}

void sString::update() {
  delete[] m_wide;
  m_wide = nullptr;
  m_wideLength = 0;
  if (!m_narrow) return;
  // A multibyte text never has more characters than bytes.
  const size_t n = std::strlen(m_narrow);
  m_wide = new wchar_t[n + 1];
  m_wide[0] = 0;
  AtoWex(m_narrow, m_wide, static_cast<int>(n + 1));
  m_wide[n] = 0;
  m_wideLength = static_cast<uint32_t>(std::wcslen(m_wide));
}

void sString::concat(const char* text) {
  const size_t a = m_narrow ? std::strlen(m_narrow) : 0;
  const size_t b = text ? std::strlen(text) : 0;
  char* joined = new char[a + b + 1];
  if (a) std::memcpy(joined, m_narrow, a);
  if (b) std::memcpy(joined + a, text, b);
  joined[a + b] = 0;
  delete[] m_narrow;
  m_narrow = joined;
  update();
}

// --- sTextureInfo ---

sTextureInfo::sTextureInfo(const char* n) : sTextureInfo() {
  name = new sString(n);
  users = NewCollection();
}

// A record's arrays are replaced only once the new one is had, so that a failed allocation
// leaves the record as it was (and its destructor nothing to free twice).

void sTextureInfo::SetContinuationImageCount(unsigned n) {
  uint8_t* types = new uint8_t[n ? n : 1]();
  delete[] compressionTypes;
  compressionTypes = types;
  imageCount = n;
}

uint8_t sTextureInfo::GetCompressionType(unsigned i) const {
  return i < imageCount && compressionTypes ? compressionTypes[i] : 238;
}

// --- sShadingParams ---

sShadingParams::sShadingParams(const char* n) : name(new sString(n)) {}
sShadingParams::sShadingParams(const zq_STRING& n) : name(new sString(n)) {}
sShadingParams::~sShadingParams() {
  delete[] materials;
  delete name;
}

// --- sMeshParams ---

sMeshParams::sMeshParams(const char* n) : name(new sString(n)) {}
sMeshParams::sMeshParams(const zq_STRING& n) : name(new sString(n)) {}

sMeshParams::~sMeshParams() {
  delete[] materials;
  std::free(boneIndices);
  std::free(boneWeights);
  delete[] boneNodes;
  delete[] weightsPerPosition;
  delete name;
  delete nodeName;
}

void sMeshParams::SetNodeName(const char* n) {
  sString* name = new sString(n);
  delete nodeName;
  nodeName = name;
}

void sMeshParams::AllocateMaterialData(unsigned n) {
  sMeshMaterial* made = new sMeshMaterial[n ? n : 1]();
  delete[] materials;
  materials = made;
  materialCount = n;
}

// --- sCommonNode ---

sCommonNode::~sCommonNode() { delete name; }

char* sCommonNode::GetNodeName() const { return name ? name->geta() : nullptr; }

// --- small records ---

sOrphan::sOrphan(const char* parent, void* n) : parentName(new sString(parent)), node(n) {}
sOrphan::~sOrphan() { delete parentName; }

sClones::sClones(const char* n, unsigned c) : sClones() {
  transforms = new MATRIX3D[c ? c : 1];
  parentNames = new sString*[c ? c : 1]();
  count = c;  // the destructor frees count parent names once their array is there
  nodeName = new sString(n);
  for (unsigned i = 0; i < c; ++i) transforms[i].IdentityMatrix();
}

sClones::~sClones() {
  for (unsigned i = 0; i < count; ++i) delete parentNames[i];
  delete[] parentNames;
  delete[] transforms;
  delete nodeName;
}

sMotionResource::sMotionResource(const char* n, unsigned track, unsigned keys) : sMotionResource() {
  motionName = new sString(n);
  keyFrameCount = keys;
  trackIndex = track;
  keyFrames = new sKeyFrame[keys ? keys : 1];
}

sMotionResource::~sMotionResource() {
  delete motionName;
  delete[] keyFrames;
}

sMotionAssignment::sMotionAssignment(const char* modifier, const char* motion, unsigned i) : sMotionAssignment() {
  modifierName = new sString(modifier);
  motionName = new sString(motion);
  index = i;
}

sMotionAssignment::~sMotionAssignment() {
  delete modifierName;
  delete motionName;
}

sString2PtrRelationship::sString2PtrRelationship(zq_MATERIAL* m, const char* alias)
    : material(m), aliasName(new sString(alias)) {}

sString2PtrRelationship::~sString2PtrRelationship() { delete aliasName; }
