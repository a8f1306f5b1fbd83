// Small stand-ins for the host, enough to drive the reader in unit tests: an API object whose
// texts name their number and take the arguments the reader gives them, a context that logs
// what it is told, and a scene that records error states, units and ambient colour.
#pragma once

#include <cstdarg>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "import/host/api.h"
#include "import/host/filetype.h"
#include "import/host/scene.h"
#include "import/reader/reader.h"
#include "runtime/format.h"
#include "runtime/memstream.h"
#include "tests/fixture/u3dwriter.h"

namespace readertest {

class FakeApi final : public zq_API {
 public:
  FakeApi() {
    m_texts[101] = L"orphan %s %s";
    m_texts[102] = L"unknown %s %hs %u";
    m_texts[103] = L"in-chain";
    m_texts[104] = L"top-level";
    m_texts[107] = L"version %d %d";
    m_texts[108] = L"no clone source %s";
    m_texts[123] = L"overrun %s %u %u %08X";
    m_texts[124] = L"sub-block";
    m_texts[125] = L"block";
    m_texts[126] = L"string overrun %s %u %u %08X";
  }
  zq_LANGUAGE GetLanguage(zq_MODULE) override { return 7; }
  const wchar_t* GetText(zq_LANGUAGE, int n) override {
    auto it = m_texts.find(n);
    if (it == m_texts.end()) it = m_texts.emplace(n, L"text" + std::to_wstring(n)).first;
    return it->second.c_str();
  }
  const wchar_t* GetTextDefault(zq_LANGUAGE l, int n, const wchar_t*) override { return GetText(l, n); }
  int RegisterFileType(zq_FILETYPEINFO* info) override {
    fileTypes.push_back(*info);
    return 1;
  }
  int RegisterName(zq_MODULE, const wchar_t* name, const zq_GUID*) override {
    names.push_back(name);
    return 1;
  }
  int RegisterExtension(zq_MODULE, const char* name, int, const wchar_t*) override {
    extensions.push_back(name);
    return 1;
  }
  void SwapUnits(void*, int, int) override {}
  zq_PICTURE* CreatePicture() override { return nullptr; }
  zq_SORTEDCOLLECTION* CreateSortedCollection(zq_COMPAREPROC c) override { return zq_SORTEDCOLLECTION::Create(c); }
  zq_COLLECTION* CreateCollection() override { return zq_COLLECTION::Create(0, 16); }
  zq_STREAM* CreateStream(void*, int, unsigned) override { return nullptr; }
  void SetError(int) override {}
  int GetAppFolder(int, wchar_t*, int) override { return 0; }
  int ResolveFileName(const wchar_t*, wchar_t*, int) override { return 0; }
  int WriteSetting(int, const wchar_t*, int) override { return 0; }
  int ShowMessage(const wchar_t*, ...) override { return 0; }

  // The number of the text that the format is, or -1.
  int NumberOf(const wchar_t* format) const {
    for (const auto& [n, t] : m_texts)
      if (t.c_str() == format) return n;
    return -1;
  }

  std::vector<zq_FILETYPEINFO> fileTypes;
  std::vector<std::wstring> names;
  std::vector<std::string> extensions;

 private:
  std::map<int, std::wstring> m_texts;
};

struct Logged {
  int number;
  std::wstring text;
};

class FakeContext final : public zq_CONTEXT {
 public:
  explicit FakeContext(FakeApi* a) : m_api(a) {}
  void DeleteThis() override {}
  void Progress(int64_t done, int64_t total, int) override { progress.emplace_back(done, total); }
  zq_MSGHANDLE Message(const zq_MSGINFO*, const wchar_t* format, ...) override {
    va_list args;
    va_start(args, format);
    messages.push_back({m_api->NumberOf(format), zqVFormatW(format, args)});
    va_end(args);
    return static_cast<zq_MSGHANDLE>(messages.size());
  }
  void SetStatusText(int, const wchar_t* text) override { status.push_back(text ? text : L""); }
  void SetState(int) override {}
  int GetOptionInt(const zq_GUID*, const char* key, int def) override {
    auto it = options.find(key);
    return it == options.end() ? def : it->second;
  }

  int Count(int number) const {
    int n = 0;
    for (const Logged& m : messages) n += m.number == number;
    return n;
  }

  std::vector<Logged> messages;
  std::vector<std::pair<int64_t, int64_t>> progress;
  std::vector<std::wstring> status;
  std::map<std::string, int> options;

