// The stream over a file of the standard buffered file interface, with host folder macros in
// file names and progress reports to the stream's context while reading; and the runtime's
// file and path helpers.
//
// Paths: this platform's separator is '/'. The helpers also take '\\' as a separator in the
// names they are given, so that names written for other systems still split into parts.
// Names and paths are limited to kMaxPath places (terminator included): a name that does not
// fit is refused, never cut, so that a cut name cannot open another file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "runtime/stream.h"
#include "runtime/string.h"

// Open flags (the word that zq_STREAM::CreateW receives; its low byte 1 selects this stream).
enum : int {
  ZQ_FILE_MODE_MASK = 0x700,
  ZQ_FILE_READ = 0x100,        // an existing file, for reading
  ZQ_FILE_CREATE = 0x200,      // created or emptied, then read and written
  ZQ_FILE_READWRITE = 0x300,   // an existing file, read and written, not emptied
  ZQ_FILE_QUIET = 0x800,       // no "File open error" when the file cannot be opened
  ZQ_FILE_NO_RESOLVE = 0x2000, // the name as it stands, without folder resolution
};

class ZQ_FILESTREAM : public zq_STREAM {
 public:
  static constexpr int kMaxPath = 260;

  // A null name, or one starting with '?', opens nothing (status 0, no file). A name that
  // cannot be opened leaves status 1 and, unless quiet, shows "File open error".
  ZQ_FILESTREAM(const wchar_t* name, int flags);

  void DeleteThis() override;                               // 0
  bool IsTypeOf(const char* name) override;                 // 5
  int64_t Seek(int64_t offset, seek_modes mode) override;   // 10
  int64_t GetPos() override;                                // 11
  int64_t GetSize() override;                               // 12
  int Truncate() override;                                  // 13
  int Flush() override;                                     // 14
  int Read(void* p, int n) override;                        // 15
  int Write(const void* p, int n) override;                 // 16
  void* GetHANDLE() override;                               // 17
  void* GetMemoryBase() override;                           // 18
  void _CLOSEFILE() override;                               // 29
  const wchar_t* _GetFileName(unsigned flags) override;     // 56
  void Error(const char* info) override;                    // 57
  int GetFileTime(long& time) override;                     // 59
  virtual int _OPENFILE();                                  // 60

  // Shows "Disk Overflow"; answers 1.
  int Overflow();

  // The second name that _GetFileName answers on request (flag bit 1).
  void SetAlias(const wchar_t* alias) { m_alias.Set(alias); }
  bool IsOpen() const { return m_file != nullptr; }
  int GetOpenFlags() const { return m_openFlags; }

 protected:
  ~ZQ_FILESTREAM() override;

 private:
  enum class LastOp : uint8_t { None, Read, Write };
  // The standard interface needs a seek between a write and a read on the same file.
  void Turn(LastOp op);

  FILE* m_file = nullptr;
  zq_STRING m_path;
  zq_STRING m_alias;
  int32_t m_openFlags = 0;
  LastOp m_lastOp = LastOp::None;
};

// Copies the file from onto to (created or emptied); whether every byte was copied.
bool zqCopyFile(const wchar_t* from, const wchar_t* to);
// 0 neither (null, empty, or a drive without a root: "D:x"), 1 absolute, 2 relative.
int zqIsAbsolutePath(const wchar_t* path);
// out (kMaxPath places) = base and relative joined, leading "../" parts climbing out of base;
// 1, or 0 for a null or empty relative name and for a result that does not fit.
int zqGetAbsoluteName(const wchar_t* base, const wchar_t* relative, wchar_t* out);
// out (kMaxPath places) = path relative to the folder base; 0 (path copied) without a base.
int zqGetRelativePath(const wchar_t* base, const wchar_t* path, wchar_t* out);
// out = the text before the last separator (searched down to the second character); 1, or
// 0 with an empty out when there is none. out has kMaxPath places.
int zqGetPathFromFile(const wchar_t* file, wchar_t* out);
int zqGetPathFromFile(const char* file, char* out);
// The name after the last separator, in out (kMaxPath places) and answered; the path itself
// when it has no separator (out then stays empty).
wchar_t* ExtractFileName(wchar_t* path, wchar_t* out);
// Appends "/" unless the text is empty or already ends in a separator; the buffer must have
// room for one more character.
wchar_t* AddSlash(wchar_t* text);
char* AddSlashA(char* text);
// Resolves a leading folder macro "($CDROM)", "($PLUGINS)" or "($APP)" (any case) into out
// (kMaxPath places): 1 when resolved. 0 when the name has no macro (out = the name), and
// when a macro cannot be resolved: no such folder (or an empty one), no host, a result that
// does not fit, or a rest that is absolute or climbs out of the folder with ".." (out stays
// empty).
int GetFolder(const wchar_t* name, wchar_t* out);
// Whether the name starts with one of the folder macros.
bool zqHasFolderMacro(const wchar_t* name);
bool zqIsFileExist(const wchar_t* path);
// 1 when the removal failed, 0 when it succeeded.
int zqDeleteFile(const wchar_t* path);
// Not provided on this platform.
int zqIsFolderExist(const wchar_t* path);
int IsFolder(const wchar_t* path);
int zqGetFileTime(const wchar_t* path, long& time);
int zqGetShortPathName(const wchar_t* path, char* out, int size);
int zqGetTempFileName(wchar_t* path, wchar_t* prefix, int unique, wchar_t* out);
int zqGetTempPath(int size, wchar_t* out);
