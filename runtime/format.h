// The runtime's one wide formatter. Wide formats follow the system's convention for text
// arguments: %s takes a wide text and %hs a narrow (multibyte) one; every other conversion
// means what it means to the standard library. Every formatted wide text goes through here.
#pragma once

#include <cstdarg>
#include <string>

// Formats without a length limit. On an encoding error (a narrow argument that the current
// locale cannot convert) the text formatted up to that point is answered.
std::wstring zqVFormatW(const wchar_t* fmt, va_list args);
std::wstring zqFormatW(const wchar_t* fmt, ...);

// The narrow formatter: a plain printf-style format (%s narrow, %ls wide), no length limit.
std::string zqVFormatA(const char* fmt, va_list args);
std::string zqFormatA(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The format in the standard library's wide convention (%s -> %ls, %hs -> %s), for code
// that must hand a format on to a standard wide function itself.
std::wstring zqTranslateFormatW(const wchar_t* fmt);
