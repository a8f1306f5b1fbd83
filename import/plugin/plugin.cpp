// The two exported functions. No exception leaves either: each has one catch-all, which turns
// anything raised (a failed allocation, or a host call that throws) into the failure answer;
// a failed import also says why and puts the scene into an error state.
#include "import/plugin/plugin.h"

#include <cstring>
#include <cwchar>
#include <exception>
#include <new>
#include <strings.h>

#include "import/host/api.h"
#include "import/host/scene.h"
#include "import/plugin/options.h"
#include "import/reader/reader.h"
#include "runtime/guid.h"
#include "runtime/hostservices.h"
#include "runtime/stream.h"

namespace {
constexpr const char kExtensionName[] = "U3D_SaveOptions_Reader";
constexpr const wchar_t kExtensionNameW[] = L"U3D_SaveOptions_Reader";
constexpr const char kImportInfo[] = "xml|qovar_info";

// What the runtime asks of the host, answered by the host API kept at registration.
class cRuntimeServices final : public zq_HOSTSERVICES {
 public:
  void ShowMessage(const wchar_t* text) override { api->ShowMessage(L"%s", text); }
  void SetError(int code) override { api->SetError(code); }
  zq_COLLECTION* CreateCollection() override { return api->CreateCollection(); }
  int GetAppFolder(int which, wchar_t* buffer, int size) override { return api->GetAppFolder(which, buffer, size); }
  wchar_t* PluginsFolder() override { return api->m_pluginsFolder; }
  int ResolveFileName(const wchar_t* name, wchar_t* buffer, int flags) override {
    return api->ResolveFileName(name, buffer, flags);
  }
  const wchar_t* GetTextDefault(intptr_t language, int n, const wchar_t* def) override {
    return api->GetTextDefault(static_cast<zq_LANGUAGE>(language), n, def);
  }
  void SwapUnits(void* buffer, int count, int unitSize) override { api->SwapUnits(buffer, count, unitSize); }
};

// The runtime follows the host API the plug-in keeps: while there is none, it runs on its own.
zq_HOSTSERVICES* RuntimeServices() {
  static cRuntimeServices services;
  return api != nullptr ? &services : nullptr;
}

intptr_t Register(intptr_t pointer, intptr_t value) {
  api = reinterpret_cast<zq_API*>(pointer);
  hInstance = reinterpret_cast<zq_MODULE>(value);
  zqSetHostServices(RuntimeServices);
  if (!api) return 5;
  zq_language = api->GetLanguage(hInstance);
  api->RegisterName(hInstance, L"QOVAR", &IID_FT_QOVAR_ICON);

  zq_FILETYPEINFO info;
  std::memset(&info, 0, sizeof info);
  info.size = sizeof info;
  info.flags = 0x21801;
  info.extension = L"u3d";
  info.description = zqStr(kTextFileTypeName);
  info.icon = IID_FT_QOVAR_ICON;
  info.module = hInstance;
  info.signature = "#signature {0x55,0x33,0x44,0x00}";
  info.importProc = U3DImportProc;
  info.fileType = IID_FT_QOVAR;
  api->RegisterFileType(&info);

  api->RegisterExtension(hInstance, kExtensionName, 0, kExtensionNameW);
  return 5;
}

intptr_t CopyText(intptr_t pointer, const wchar_t* text) {
  if (!pointer) return 0;
  std::wcscpy(reinterpret_cast<wchar_t*>(pointer), text);
  return 1;
}

// Called inside a catch-all of an import: tells the host why the import stopped and sets the
// scene's error state. The host may throw again; nothing of that leaves here either.
void ReportImportException(zq_SCENE* scene, zq_CONTEXT* context) noexcept {
  char why[256] = "an unknown exception";
  int code = kSceneErrFormat;
  try {
    throw;
  } catch (const std::bad_alloc&) {
    std::strcpy(why, "memory ran out");
    code = kSceneErrMemory;
  } catch (const std::exception& e) {
    const char* what = e.what();
    std::strncpy(why, what ? what : "", sizeof why - 1);
    why[sizeof why - 1] = 0;
  } catch (...) {
  }
  try {
    if (context) context->Message(nullptr, L"U3D import stopped: %hs (in the import or in a call to the host)", why);
  } catch (...) {
  }
  try {
    if (scene) scene->SetErrorState(code);
  } catch (...) {
  }
}

int Import(zq_STREAM* stream, zq_SCENE* scene, zq_CONTEXT* context) {
  stream->SetBinaryMode(ZQ_BINARY_LITTLE_ENDIAN);
  gReadOptions.Init();
  TQOVAReader reader(stream, scene, context, &gReadOptions);
  EQOVARReport report;
  return reader.Read(&report);
}
}  // namespace

extern "C" intptr_t ZQDLLFunc(unsigned message, intptr_t pointer, intptr_t value) {
  try {
    switch (message) {
      case ZQ_PM_REGISTER: return Register(pointer, value);
      case ZQ_PM_RESET: gReadOptions.Init(); return 0;
      case ZQ_PM_QUERY_LEVEL: return 145;
      case ZQ_PM_GET_VERSION: return CopyText(pointer, L"8.1.6");
      case ZQ_PM_GET_DESCRIPTION: return CopyText(pointer, zqStr(kTextPluginName));
      case ZQ_PM_CREATE_EXTENSION: {
        const char* name = reinterpret_cast<const char*>(pointer);
        if (!name || strcasecmp(name, kExtensionName) != 0) return 0;
        zq_EXTENSION* extension = new cOptionsReaderExtension(&gReadOptions);
        return reinterpret_cast<intptr_t>(extension);
      }
      default: return 0;
    }
  } catch (...) {
    return 0;
  }
}

extern "C" intptr_t U3DImportProc(unsigned message, zq_STREAM* stream, zq_SCENE* scene, zq_CONTEXT* context) {
  switch (message) {
    case ZQ_IMPORT_READ:
      if (!stream) return 0;
      try {
        return EQOVARFailed(Import(stream, scene, context)) ? 0 : 1;
      } catch (...) {
        g_pContext = nullptr;
        ReportImportException(scene, context);
        return 0;
      }
    case ZQ_IMPORT_INFO: return reinterpret_cast<intptr_t>(kImportInfo);
    default: return 0;
  }
}
