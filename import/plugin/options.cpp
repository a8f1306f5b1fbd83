/*
 * Loads the user's import settings from the host and keeps the values an import reports back.
 * Reported values sit in a fixed array with a flag for each id, so a stored 0 differs from no
 * value. The same object holds the position quantization and object name that wait for matching
 * positions. The host reads and writes the values through the extension, which works on the
 * options object it was given.
 */
#include "import/plugin/options.h"

#include <cstring>
#include <thread>

#include "import/host/api.h"
#include "runtime/guid.h"
#include "runtime/memory.h"
#include "runtime/string.h"

namespace {
int OptionInt(const zq_GUID* fileType, const char* key, int def) {
  return g_pContext ? g_pContext->GetOptionInt(fileType, key, def) : def;
}
}  // namespace

void sOptions::Load(const zq_GUID* fileType) {
  LOD = OptionInt(fileType, "LOD", 0) != 0;
  LODMinVertices = static_cast<uint32_t>(OptionInt(fileType, "LODMinVertices", 5000));
  LODLevels = static_cast<uint32_t>(OptionInt(fileType, "LODLevels", 2));
  LODMinVerticesCase2 = static_cast<uint32_t>(OptionInt(fileType, "LODMinVerticesCase2", 200));
  LODMinFileVerticesForCase2 = static_cast<uint32_t>(OptionInt(fileType, "LODMinFileVerticesForCase2", 50000));
  ParseMetaData = OptionInt(fileType, "ParseMetaData", 1) != 0;
  ParseNonUnique = OptionInt(fileType, "ParseNonUnique", 0) != 0;
  const int threads = OptionInt(fileType, "Threads", static_cast<int>(DefaultThreads()));
  // The limits are applied while the number is still signed: -3 becomes 1 instead of a huge
  // unsigned count, and 12 becomes 8.
  Threads = threads < 1 ? 1u : threads > static_cast<int>(kMostThreads) ? kMostThreads : static_cast<uint32_t>(threads);
}

uint32_t sOptions::DefaultThreads() {
  // The standard library may answer 0 when it cannot tell the number of cores; one thread is used
  // then.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1u : cores < kMostThreads ? cores : kMostThreads;
}

cReadOptions::cReadOptions() { Init(); }

cReadOptions::~cReadOptions() { FinishedWithPositionQuantObjectName(); }

// Starts by deleting the kept name, so m_objectName must already be null or valid when the
// constructor calls this; its initializer in the class ensures that.
void cReadOptions::Init() {
  FinishedWithPositionQuantObjectName();
  std::memset(m_values, 0, sizeof m_values);
  std::memset(m_set, 0, sizeof m_set);
  m_extentFromMesh = false;
  m_extent = 0.0;
}

bool cReadOptions::Set(unsigned id, unsigned value) {
  if (id < kFirstId || id >= kFirstId + kCount) return false;
  m_values[id - kFirstId] = value;
  m_set[id - kFirstId] = 1;
  return true;
}

// The status is 1 for a stored value, -9 for an id out of range and -10 for one not set. Both
// failures return 0, so only the status tells them from a stored 0.
unsigned cReadOptions::Get(unsigned id, ZQRESULT* status) const {
  ZQRESULT s;
  unsigned v = 0;
  if (id < kFirstId || id >= kFirstId + kCount) {
    s = -9;
  } else if (!m_set[id - kFirstId]) {
    s = -10;
  } else {
    s = 1;
    v = m_values[id - kFirstId];
  }
  if (status) *status = s;
  return v;
}

bool cReadOptions::IsValueSet(unsigned id) const {
  return id >= kFirstId && id < kFirstId + kCount && m_set[id - kFirstId];
}

// Keeps its own copy. An empty name just drops the previous one, while a null name changes
// nothing.
void cReadOptions::SetPositionQuantObjectName(zq_STRING* name) {
  if (!name) return;
  FinishedWithPositionQuantObjectName();
  if (name->NonEmpty()) m_objectName = new zq_STRING(*name);
}

// Unnamed objects match nothing, not even each other.
bool cReadOptions::ComparePositionQuantObjectNameIdentical(zq_STRING* name) const {
  if (!m_objectName || !name || m_objectName->IsEmpty() || name->IsEmpty()) return false;
  return std::wcscmp(m_objectName->GetCStr(), name->GetCStr()) == 0;
}

void cReadOptions::FinishedWithPositionQuantObjectName() {
  delete m_objectName;
  // Clearing the pointer lets Init, the setter and the destructor call this repeatedly without a
  // double delete.
  m_objectName = nullptr;
}

// Built at load after the runtime's load-time objects, whatever the order of translation
// units, and so destroyed before them; cleared by its constructor.
namespace {
[[maybe_unused]] const bool s_runtimeObjectsFirst = (zqLoadTimeObjects(), true);
}  // namespace
cReadOptions gReadOptions;

// Frees the extension alone; the options it points to are not its own.
void cOptionsReaderExtension::DeleteThis() { delete this; }

const char* cOptionsReaderExtension::GetInterfaceName() { return "U3D_SaveOptions_Reader"; }

int cOptionsReaderExtension::GetInterfaceVersion() { return 1; }

int cOptionsReaderExtension::SetParam(int id, zq_PARAMVALUE value, zq_VALUETYPE kind) {
  // The value carries the address of a 32-bit integer, not the integer itself, so 0 is refused as
  // a null pointer.
  if (kind != ZQ_VT_INT || value == 0) return 0;
  uint32_t v;
  std::memcpy(&v, reinterpret_cast<const void*>(value), sizeof v);
  return m_options->Set(static_cast<unsigned>(id), v) ? 1 : 0;
}

// The option's value is the return value, and the status goes to the address in the parameter, if
// there is one. A negative id becomes a huge unsigned one and gets status -9.
int cOptionsReaderExtension::GetParam(int id, zq_PARAMVALUE value, zq_VALUETYPE) {
  ZQRESULT status;
  unsigned v = m_options->Get(static_cast<unsigned>(id), &status);
  if (value) std::memcpy(reinterpret_cast<void*>(value), &status, sizeof status);
  return static_cast<int>(v);
}

int cOptionsReaderExtension::QueryInfo(zq_XMLNODE*, unsigned) { return -4; }
