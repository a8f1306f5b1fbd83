/*
 * Exercises file streams and the free functions for files and paths against real files in a
 * temporary folder. The fixture gives each of its tests a fresh folder, catches the error texts
 * and starts without a host; tests of name resolution put in a host of their own. A stream reports
 * trouble in up to three ways, the answer of the call, its status and a shown message, and the
 * tests check them together. The path functions at the end work on strings alone and need no
 * fixture. Many of their cases sit in tables of input, answer and output.
 */
#include "runtime/filestream.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "runtime/context.h"
#include "runtime/memory.h"
#include "tests/runtime/runtime_host.h"

namespace {

std::vector<std::wstring>& g_errors = runtimetest::CaughtErrors::Texts();

class FolderHost : public runtimetest::StubHost {
 public:
  std::wstring app = L"/app";
  std::wstring resolveFrom, resolveTo;
  // An empty `app` still answers 1 with an empty text, which lets a test check that GetFolder
  // treats an empty folder as none.
  int GetAppFolder(int which, wchar_t* buffer, int size) override {
    EXPECT_EQ(which, 1);
    EXPECT_EQ(size, 260);
    wcscpy(buffer, app.c_str());
    return 1;
  }
  // Answers 0 for any name but `resolveFrom`, which leaves the stream to try the folder macros. An
  // empty `resolveFrom` turns this off.
  int ResolveFileName(const wchar_t* name, wchar_t* buffer, int) override {
    if (resolveFrom.empty() || resolveFrom != name) return 0;
    wcscpy(buffer, resolveTo.c_str());
    return 1;
  }
};

class ProgressContext : public zq_CONTEXT {
 public:
  struct Report {
    int64_t done, total;
    int kind;
  };
  std::vector<Report> reports;
  // The tests keep the context on the stack, so it must not delete itself.
  void DeleteThis() override {}
  void Progress(int64_t done, int64_t total, int kind) override { reports.push_back({done, total, kind}); }
  zq_MSGHANDLE Message(const zq_MSGINFO*, const wchar_t*, ...) override { return 0; }
  void SetStatusText(int, const wchar_t*) override {}
  void SetState(int) override {}
  int GetOptionInt(const zq_GUID*, const char*, int d) override { return d; }
};

// A temporary folder per test, error texts caught, no host unless a test sets one.
class FileStream : public ::testing::Test {
 protected:
  void SetUp() override {
    // This holds for the whole process and is not put back in TearDown.
    setlocale(LC_ALL, "C.UTF-8");
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char tmpl[] = "/tmp/zqfileXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    caught_.emplace();
    host_.emplace(nullptr);
  }
  void TearDown() override {
    // Host and error catcher go in the reverse of the order they were set up.
    host_.reset();
    caught_.reset();
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }

  // Widens byte by byte, which is right only for ASCII names.
  std::wstring Path(const char* name) const {
    std::string p = dir_ + "/" + name;
    return std::wstring(p.begin(), p.end());
  }
  // The caller owns the stream and ends it with Release, whether or not the file opened.
  ZQ_FILESTREAM* Open(const std::wstring& name, int flags) { return new ZQ_FILESTREAM(name.c_str(), flags); }
  // Builds input files with the stream under test. A failed ASSERT here leaves only this helper;
  // the test goes on.
  void Make(const char* name, const std::string& bytes) {
    ZQ_FILESTREAM* f = Open(Path(name), ZQ_FILE_CREATE);
    ASSERT_EQ(f->Write(bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
    f->Release();
  }

  std::string dir_;
  std::optional<runtimetest::CaughtErrors> caught_;
  std::optional<runtimetest::HostScope> host_;
};

// The exact text shown for a failed open, with the path as its last line.
std::wstring OpenError(const std::wstring& path) {
  return L"FILE Stream error:\nInfo:\tFile open error\nFile:\t" + path;
}

// A failed open still gives a usable object: status 1, not open. ZQ_FILE_QUIET suppresses only the
// message, not the status.
TEST_F(FileStream, OpenFailuresLeaveStatusOneAndTellUnlessQuiet) {
  std::wstring missing = Path("missing.bin");
  struct {
    int flags;
    bool told;
  } cases[] = {{ZQ_FILE_READ, true}, {ZQ_FILE_READWRITE, true}, {ZQ_FILE_READ | ZQ_FILE_QUIET, false},
               {0x400, true}, {0x000, true}, {0x700 | ZQ_FILE_QUIET, false}};
  for (const auto& k : cases) {
    g_errors.clear();
    ZQ_FILESTREAM* f = Open(missing, k.flags);
    EXPECT_EQ(f->GetStatus(), 1u) << k.flags;
    EXPECT_FALSE(f->IsOpen());
    EXPECT_EQ(g_errors, k.told ? std::vector<std::wstring>{OpenError(missing)} : std::vector<std::wstring>{}) << k.flags;
    f->Release();
  }
  // Unlike the constructor, CreateW answers null when the open fails.
  EXPECT_EQ(zq_STREAM::CreateW(nullptr, missing.c_str(), 0x901), nullptr);
  // None of the attempts above may have created the file.
  EXPECT_FALSE(zqIsFileExist(missing.c_str()));

  // '?' and null open nothing and are no failure.
  g_errors.clear();
  // The cast gives both list elements one type, without which the loop does not compile.
  for (const wchar_t* name : {L"?anything", static_cast<const wchar_t*>(nullptr)}) {
    ZQ_FILESTREAM* f = new ZQ_FILESTREAM(name, ZQ_FILE_READ);
    EXPECT_EQ(f->GetStatus(), 0u);
    EXPECT_FALSE(f->IsOpen());
    EXPECT_EQ(f->GetHANDLE(), nullptr);
    char buf[4] = {1, 2, 3, 4};
    EXPECT_EQ(f->Read(buf, 4), 0);
    EXPECT_EQ(f->Write(buf, 4), 0);
    EXPECT_EQ(f->Seek(0, ZQ_SEEK_SET), -1);
    f->Release();
  }
}

TEST_F(FileStream, ReadsWritesAndSeeks) {
  ZQ_FILESTREAM* f = Open(Path("data.bin"), ZQ_FILE_CREATE);
  ASSERT_TRUE(f->IsOpen());
  EXPECT_TRUE(f->IsTypeOf("zq_filestream"));
  EXPECT_TRUE(f->IsTypeOf("zq_STREAM"));
  EXPECT_FALSE(f->IsTypeOf("ZQ_MEMSTREAM"));
  EXPECT_EQ(f->GetHANDLE(), nullptr);
  EXPECT_EQ(f->GetMemoryBase(), nullptr);
  EXPECT_EQ(f->Write("0123456789", 10), 10);
  EXPECT_EQ(f->GetStatus(), 0u);
  EXPECT_EQ(f->GetSize(), 10);
  EXPECT_EQ(f->GetPos(), 10);

  EXPECT_EQ(f->Seek(7, ZQ_SEEK_SET), 7);
  unsigned char buf[8];
  // Filled with a value other than zero, so the zeros found later prove that Read wrote them.
  memset(buf, 0xAA, sizeof buf);
  // Three bytes are left after position 7. Read answers 3, clears the other five bytes of the
  // buffer and sets status 255.
  EXPECT_EQ(f->Read(buf, 8), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 8), std::string("789\0\0\0\0\0", 8));
  EXPECT_EQ(f->GetStatus(), 255u);
  memset(buf, 0xAA, sizeof buf);
  EXPECT_EQ(f->Read(buf, 8), 0);  // until a seek, reads give zeros
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 8), std::string(8, '\0'));
  // The end of file blocks writes too, until a seek clears the status.
  EXPECT_EQ(f->Write("x", 1), 0);

  // Four back from the end of 10 bytes is 6; two further on is 8.
  EXPECT_EQ(f->Seek(-4, ZQ_SEEK_END), 6);
  EXPECT_EQ(f->GetStatus(), 0u);
  EXPECT_EQ(f->Seek(2, ZQ_SEEK_CUR), 8);
  EXPECT_EQ(f->Seek(3, static_cast<seek_modes>(9)), 3);  // any other mode: from the start
  EXPECT_TRUE(g_errors.empty());
  EXPECT_EQ(f->Seek(-1, ZQ_SEEK_SET), -1);
  ASSERT_EQ(g_errors.size(), 1u);
  EXPECT_EQ(g_errors[0], L"FILE Stream error:\nInfo:\tZQ_FILESTREAM::Seek reports error!\nFile:\t" + Path("data.bin"));

