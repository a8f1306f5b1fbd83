/*
 * Answers a plug-in's calls to its host and records them, mostly in the shared HostLog, so that
 * they can be looked at afterwards. HostCall wraps the recording steps and is given the answer for
 * a call that fails. Arguments the host does not know are logged through Unknown; some calls then
 * stop, others carry on. Texts link the two objects: HostApi hands out pointers into kTexts, and
 * HostContext::Message finds a text's number again from that pointer. Options come from an
 * OptionStore, which GetOptionInt consults by file type and key.
 */
#include "host/services.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/guard.h"
#include "host/host.h"
#include "host/picture.h"
#include "runtime/collection.h"
#include "runtime/format.h"
#include "runtime/memstream.h"

namespace scenovar {

// Systems spell this locale's name in two ways; the second is tried only when the first is
// refused, and if both are, the locale stays as it was. The setting holds for the whole process,
// so it belongs before other threads start.
void InitProcess() {
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) std::setlocale(LC_ALL, "C.utf8");
}

// --- Texts -------------------------------------------------------------------------------

namespace {

struct Text {
  int n;
  const wchar_t* text;
};

// Each text takes the arguments its number is given, in order; %s is a wide text and %hs a
// narrow one.
const Text kTexts[] = {
    {2, L"Universal 3D (U3D) import"},
    {3, L"Universal 3D file"},
    {101, L"The parent \"%s\" of the node \"%s\" never appeared; the node stays at the scene root."},
    {102, L"An unknown block was skipped %s: %hs, %u bytes of data."},
    {103, L"inside a modifier chain"},
    {104, L"at the top level"},
    {105, L"The resource \"%s\" named by the node \"%s\" does not exist."},
    {106, L"The resource \"%s\" (type %d) is named by no node and was dropped."},
    {107, L"The file version %d is out of the supported range (%d)."},
    {108, L"The node \"%s\" has several parents but is not in the scene; it was not copied."},
    {109, L"Texture layer %d of a shader (map channel %d) names no texture."},
    {110, L"A texture image with the unsupported compression %u was skipped."},
    {111, L"The mesh \"%s\" was decoded a second time; the second decode was ignored."},
    {112, L"A mesh continuation names the unknown mesh \"%s\"."},
    {113, L"The continuation of the mesh \"%s\" (resolutions %u to %u) has no declaration."},
    {114, L"The geometry of \"%s\" could not be made (result 0x%08X)."},
    {115, L"The mesh \"%s\" could not be converted at level of detail %u."},
    {116, L"The mesh \"%s\" could not be completed: its resolutions lie beyond its declaration or its conversion failed."},
    {117, L"The subdivision modifier \"%s\" names no node."},
    {119, L"A point or line set continuation names the unknown mesh \"%s\"."},
    {120, L"A point or line set uses a shading beyond its declared materials."},
    {122, L"The bone weights \"%s\" name no node or hold too many weights."},
    {123, L"A field was read past the end of its block %s: position %u, end %u, block type 0x%08X."},
    {124, L"inside a sub-block"},
    {125, L"of the file"},
    {126, L"A text field runs past the end of its block %s: position %u, end %u, block type 0x%08X."},
    {150, L"Reading U3D blocks..."},
    {151, L"Copying nodes with several parents..."},
    {160, L"The file declares an unknown object type \"%s\" (block type 0x%08X)."},
    {161, L"Vendor: %s"},
    {162, L"Information: %s"},
    {163, L"A compressed value stream (method %u) used %u of its %u bytes."},
    {164, L"A compressed value stream has the unknown method %u."},
};

}  // namespace

// Returns the table's own pointer, not a copy, which HostTextNumber depends on. The numbers have
// gaps: 118, for one, gives null.
const wchar_t* HostText(int n) {
  for (const Text& t : kTexts) {
    if (t.n == n) return t.text;
  }
  return nullptr;
}

// Compares addresses, not characters: only a pointer that came from HostText is sure to be
// recognised, and a copy of the same words gives -1, as null does.
int HostTextNumber(const wchar_t* text) {
  if (text == nullptr) return -1;
  for (const Text& t : kTexts) {
    if (t.text == text) return t.n;
  }
  return -1;
}

// --- Option store ------------------------------------------------------------------------

namespace {

// Set and Get both build their keys through this, so equal GUIDs meet at the same entry.
std::string GuidKey(const zq_GUID& g) {
  char text[40];
  g.ToStr(text);
  return text;
}

}  // namespace

// A second Set for the same file type and key replaces the first value.
void OptionStore::Set(const zq_GUID& fileType, const std::string& key, int value) {
  m_values[{GuidKey(fileType), key}] = value;
}

// An empty optional tells an option never set from one set to 0, which lets GetOptionInt apply its
// default only to the former.
std::optional<int> OptionStore::Get(const zq_GUID& fileType, const std::string& key) const {
  auto it = m_values.find({GuidKey(fileType), key});
  if (it == m_values.end()) return std::nullopt;
  return it->second;
}

// --- API object ----------------------------------------------------------------------------

