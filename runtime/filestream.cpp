/*
 * Reads and writes disk files through stdio behind the zq_STREAM interface, and offers path and
 * file helpers beside it. A wide name first has its folder macro resolved, then FsName turns it
 * into the locale's bytes for fopen. m_status gates the stream: once it is nonzero, Read delivers
 * zeros and Write does nothing until a Seek succeeds. The helpers that join paths work on copies
 * with forward slashes and write through PutPath, which empties the output rather than cut a name
 * short.
 */
#include "runtime/filestream.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "runtime/context.h"
#include "runtime/hostservices.h"
#include "runtime/memory.h"

namespace {

constexpr int kMaxPath = ZQ_FILESTREAM::kMaxPath;

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// The file-system form of a wide name, in the current locale. Refused (false) when a
// character has no multibyte form or the name does not fit kMaxPath bytes: either would
// name another file.
bool FsName(const wchar_t* name, char (&out)[kMaxPath]) {
  out[0] = 0;
  if (name == nullptr || *name == 0) return false;
  mbstate_t state{};
  const wchar_t* src = name;
  // The first pass only measures. need leaves out the closing zero, so a name of kMaxPath - 1
  // bytes is the longest one taken.
  size_t need = wcsrtombs(nullptr, &src, 0, &state);
  if (need == static_cast<size_t>(-1) || need >= static_cast<size_t>(kMaxPath)) return false;
  state = mbstate_t{};
  src = name;
  wcsrtombs(out, &src, kMaxPath, &state);
  out[need] = 0;
  return true;
}

// Copies text into out of kMaxPath places; false (out empty) when it does not fit.
bool PutPath(const std::wstring& text, wchar_t* out) {
  if (text.size() >= static_cast<size_t>(kMaxPath)) {
    out[0] = 0;
    return false;
  }
  wmemcpy(out, text.c_str(), text.size() + 1);
  return true;
}

std::wstring Slashed(const wchar_t* text) {
  std::wstring s = text != nullptr ? text : L"";
  for (wchar_t& c : s)
    if (c == L'\\') c = L'/';
  return s;
}

void AddSlashTo(std::wstring& s) {
  if (!s.empty() && !IsSeparator(s.back())) s += L'/';
}

// A rest that stays inside the folder it is appended to: relative, no ".." part.
bool StaysInside(const std::wstring& rest) {
  if (!rest.empty() && rest[0] == L'/') return false;
  // Parts are compared whole, so "a/../b" is refused while "a..b" passes. Only forward slashes
  // split parts, so the text must have gone through Slashed.
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find(L'/', start);
    if (end == std::wstring::npos) end = rest.size();
    if (rest.compare(start, end - start, L"..") == 0) return false;
    start = end + 1;
  }
  return true;
}

// A macro's place here is its case number in GetFolder's switch, and the loop there counts to 3,
// so a new macro needs changes in both.
const wchar_t* const kMacros[] = {L"($CDROM)", L"($PLUGINS)", L"($APP)"};

}  // namespace

// ---------------------------------------------------------------------------------------
// ZQ_FILESTREAM

ZQ_FILESTREAM::ZQ_FILESTREAM(const wchar_t* name, int flags) : m_openFlags(flags) {
  m_status = 0;
  // These names open no file and raise no error; the status stays 0 until a Read or Write finds
  // m_file null.
  if (name == nullptr || name[0] == L'?') return;
  wchar_t resolved[kMaxPath];
  resolved[0] = 0;
  const wchar_t* path = name;
  bool refused = false;
  if ((flags & ZQ_FILE_NO_RESOLVE) == 0) {
    zq_HOSTSERVICES* host = zqHostServices();
    if (host != nullptr && host->ResolveFileName(name, resolved, 0)) {
      resolved[kMaxPath - 1] = 0;
      path = resolved;
    } else if (GetFolder(name, resolved) == 1) {
      path = resolved;
    } else if (zqHasFolderMacro(name)) {
      // A macro that names no folder here must not be opened as a plain relative name.
      refused = true;
    }
  }
  m_path.Set(path);
  const char* mode = nullptr;
  // "w+b" empties an existing file or makes a new one, while "r+b" needs the file to exist. Any
  // other mode value leaves mode null, which ends as an open error below.
  switch (flags & ZQ_FILE_MODE_MASK) {
    case ZQ_FILE_READ: mode = "rb"; break;
    case ZQ_FILE_CREATE: mode = "w+b"; break;
    case ZQ_FILE_READWRITE: mode = "r+b"; break;
    default: break;
  }
  char fs[kMaxPath];
  if (!refused && mode != nullptr && FsName(path, fs)) m_file = fopen(fs, mode);
  if (m_file == nullptr) {
    m_status = 1;
    if ((flags & ZQ_FILE_QUIET) == 0) Error("File open error");
  }
}