  // A write followed by a read without a seek in between reads what follows.
  EXPECT_EQ(f->Seek(0, ZQ_SEEK_SET), 0);
  EXPECT_EQ(f->Write("ab", 2), 2);
  // The bytes "ab" replace "01", the read takes "23" and leaves the position at 4, so "Z" replaces
  // "4". The file then begins with ab23Z5.
  EXPECT_EQ(f->Read(buf, 2), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 2), "23");
  EXPECT_EQ(f->Write("Z", 1), 1);
  f->Seek(0, ZQ_SEEK_SET);
  EXPECT_EQ(f->Read(buf, 6), 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 6), "ab23Z5");

  // Truncation at the position.
  f->Seek(4, ZQ_SEEK_SET);
  // Cuts at the current position, 4, so only "ab23" stays. Success is 1 here but 0 for Flush.
  EXPECT_EQ(f->Truncate(), 1);
  EXPECT_EQ(f->GetSize(), 4);
  EXPECT_EQ(f->Flush(), 0);
  f->Release();

  // Opening for reading and writing keeps the contents.
  f = Open(Path("data.bin"), ZQ_FILE_READWRITE);
  EXPECT_EQ(f->GetSize(), 4);
  f->Release();
}

TEST_F(FileStream, WritingFailuresSetTheirStatus) {
  Make("ro.bin", "abc");
  ZQ_FILESTREAM* f = Open(Path("ro.bin"), ZQ_FILE_READ);
  EXPECT_EQ(f->Write("xy", 2), 0);
  EXPECT_EQ(f->GetStatus(), 254u);
  EXPECT_EQ(g_errors, std::vector<std::wstring>{L"FILE Stream error:\nInfo:\tError while writing to disk! File\nFile:\t" +
                                                Path("ro.bin")});
  f->Release();

  // A full disk: the answer counts only what reached the file.
  g_errors.clear();
  // On Linux this device opens normally and fails every write for lack of space.
  f = new ZQ_FILESTREAM(L"/dev/full", ZQ_FILE_READWRITE | ZQ_FILE_NO_RESOLVE);
  ASSERT_TRUE(f->IsOpen());
  // One megabyte, so that the failure shows within Write itself and not only when buffered bytes
  // are flushed later.
  std::vector<char> big(1 << 20, 'x');
  int put = f->Write(big.data(), static_cast<int>(big.size()));
  EXPECT_LT(put, static_cast<int>(big.size()));
  // The same status as reading past the end, so the status alone does not tell the two apart.
  EXPECT_EQ(f->GetStatus(), 255u);
  EXPECT_EQ(g_errors, std::vector<std::wstring>{L"Disk Overflow"});
  f->Release();
}

TEST_F(FileStream, ReadingReportsProgressEvery64K) {
  Make("big.bin", std::string(200000, 'b'));
  ZQ_FILESTREAM* f = Open(Path("big.bin"), ZQ_FILE_READ);
  ProgressContext context;
  f->SetContext(&context);
  std::vector<char> buf(10000);
  // Six reads make 60000 bytes, still under 65536; the seventh passes it and brings the first
  // report, which gives the position and the file size.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(f->Read(buf.data(), 10000), 10000);
  ASSERT_EQ(context.reports.size(), 1u);
  EXPECT_EQ(context.reports[0].done, 70000);
  EXPECT_EQ(context.reports[0].total, 200000);
  EXPECT_EQ(context.reports[0].kind, 1);
  // 70000 keeps its low 16 bits (4464): the next report comes 61072 bytes later.
  for (int i = 0; i < 6; ++i) f->Read(buf.data(), 10000);
  EXPECT_EQ(context.reports.size(), 1u);
  // Six reads brought the carried 4464 to 64464, still below 65536. This one makes 74464, so the
  // report comes at 140000.
  f->Read(buf.data(), 10000);
  ASSERT_EQ(context.reports.size(), 2u);
  EXPECT_EQ(context.reports[1].done, 140000);
  f->SetContext(nullptr);
  f->Release();
}

