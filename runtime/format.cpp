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
  std::wstring out;
  if (!fmt) return out;
  if (HasPositional(fmt)) return FormatAtOnce(fmt, args);
  // One conversion at a time, so that a narrow text is converted here: a byte the locale
  // cannot read stands for itself instead of ending the whole text.
  va_list ap;
  va_copy(ap, args);
  const wchar_t* p = fmt;
  while (*p) {
    if (*p != L'%') {
      const wchar_t* run = p;
      while (*p && *p != L'%') ++p;
      out.append(run, p);
      continue;
    }
    if (p[1] == L'%') {
      out += L'%';
      p += 2;
      continue;
    }
    const wchar_t* start = p;
    Conversion cv;
    p = ParseConversion(p, cv);
    if (!cv.conv) {  // the format ends inside a conversion: kept as written
      out.append(start, p);
      break;
    }
    int width = cv.widthStar ? va_arg(ap, int) : 0;
    int precision = cv.precisionStar ? va_arg(ap, int) : 0;
    const std::wstring f = Translate(cv);
    auto emit = [&](auto value) {
      if (cv.widthStar && cv.precisionStar)
        Append(out, f, width, precision, value);
      else if (cv.widthStar)
        Append(out, f, width, value);
      else if (cv.precisionStar)
        Append(out, f, precision, value);
      else
        Append(out, f, value);
    };
    const std::wstring& len = cv.length;
    switch (cv.conv) {
      case L'd':
      case L'i':
        if (len == L"l") emit(va_arg(ap, long));
        else if (len == L"ll" || len == L"q" || len == L"L") emit(va_arg(ap, long long));
        else if (len == L"j") emit(va_arg(ap, intmax_t));
        else if (len == L"z" || len == L"Z") emit(va_arg(ap, ssize_t));
        else if (len == L"t") emit(va_arg(ap, ptrdiff_t));
        else emit(va_arg(ap, int));
        break;
      case L'o':
      case L'u':
      case L'x':
      case L'X':
        if (len == L"l") emit(va_arg(ap, unsigned long));
        else if (len == L"ll" || len == L"q" || len == L"L") emit(va_arg(ap, unsigned long long));
        else if (len == L"j") emit(va_arg(ap, uintmax_t));
        else if (len == L"z" || len == L"Z") emit(va_arg(ap, size_t));
        else if (len == L"t") emit(va_arg(ap, ptrdiff_t));
        else emit(va_arg(ap, unsigned));
        break;
      case L'e':
      case L'E':
      case L'f':
      case L'F':
      case L'g':
      case L'G':
      case L'a':
      case L'A':
        if (len == L"L") emit(va_arg(ap, long double));
        else emit(va_arg(ap, double));
        break;
      case L'c':
        if (len == L"l") emit(va_arg(ap, wint_t));
        else emit(va_arg(ap, int));
        break;
      case L'C':
        emit(va_arg(ap, wint_t));
        break;
      case L's':
        if (IsNarrowText(cv)) {
          const char* narrow = va_arg(ap, const char*);
          if (!narrow) {
            emit(static_cast<const wchar_t*>(nullptr));
            break;
          }
          std::wstring wide(strlen(narrow) + 1, L'\0');
          AtoWex(narrow, wide.data(), static_cast<int>(wide.size()));
          const std::wstring fw = cv.head + L"ls";
          if (cv.widthStar && cv.precisionStar)
            Append(out, fw, width, precision, wide.c_str());
          else if (cv.widthStar)
            Append(out, fw, width, wide.c_str());
          else if (cv.precisionStar)
            Append(out, fw, precision, wide.c_str());
          else
            Append(out, fw, wide.c_str());
        } else {
          emit(va_arg(ap, const wchar_t*));
        }
        break;
      case L'S':
        emit(va_arg(ap, const wchar_t*));
        break;
      case L'p':
        emit(va_arg(ap, void*));
        break;
      case L'n': {
        void* target = va_arg(ap, void*);
        if (!target) break;
        if (len == L"hh") *static_cast<signed char*>(target) = static_cast<signed char>(out.size());
        else if (len == L"h") *static_cast<short*>(target) = static_cast<short>(out.size());
        else if (len == L"l") *static_cast<long*>(target) = static_cast<long>(out.size());
        else if (len == L"ll" || len == L"q") *static_cast<long long*>(target) = static_cast<long long>(out.size());
        else if (len == L"j") *static_cast<intmax_t*>(target) = static_cast<intmax_t>(out.size());
        else if (len == L"z" || len == L"Z") *static_cast<size_t*>(target) = out.size();
        else if (len == L"t") *static_cast<ptrdiff_t*>(target) = static_cast<ptrdiff_t>(out.size());
        else *static_cast<int*>(target) = static_cast<int>(out.size());
        break;
      }
      case L'm':
        Append(out, f, 0);
        break;
      default:  // not a conversion: kept as written, no argument taken
        out.append(start, p);
        break;
    }
  }
  va_end(ap);
  return out;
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