ZQ_FILESTREAM::~ZQ_FILESTREAM() { _CLOSEFILE(); }

void ZQ_FILESTREAM::DeleteThis() { delete this; }

bool ZQ_FILESTREAM::IsTypeOf(const char* name) {
  if (name != nullptr && strcasecmp(name, "ZQ_FILESTREAM") == 0) return true;
  return zq_STREAM::IsTypeOf(name);
}

// C requires a positioning call between reading and writing on one update stream. Seeking by 0
// from the current position meets that without moving. Seek and GetSize set None because their own
// fseeko has already done it.
void ZQ_FILESTREAM::Turn(LastOp op) {
  if (m_file != nullptr && m_lastOp != LastOp::None && m_lastOp != op) fseeko(m_file, 0, SEEK_CUR);
  m_lastOp = op;
}

int64_t ZQ_FILESTREAM::Seek(int64_t offset, seek_modes mode) {
  if (m_file == nullptr) return -1;
  int whence = mode == ZQ_SEEK_CUR ? SEEK_CUR : mode == ZQ_SEEK_END ? SEEK_END : SEEK_SET;
  if (fseeko(m_file, static_cast<off_t>(offset), whence) != 0) {
    Error("ZQ_FILESTREAM::Seek reports error!");
    return -1;
  }
  m_lastOp = LastOp::None;
  // A successful seek also lifts an earlier end-of-file or write error; a failed one leaves the
  // status as it was.
  m_status = 0;
  if (whence == SEEK_SET) return offset;
  return static_cast<int64_t>(ftello(m_file));
}

int64_t ZQ_FILESTREAM::GetPos() {
  if (m_file == nullptr) return 0;
  off_t pos = ftello(m_file);
  if (pos < 0) {
    Error("File I/O error!");
    return 0;
  }
  return static_cast<int64_t>(pos);
}

int64_t ZQ_FILESTREAM::GetSize() {
  if (m_file == nullptr) return 0;
  // Measures by going to the end and back, without touching m_status. The answer is 0 without a
  // file and -1 when measuring fails.
  off_t pos = ftello(m_file);
  off_t size = -1;
  if (pos >= 0 && fseeko(m_file, 0, SEEK_END) == 0) size = ftello(m_file);
  if (pos >= 0) fseeko(m_file, pos, SEEK_SET);
  m_lastOp = LastOp::None;
  if (size < 0) {
    Error("File I/O error!");
    return -1;
  }
  return static_cast<int64_t>(size);
}

int ZQ_FILESTREAM::Truncate() {
  int64_t pos = GetPos();
  // The flush comes first because ftruncate works on the descriptor: bytes still held by stdio
  // would otherwise be written after the cut.
  if (m_file == nullptr || fflush(m_file) != 0 || ftruncate(fileno(m_file), static_cast<off_t>(pos)) != 0) {
    m_status = 3;
    return 0;
  }
  return 1;
}

int ZQ_FILESTREAM::Flush() {
  if (m_file != nullptr) fflush(m_file);
  return 0;
}