HostApi::HostApi(HostLog* log) : m_log(log) {
  // Messages go to the error stream as UTF-8 unless another sink takes this one's place.
  m_showSink = [](const std::wstring& text) { std::fprintf(stderr, "%s\n", ToUtf8(text).c_str()); };
}

void HostApi::SetPluginsFolder(const std::string& folder) {
  zq_STRING& f = zq_STRING::FromField(m_pluginsFolder);
  f.Set(folder.c_str());
}

HostApi::~HostApi() {
  // Ends the string that SetPluginsFolder keeps in the field.
  zq_STRING::FromField(m_pluginsFolder).Done();
}

zq_LANGUAGE HostApi::GetLanguage(zq_MODULE) { return 1; }

// Never gives null: an unknown number is logged and becomes an empty text. The language is
// ignored, since there is one table.
const wchar_t* HostApi::GetText(zq_LANGUAGE, int n) {
  const wchar_t* t = HostText(n);
  if (t == nullptr) {
    m_log->Unknown("GetText(%d)", n);
    return L"";
  }
  return t;
}

// Unlike GetText, an unknown number is not logged here, and def comes back as given, null
// included.
const wchar_t* HostApi::GetTextDefault(zq_LANGUAGE, int n, const wchar_t* def) {
  const wchar_t* t = HostText(n);
  return t != nullptr ? t : def;
}

int HostApi::RegisterFileType(zq_FILETYPEINFO* info) {
  // The record carries its own size; a different one means a layout that cannot be copied as a
  // zq_FILETYPEINFO.
  if (info == nullptr || info->size != sizeof(zq_FILETYPEINFO)) {
    m_log->Unknown("RegisterFileType(record of %u bytes)", info != nullptr ? info->size : 0u);
    return 0;
  }
  return HostCall(m_log, "api", "RegisterFileType", 0, [&] {
    m_registration.fileTypes.push_back(*info);
    return 1;
  });
}

int HostApi::RegisterName(zq_MODULE, const wchar_t* name, const zq_GUID*) {
  return HostCall(m_log, "api", "RegisterName", 0, [&] {
    // A null name is kept as an empty one, so the list still has an entry for the call.
    m_registration.names.push_back(name != nullptr ? name : L"");
    return 1;
  });
}

int HostApi::RegisterExtension(zq_MODULE, const char* name, int, const wchar_t*) {
  return HostCall(m_log, "api", "RegisterExtension", 0, [&] {
    m_registration.extensions.push_back(name != nullptr ? name : "");
    return 1;
  });
}

// Swaps the two bytes of each unit in place; count is in units, not bytes. With count 2 the bytes
// 01 02 03 04 become 02 01 04 03, and a second call restores them. Other unit sizes are logged and
// leave the buffer untouched.
void HostApi::SwapUnits(void* buffer, int count, int unitSize) {
  if (unitSize != 2) {
    m_log->Unknown("SwapUnits(.., %d, %d)", count, unitSize);
    return;
  }
  auto* p = static_cast<uint8_t*>(buffer);
  for (int i = 0; i < count; ++i) std::swap(p[2 * i], p[2 * i + 1]);
}

zq_PICTURE* HostApi::CreatePicture() {
  return HostCall(m_log, "api", "CreatePicture", nullptr, [&] { return new HostPicture(m_log); });
}

zq_SORTEDCOLLECTION* HostApi::CreateSortedCollection(zq_COMPAREPROC compare) {
  return HostCall(m_log, "api", "CreateSortedCollection", nullptr, [&] { return zq_SORTEDCOLLECTION::Create(compare); });
}

zq_COLLECTION* HostApi::CreateCollection() {
  return HostCall(m_log, "api", "CreateCollection", nullptr, [&] { return zq_COLLECTION::Create(16, 16); });
}

zq_STREAM* HostApi::CreateStream(void* pointer, int reserved, unsigned flags) {
  // One exact form of the call is served, with a memory stream; any other is logged and gets null,
  // so callers must check the answer.
  if (pointer != nullptr || reserved != 0 || flags != 0x303) {
    m_log->Unknown("CreateStream(%p, %d, 0x%X)", pointer, reserved, flags);
    return nullptr;
  }
  return HostCall(m_log, "api", "CreateStream", nullptr, [&]() -> zq_STREAM* { return new ZQ_MEMSTREAM(true); });
}

void HostApi::SetError(int code) {
  HostCall(m_log, "api", "SetError", [&] { m_log->apiErrors.push_back(code); });
}

int HostApi::GetAppFolder(int which, wchar_t* buffer, int size) {
  // A refused call leaves the buffer unwritten.
  if (which != 1 || buffer == nullptr || size <= 0) {
    m_log->Unknown("GetAppFolder(%d, .., %d)", which, size);
    return 0;
  }
  // Folder 1 is the application's own: where the executable lies.
  return HostCall(m_log, "api", "GetAppFolder", 0, [&] { return zq_STRING(ExecutableDir().c_str()).Get(buffer, size); });
}

