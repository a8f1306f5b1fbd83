// The stand-in host's application services: the API object and the import context as the
// plug-in calls them, the option store, and the host's table of texts.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/log.h"
#include "import/host/api.h"
#include "import/host/filetype.h"
#include "runtime/guid.h"

namespace scenovar {

// Sets the process locale to C.UTF-8, as the application does at start. Idempotent.
void InitProcess();

// The host's text for a host text number, or null for a number it has no text for.
const wchar_t* HostText(int n);
// The number of a text that HostText answered (by its address), or -1.
int HostTextNumber(const wchar_t* text);

// User options by file type and name.
class OptionStore {
 public:
  void Set(const zq_GUID& fileType, const std::string& key, int value);
  std::optional<int> Get(const zq_GUID& fileType, const std::string& key) const;
  void Clear() { m_values.clear(); }

 private:
  std::map<std::pair<std::string, std::string>, int> m_values;  // (GUID text, key)
};

struct Registration {
  std::vector<std::wstring> names;        // RegisterName
  std::vector<std::string> extensions;    // RegisterExtension (narrow names)
  std::vector<zq_FILETYPEINFO> fileTypes;  // RegisterFileType, copied
};

class HostApi final : public zq_API {
 public:
  explicit HostApi(HostLog* log);
  ~HostApi() override;

  zq_LANGUAGE GetLanguage(zq_MODULE module) override;
  const wchar_t* GetText(zq_LANGUAGE language, int n) override;
  const wchar_t* GetTextDefault(zq_LANGUAGE language, int n, const wchar_t* def) override;
  int RegisterFileType(zq_FILETYPEINFO* info) override;
  int RegisterName(zq_MODULE module, const wchar_t* name, const zq_GUID* icon) override;
  int RegisterExtension(zq_MODULE module, const char* name, int reserved, const wchar_t* wideName) override;
  void SwapUnits(void* buffer, int count, int unitSize) override;
  zq_PICTURE* CreatePicture() override;
  zq_SORTEDCOLLECTION* CreateSortedCollection(zq_COMPAREPROC compare) override;
  zq_COLLECTION* CreateCollection() override;
  zq_STREAM* CreateStream(void* pointer, int reserved, unsigned flags) override;
  void SetError(int code) override;
  int GetAppFolder(int which, wchar_t* buffer, int size) override;
  int ResolveFileName(const wchar_t* name, wchar_t* buffer, int flags) override;
  int WriteSetting(int section, const wchar_t* key, int value) override;
  int ShowMessage(const wchar_t* format, ...) override;

  void SetLog(HostLog* log) { m_log = log; }
  HostLog* Log() const { return m_log; }
  void SetPluginsFolder(const std::string& folder);
  Registration& Registered() { return m_registration; }
  const Registration& Registered() const { return m_registration; }
  // The settings as written last, by (section, key).
  const std::map<std::pair<int, std::wstring>, int>& Settings() const { return m_settings; }
  // Where ShowMessage texts go besides the log (standard error by default; null: nowhere).
  void SetShowSink(std::function<void(const std::wstring&)> sink) { m_showSink = std::move(sink); }

 private:
  HostLog* m_log;
  Registration m_registration;
  std::map<std::pair<int, std::wstring>, int> m_settings;
  std::function<void(const std::wstring&)> m_showSink;
};

class HostContext final : public zq_CONTEXT {
 public:
  HostContext(HostLog* log, const OptionStore* options);
  ~HostContext() override = default;

  void DeleteThis() override {}  // lives on the host's stack; references are only counted
  void Progress(int64_t done, int64_t total, int kind) override;
  zq_MSGHANDLE Message(const zq_MSGINFO* info, const wchar_t* format, ...) override;
  void SetStatusText(int reserved, const wchar_t* text) override;
  void SetState(int state) override;
  int GetOptionInt(const zq_GUID* fileType, const char* key, int defaultValue) override;

  void SetLog(HostLog* log) { m_log = log; }
  void OnProgress(std::function<void(int64_t, int64_t, int)> f) { m_onProgress = std::move(f); }

 private:
  HostLog* m_log;
  const OptionStore* m_options;
  zq_MSGHANDLE m_lastHandle = 0;
  std::function<void(int64_t, int64_t, int)> m_onProgress;
};

}  // namespace scenovar