 private:
  FakeApi* m_api;
};

class FakeScene final : public zq_SCENE {
 public:
  FakeScene() {
    m_nodes = zq_COLLECTION::Create(0, 16);
    m_materials = zq_COLLECTION::Create(0, 16);
  }
  void DeleteThis() override {}
  const char* GetInterfaceName() override { return "zq_scene"; }
  int SetParam(int id, zq_PARAMVALUE value, zq_VALUETYPE) override {
    if (id == ZQ_P_UNITS) units.push_back(*reinterpret_cast<float*>(value));
    if (id == ZQ_P_SCENEAMBIENT) ambient.push_back(*reinterpret_cast<POINT3D*>(value));
    return 1;
  }
  zq_TYPE GetType() override { return ZQ_T_NODE; }
  bool IsType(zq_TYPE t) override { return t == ZQ_T_NODE; }
  int SetNameRaw(const wchar_t*) override { return 1; }
  int GetName(wchar_t*, int) override { return 0; }
  zq_TMCONTROLLER* AddController(int) override { return nullptr; }
  int SelectAnimation(zq_ANIMATION*) override { return 0; }
  int SetTransform(const MATRIX3D*, int) override { return 1; }
  int SetBindMatrix(const MATRIX3D*) override { return 1; }
  zq_NODE* NewNode(void*, const char*, const char*) override { return nullptr; }
  bool SetParent(zq_NODE*) override { return false; }
  bool SetObject(zq_OBJECT*) override { return false; }
  zq_OBJECT* AddObject(const char*) override { return nullptr; }
  zq_OBJECT* GetObjectOfType(zq_TYPE) override { return nullptr; }
  zq_OBJECT* NewObject(const char*) override { return nullptr; }
  zq_MATERIAL* NewMaterial(int) override { return nullptr; }
  zq_ANIMATION* GetAnimation(const wchar_t*) override { return nullptr; }
  zq_ANIMATION* FindAnimation(const wchar_t*) override { return nullptr; }
  void SetErrorState(int code) override { errors.push_back(code); }

  ~FakeScene() override {
    m_nodes->Release();
    m_materials->Release();
  }

  std::vector<int> errors;
  std::vector<float> units;
  std::vector<POINT3D> ambient;
};

// Shared by the fakes below: the generic operations of a host object that tests never need.
#define READERTEST_GENERIC(TYPE)                                        \
  void DeleteThis() override { delete this; }                          \
  const char* GetInterfaceName() override { return "fake"; }           \
  zq_TYPE GetType() override { return TYPE; }                          \
  bool IsType(zq_TYPE t) override { return t == TYPE; }                \
  int SetNameRaw(const wchar_t* n) override {                          \
    m_name = n;                                                        \
    return 1;                                                          \
  }                                                                    \
  int GetName(wchar_t*, int) override { return 0; }

class FakeNode final : public zq_NODE {
 public:
  explicit FakeNode(const wchar_t* name) { m_name = name; }
  READERTEST_GENERIC(ZQ_T_NODE)
  zq_TMCONTROLLER* AddController(int) override { return nullptr; }
  int SelectAnimation(zq_ANIMATION*) override { return 0; }
  int SetTransform(const MATRIX3D*, int) override { return 1; }
  int SetBindMatrix(const MATRIX3D*) override { return 1; }
  zq_NODE* NewNode(void*, const char*, const char*) override { return nullptr; }
  bool SetParent(zq_NODE* p) override {
    parents.push_back(p);
    return true;
  }
  bool SetObject(zq_OBJECT*) override { return false; }
  zq_OBJECT* AddObject(const char*) override { return nullptr; }
  zq_OBJECT* GetObjectOfType(zq_TYPE) override { return nullptr; }

  std::vector<zq_NODE*> parents;  // every SetParent, in order

 protected:
  ~FakeNode() override = default;
};

class FakeLight final : public zq_LIGHT {
 public:
  FakeLight(uint32_t type, POINT3D color, float intensity) {
    m_lightType = type;
    m_color = color;
    m_intensity = intensity;
  }
  READERTEST_GENERIC(ZQ_T_LIGHT)
  zq_OBJECT* Copy(int) override { return nullptr; }
  int AttachBone(zq_OBJECT*) override { return 0; }

 protected:
  ~FakeLight() override = default;
};

class FakeMaterial final : public zq_MATERIAL {
 public:
  READERTEST_GENERIC(ZQ_T_MATERIAL)
  int IsChannelUsed(int channel) override { return used.count(channel) ? 1 : 0; }
  int SetParam(int id, zq_PARAMVALUE value, zq_VALUETYPE kind) override {
    const int channel = (id - ZQ_P_MAP) >> 8, field = (id - ZQ_P_MAP) & 0xFF;
    if (field == ZQ_MAP_FILE && kind == ZQ_VT_TEXTW) files.emplace_back(channel, reinterpret_cast<const wchar_t*>(value));
    if (field == ZQ_MAP_PICTURE) pictures.emplace_back(channel, value);
    return 1;
  }

  std::set<int> used;
  std::vector<std::pair<int, std::wstring>> files;
  std::vector<std::pair<int, zq_PARAMVALUE>> pictures;

 protected:
  ~FakeMaterial() override = default;
};

// One import's surroundings: the host fakes, a memory stream over the file and a reader.
struct Harness {
  explicit Harness(const u3dfix::Bytes& file) : bytes(file), context(&fakeApi) {
    api = &fakeApi;
    zq_language = 7;
    stream = new ZQ_MEMSTREAM(bytes.empty() ? nullptr : bytes.data(), static_cast<int64_t>(bytes.size()));
    stream->SetBinaryMode(ZQ_BINARY_LITTLE_ENDIAN);
    options.Init();
  }
  ~Harness() {
    reader.reset();
    stream->Release();
    api = nullptr;
    g_pContext = nullptr;
  }
  TQOVAReader& Reader() {
    if (!reader) reader = std::make_unique<TQOVAReader>(stream, &scene, &context, &options);
    return *reader;
  }
  int Read() { return Reader().Read(&report); }

  u3dfix::Bytes bytes;
  FakeApi fakeApi;
  FakeContext context;
  FakeScene scene;
  cReadOptions options;
  zq_STREAM* stream = nullptr;
  EQOVARReport report;
  std::unique_ptr<TQOVAReader> reader;
};

}  // namespace readertest