int ZQ_FILESTREAM::Read(void* p, int n) {
  if (p == nullptr || n <= 0) return 0;
  if (m_status != 0) {
    memset(p, 0, static_cast<size_t>(n));
    return 0;
  }
  size_t got = 0;
  if (m_file != nullptr) {
    Turn(LastOp::Read);
    got = fread(p, 1, static_cast<size_t>(n), m_file);
  }
  // Asked for 10 bytes with 4 left, this answers 4, fills the other 6 with zeros and sets the
  // status to 255; the next Read then gives zeros and answers 0.
  if (got < static_cast<size_t>(n)) {
    m_status = 255;
    if (got > 0) memset(static_cast<unsigned char*>(p) + got, 0, static_cast<size_t>(n) - got);
  }
  if (m_context != nullptr) {
    // Counts the bytes asked for and reports once the sum passes 0xFFFF: 0xFFF0 + 0x20 gives
    // 0x10010, so one report is made and 0x10 is carried over.
    m_progress += static_cast<uint32_t>(n);
    if (m_progress > 0xFFFF) {
      m_progress &= 0xFFFF;
      m_context->Progress(GetPos(), m_totalSize, 1);
    }
  }
  return static_cast<int>(got);
}

int ZQ_FILESTREAM::Write(const void* p, int n) {
  if (m_status != 0 || p == nullptr || n <= 0) return 0;
  size_t put = 0;
  if (m_file != nullptr) {
    Turn(LastOp::Write);
    put = fwrite(p, 1, static_cast<size_t>(n), m_file);
  }
  if (put == static_cast<size_t>(n)) return n;
  if ((m_openFlags & ZQ_FILE_MODE_MASK) == ZQ_FILE_READ || m_file == nullptr) {
    Error("Error while writing to disk! File");
    m_status = 254;
    return 0;
  }
  Overflow();
  m_status = 255;
  // Only the bytes that reached the file count: a caller adding up answers must not be told
  // that the rest was written.
  return static_cast<int>(put);
}

void* ZQ_FILESTREAM::GetHANDLE() { return nullptr; }
void* ZQ_FILESTREAM::GetMemoryBase() { return nullptr; }

void ZQ_FILESTREAM::_CLOSEFILE() {
  if (m_file != nullptr) fclose(m_file);
  m_file = nullptr;
  m_lastOp = LastOp::None;
}

const wchar_t* ZQ_FILESTREAM::_GetFileName(unsigned flags) {
  if ((flags & 1) != 0 && m_alias.NonEmpty()) return m_alias.GetBuffer();
  return m_path.GetBuffer();
}

void ZQ_FILESTREAM::Error(const char* info) {
  zqError(L"FILE Stream error:\nInfo:\t%hs\nFile:\t%s", info != nullptr ? info : "", m_path.GetCStr());
}

int ZQ_FILESTREAM::GetFileTime(long& time) {
  char fs[kMaxPath];
  struct stat st {};
  if (!FsName(m_path.GetBuffer(), fs) || stat(fs, &st) != 0) return -8;
  time = static_cast<long>(st.st_mtime);
  return 1;
}

int ZQ_FILESTREAM::_OPENFILE() { return 1; }

int ZQ_FILESTREAM::Overflow() {
  zqError("Disk Overflow");
  return 1;
}

// ---------------------------------------------------------------------------------------
// Files and paths

bool zqCopyFile(const wchar_t* from, const wchar_t* to) {
  zq_STREAM* source = zq_STREAM::CreateW(nullptr, from, 0x101);
  // The target is opened only after the source, so that a source that cannot be had leaves an
  // existing target alone.
  zq_STREAM* target = source != nullptr ? zq_STREAM::CreateW(nullptr, to, 0x201) : nullptr;
  bool ok = false;
  if (source != nullptr && target != nullptr) {
    int64_t size = source->GetSize();
    ok = size >= 0 && source->CopyTo(target, 0, size) == size;
  }
  if (target != nullptr) target->Release();
  if (source != nullptr) source->Release();
  return ok;
}

// After leading spaces, "C:/x" and "/usr" answer 1, "a/b" answers 2 and "C:x" answers 0, as do
// null and empty texts. A colon decides before a leading separator is looked at.
int zqIsAbsolutePath(const wchar_t* path) {
  if (path == nullptr || *path == 0) return 0;
  while (*path == L' ') ++path;
  if (wcslen(path) < 3) return 2;
  if (const wchar_t* colon = wcschr(path, L':')) return (colon[1] == 0 || IsSeparator(colon[1])) ? 1 : 0;
  return IsSeparator(path[0]) ? 1 : 2;
}