TEST_F(FileStream, NamesAreResolvedByTheHostThenByFolderMacros) {
  Make("real.bin", "R");
  FolderHost host;
  host.app = Path("");
  host.app.pop_back();  // the folder without its slash
  host.resolveFrom = L"host:name";
  host.resolveTo = Path("real.bin");
  runtimetest::HostScope::Use(&host);

  // The host knows only the first name. The other two fall through to the macro, which ignores
  // case and takes either slash.
  for (const wchar_t* name : {L"host:name", L"($APP)\\real.bin", L"($app)/real.bin"}) {
    ZQ_FILESTREAM* f = new ZQ_FILESTREAM(name, ZQ_FILE_READ);
    EXPECT_TRUE(f->IsOpen()) << name;
    EXPECT_STREQ(f->_GetFileName(0), Path("real.bin").c_str());
    f->Release();
  }
  // Taken as it stands: a file named "host:name" in the working folder, which is not there.
  ZQ_FILESTREAM* f = new ZQ_FILESTREAM(L"host:name", ZQ_FILE_READ | ZQ_FILE_QUIET | ZQ_FILE_NO_RESOLVE);
  EXPECT_FALSE(f->IsOpen());
  EXPECT_STREQ(f->_GetFileName(0), L"host:name");
  f->Release();

  // A macro that cannot be resolved is never opened as a plain name.
  runtimetest::HostScope::Use(nullptr);
  // Taking the host out also matters for lifetime: `host` is a local, while the fixture's scope
  // lasts until TearDown.
  f = new ZQ_FILESTREAM(L"($APP)/real.bin", ZQ_FILE_READ | ZQ_FILE_QUIET);
  EXPECT_FALSE(f->IsOpen());
  EXPECT_EQ(f->GetStatus(), 1u);
  f->Release();
}

TEST_F(FileStream, GetFolderResolvesMacrosInsideTheirFolders) {
  FolderHost host;
  std::wstring plugins = L"/plug/ins";
  // Detach hands the string to the raw field, so the test has to free it through FromField and
  // Done.
  host.pluginsFolder = zq_STRING(plugins.c_str()).Detach();
  runtimetest::HostScope::Use(&host);
  struct {
    const wchar_t* name;
    int answer;
    const wchar_t* out;
  } cases[] = {
      {L"($APP)\\data.bin", 1, L"/app/data.bin"},
      {L"($App)sub\\file", 1, L"/app/sub/file"},
      {L"($APP)", 1, L"/app/"},
      {L"($PLUGINS)\\p.so", 1, L"/plug/ins/p.so"},
      {L"($CDROM)\\x", 0, L""},
      {L"plain/name", 0, L"plain/name"},
      {L"x($APP)", 0, L"x($APP)"},
      // The rest stays inside the folder.
      {L"($APP)\\..\\secret", 0, L""},
      {L"($APP)\\a/../../b", 0, L""},
      {L"($APP)//etc/passwd", 0, L""},
      {L"($APP)\\a..b", 1, L"/app/a..b"},
  };
  wchar_t out[260];
  // An answer of 0 comes in two forms. A name that does not start with a macro is copied
  // unchanged, while a macro that fails or would leave its folder gives an empty text. Only a
  // whole ".." part counts as leaving, so "a..b" passes.
  for (const auto& k : cases) {
    EXPECT_EQ(GetFolder(k.name, out), k.answer) << k.name;
    EXPECT_STREQ(out, k.out) << k.name;
  }
  // A result that does not fit is no result.
  std::wstring longName = L"($APP)\\" + std::wstring(300, L'n');
  EXPECT_EQ(GetFolder(longName.c_str(), out), 0);
  EXPECT_STREQ(out, L"");
  // A host without such a folder resolves nothing.
  host.app.clear();
  // Frees the string and leaves no plugins folder, so the second macro fails as well.
  zq_STRING::FromField(host.pluginsFolder).Done();
  EXPECT_EQ(GetFolder(L"($APP)\\data.bin", out), 0);
  EXPECT_STREQ(out, L"");
  EXPECT_EQ(GetFolder(L"($PLUGINS)\\p.so", out), 0);
  runtimetest::HostScope::Use(nullptr);
  EXPECT_EQ(GetFolder(L"($APP)\\data.bin", out), 0);  // no host, no folder
  EXPECT_STREQ(out, L"");
  zq_STRING::FromField(host.pluginsFolder).Done();
}

