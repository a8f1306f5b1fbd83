#include "runtime/format.h"

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "runtime/string.h"

namespace {

bool IsFlag(wchar_t c) {
  return c == L'-' || c == L'+' || c == L' ' || c == L'#' || c == L'0' || c == L'\'' || c == L'I';
}

bool IsLengthChar(wchar_t c) {
  return c == L'h' || c == L'l' || c == L'L' || c == L'q' || c == L'j' || c == L'z' || c == L'Z' ||
         c == L't';
}

// One conversion of a format, as written.
struct Conversion {
  std::wstring head;        // '%', flags, width and precision (no position)
  std::wstring length;      // length modifiers
  wchar_t conv = 0;         // 0 when the format ends inside the conversion
  bool positional = false;  // %n$ or *n$: arguments are not taken in order
  bool widthStar = false;
  bool precisionStar = false;
};

// p is at a '%'; answers the position after the conversion.
const wchar_t* ParseConversion(const wchar_t* p, Conversion& cv) {
  cv.head = L"%";
  ++p;
  const wchar_t* q = p;
  while (iswdigit(*q)) ++q;
  if (*q == L'$' && q != p) {
    cv.positional = true;
    cv.head.append(p, q + 1);
    p = q + 1;
  }
  auto starOrDigits = [&](bool& star) {
    if (*p == L'*') {
      star = true;
      cv.head += *p++;
      const wchar_t* d = p;
      while (iswdigit(*p)) ++p;
      if (*p == L'$' && p != d) {
        cv.positional = true;
        ++p;
      }
      cv.head.append(d, p);
    } else {
      const wchar_t* d = p;
      while (iswdigit(*p)) ++p;
      cv.head.append(d, p);
    }
  };
  while (IsFlag(*p)) cv.head += *p++;
  starOrDigits(cv.widthStar);
  if (*p == L'.') {
    cv.head += *p++;
    starOrDigits(cv.precisionStar);
  }
  while (IsLengthChar(*p)) cv.length += *p++;
  if (*p) cv.conv = *p++;
  return p;
}

bool IsNarrowText(const Conversion& cv) { return cv.conv == L's' && !cv.length.empty() && cv.length[0] == L'h'; }

// The conversion in the standard library's wide convention.
std::wstring Translate(const Conversion& cv) {
  if (cv.conv == L's' && cv.length.empty()) return cv.head + L"ls";
  if (IsNarrowText(cv)) return cv.head + L"s";
  std::wstring out = cv.head + cv.length;
  if (cv.conv) out += cv.conv;
  return out;
}

template <typename... A>
void Append(std::wstring& out, const std::wstring& fmt, A... args) {
  size_t cap = 128;
  for (;;) {
    std::wstring buf(cap, L'\0');
    int n = swprintf(buf.data(), cap, fmt.c_str(), args...);
    if (n >= 0) {
      out.append(buf.data(), static_cast<size_t>(n));
      return;
    }
    if (cap >= (size_t{1} << 28)) return;  // cannot be formatted: the piece is left out
    cap *= 4;
  }
}

// The whole format at once through the standard library (for positional arguments).
std::wstring FormatAtOnce(const wchar_t* fmt, va_list args) {
  std::wstring result;
  const std::wstring translated = zqTranslateFormatW(fmt);
  wchar_t* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_wmemstream(&buffer, &size);
  if (!f) return result;
  va_list copy;
  va_copy(copy, args);
  vfwprintf(f, translated.c_str(), copy);
  va_end(copy);
  fclose(f);
  if (buffer) {
    result.assign(buffer, size);
    free(buffer);
  }
  return result;
}

bool HasPositional(const wchar_t* p) {
  while (*p) {
    if (*p++ != L'%') continue;
    if (*p == L'%') {
      ++p;
      continue;
    }
    Conversion cv;
    p = ParseConversion(p - 1, cv);
    if (cv.positional) return true;
  }
  return false;
}

// Formats one conversion at a time, so that a narrow text is converted here: a byte the
// locale cannot read stands for itself instead of ending the whole text.
class PieceByPiece {
 public:
  explicit PieceByPiece(va_list args) { va_copy(m_args, args); }
  ~PieceByPiece() { va_end(m_args); }
  PieceByPiece(const PieceByPiece&) = delete;
  PieceByPiece& operator=(const PieceByPiece&) = delete;

  std::wstring Run(const wchar_t* fmt) {
    const wchar_t* p = fmt;
    while (*p) {
      if (*p != L'%') {
        const wchar_t* run = p;
        while (*p && *p != L'%') ++p;
        m_out.append(run, p);
        continue;
      }
      if (p[1] == L'%') {
        m_out += L'%';
        p += 2;
        continue;
      }
      const wchar_t* start = p;
      Conversion cv;
      p = ParseConversion(p, cv);
      if (!cv.conv) {  // the format ends inside a conversion: kept as written
        m_out.append(start, p);
        break;
      }
      if (!Convert(cv)) m_out.append(start, p);  // not a conversion: kept as written
    }
    return std::move(m_out);
  }

