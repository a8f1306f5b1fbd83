// The host stand-ins that the resource, motion and mesh tests still build on: an API object
// whose texts name their number and take the arguments the reader gives them, a context that
// logs what it is told, the generic parts of host objects, nodes and scenes, a plain node and
// mesh, and the harness of one import. Tests derive from them for what they look at. The
// reader-level tests import through the plug-in and the stand-in host instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "import/host/api.h"
#include "import/host/filetype.h"
#include "import/host/scene.h"
#include "import/reader/reader.h"
#include "runtime/format.h"
#include "runtime/memstream.h"
#include "tests/fixture/u3dwriter.h"

namespace readertest {

// A host whose texts name their number (unless a test gives them) and take the arguments the
// reader gives them; it keeps what is registered with it. Tests derive from it for the slots
// they look at.
class FakeApi : public zq_API {
 public:
  using Texts = std::initializer_list<std::pair<int, const wchar_t*>>;
  // The texts of the reader's own messages.
  FakeApi()
      : FakeApi({{101, L"orphan %s %s"},
                 {102, L"unknown %s %hs %u"},
                 {103, L"in-chain"},
                 {104, L"top-level"},
                 {107, L"version %d %d"},
                 {108, L"no clone source %s"},
                 {123, L"overrun %s %u %u %08X"},
                 {124, L"sub-block"},
                 {125, L"block"},
                 {126, L"string overrun %s %u %u %08X"}}) {}
  explicit FakeApi(Texts texts) {
    for (const auto& [n, t] : texts) m_texts[n] = t;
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

// The generic operations of a host object that tests never need.
template <class Base, zq_TYPE Type>
class Fake : public Base {
 public:
  void DeleteThis() override { delete this; }
  const char* GetInterfaceName() override { return "fake"; }
  zq_TYPE GetType() override { return Type; }
  bool IsType(zq_TYPE t) override { return t == Type; }
  int SetNameRaw(const wchar_t* n) override {
    this->m_name = n;
    return 1;
  }
  int GetName(wchar_t*, int) override { return 0; }
};

// The node operations of a node or a scene that a test does not look at.
template <class Base>
class StubNode : public Base {
 public:
  zq_TMCONTROLLER* AddController(int) override { return nullptr; }
  int SelectAnimation(zq_ANIMATION*) override { return 0; }
  int SetTransform(const MATRIX3D*, int) override { return 1; }
  int SetBindMatrix(const MATRIX3D*) override { return 1; }
  zq_NODE* NewNode(void*, const char*, const char*) override { return nullptr; }
  bool SetParent(zq_NODE*) override { return false; }
  bool SetObject(zq_OBJECT*) override { return false; }
  zq_OBJECT* AddObject(const char*) override { return nullptr; }
  zq_OBJECT* GetObjectOfType(zq_TYPE) override { return nullptr; }
};

// A scene that owns its two collections (not what is in them: a test's scene releases that)
// and records its error states; it makes nothing unless a test's scene does.
class StubScene : public StubNode<zq_SCENE> {
 public:
  StubScene() {
    m_nodes = zq_COLLECTION::Create(0, 16);
    m_materials = zq_COLLECTION::Create(0, 16);
  }
  ~StubScene() override {
    m_nodes->Release();
    m_materials->Release();
  }
  void DeleteThis() override {}
  const char* GetInterfaceName() override { return "zq_scene"; }
  zq_TYPE GetType() override { return ZQ_T_NODE; }
  bool IsType(zq_TYPE t) override { return t == ZQ_T_NODE; }
  int SetNameRaw(const wchar_t*) override { return 1; }
  int GetName(wchar_t*, int) override { return 0; }
  zq_OBJECT* NewObject(const char*) override { return nullptr; }
  zq_MATERIAL* NewMaterial(int) override { return nullptr; }
  zq_ANIMATION* GetAnimation(const wchar_t*) override { return nullptr; }
  zq_ANIMATION* FindAnimation(const wchar_t*) override { return nullptr; }
  void SetErrorState(int code) override { errors.push_back(code); }

  std::vector<int> errors;
};

// A mesh that makes no arrays.
class StubMesh final : public Fake<zq_MESH, ZQ_T_MESH> {
 public:
  explicit StubMesh(const wchar_t* name) { m_name = name; }
  zq_OBJECT* Copy(int) override { return nullptr; }
  int AttachBone(zq_OBJECT*) override { return 0; }
  int MakeLines(unsigned, int, int) override { return 0; }
  int MakeLineColors() override { return 0; }
  int MakePositions(unsigned, int) override { return 0; }
  int MakeNormals(unsigned, int) override { return 0; }
  int MakeColors(unsigned, int) override { return 0; }
  int MakeFaces(unsigned, int, int) override { return 0; }
  int MakeNormalFaces(int, int) override { return 0; }
  int MakeColorFaces(int, int) override { return 0; }
  int MakeFaceMaterials() override { return 0; }
  int MakeLineMaterials() override { return 0; }
  MESHITEM* GetItem(uint16_t) override { return nullptr; }
  int ItemChanged(int) override { return 0; }
  int MakeTexFaces(int, int, int) override { return 0; }
  int MakeTexCoords(int, unsigned, int) override { return 0; }

 protected:
  ~StubMesh() override = default;
};

class FakeNode final : public StubNode<Fake<zq_NODE, ZQ_T_NODE>> {
 public:
  explicit FakeNode(const wchar_t* name) { m_name = name; }
  bool SetParent(zq_NODE* p) override {
    parents.push_back(p);
    return true;
  }

  std::vector<zq_NODE*> parents;  // every SetParent, in order

 protected:
  ~FakeNode() override = default;
};

// One import's surroundings: a host API, scene and context of the test's kind, a memory
// stream over the file and a reader, made on first use. The plug-in's API object and language
// are put back at the end, so that tests of the same program that import through the
// in-process host still find it.
template <class Api, class Scene, class Context = FakeContext>
struct HarnessOf {
  explicit HarnessOf(const u3dfix::Bytes& file)
      : bytes(file), context(&hostApi), savedApi(api), savedLanguage(zq_language) {
    api = &hostApi;
    zq_language = 7;
    stream = new ZQ_MEMSTREAM(bytes.empty() ? nullptr : bytes.data(), static_cast<int64_t>(bytes.size()));
    stream->SetBinaryMode(ZQ_BINARY_LITTLE_ENDIAN);
    options.Init();
  }
  ~HarnessOf() {
    reader.reset();
    stream->Release();
    api = savedApi;
    zq_language = savedLanguage;
    g_pContext = nullptr;
  }
  TQOVAReader& Reader() {
    if (!reader) reader = std::make_unique<TQOVAReader>(stream, &scene, &context, &options);
    return *reader;
  }
  int Read() { return Reader().Read(&report); }

  u3dfix::Bytes bytes;
  Api hostApi;
  Context context;
  Scene scene;
  cReadOptions options;
  zq_STREAM* stream = nullptr;
  EQOVARReport report;
  std::unique_ptr<TQOVAReader> reader;
  zq_API* savedApi;
  zq_LANGUAGE savedLanguage;
};

}  // namespace readertest