TEST_F(FileStream, LongNamesAreRefusedNotCut) {
  // A file whose path takes 259 bytes, and a name one byte longer that a cut at 259 would
  // turn into it.
  std::string sub = dir_ + "/" + std::string(200, 'd');
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  // With a 17-character temporary folder, `sub` has 17 + 1 + 200 = 218 characters, and a slash and
  // 40 more make 259. Splitting the path keeps each part below the usual limit of 255 for one
  // name.
  std::string fits = sub + "/" + std::string(258 - sub.size(), 'f');
  ASSERT_EQ(fits.size(), 259u);
  std::wstring wfits(fits.begin(), fits.end());
  ZQ_FILESTREAM* f = new ZQ_FILESTREAM(wfits.c_str(), ZQ_FILE_CREATE | ZQ_FILE_NO_RESOLVE);
  ASSERT_TRUE(f->IsOpen());
  f->Release();
  std::wstring longer = wfits + L"x";
  // A name cut to 259 characters would open the file just made, so a failed open proves that
  // nothing was cut.
  f = new ZQ_FILESTREAM(longer.c_str(), ZQ_FILE_READ | ZQ_FILE_QUIET | ZQ_FILE_NO_RESOLVE);
  EXPECT_FALSE(f->IsOpen());
  EXPECT_EQ(f->GetStatus(), 1u);
  f->Release();
  EXPECT_TRUE(zqIsFileExist(wfits.c_str()));
  EXPECT_FALSE(zqIsFileExist(longer.c_str()));
}

TEST_F(FileStream, NamesTimesAndErrors) {
  Make("t.bin", "t");
  ZQ_FILESTREAM* f = Open(Path("t.bin"), ZQ_FILE_READ);
  EXPECT_STREQ(f->_GetFileName(1), Path("t.bin").c_str());
  f->SetAlias(L"alias");
  // Argument 1 prefers the alias and falls back to the file name; 0 gives the file name in either
  // case.
  EXPECT_STREQ(f->_GetFileName(1), L"alias");
  EXPECT_STREQ(f->_GetFileName(0), Path("t.bin").c_str());
  wchar_t name[300];
  EXPECT_EQ(f->GetFileNameW(name, 300, 0), 1);
  EXPECT_STREQ(name, Path("t.bin").c_str());
  long t = 0;
  EXPECT_EQ(f->GetFileTime(t), 1);
  // A minute of slack covers a slow run and clocks that differ slightly.
  EXPECT_LE(std::labs(t - static_cast<long>(time(nullptr))), 60);
  EXPECT_EQ(f->_OPENFILE(), 1);
  f->_CLOSEFILE();
  EXPECT_FALSE(f->IsOpen());
  // The name outlives the closed file, and the message shows the real path, not the alias.
  f->Error("info");
  EXPECT_EQ(g_errors.back(), L"FILE Stream error:\nInfo:\tinfo\nFile:\t" + Path("t.bin"));
  f->Release();

  f = new ZQ_FILESTREAM(L"?", ZQ_FILE_READ);
  EXPECT_EQ(f->_GetFileName(1), nullptr);
  EXPECT_EQ(f->GetFileTime(t), -8);
  f->Release();
}

TEST_F(FileStream, CopyExistAndDelete) {
  std::string bytes;
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>(i * 7);
  Make("from.bin", bytes);
  std::wstring from = Path("from.bin"), to = Path("to.bin");
  EXPECT_TRUE(zqCopyFile(from.c_str(), to.c_str()));
  ZQ_FILESTREAM* f = Open(to, ZQ_FILE_READ);
  std::string back(bytes.size(), '\0');
  EXPECT_EQ(f->Read(back.data(), static_cast<int>(back.size())), static_cast<int>(bytes.size()));
  // Compared as a bool so that a failure does not print 70000 bytes twice.
  EXPECT_TRUE(back == bytes);
  f->Release();
  g_errors.clear();
  // A missing source must not cost the existing target, which the next line checks.
  EXPECT_FALSE(zqCopyFile(Path("none.bin").c_str(), to.c_str()));
  EXPECT_TRUE(zqIsFileExist(to.c_str()));
  // Here 0 means deleted and 1 failed, the reverse of zqCopyFile.
  EXPECT_EQ(zqDeleteFile(to.c_str()), 0);
  EXPECT_FALSE(zqIsFileExist(to.c_str()));
  EXPECT_EQ(zqDeleteFile(to.c_str()), 1);
  EXPECT_EQ(zqIsFolderExist(L"/nowhere"), 1);
  long t = 5;
  EXPECT_EQ(zqGetFileTime(from.c_str(), t), 0);
  EXPECT_EQ(t, 5);
}

// The answer is not a plain yes or no: 1 is absolute, 2 relative, and 0 covers null, empty and a
// drive followed directly by a name. Code that tests for nonzero would take relative paths for
// absolute ones. Leading blanks are skipped.
TEST(FilePaths, AbsoluteOrRelative) {
  struct {
    const wchar_t* path;
    int answer;
  } cases[] = {{L"D:\\x", 1}, {L"D:x", 0}, {L"/usr/lib", 1}, {L"a", 2},   {L"lib", 2},
               {L"", 0},      {nullptr, 0}, {L"  \\\\srv", 1}, {L"  ab", 2}, {L"C:", 2},
               {L"abc:", 1}};
  for (const auto& k : cases) EXPECT_EQ(zqIsAbsolutePath(k.path), k.answer) << (k.path ? k.path : L"null");
}

