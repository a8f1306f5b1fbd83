// The plug-in entry, the import callback, the read options and their extension, the user
// options, and the records' own rules.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "import/plugin/plugin.h"
#include "tests/fixture/nodewriter.h"
#include "tests/import/reader_fakes.h"

using namespace u3dfix;
using readertest::FakeApi;
using readertest::FakeContext;
using readertest::FakeScene;

namespace {

// The registered host, as a test sees it after message 0x1001.
struct Registered {
  Registered() { ZQDLLFunc(ZQ_PM_REGISTER, reinterpret_cast<intptr_t>(&host), 0x4242); }
  ~Registered() {
    api = nullptr;
    hInstance = nullptr;
  }
  FakeApi host;
};

intptr_t Import(const Bytes& file, FakeScene& scene, FakeContext& context, zq_STREAM** keep = nullptr) {
  Bytes copy = file;
  zq_STREAM* s = new ZQ_MEMSTREAM(copy.empty() ? nullptr : copy.data(), int64_t(copy.size()));
  const intptr_t answer = U3DImportProc(ZQ_IMPORT_READ, s, &scene, &context);
  if (keep) {
    *keep = s;
    s->AddRef();
  }
  s->Release();
  return answer;
}

// A stream that gives up with an exception once the header has been read.
class ThrowingStream final : public ZQ_MEMSTREAM {
 public:
  ThrowingStream(void* p, int64_t n, bool badAlloc) : ZQ_MEMSTREAM(p, n), m_badAlloc(badAlloc) {}
  int Read(void* p, int n) override {
    if (++m_reads > 2) {
      if (m_badAlloc) throw std::bad_alloc();
      throw 42;
    }
    return ZQ_MEMSTREAM::Read(p, n);
  }

 private:
  int m_reads = 0;
  bool m_badAlloc;
};

}  // namespace

TEST(ReaderPlugin, RegistrationRecord) {
  Registered r;
  EXPECT_EQ(api, &r.host);
  EXPECT_EQ(hInstance, reinterpret_cast<zq_MODULE>(0x4242));
  EXPECT_EQ(zq_language, 7);
  ASSERT_EQ(r.host.fileTypes.size(), 1u);
  const zq_FILETYPEINFO& info = r.host.fileTypes[0];
  EXPECT_EQ(info.size, sizeof(zq_FILETYPEINFO));
  EXPECT_EQ(info.flags, 0x21801u);
  EXPECT_STREQ(info.extension, L"u3d");
  EXPECT_STREQ(info.description, L"text3");
  EXPECT_TRUE(info.icon.Compare(IID_FT_QOVAR_ICON));
  EXPECT_EQ(info.module, reinterpret_cast<void*>(0x4242));
  EXPECT_STREQ(info.signature, "#signature {0x55,0x33,0x44,0x00}");
  EXPECT_EQ(info.importProc, &U3DImportProc);
  EXPECT_TRUE(info.fileType.Compare(IID_FT_QOVAR));
  for (uint32_t w : info.reserved) EXPECT_EQ(w, 0u);
  EXPECT_EQ(r.host.names, std::vector<std::wstring>{L"QOVAR"});
  EXPECT_EQ(r.host.extensions, std::vector<std::string>{"U3D_SaveOptions_Reader"});
}

TEST(ReaderPlugin, Messages) {
  Registered r;
  EXPECT_EQ(ZQDLLFunc(ZQ_PM_REGISTER, reinterpret_cast<intptr_t>(&r.host), 0x4242), 5);
  EXPECT_EQ(ZQDLLFunc(ZQ_PM_QUERY_LEVEL, 0, 0), 145);
  EXPECT_EQ(ZQDLLFunc(0x7777, 0, 0), 0);

  wchar_t buffer[16];
  std::wmemset(buffer, L'x', 16);
  EXPECT_EQ(ZQDLLFunc(ZQ_PM_GET_VERSION, reinterpret_cast<intptr_t>(buffer), 0), 1);
  EXPECT_STREQ(buffer, L"8.1.6");
  EXPECT_EQ(buffer[6], L'x') << "nothing written after the terminator";
  EXPECT_EQ(ZQDLLFunc(ZQ_PM_GET_DESCRIPTION, reinterpret_cast<intptr_t>(buffer), 0), 1);
  EXPECT_STREQ(buffer, L"text2");

  for (const char* name : {"U3D_SaveOptions_Reader", "u3d_saveoptions_reader", "U3D_SAVEOPTIONS_READER"}) {
    const intptr_t e = ZQDLLFunc(ZQ_PM_CREATE_EXTENSION, reinterpret_cast<intptr_t>(name), 0);
    ASSERT_NE(e, 0) << name;
    zq_EXTENSION* ext = reinterpret_cast<zq_EXTENSION*>(e);
    EXPECT_STREQ(ext->GetInterfaceName(), "U3D_SaveOptions_Reader");
    EXPECT_EQ(ext->GetInterfaceVersion(), 1);
    EXPECT_EQ(ext->QueryInfo(nullptr, 0), -4);
    EXPECT_EQ(ext->RefCount(), 1u);
    ext->Release();
  }
  for (const char* name : {"U3D_SaveOptions", "U3D_SaveOptions_Reader2", ""})
    EXPECT_EQ(ZQDLLFunc(ZQ_PM_CREATE_EXTENSION, reinterpret_cast<intptr_t>(name), 0), 0) << name;
  EXPECT_EQ(ZQDLLFunc(ZQ_PM_CREATE_EXTENSION, 0, 0), 0);

  const intptr_t info = U3DImportProc(ZQ_IMPORT_INFO, nullptr, nullptr, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(info), "xml|qovar_info");
  EXPECT_EQ(U3DImportProc(ZQ_IMPORT_INFO, nullptr, nullptr, nullptr), info);
  EXPECT_EQ(U3DImportProc(2, nullptr, nullptr, nullptr), 0);
}