int zqGetAbsoluteName(const wchar_t* base, const wchar_t* relative, wchar_t* out) {
  if (out == nullptr) return 0;
  out[0] = 0;
  if (relative == nullptr || *relative == 0) return 0;
  std::wstring rel = Slashed(relative);
  std::wstring result = Slashed(base);
  AddSlashTo(result);
  size_t at = 0;
  // Base "a/b/c" with "../d": "a/b/c/" is cut to "a/b/", which gives "a/b/d". Only leading "../"
  // parts are resolved, and a base without an earlier separator stays whole.
  while (rel.compare(at, 3, L"../") == 0) {
    at += 3;
    // Cut after the last separator at or before the second-to-last character: the
    // trailing separator of result is not the one that ends its last part.
    if (result.size() >= 2) {
      size_t cut = result.rfind(L'/', result.size() - 2);
      if (cut != std::wstring::npos) result.resize(cut + 1);
    }
  }
  result += rel.substr(at);
  return PutPath(result, out) ? 1 : 0;
}

int zqGetRelativePath(const wchar_t* base, const wchar_t* path, wchar_t* out) {
  if (out == nullptr) return 0;
  out[0] = 0;
  if (base == nullptr || *base == 0) {
    if (path != nullptr) PutPath(path, out);
    return 0;
  }
  std::wstring b = Slashed(base);
  AddSlashTo(b);
  std::wstring p = Slashed(path);
  size_t n = 0;
  while (n < b.size() && n < p.size() && b[n] == p[n]) ++n;
  // The shared beginning must end at a separator: "/a/bc/" and "/a/bd" share "/a/b", which is no
  // folder, so path is given back whole.
  if (n == 0 || b[n - 1] != L'/') return PutPath(path != nullptr ? path : L"", out) ? 1 : 0;
  // For base "/a/b" and path "/a/c/d" the shared part is "/a/", the base has "b/" left, and the
  // result is "../c/d".
  std::wstring result;
  // One "../" for each part of the base that is left; the walk ends with the base.
  size_t start = n;
  while (start < b.size()) {
    size_t end = b.find(L'/', start);
    if (end == std::wstring::npos) end = b.size();
    if (end > start) result += L"../";
    start = end + 1;
  }
  result += p.substr(n);
  return PutPath(result, out) ? 1 : 0;
}

int zqGetPathFromFile(const wchar_t* file, wchar_t* out) {
  if (out == nullptr) return 0;
  out[0] = 0;
  if (file == nullptr) return 0;
  size_t n = wcslen(file);
  // i stops at 1, so a separator in first place does not count: "/a/b" gives "/a", but "/a"
  // answers 0 with out empty.
  for (size_t i = n; i-- > 1;) {
    if (IsSeparator(file[i])) {
      if (i >= static_cast<size_t>(kMaxPath)) return 0;
      wmemcpy(out, file, i);
      out[i] = 0;
      return 1;
    }
  }
  return 0;
}

int zqGetPathFromFile(const char* file, char* out) {
  if (out == nullptr) return 0;
  out[0] = 0;
  if (file == nullptr) return 0;
  size_t n = strlen(file);
  for (size_t i = n; i-- > 1;) {
    if (file[i] == '/' || file[i] == '\\') {
      if (i >= static_cast<size_t>(kMaxPath)) return 0;
      memcpy(out, file, i);
      out[i] = 0;
      return 1;
    }
  }
  return 0;
}

// Use the answer rather than out: it points into path when out is null or the name does not fit,
// and is path itself, with out empty, when no separator follows the first character.
wchar_t* ExtractFileName(wchar_t* path, wchar_t* out) {
  if (out != nullptr) out[0] = 0;
  if (path == nullptr) return path;
  size_t n = wcslen(path);
  for (size_t i = n; i-- > 1;) {
    if (IsSeparator(path[i])) {
      if (out == nullptr || !PutPath(path + i + 1, out)) return path + i + 1;
      return out;
    }
  }
  return path;
}