TEST(FilePaths, SplitsAndJoins) {
  wchar_t out[260];
  EXPECT_EQ(zqGetPathFromFile(L"a/b/c.txt", out), 1);
  EXPECT_STREQ(out, L"a/b");
  EXPECT_EQ(zqGetPathFromFile(L"c.txt", out), 0);
  EXPECT_STREQ(out, L"");
  EXPECT_EQ(zqGetPathFromFile(L"/c.txt", out), 0);  // the first character is not searched
  char outA[260];
  EXPECT_EQ(zqGetPathFromFile("x\\y.z", outA), 1);
  EXPECT_STREQ(outA, "x");

  wchar_t path[] = L"a/b/c.txt";
  EXPECT_STREQ(ExtractFileName(path, out), L"c.txt");
  wchar_t plain[] = L"c.txt";
  // Without a folder part the answer is the argument itself, not a copy, so it lives only as long
  // as the caller's buffer.
  EXPECT_EQ(ExtractFileName(plain, out), plain);
  EXPECT_STREQ(out, L"");
  wchar_t back[] = L"d:\\dir\\f";
  EXPECT_STREQ(ExtractFileName(back, out), L"f");

  // The slash is added in place, so the buffer needs room for one more character.
  wchar_t s1[8] = L"a";
  EXPECT_STREQ(AddSlash(s1), L"a/");
  EXPECT_STREQ(AddSlash(s1), L"a/");
  wchar_t s2[8] = L"";
  // An empty path stays empty; a slash would turn it into the root.
  EXPECT_STREQ(AddSlash(s2), L"");
  char s3[8] = "b";
  EXPECT_STREQ(AddSlashA(s3), "b/");

  struct {
    const wchar_t* base;
    const wchar_t* relative;
    int answer;
    const wchar_t* out;
  } absolute[] = {
      {L"/a/b", L"c/d.txt", 1, L"/a/b/c/d.txt"},
      {L"/a/b/", L"../c", 1, L"/a/c"},
      {L"/a/b", L"..\\..\\c", 1, L"/c"},
      {L"/a", L"../../../c", 1, L"/c"},
      {L"C:\\a\\b", L"..\\x", 1, L"C:/a/x"},
      {L"/a", L"", 0, L""},
      {L"/a", nullptr, 0, L""},
  };
  // Each ".." drops one folder of the base and stops at the root, so "/a" with three of them still
  // gives "/c". Backslashes come out as slashes, and a failure empties the output.
  for (const auto& k : absolute) {
    EXPECT_EQ(zqGetAbsoluteName(k.base, k.relative, out), k.answer);
    EXPECT_STREQ(out, k.out) << k.base;
  }
  // With the base this makes over 300 characters, more than the 260 of the buffer, and is refused
  // rather than cut.
  std::wstring longRel(300, L'r');
  EXPECT_EQ(zqGetAbsoluteName(L"/a", longRel.c_str(), out), 0);

  struct {
    const wchar_t* base;
    const wchar_t* path;
    int answer;
    const wchar_t* out;
  } relative[] = {
      {L"/a/b", L"/a/c/f.txt", 1, L"../c/f.txt"},
      {L"/a/b/c/", L"/a/x", 1, L"../../x"},
      {L"/a/", L"/a/f", 1, L"f"},
      {L"/a/b", L"/a/b/f", 1, L"f"},
      {L"/x", L"/y/f", 1, L"../y/f"},
      {L"q/", L"/a", 1, L"/a"},  // nothing in common
      {L"/ab", L"/ac", 1, L"/ac"},  // the common part does not end at a separator
      {L"", L"/a/f", 0, L"/a/f"},
  };
  // Every base folder below the common part costs one "..": "/a/b" and "/a/c/f.txt" share "/a/",
  // so the result is "../c/f.txt". Where no relative form is made, the path comes back unchanged,
  // and only the empty base answers 0.
  for (const auto& k : relative) {
    EXPECT_EQ(zqGetRelativePath(k.base, k.path, out), k.answer);
    EXPECT_STREQ(out, k.out) << k.base << L" " << k.path;
  }
}

}  // namespace