TEST(ReaderPlugin, ImportAnswersAndOptionsOfTheLastImport) {
  Registered r;
  FakeContext context(&r.host);
  const intptr_t e = ZQDLLFunc(ZQ_PM_CREATE_EXTENSION, reinterpret_cast<intptr_t>("U3D_SaveOptions_Reader"), 0);
  zq_EXTENSION* ext = reinterpret_cast<zq_EXTENSION*>(e);
  ZQRESULT status = 0;

  Header first;
  first.version = 11;
  {
    FakeScene scene;
    EXPECT_EQ(Import(File(first).Build(), scene, context), 1);
  }
  EXPECT_EQ(ext->GetParam(100, reinterpret_cast<zq_PARAMVALUE>(&status), ZQ_VT_NONE), 11);
  EXPECT_EQ(status, 1);
  uint32_t v = 640;
  EXPECT_EQ(ext->SetParam(105, reinterpret_cast<zq_PARAMVALUE>(&v), ZQ_VT_INT), 1);
  EXPECT_EQ(ext->GetParam(105, reinterpret_cast<zq_PARAMVALUE>(&status), ZQ_VT_NONE), 640);

  Header second;
  second.version = 22;
  {
    FakeScene scene;
    EXPECT_EQ(Import(File(second).Build(), scene, context), 1);
  }
  EXPECT_EQ(ext->GetParam(100, reinterpret_cast<zq_PARAMVALUE>(&status), ZQ_VT_NONE), 22);
  EXPECT_EQ(ext->GetParam(105, reinterpret_cast<zq_PARAMVALUE>(&status), ZQ_VT_NONE), 0);
  EXPECT_EQ(status, -10) << "the first import's values are gone";
  EXPECT_EQ(g_pContext, nullptr);

  // Not U3D: failure, and the stream was put into little-endian mode all the same.
  FakeScene scene;
  zq_STREAM* kept = nullptr;
  EXPECT_EQ(Import(Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0}, scene, context, &kept), 0);
  EXPECT_EQ(kept->GetBinaryMode(), ZQ_BINARY_LITTLE_ENDIAN);
  kept->Release();
  EXPECT_EQ(scene.errors, std::vector<int>{130});

  EXPECT_EQ(ZQDLLFunc(ZQ_PM_RESET, 0, 0), 0);
  EXPECT_EQ(ext->GetParam(100, reinterpret_cast<zq_PARAMVALUE>(&status), ZQ_VT_NONE), 0);
  EXPECT_EQ(status, -10);
  ext->Release();
}

TEST(ReaderPlugin, ExceptionsNeverLeaveTheCallback) {
  Registered r;
  File f{Header{}};
  f.Add(0xFFFFFF99, Fields().U32(1));
  for (bool badAlloc : {true, false}) {
    SCOPED_TRACE(badAlloc);
    Bytes file = f.Build();
    FakeContext context(&r.host);
    FakeScene scene;
    zq_STREAM* s = new ThrowingStream(file.data(), int64_t(file.size()), badAlloc);
    EXPECT_EQ(U3DImportProc(ZQ_IMPORT_READ, s, &scene, &context), 0);
    EXPECT_EQ(g_pContext, nullptr);
    // A failed import, as any other: it says why, and the scene knows it failed.
    ASSERT_FALSE(context.messages.empty());
    EXPECT_NE(context.messages.back().text.find(L"U3D import stopped"), std::wstring::npos);
    EXPECT_EQ(scene.errors, std::vector<int>{badAlloc ? -12 : 130});
    s->Release();
  }
}