// Works in place, so the buffer must have room for one more character. An empty text stays empty
// and does not become the root folder.
wchar_t* AddSlash(wchar_t* text) {
  if (text == nullptr) return text;
  size_t n = wcslen(text);
  if (n > 0 && !IsSeparator(text[n - 1])) {
    text[n] = L'/';
    text[n + 1] = 0;
  }
  return text;
}

char* AddSlashA(char* text) {
  if (text == nullptr) return text;
  size_t n = strlen(text);
  if (n > 0 && text[n - 1] != '/' && text[n - 1] != '\\') {
    text[n] = '/';
    text[n + 1] = 0;
  }
  return text;
}

bool zqHasFolderMacro(const wchar_t* name) {
  if (name == nullptr) return false;
  for (const wchar_t* macro : kMacros)
    if (my_wcsncasecmp(name, macro, static_cast<unsigned>(wcslen(macro))) == 0) return true;
  return false;
}

// Answers 1 only when a macro was replaced: "($APP)\maps\a.png" with the folder "/opt/x" gives
// "/opt/x/maps/a.png". A name without a macro is copied to out with the answer 0; a macro that
// cannot be resolved leaves out empty.
int GetFolder(const wchar_t* name, wchar_t* out) {
  if (out == nullptr) return 0;
  out[0] = 0;
  if (name == nullptr) return 0;
  int which = -1;
  for (int i = 0; i < 3 && which < 0; ++i)
    if (my_wcsncasecmp(name, kMacros[i], static_cast<unsigned>(wcslen(kMacros[i]))) == 0) which = i;
  if (which < 0) {
    PutPath(name, out);
    return 0;
  }
  const wchar_t* rest = name + wcslen(kMacros[which]);
  // Only one separator is dropped, so the second one in "($APP)//etc" stays in front and
  // StaysInside refuses the name.
  if (IsSeparator(*rest)) ++rest;
  std::wstring tail = Slashed(rest);
  if (!StaysInside(tail)) return 0;
  wchar_t folder[kMaxPath];
  folder[0] = 0;
  zq_HOSTSERVICES* host = zqHostServices();
  switch (which) {
    case 1:  // ($PLUGINS)
      if (host == nullptr) return 0;
      if (wchar_t* field = host->PluginsFolder()) zq_STRING::FromField(field).Get(folder, kMaxPath);
      break;
    case 2:  // ($APP)
      if (host == nullptr || host->GetAppFolder(1, folder, kMaxPath) == 0) return 0;
      folder[kMaxPath - 1] = 0;
      break;
    default:  // ($CDROM): no drives on this platform
      return 0;
  }
  // A folder the host does not have must not turn the rest into a name of the working folder.
  if (folder[0] == 0) return 0;
  std::wstring result = folder;
  AddSlashTo(result);
  result += tail;
  return PutPath(result, out) ? 1 : 0;
}

bool zqIsFileExist(const wchar_t* path) {
  char fs[kMaxPath];
  if (!FsName(path, fs)) return false;
  FILE* f = fopen(fs, "rb");
  if (f == nullptr) return false;
  fclose(f);
  return true;
}

int zqDeleteFile(const wchar_t* path) {
  char fs[kMaxPath];
  if (!FsName(path, fs)) return 1;
  // Here 0 means deleted and 1 failure, the reverse of the path functions above. remove also takes
  // an empty folder.
  return remove(fs) == 0 ? 0 : 1;
}

// This function and the ones after it answer a fixed value without looking at their arguments, and
// output parameters stay as the caller left them.
int zqIsFolderExist(const wchar_t*) { return 1; }
int IsFolder(const wchar_t*) { return 0; }
int zqGetFileTime(const wchar_t*, long&) { return 0; }
int zqGetShortPathName(const wchar_t*, char*, int) { return 0; }
int zqGetTempFileName(wchar_t*, wchar_t*, int, wchar_t*) { return 0; }
int zqGetTempPath(int, wchar_t*) { return 0; }
