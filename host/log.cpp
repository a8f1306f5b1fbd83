#include "host/log.h"

#include <cstdarg>

#include "host/guard.h"
#include "runtime/format.h"

namespace scenovar {

void HostLog::Unknown(const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  HostCall(this, "host log", "Unknown", [&] { unknown.push_back(zqVFormatA(format, args)); });
  va_end(args);
}

void HostLog::Note(const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  HostCall(this, "host log", "Note", [&] { notes.push_back(zqVFormatA(format, args)); });
  va_end(args);
}

void HostLog::Failed(const char* object, const char* call, const char* why) noexcept {
  if (failedCalls++ == 0) {
    firstFailedObject = object;
    firstFailedCall = call;
    firstFailure = why;
  }
}

void HostLog::NoteFailures() {
  if (failedCalls == 0) return;
  notes.push_back(zqFormatA("%u host operation%s answered failure; the first, %s.%s, ran into %s", failedCalls,
                            failedCalls == 1 ? "" : "s", firstFailedObject, firstFailedCall, firstFailure));
}

std::string ToUtf8(const wchar_t* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const wchar_t* p = text; *p != 0; ++p) {
    uint32_t c = static_cast<uint32_t>(*p);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string ToUtf8(const std::wstring& text) { return ToUtf8(text.c_str()); }

}  // namespace scenovar
