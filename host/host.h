// The stand-in Scenovar host as a C++ API: loads a file-type plug-in with dlopen, registers
// it as the application does, and imports files through its import callback into scenes of
// its own, keeping what the plug-in said on the way.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/log.h"
#include "host/objects.h"
#include "host/services.h"
#include "import/host/filetype.h"

namespace scenovar {

struct SceneRelease {
  void operator()(HostScene* scene) const {
    if (scene != nullptr) scene->Release();
  }
};
using ScenePtr = std::unique_ptr<HostScene, SceneRelease>;

struct ImportResult {
  std::string file;              // the name the import was given
  bool opened = false;           // false: the file could not be read (see error)
  std::string error;             // why the file could not be read or imported
  intptr_t answer = 0;           // the import callback's answer
  bool ok = false;               // the import succeeded (answer 1)
  std::map<int, unsigned> readOptions;  // the options extension's set values, 100..109
  // What the plug-in said and did during this import; the scene's objects refer to it, so
  // it lives on the heap and goes after the scene.
  std::unique_ptr<HostLog> log;
  ScenePtr scene;

  // {"file", "result", "errorState", "readOptions", "messages", "status", "settings",
  // "shownMessages", "scene"}, with "unknown" and "hostNotes" when there are any.
  nlohmann::json Json(bool arrays = false) const;
};

class Host {
 public:
  Host();
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Loads and registers the plug-in (ZQ_PM_REGISTER). False with a reason when the library
  // cannot be loaded, lacks its entry points or registers no file type.
  bool LoadPlugin(const std::string& path, std::string* error);
  // Registers a plug-in linked into this program, as LoadPlugin registers a loaded one: for
  // tests that import in process and set the import's limits there.
  bool UsePlugin(zq_DLLPROC entry, std::string* error);
  bool Loaded() const { return m_entry != nullptr; }
  // The plug-in's file type as registered (null before LoadPlugin).
  const zq_FILETYPEINFO* FileType() const;
  // A plug-in message; 0 when no plug-in is loaded.
  intptr_t Entry(unsigned message, intptr_t pointer, intptr_t value);

  // The user options, kept by file type.
  OptionStore& Options() { return m_options; }
  // Sets an option of the plug-in's file type (IID_FT_QOVAR before a plug-in is loaded).
  void SetOption(const std::string& name, int value);

  // Imports the bytes in place: the plug-in's stream reads them where they lie.
  ImportResult Import(const std::vector<uint8_t>& bytes, const std::string& name);
  ImportResult Import(const uint8_t* bytes, uint64_t size, const std::string& name);
  // Imports a file; a regular file from its mapping, without a copy of its bytes.
  ImportResult ImportFile(const std::string& path);

  // Progress of the import under way: (done, total, kind).
  void OnProgress(std::function<void(int64_t, int64_t, int)> f) { m_onProgress = std::move(f); }

  HostApi& Api() { return m_api; }
  // What happened outside imports (registration).
  HostLog& Log() { return m_log; }

 private:
  HostLog m_log;
  HostApi m_api;
  OptionStore m_options;
  void* m_library = nullptr;
  zq_DLLPROC m_entry = nullptr;
  zq_IMPORTPROC m_import = nullptr;
  std::function<void(int64_t, int64_t, int)> m_onProgress;

  // ZQ_PM_REGISTER with the module handle and the plug-ins folder; false with a reason when
  // no file type was registered.
  bool Register(zq_DLLPROC entry, void* module, const std::string& folder, const std::string& what, std::string* error);
};

// The directory of the running executable ("." when it cannot be found).
std::string ExecutableDir();

}  // namespace scenovar
