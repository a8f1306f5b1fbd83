// The plug-in entry, the import callback, the read options and their extension, the user
// options, and the records' own rules. The entry and the callback are called as the stand-in
// host calls them, with its API object, scene and context, or with doubles built on them.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "import/plugin/options.h"
#include "import/plugin/plugin.h"
#include "import/reader/records.h"
#include "runtime/guid.h"
#include "tests/fixture/nodewriter.h"
#include "tests/harness/inprocess.h"
#include "tests/import/host_doubles.h"
#include "tests/import/import_checks.h"

using namespace u3dfix;
using hostdouble::DirectImport;
using scenovar::ImportResult;

namespace {

// The options extension as the host makes it (one reference for the test).
zq_EXTENSION* NewExtension(const char* name = "U3D_SaveOptions_Reader") {
  // The entry answers with an integer, so the pointer is cast back here, and an answer of 0
  // becomes a null pointer, which Messages relies on for names that are refused. The test that
  // gets an extension has to Release it.
  return reinterpret_cast<zq_EXTENSION*>(
      u3dtest::InProcessHost().Entry(ZQ_PM_CREATE_EXTENSION, reinterpret_cast<intptr_t>(name), 0));
}

// GetParam hands back the value itself and writes its status through the second argument, which is
// why a pointer goes in as a parameter value. An unset option also reads as 0, so the status has
// to be checked to tell the two apart.
unsigned Option(zq_EXTENSION* ext, int id, ZQRESULT* status) {
  return static_cast<unsigned>(ext->GetParam(id, reinterpret_cast<zq_PARAMVALUE>(status), ZQ_VT_NONE));
}

// A stream that gives up with an exception once the header has been read. Its bytes are not
// offered in memory, so that every block is read through it.
class ThrowingStream final : public ZQ_MEMSTREAM {
 public:
  // The test's bytes must outlive the stream, so the tests declare the buffer first and release
  // the stream before it goes.
  ThrowingStream(void* p, int64_t n, bool badAlloc) : ZQ_MEMSTREAM(p, n), m_badAlloc(badAlloc) {}
  void* GetMemoryBase() override { return nullptr; }
  int Read(void* p, int n) override {
    // The count goes up before the test, so calls one and two are passed on and the third throws,
    // as would any after it.
    if (++m_reads > 2) {
      if (m_badAlloc) throw std::bad_alloc();
      // An int is not a std::exception, so only a catch-all handler stops it, and there is no text
      // to take from it.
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
  // Registering points the globals api, hInstance and zq_language at what this test passes in, and
  // its host is gone when the test ends. This object is declared first and so is destroyed after
  // the log and the host.
  u3dtest::KeepRegistration keep;
  scenovar::HostLog log;
  scenovar::HostApi host(&log);
  // The entry receives a bare integer, so the host is cast to zq_API* first: with a derived
  // object, the address of the base is the one that can be turned back. The answer 5 means success
  // here; a registration that throws answers 0, as EntryAnswersFailureWhenTheHostThrows checks.
  EXPECT_EQ(ZQDLLFunc(ZQ_PM_REGISTER, reinterpret_cast<intptr_t>(static_cast<zq_API*>(&host)), 0x4242), 5);
  EXPECT_EQ(api, &host);
  EXPECT_EQ(hInstance, reinterpret_cast<zq_MODULE>(0x4242));
  EXPECT_EQ(zq_language, host.GetLanguage(nullptr));
  ASSERT_EQ(host.Registered().fileTypes.size(), 1u);
  const zq_FILETYPEINFO& info = host.Registered().fileTypes[0];
  EXPECT_EQ(info.size, sizeof(zq_FILETYPEINFO));
  EXPECT_EQ(info.flags, 0x21801u);
  EXPECT_STREQ(info.extension, L"u3d");
  EXPECT_STREQ(info.description, L"Universal 3D file");
  EXPECT_TRUE(info.icon.Compare(IID_FT_QOVAR_ICON));
  EXPECT_EQ(info.module, reinterpret_cast<void*>(0x4242));
  EXPECT_STREQ(info.signature, "#signature {0x55,0x33,0x44,0x00}");
  EXPECT_EQ(info.importProc, &U3DImportProc);
  EXPECT_TRUE(info.fileType.Compare(IID_FT_QOVAR));
  for (uint32_t w : info.reserved) EXPECT_EQ(w, 0u);
  EXPECT_EQ(host.Registered().names, std::vector<std::wstring>{L"QOVAR"});
  EXPECT_EQ(host.Registered().extensions, std::vector<std::string>{"U3D_SaveOptions_Reader"});
  EXPECT_TRUE(log.unknown.empty());
}

TEST(ReaderPlugin, Messages) {
  scenovar::Host& host = u3dtest::InProcessHost();
  EXPECT_EQ(host.Entry(ZQ_PM_QUERY_LEVEL, 0, 0), 145);
  EXPECT_EQ(host.Entry(0x7777, 0, 0), 0);

  wchar_t buffer[32];
  // The fill makes a write past the end visible. "8.1.6" takes indexes 0 to 4 and its terminator
  // index 5, so index 6 must still hold the x.
  std::wmemset(buffer, L'x', 32);
  EXPECT_EQ(host.Entry(ZQ_PM_GET_VERSION, reinterpret_cast<intptr_t>(buffer), 0), 1);
  EXPECT_STREQ(buffer, L"8.1.6");
  EXPECT_EQ(buffer[6], L'x') << "nothing written after the terminator";
  EXPECT_EQ(host.Entry(ZQ_PM_GET_DESCRIPTION, reinterpret_cast<intptr_t>(buffer), 0), 1);
  EXPECT_STREQ(buffer, L"Universal 3D (U3D) import");

  // The name asked for is matched without regard to case, but the extension reports its name in
  // one fixed spelling.
  for (const char* name : {"U3D_SaveOptions_Reader", "u3d_saveoptions_reader", "U3D_SAVEOPTIONS_READER"}) {
    zq_EXTENSION* ext = NewExtension(name);
    ASSERT_NE(ext, nullptr) << name;
    EXPECT_STREQ(ext->GetInterfaceName(), "U3D_SaveOptions_Reader");
    EXPECT_EQ(ext->GetInterfaceVersion(), 1);
    EXPECT_EQ(ext->QueryInfo(nullptr, 0), -4);
    EXPECT_EQ(ext->RefCount(), 1u);
    ext->Release();
  }
  // A shortened name and one with a character added are both refused, so the whole name has to
  // match.
  for (const char* name : {"U3D_SaveOptions", "U3D_SaveOptions_Reader2", ""})
    EXPECT_EQ(NewExtension(name), nullptr) << name;
  EXPECT_EQ(host.Entry(ZQ_PM_CREATE_EXTENSION, 0, 0), 0);

  // The callback is taken from the registered file type, the way a host reaches it, and not by its
  // C++ name.
  const zq_IMPORTPROC import = host.FileType()->importProc;
  const intptr_t info = import(ZQ_IMPORT_INFO, nullptr, nullptr, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(info), "xml|qovar_info");
  // This compares addresses, not text: both calls must return the same string, so it has to live
  // longer than the call that returned it.
  EXPECT_EQ(import(ZQ_IMPORT_INFO, nullptr, nullptr, nullptr), info);
  EXPECT_EQ(import(2, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(import(ZQ_IMPORT_READ, nullptr, nullptr, nullptr), 0) << "no stream";
}

TEST(ReaderPlugin, ImportAnswersAndOptionsOfTheLastImport) {
  // The extension is made before the imports and read after each of them, so it must look at the
  // options the plug-in currently holds and not at a copy from its creation.
  zq_EXTENSION* ext = NewExtension();
  ASSERT_NE(ext, nullptr);
  ZQRESULT status = 0;

  // The import's context is the plug-in's while the import runs, and only then.
  scenovar::Host& host = u3dtest::InProcessHost();
  // One entry is added for each progress report. Comparing with a single true therefore checks
  // both that the context was set and that this file, with its one block, caused exactly one
  // report.
  std::vector<bool> contextSet;
  host.OnProgress([&](int64_t, int64_t, int) { contextSet.push_back(g_pContext != nullptr); });
  Header first;
  first.version = 11;
  EXPECT_EQ(u3dtest::Import(File(first).Add(0xFFFFFF99, Fields().U32(1)).Build()).answer, 1);
  // The callback refers to contextSet, a local, while the host outlives this test, so it has to be
  // taken off before the test ends.
  host.OnProgress(nullptr);
  EXPECT_EQ(contextSet, std::vector<bool>{true});
  EXPECT_EQ(g_pContext, nullptr);
  EXPECT_EQ(Option(ext, 100, &status), 11u);
  EXPECT_EQ(status, 1);
  // Option 105 is set by hand so that the next import has something to clear: it reads 640 now,
  // and 0 with status -10 after the second file.
  uint32_t v = 640;
  EXPECT_EQ(ext->SetParam(105, reinterpret_cast<zq_PARAMVALUE>(&v), ZQ_VT_INT), 1);
  EXPECT_EQ(Option(ext, 105, &status), 640u);

  Header second;
  second.version = 22;
  const ImportResult r = u3dtest::Import(File(second).Build());
  EXPECT_EQ(r.answer, 1);
  EXPECT_EQ(r.readOptions.at(100), 22u);
  EXPECT_EQ(Option(ext, 100, &status), 22u);
  EXPECT_EQ(Option(ext, 105, &status), 0u);
  EXPECT_EQ(status, -10) << "the first import's values are gone";
  EXPECT_EQ(g_pContext, nullptr);

  // Not U3D: failure, and the stream was put into little-endian mode all the same.
  DirectImport notU3D;
  Bytes gif{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0};
  zq_STREAM* stream = new ZQ_MEMSTREAM(gif.data(), int64_t(gif.size()));
  EXPECT_EQ(notU3D.Run(stream), 0);
  EXPECT_EQ(stream->GetBinaryMode(), ZQ_BINARY_LITTLE_ENDIAN);
  // The reference made by new still belongs to the test after the run, which is why the stream can
  // be asked for its mode before it is released.
  stream->Release();
  EXPECT_EQ(notU3D.log.errorStates, std::vector<int>{130});

  // An unknown message answers 0 too, so this answer alone proves nothing; the cleared option 100
  // below shows that the reset happened. The extension made earlier stays usable across it.
  EXPECT_EQ(host.Entry(ZQ_PM_RESET, 0, 0), 0);
  EXPECT_EQ(Option(ext, 100, &status), 0u);
  EXPECT_EQ(status, -10);
  ext->Release();
}

TEST(ReaderPlugin, ExceptionsNeverLeaveTheCallback) {
  File f{Header{}};
  // The block gives the reader something to fetch after the header, which is where the stream
  // starts to throw.
  f.Add(0xFFFFFF99, Fields().U32(1));
  for (bool badAlloc : {true, false}) {
    SCOPED_TRACE(badAlloc);
    Bytes file = f.Build();
    DirectImport run;
    zq_STREAM* s = new ThrowingStream(file.data(), int64_t(file.size()), badAlloc);
    EXPECT_EQ(run.Run(s), 0);
    s->Release();
    EXPECT_EQ(g_pContext, nullptr);
    // A failed import, as any other: it says why, and the scene knows it failed.
    ASSERT_FALSE(run.log.messages.empty());
    EXPECT_EQ(run.log.messages.back().text,
              std::wstring(L"U3D import stopped: ") + (badAlloc ? L"memory ran out" : L"an unknown exception") +
                  L" (in the import or in a call to the host)");
    // Running out of memory has its own error state, -12; another exception gives 130, the same as
    // a file that is not U3D. The one-element list also checks that the state is set just once.
    EXPECT_EQ(run.log.errorStates, std::vector<int>{badAlloc ? -12 : 130});
  }
}

namespace {

// What the host throws from a call.
enum class Throw { kBadAlloc, kRuntimeError, kInt };

// Each path throws, with kInt taking the default branch, so control never comes back to the
// caller.
[[noreturn]] void Raise(Throw what) {
  switch (what) {
    case Throw::kBadAlloc: throw std::bad_alloc();
    case Throw::kRuntimeError: throw std::runtime_error("the host refused");
    default: throw 42;
  }
}

// The host's context, but its progress report number `throwAt` throws, and with
// `messagesThrow` so does every message (after counting it).
class RiggedContext final : public hostdouble::ContextWrapper {
 public:
  // Reports are counted from 1, so a throwAt of 0 matches none of them and leaves the progress
  // reports working.
  RiggedContext(scenovar::HostLog* log, int throwAt, Throw thrown, bool messagesThrow = false)
      : ContextWrapper(log, nullptr), m_throwAt(throwAt), m_thrown(thrown), m_messagesThrow(messagesThrow) {}
  void Progress(int64_t done, int64_t total, int kind) override {
    // The report that throws is not passed on to the wrapped context; those before and after it
    // are.
    if (++m_progress == m_throwAt) Raise(m_thrown);
    ContextWrapper::Progress(done, total, kind);
  }
  int messages = 0;

 private:
  void BeforeMessage(const wchar_t*) override {
    ++messages;
    if (m_messagesThrow) Raise(m_thrown);
  }
  int m_throwAt;
  Throw m_thrown;
  bool m_messagesThrow;
  int m_progress = 0;
};

}  // namespace

TEST(ReaderPlugin, HostCallsThatThrowMakeAFailedImport) {
  // X (with a child) under the root and copied under it once more, and a node whose parent
  // never comes: the host hears of progress after the chain block, then while the copies are
  // made in the pass after the block loop.
  File f{Header{}};
  Chain chain;
  chain.name = "c";
  chain.modifiers = {GroupNode("X", {{""}, {""}}), GroupNode("Y", {{"X"}}), GroupNode("Late", {{"Nobody"}})};
  f.AddChain(chain);
  const Bytes file = f.Build();
  // A throwAt of 1 strikes at the report after the chain block, 2 at the one made while nodes are
  // copied. The text of a std::exception must turn up in the message, as "the host refused" does,
  // while an int can only be called unknown.
  struct Case {
    const char* what;
    int throwAt;
    Throw thrown;
    int error;
    const wchar_t* why;
  } cases[] = {
      {"memory runs out after a block", 1, Throw::kBadAlloc, -12, L"memory ran out"},
      {"a host error after a block", 1, Throw::kRuntimeError, 130, L"the host refused"},
      {"anything else, while nodes are copied", 2, Throw::kInt, 130, L"an unknown exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DirectImport run;
    // A new context for each case starts its report count at zero again, so throwAt means the same
    // report each time.
    RiggedContext context(&run.log, c.throwAt, c.thrown);
    EXPECT_EQ(run.Run(file, &context), 0);
    EXPECT_EQ(g_pContext, nullptr);
    ASSERT_FALSE(run.log.messages.empty());
    EXPECT_EQ(run.log.messages.back().text,
              std::wstring(L"U3D import stopped: ") + c.why + L" (in the import or in a call to the host)");
    EXPECT_EQ(run.log.errorStates, std::vector<int>{c.error});
    // What was read before the fault stays in the scene.
    EXPECT_NE(importcheck::Node(run.scene.get(), L"Y"), nullptr);
  }

  // A context whose every message throws: the first message fails the import, the report of
  // that failure and the orphan's report as the reader ends fail too, and none of it leaves.
  DirectImport run;
  // With throwAt 0 the progress reports go through, so the messages are what fails this import.
  RiggedContext context(&run.log, 0, Throw::kRuntimeError, true);
  File unknown{Header{}};
  // The chain is used again because its node Late has no parent in the file, which brings the
  // orphan's report at the end.
  unknown.AddChain(chain).Add(0xFFFFFF99, Fields().U32(1));
  EXPECT_EQ(run.Run(unknown.Build(), &context), 0);
  // The three are the message that fails the import, the report of that failure and the orphan's
  // report. The context counts them before it throws, so attempts that fail are seen as well.
  EXPECT_GE(context.messages, 3);
  // The error state is still set, and once, although the message that goes with it could not be
  // delivered.
  EXPECT_EQ(run.log.errorStates, std::vector<int>{130});
  EXPECT_EQ(g_pContext, nullptr);
}

TEST(ReaderPlugin, EntryAnswersFailureWhenTheHostThrows) {
  u3dtest::KeepRegistration keep;
  scenovar::HostLog log;
  scenovar::HostApi inner(&log);
  struct ThrowingApi final : hostdouble::ApiWrapper {
    using ApiWrapper::ApiWrapper;
    int RegisterFileType(zq_FILETYPEINFO*) override { throw std::bad_alloc(); }
    const wchar_t* GetText(zq_LANGUAGE, int) override { throw 42; }
  } host(inner);
  EXPECT_EQ(ZQDLLFunc(ZQ_PM_REGISTER, reinterpret_cast<intptr_t>(static_cast<zq_API*>(&host)), 0x4242), 0);
  wchar_t buffer[16] = L"untouched";
  // For the throw in GetText to be reached, the failed registration above must already have made
  // this host the plug-in's. The text is asked for before anything is written, so the buffer keeps
  // its old content.
  EXPECT_EQ(ZQDLLFunc(ZQ_PM_GET_DESCRIPTION, reinterpret_cast<intptr_t>(buffer), 0), 0);
  EXPECT_STREQ(buffer, L"untouched");
  // The override throws without calling the wrapped host, so no file type may have got through to
  // it.
  EXPECT_TRUE(inner.Registered().fileTypes.empty());
}

TEST(ReaderOptions, ReadOptionsRules) {
  cReadOptions o;
  ZQRESULT s = 0;
  // A refused id leaves nothing behind: 99 and 110 still count as not set further down, whereas
  // 100 and 105 are accepted.
  EXPECT_FALSE(o.Set(99, 5));
  EXPECT_FALSE(o.Set(110, 5));
  EXPECT_TRUE(o.Set(100, 5));
  // Both failures return 0 and differ in the status: -10 for a known option that has no value yet,
  // -9 for an id that is not an option, such as 42.
  EXPECT_EQ(o.Get(105, &s), 0u);
  EXPECT_EQ(s, -10);
  EXPECT_TRUE(o.Set(105, 640));
  EXPECT_EQ(o.Get(105, &s), 640u);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(o.Get(42, &s), 0u);
  EXPECT_EQ(s, -9);
  EXPECT_FALSE(o.IsValueSet(99));
  EXPECT_FALSE(o.IsValueSet(110));

  // The extension works on the options object it is given, so that object must outlive it;
  // declared later, it is destroyed first.
  cOptionsReaderExtension ext(&o);
  float f = 1.0f;
  // The value type must be an integer one. A float is refused and not converted, and option 103
  // stays unset.
  EXPECT_EQ(ext.SetParam(103, reinterpret_cast<zq_PARAMVALUE>(&f), ZQ_VT_FLOAT), 0);
  EXPECT_FALSE(o.IsValueSet(103));
  EXPECT_EQ(ext.SetParam(103, 0, ZQ_VT_INT), 0) << "no value to read";

  zq_STRING empty;
  zq_STRING name(L"mesh");
  EXPECT_FALSE(o.ComparePositionQuantObjectNameIdentical(&name)) << "none remembered";
  o.SetPositionQuantObjectName(&name);
  EXPECT_TRUE(o.ComparePositionQuantObjectNameIdentical(&name));
  // This comparison is case-sensitive, unlike the lookup of the extension's name.
  zq_STRING other(L"Mesh");
  EXPECT_FALSE(o.ComparePositionQuantObjectNameIdentical(&other));
  o.SetPositionQuantObjectName(nullptr);
  EXPECT_TRUE(o.ComparePositionQuantObjectNameIdentical(&name)) << "null keeps it";
  o.SetPositionQuantObjectName(&empty);
  EXPECT_FALSE(o.ComparePositionQuantObjectNameIdentical(&name)) << "empty clears it";
  // With no name remembered nothing matches, not even another empty name, so two unnamed objects
  // are never taken for the same one.
  EXPECT_FALSE(o.ComparePositionQuantObjectNameIdentical(&empty));

  // Both values are given something other than their defaults, and option 100 is still set from
  // above, so that Init can be seen to clear all three.
  o.SetMaxVertexQuantPreExtentCameFromMesh(true);
  o.SetValueMaxVertexQuantPreExtentCameFromMeshPointLine(2.5);
  o.Init();
  EXPECT_FALSE(o.GetMaxVertexQuantPreExtentCameFromMesh());
  EXPECT_EQ(o.GetValueMaxVertexQuantPreExtentCameFromMeshPointLine(), 0.0);
  EXPECT_FALSE(o.IsValueSet(100));
}

TEST(ReaderOptions, UserOptions) {
  scenovar::HostLog log;
  scenovar::OptionStore store;
  scenovar::HostContext context(&log, &store);
  // Load takes no context and reads the options through this global, which is normally set while
  // an import runs. Here the test sets it, and clears it at the end because the context is a
  // local.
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
  // The default thread count is not a fixed number, so it is compared with DefaultThreads and with
  // its limits.
  EXPECT_EQ(defaults.Threads, sOptions::DefaultThreads());
  EXPECT_GE(defaults.Threads, 1u);
  EXPECT_LE(defaults.Threads, sOptions::kMostThreads);
  // The list fixes the names, their order and that each is asked for once. It is checked before
  // the next Load, which uses the same log.
  EXPECT_EQ(log.optionsAsked,
            (std::vector<std::string>{"LOD", "LODMinVertices", "LODLevels", "LODMinVerticesCase2",
                                      "LODMinFileVerticesForCase2", "ParseMetaData", "ParseNonUnique", "Threads"}));

  // Switches become 0 or 1 whatever number is stored, so 7 and -1 both read as 1, while LODLevels
  // keeps its 4. The first element names std::pair because the type of the list cannot be deduced
  // from bare braces.
  for (const auto& [key, value] : {std::pair{"LOD", 7}, {"LODLevels", 4}, {"ParseMetaData", 0}, {"ParseNonUnique", -1}})
    store.Set(IID_FT_QOVAR, key, value);
  sOptions set;
  set.Load(&IID_FT_QOVAR);
  EXPECT_EQ(set.LOD, 1);
  EXPECT_EQ(set.LODLevels, 4u);
  EXPECT_EQ(set.ParseMetaData, 0);
  EXPECT_EQ(set.ParseNonUnique, 1);
  // A thread count is held to 1 to the most the reader starts.
  for (const auto& [given, held] : {std::pair{-3, 1u}, {0, 1u}, {1, 1u}, {3, 3u}, {100, sOptions::kMostThreads}}) {
    // A stored -3 must end up as 1 and not wrap round to a huge unsigned count. The rows for 3 and
    // 100 hold as long as kMostThreads lies between those two numbers.
    store.Set(IID_FT_QOVAR, "Threads", given);
    sOptions threads;
    threads.Load(&IID_FT_QOVAR);
    EXPECT_EQ(threads.Threads, held) << given;
  }
  g_pContext = nullptr;
}

TEST(ReaderRecords, Rules) {
  char* buffer = nullptr;
  // The constructor hands its storage back through the second argument, for the caller to fill.
  // With a length of 0 there is none, and update and the getters must cope with that.
  sString none(0, buffer);
  EXPECT_EQ(buffer, nullptr);
  none.update();
  EXPECT_EQ(none.geta(), nullptr);
  EXPECT_EQ(none.getw(), nullptr);
  EXPECT_EQ(none.Length(), 0u);
  EXPECT_TRUE(none.IsEmpty());

  sString s(3, buffer);
  // Three characters are copied without a terminator, and update has to follow before the text is
  // read. The later concat needs no such call: "abc" and "de" give a length of 5 at once.
  std::memcpy(buffer, "abc", 3);
  s.update();
  EXPECT_STREQ(s.getw(), L"abc");
  s.concat("de");
  EXPECT_STREQ(s.geta(), "abcde");
  EXPECT_EQ(s.Length(), 5u);

  sTextureInfo t("tex");
  // A count of two makes indexes 0 and 1 valid. Index 2 lies past the end and gets the fallback
  // 238 instead of an element of the array.
  t.SetContinuationImageCount(2);
  t.compressionTypes[1] = 2;
  EXPECT_EQ(t.GetCompressionType(1), 2);
  EXPECT_EQ(t.GetCompressionType(2), 238);

  sMeshParams m("mesh");
  m.AllocateMaterialData(1);
  // The id 300 does not fit in a byte and must come back whole, while the layer count is cut to
  // its low byte: 0x103 gives 3. Attributes of 2 have the lowest bit clear and the next one set,
  // which means specular colours without diffuse ones.
  m.materials[0].originalShadingId = 300;
  m.materials[0].layerCount = 0x103;
  m.materials[0].attributes = 2;
  EXPECT_EQ(m.Get_OriginalMaterialID(0), 300u);
  EXPECT_EQ(m.Get_u8NumTexLayers(0), 3);
  EXPECT_FALSE(m.Get_DiffuseColors(0));
  EXPECT_TRUE(m.Get_SpecularColors(0));
}
