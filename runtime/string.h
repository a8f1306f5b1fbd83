// The runtime's wide-character string and the free functions of text handling: conversions
// between wide and multibyte text (in the current locale), UTF-8 encoding, wide copies and
// compares, and file-name pattern matching.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>

class zq_STREAM;

// One pointer wide, so that it can stand as a field inside host objects and records. The
// pointer names the first character of a heap block laid out as a 32-bit length, the
// characters and a terminating 0; null is the empty string. A raw field of type wchar_t*
// that holds such a pointer can therefore be seen as a zq_STRING (see FromField).
class zq_STRING {
 public:
  zq_STRING() = default;
  zq_STRING(const wchar_t* s);  // NOLINT: implicit by design, as the host's string type
  zq_STRING(const char* s);     // NOLINT
  zq_STRING(std::nullptr_t) {}  // NOLINT: the empty string
  zq_STRING(const zq_STRING& other);
  ~zq_STRING();

  zq_STRING& operator=(const zq_STRING& other);
  zq_STRING& operator=(const wchar_t* s);
  zq_STRING& operator=(const char* s);
  zq_STRING& operator=(std::nullptr_t) {
    Done();
    return *this;
  }
  zq_STRING& operator+=(const zq_STRING& other);
  zq_STRING& operator+=(const wchar_t* s);

  bool Set(const zq_STRING& other);
  bool Set(const wchar_t* s);
  bool Set(const char* s);
  // n = 0 empties; else the block holds n characters (not touched) and a terminator slot
  // that the caller fills.
  bool ReAlloc(int n);
  void Done();

  bool Add(const zq_STRING& other);
  bool Add(const wchar_t* s);
  bool Add(const char* s);
  bool Add(wchar_t c);

  unsigned Length() const;
  bool NonEmpty() const { return m_text != nullptr; }
  bool IsEmpty() const { return m_text == nullptr; }
  wchar_t* GetBuffer() const { return m_text; }
  operator const wchar_t*() const { return m_text; }  // NOLINT
  const wchar_t* GetCStr() const;

  // Multibyte copy into at most n bytes of out, always terminated within them (n > 0).
  int Get(char* out, int n) const;
  // Wide copy into out of n places (terminator included); answers the characters written.
  int Get(wchar_t* out, int n) const;
  // A new[] copy that the caller frees with delete[]; null when empty.
  wchar_t* NewStr() const;

  int Compare(const zq_STRING& other) const;
  int Compare(const wchar_t* s) const;
  int CompareNoCase(const zq_STRING& other) const;

  long ToInt(bool* error = nullptr) const;
  double ToFloat(bool* error = nullptr) const;
  bool IsNumeric() const;

  // Stored form: a 16-bit count (negative for 16-bit characters) and the characters, in a
  // chunk when chunkId is not 0. Answers false for an empty string (which stores the count 0
  // without a chunk id, nothing with one), and for a text longer than kMaxStoredLength,
  // which is stored cut to that length so that the stream stays readable.
  bool Save(zq_STREAM* stream, unsigned short chunkId) const;
  bool Load(zq_STREAM* stream);

  // The longest text the stored form can carry.
  static constexpr unsigned kMaxStoredLength = 32767;

  // A raw wchar_t* field that holds a zq_STRING's pointer, seen as the string itself.
  static zq_STRING& FromField(wchar_t*& field) { return *reinterpret_cast<zq_STRING*>(&field); }
  // Hands the pointer over to the caller (who later gives it back through FromField); the
  // string becomes empty.
  wchar_t* Detach() {
    wchar_t* p = m_text;
    m_text = nullptr;
    return p;
  }

 private:
  void SetLength(unsigned n);

  wchar_t* m_text = nullptr;
};
static_assert(sizeof(zq_STRING) == sizeof(void*), "zq_STRING must be one pointer wide");

// An empty zq_STRING equals no text, not even an empty one.
bool operator==(const zq_STRING& a, const wchar_t* b);
bool operator==(const zq_STRING& a, const zq_STRING& b);

// Multibyte <-> wide, in the current locale.
void AtoW(const char* s, wchar_t* out);      // at most 1024 wide characters
void WtoA(const wchar_t* s, char* out);      // at most 1024 bytes
int AtoWex(const char* s, wchar_t* out, int n);
// Converts into at most n bytes of out; the text is always terminated within those n bytes
// (cut when it does not fit). Answers 0 for a null s or n <= 0, else n.
int WtoAex(const wchar_t* s, char* out, int n);
int QueryAtoWBufSize(const char* s);
int QueryWtoABufSize(const wchar_t* s);

char* NewStrA(const wchar_t* s);
wchar_t* NewStrW(const char* s);
wchar_t* NewStr(const wchar_t* s);
char* NewStr(const char* s);

wchar_t* strcpyW(wchar_t* d, const wchar_t* s);
wchar_t* strcpynW(wchar_t* d, const wchar_t* s, int n);
char* strcpynA(char* d, const char* s, int n);
wchar_t* strcatW(wchar_t* d, const wchar_t* s);
// Formats with the system's convention (%s wide, %hs narrow) into n places; answers the
// characters written, or -1 when the text did not fit (buf then holds the cut text).
int zqsprintf(wchar_t* buf, unsigned n, const wchar_t* format, ...);

int zqwcscmp(const wchar_t* a, const wchar_t* b);
int my_wcscasecmp(const wchar_t* a, const wchar_t* b);
int my_wcsncasecmp(const wchar_t* a, const wchar_t* b, unsigned n);

int WidetoUTF8String(const wchar_t* s, char* out, int n);
int Wide16toUTF8String(const wchar_t* s, char* out, int n);
int UTF8toWide16String(const char* s, wchar_t* out, int n);
// One UTF-8 sequence at p; a sequence cut short by a terminator takes only the bytes before
// it (the terminator is never passed over). Answers the bytes taken.
int UTF8DecodeChar(const char* p, uint32_t* out);
// Answers the bytes written to out (at most 6).
int UTF8EncodeChar(int32_t c, char* out);

int CmpNameExW(const wchar_t* pattern, const wchar_t* name);
int CmpPatternAndName(const wchar_t* patterns, const wchar_t* name);
void AllTrim(char* s);