namespace {

// What the host throws from a call.
enum class Throw { kBadAlloc, kRuntimeError, kInt };

[[noreturn]] void Raise(Throw what) {
  switch (what) {
    case Throw::kBadAlloc: throw std::bad_alloc();
    case Throw::kRuntimeError: throw std::runtime_error("the host refused");
    default: throw 42;
  }
}

// A context whose messages throw.
class ThrowingContext final : public zq_CONTEXT {
 public:
  void DeleteThis() override {}
  void Progress(int64_t, int64_t, int) override {}
  zq_MSGHANDLE Message(const zq_MSGINFO*, const wchar_t*, ...) override {
    ++messages;
    throw std::runtime_error("no messages");
  }
  void SetStatusText(int, const wchar_t*) override {}
  void SetState(int) override {}
  int GetOptionInt(const zq_GUID*, const char*, int def) override { return def; }
  int messages = 0;
};

}  // namespace

TEST(ReaderPlugin, HostCallsThatThrowMakeAFailedImport) {
  Registered r;
  // X (with a child) under the root and copied under it once more: the namings are X, its
  // child, then the copies of both in the pass after the block loop.
  File f{Header{}};
  Chain chain;
  chain.name = "c";
  chain.modifiers = {GroupNode("X", {{""}, {""}}), GroupNode("Y", {{"X"}}), GroupNode("Late", {{"Nobody"}})};
  f.AddChain(chain);
  const Bytes file = f.Build();
  struct Case {
    const char* what;
    int throwAt;
    Throw thrown;
    int error;
    const wchar_t* why;
  } cases[] = {
      {"memory runs out naming a node", 1, Throw::kBadAlloc, -12, L"memory ran out"},
      {"a host error naming a node", 2, Throw::kRuntimeError, 130, L"the host refused"},
      {"anything else, naming a copy", 4, Throw::kInt, 130, L"an unknown exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeContext context(&r.host);
    readertest::TreeScene scene;
    int namings = 0;
    scene.onName = [&](const wchar_t*) {
      if (++namings == c.throwAt) Raise(c.thrown);
    };
    Bytes copy = file;
    zq_STREAM* s = new ZQ_MEMSTREAM(copy.data(), int64_t(copy.size()));
    EXPECT_EQ(U3DImportProc(ZQ_IMPORT_READ, s, &scene, &context), 0);
    s->Release();
    EXPECT_EQ(g_pContext, nullptr);
    ASSERT_FALSE(context.messages.empty());
    const std::wstring& last = context.messages.back().text;
    EXPECT_NE(last.find(L"U3D import stopped"), std::wstring::npos) << last;
    EXPECT_NE(last.find(c.why), std::wstring::npos) << last;
    EXPECT_EQ(scene.errors, std::vector<int>{c.error});
  }

  // A context whose every message throws: the first message fails the import, the report of
  // that failure and the orphan's report as the reader ends fail too, and none of it leaves.
  ThrowingContext context;
  readertest::TreeScene scene;
  File unknown{Header{}};
  unknown.AddChain(chain).Add(0xFFFFFF99, Fields().U32(1));
  Bytes bytes = unknown.Build();
  zq_STREAM* s = new ZQ_MEMSTREAM(bytes.data(), int64_t(bytes.size()));
  EXPECT_EQ(U3DImportProc(ZQ_IMPORT_READ, s, &scene, &context), 0);
  s->Release();
  EXPECT_GE(context.messages, 3);
  EXPECT_EQ(scene.errors, std::vector<int>{130});
  EXPECT_EQ(g_pContext, nullptr);
}

TEST(ReaderPlugin, EntryAnswersFailureWhenTheHostThrows) {
  struct ThrowingApi final : FakeApi {
    int RegisterFileType(zq_FILETYPEINFO*) override { throw std::bad_alloc(); }
    const wchar_t* GetText(zq_LANGUAGE, int) override { throw 42; }
  } host;
  EXPECT_EQ(ZQDLLFunc(ZQ_PM_REGISTER, reinterpret_cast<intptr_t>(&host), 0x4242), 0);
  wchar_t buffer[16] = L"untouched";
  EXPECT_EQ(ZQDLLFunc(ZQ_PM_GET_DESCRIPTION, reinterpret_cast<intptr_t>(buffer), 0), 0);
  EXPECT_STREQ(buffer, L"untouched");
  api = nullptr;
  hInstance = nullptr;
}

TEST(ReaderOptions, ReadOptionsRules) {
  cReadOptions o;
  ZQRESULT s = 0;
  EXPECT_FALSE(o.Set(99, 5));
  EXPECT_FALSE(o.Set(110, 5));
  EXPECT_TRUE(o.Set(100, 5));
  EXPECT_EQ(o.Get(105, &s), 0u);
  EXPECT_EQ(s, -10);
  EXPECT_TRUE(o.Set(105, 640));
  EXPECT_EQ(o.Get(105, &s), 640u);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(o.Get(42, &s), 0u);
  EXPECT_EQ(s, -9);
  EXPECT_FALSE(o.IsValueSet(99));
  EXPECT_FALSE(o.IsValueSet(110));

  cOptionsReaderExtension ext(&o);
  float f = 1.0f;
  EXPECT_EQ(ext.SetParam(103, reinterpret_cast<zq_PARAMVALUE>(&f), ZQ_VT_FLOAT), 0);
  EXPECT_FALSE(o.IsValueSet(103));
  EXPECT_EQ(ext.SetParam(103, 0, ZQ_VT_INT), 0) << "no value to read";

  zq_STRING empty;
  zq_STRING name(L"mesh");
  EXPECT_FALSE(o.ComparePositionQuantObjectNameIdentical(&name)) << "none remembered";
  o.SetPositionQuantObjectName(&name);
  EXPECT_TRUE(o.ComparePositionQuantObjectNameIdentical(&name));
  zq_STRING other(L"Mesh");
  EXPECT_FALSE(o.ComparePositionQuantObjectNameIdentical(&other));
  o.SetPositionQuantObjectName(nullptr);
  EXPECT_TRUE(o.ComparePositionQuantObjectNameIdentical(&name)) << "null keeps it";
  o.SetPositionQuantObjectName(&empty);
  EXPECT_FALSE(o.ComparePositionQuantObjectNameIdentical(&name)) << "empty clears it";
  EXPECT_FALSE(o.ComparePositionQuantObjectNameIdentical(&empty));

  o.SetMaxVertexQuantPreExtentCameFromMesh(true);
  o.SetValueMaxVertexQuantPreExtentCameFromMeshPointLine(2.5);
  o.Init();
  EXPECT_FALSE(o.GetMaxVertexQuantPreExtentCameFromMesh());
  EXPECT_EQ(o.GetValueMaxVertexQuantPreExtentCameFromMeshPointLine(), 0.0);
  EXPECT_FALSE(o.IsValueSet(100));
}

TEST(ReaderOptions, UserOptions) {
  FakeApi host;
  FakeContext context(&host);
  g_pContext = &context;
  sOptions defaults;
  defaults.Load(&IID_FT_QOVAR);
  EXPECT_EQ(defaults.LOD, 0);
  EXPECT_EQ(defaults.LODMinVertices, 5000u);
  EXPECT_EQ(defaults.LODLevels, 2u);
  EXPECT_EQ(defaults.LODMinVerticesCase2, 200u);
  EXPECT_EQ(defaults.LODMinFileVerticesForCase2, 50000u);
  EXPECT_EQ(defaults.ParseMetaData, 1);
  EXPECT_EQ(defaults.ParseNonUnique, 0);

  context.options = {{"LOD", 7}, {"LODLevels", 4}, {"ParseMetaData", 0}, {"ParseNonUnique", -1}};
  sOptions set;
  set.Load(&IID_FT_QOVAR);
  EXPECT_EQ(set.LOD, 1);
  EXPECT_EQ(set.LODLevels, 4u);
  EXPECT_EQ(set.ParseMetaData, 0);
  EXPECT_EQ(set.ParseNonUnique, 1);
  g_pContext = nullptr;
}

TEST(ReaderRecords, Rules) {
  char* buffer = nullptr;
  sString none(0, buffer);
  EXPECT_EQ(buffer, nullptr);
  none.update();
  EXPECT_EQ(none.geta(), nullptr);
  EXPECT_EQ(none.getw(), nullptr);
  EXPECT_EQ(none.Length(), 0u);
  EXPECT_TRUE(none.IsEmpty());

  sString s(3, buffer);
  std::memcpy(buffer, "abc", 3);
  s.update();
  EXPECT_STREQ(s.getw(), L"abc");
  s.concat("de");
  EXPECT_STREQ(s.geta(), "abcde");
  EXPECT_EQ(s.Length(), 5u);

  sTextureInfo t("tex");
  t.SetContinuationImageCount(2);
  t.compressionTypes[1] = 2;
  EXPECT_EQ(t.GetCompressionType(1), 2);
  EXPECT_EQ(t.GetCompressionType(2), 238);

  sMeshParams m("mesh");
  m.AllocateMaterialData(1);
  m.materials[0].originalShadingId = 300;
  m.materials[0].layerCount = 0x103;
  m.materials[0].attributes = 2;
  EXPECT_EQ(m.Get_OriginalMaterialID(0), 300u);
  EXPECT_EQ(m.Get_u8NumTexLayers(0), 3);
  EXPECT_FALSE(m.Get_DiffuseColors(0));
  EXPECT_TRUE(m.Get_SpecularColors(0));
}