 private:
  // Takes the conversion's stars and its argument and appends its text; false, with no
  // argument taken past the stars, when it is not a conversion.
  bool Convert(const Conversion& cv) {
    m_cv = &cv;
    m_width = cv.widthStar ? va_arg(m_args, int) : 0;
    m_precision = cv.precisionStar ? va_arg(m_args, int) : 0;
    m_format = Translate(cv);
    switch (cv.conv) {
      case L'd':
      case L'i':
        Signed();
        return true;
      case L'o':
      case L'u':
      case L'x':
      case L'X':
        Unsigned();
        return true;
      case L'e':
      case L'E':
      case L'f':
      case L'F':
      case L'g':
      case L'G':
      case L'a':
      case L'A':
        if (cv.length == L"L") Emit(va_arg(m_args, long double));
        else Emit(va_arg(m_args, double));
        return true;
      case L'c':
        if (cv.length == L"l") Emit(va_arg(m_args, wint_t));
        else Emit(va_arg(m_args, int));
        return true;
      case L'C':
        Emit(va_arg(m_args, wint_t));
        return true;
      case L's':
        Text();
        return true;
      case L'S':
        Emit(va_arg(m_args, const wchar_t*));
        return true;
      case L'p':
        Emit(va_arg(m_args, void*));
        return true;
      case L'n':
        Count();
        return true;
      case L'm':
        Append(m_out, m_format, 0);
        return true;
      default:
        return false;
    }
  }

  void Signed() {
    const std::wstring& len = m_cv->length;
    if (len == L"l") Emit(va_arg(m_args, long));
    else if (len == L"ll" || len == L"q" || len == L"L") Emit(va_arg(m_args, long long));
    else if (len == L"j") Emit(va_arg(m_args, intmax_t));
    else if (len == L"z" || len == L"Z") Emit(va_arg(m_args, ssize_t));
    else if (len == L"t") Emit(va_arg(m_args, ptrdiff_t));
    else Emit(va_arg(m_args, int));
  }

  void Unsigned() {
    const std::wstring& len = m_cv->length;
    if (len == L"l") Emit(va_arg(m_args, unsigned long));
    else if (len == L"ll" || len == L"q" || len == L"L") Emit(va_arg(m_args, unsigned long long));
    else if (len == L"j") Emit(va_arg(m_args, uintmax_t));
    else if (len == L"z" || len == L"Z") Emit(va_arg(m_args, size_t));
    else if (len == L"t") Emit(va_arg(m_args, ptrdiff_t));
    else Emit(va_arg(m_args, unsigned));
  }

  // A narrow text is widened here and formatted as a wide one.
  void Text() {
    if (!IsNarrowText(*m_cv)) return Emit(va_arg(m_args, const wchar_t*));
    const char* narrow = va_arg(m_args, const char*);
    if (!narrow) return Emit(static_cast<const wchar_t*>(nullptr));
    std::wstring wide(strlen(narrow) + 1, L'\0');
    AtoWex(narrow, wide.data(), static_cast<int>(wide.size()));
    EmitWith(m_cv->head + L"ls", wide.c_str());
  }

  // %n: the length formatted so far, stored at the size its length modifier names.
  void Count() {
    void* target = va_arg(m_args, void*);
    if (!target) return;
    const std::wstring& len = m_cv->length;
    const size_t n = m_out.size();
    if (len == L"hh") *static_cast<signed char*>(target) = static_cast<signed char>(n);
    else if (len == L"h") *static_cast<short*>(target) = static_cast<short>(n);
    else if (len == L"l") *static_cast<long*>(target) = static_cast<long>(n);
    else if (len == L"ll" || len == L"q") *static_cast<long long*>(target) = static_cast<long long>(n);
    else if (len == L"j") *static_cast<intmax_t*>(target) = static_cast<intmax_t>(n);
    else if (len == L"z" || len == L"Z") *static_cast<size_t*>(target) = n;
    else if (len == L"t") *static_cast<ptrdiff_t*>(target) = static_cast<ptrdiff_t>(n);
    else *static_cast<int*>(target) = static_cast<int>(n);
  }

  template <typename T>
  void Emit(T value) {
    EmitWith(m_format, value);
  }
  // The value through `format`, after the width and precision its stars took.
  template <typename T>
  void EmitWith(const std::wstring& format, T value) {
    if (m_cv->widthStar && m_cv->precisionStar)
      Append(m_out, format, m_width, m_precision, value);
    else if (m_cv->widthStar)
      Append(m_out, format, m_width, value);
    else if (m_cv->precisionStar)
      Append(m_out, format, m_precision, value);
    else
      Append(m_out, format, value);
  }

  va_list m_args;
  std::wstring m_out;
  // The conversion under way: as written, in the library's convention, and its stars' values.
  const Conversion* m_cv = nullptr;
  std::wstring m_format;
  int m_width = 0;
  int m_precision = 0;
};

}  // namespace

std::wstring zqTranslateFormatW(const wchar_t* fmt) {
  std::wstring out;
  if (!fmt) return out;
  const wchar_t* p = fmt;
  while (*p) {
    if (*p != L'%') {
      out += *p++;
      continue;
    }
    if (p[1] == L'%') {
      out += L"%%";
      p += 2;
      continue;
    }
    Conversion cv;
    p = ParseConversion(p, cv);
    out += Translate(cv);
  }
  return out;
}

std::wstring zqVFormatW(const wchar_t* fmt, va_list args) {
  if (!fmt) return std::wstring();
  if (HasPositional(fmt)) return FormatAtOnce(fmt, args);
  return PieceByPiece(args).Run(fmt);
}

std::wstring zqFormatW(const wchar_t* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::wstring s = zqVFormatW(fmt, args);
  va_end(args);
  return s;
}

std::string zqVFormatA(const char* fmt, va_list args) {
  std::string result;
  if (!fmt) return result;
  char small[256];
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return result;
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  result.resize(static_cast<size_t>(n) + 1);
  va_copy(copy, args);
  vsnprintf(result.data(), result.size(), fmt, copy);
  va_end(copy);
  result.resize(static_cast<size_t>(n));
  return result;
}

std::string zqFormatA(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string s = zqVFormatA(fmt, args);
  va_end(args);
  return s;
}