// Copies the name as it stands, without touching the file system, and returns the length copied.
// Unknown flags are logged but do not stop the copy. The buffer must have room for 260 wide
// characters and must not overlap the name.
int HostApi::ResolveFileName(const wchar_t* name, wchar_t* buffer, int flags) {
  if (flags != 0) m_log->Unknown("ResolveFileName(.., %d)", flags);
  if (name == nullptr || buffer == nullptr) return 0;
  // The buffer holds a path of the system's usual length.
  constexpr size_t kPath = 260;
  size_t n = wcslen(name);
  // Leaves room for the terminator: a name of 300 characters is cut to 259, and 259 is returned.
  if (n >= kPath) n = kPath - 1;
  wmemcpy(buffer, name, n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

// The log keeps every write in order, while m_settings holds the last value for a section and key.
// A null key shares the entry of the empty key.
int HostApi::WriteSetting(int section, const wchar_t* key, int value) {
  if (section != 0) m_log->Unknown("WriteSetting(section %d)", section);
  return HostCall(m_log, "api", "WriteSetting", 0, [&] {
    std::wstring k = key != nullptr ? key : L"";
    m_log->settings.push_back(LoggedSetting{section, k, value});
    m_settings[{section, k}] = value;
    return 1;
  });
}

int HostApi::ShowMessage(const wchar_t* format, ...) {
  if (format == nullptr) return 0;
  va_list args;
  // va_start has to stand in the variadic function itself, so the list is opened here and the
  // lambda uses it by reference. The null check above returns before it is opened, and so owes no
  // va_end.
  va_start(args, format);
  int answer = HostCall(m_log, "api", "ShowMessage", 0, [&] {
    std::wstring text = zqVFormatW(format, args);
    // Logged before it is shown, so the record does not depend on the sink, which may be empty.
    m_log->shown.push_back(text);
    if (m_showSink) m_showSink(text);
    return 1;
  });
  va_end(args);
  return answer;
}

// --- Context -------------------------------------------------------------------------------

HostContext::HostContext(HostLog* log, const OptionStore* options) : m_log(log), m_options(options) {}

void HostContext::Progress(int64_t done, int64_t total, int kind) {
  // An unknown kind is logged as such and still recorded and passed on.
  if (kind != 0 && kind != 1) m_log->Unknown("Progress(kind %d)", kind);
  HostCall(m_log, "context", "Progress", [&] {
    // The record is made before the callback runs, so the callback already finds this step in the
    // log.
    m_log->progress.push_back(LoggedProgress{done, total, kind});
    if (m_onProgress) m_onProgress(done, total, kind);
  });
}

// Records a formatted message and returns a handle that a later message can name as its parent
// through info. A null info leaves the record without kind and parent; a null format leaves its
// text empty and its number -1.
zq_MSGHANDLE HostContext::Message(const zq_MSGINFO* info, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  // No handle when the message could not be kept: later lines then name no parent.
  zq_MSGHANDLE handle = HostCall(m_log, "context", "Message", zq_MSGHANDLE{0}, [&] {
    LoggedMessage m;
    if (info != nullptr) {
      m.hasInfo = true;
      m.kind = info->kind;
      m.parent = info->parent;
    }
    // Works because the plug-in passes on the pointer it got from GetText. A format from
    // elsewhere, such as a default text, is recorded with -1.
    m.number = HostTextNumber(format);
    if (format != nullptr) m.text = zqVFormatW(format, args);
    // The counter moves on only after the message is stored: with m_lastHandle at 4 the record
    // gets 5, and 5 is returned. If storing fails, the counter stays at 4 and the next message
    // gets 5, so no handle stands for a lost message.
    m.handle = m_lastHandle + 1;
    m_log->messages.push_back(std::move(m));
    return ++m_lastHandle;
  });
  va_end(args);
  return handle;
}

void HostContext::SetStatusText(int reserved, const wchar_t* text) {
  if (reserved != 0) m_log->Unknown("SetStatusText(%d, ..)", reserved);
  // A null text is recorded as an empty one, so a call that clears the status still shows in the
  // log.
  HostCall(m_log, "context", "SetStatusText", [&] { m_log->status.push_back(text != nullptr ? text : L""); });
}

void HostContext::SetState(int state) {
  HostCall(m_log, "context", "SetState", [&] { m_log->contextStates.push_back(state); });
}

int HostContext::GetOptionInt(const zq_GUID* fileType, const char* key, int defaultValue) {
  if (fileType == nullptr || key == nullptr) {
    m_log->Unknown("GetOptionInt(null argument)");
    return defaultValue;
  }
  // Without the memory to look the option up, the plug-in works with its default.
  return HostCall(m_log, "context", "GetOptionInt", defaultValue, [&] {
    // Noted before the lookup, so the log also lists options that nobody set. It holds the key
    // alone, without the file type.
    m_log->optionsAsked.push_back(key);
    // A context may be made without an option store; each option then has its default.
    if (m_options == nullptr) return defaultValue;
    return m_options->Get(*fileType, key).value_or(defaultValue);
  });
}

}  // namespace scenovar
