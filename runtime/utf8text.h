// Small text helpers of the variant values: UTF-8 coding between wide text and the UTF-8 that
// string variants hold (also the shape of the binary form's varint), the ASCII case-folding
// compare that orders text keys, and number <-> text conversions for keys and text forms.
#pragma once

#include <cwchar>

// Decodes one sequence at p into c and answers its length in bytes (1 to 6 by the lead byte;
// lead bytes 0xFE and 0xFF give -1 and length 1). A sequence cut short by a terminator takes
// only the bytes before it, so the terminator is never passed over.
int UTF8ToWideChar(const unsigned char* p, int& c);
// Writes the UTF-8 bytes of c (1 to 6) and answers their count.
int WideCharToUTF8(int c, char* out);
// Decodes at most n characters (n taken as unsigned: -1 means all), then always writes a
// terminator, so out needs n + 1 places. Answers the characters written.
int UTF8ToWideString(const char* text, wchar_t* out, int n);
// Encodes every character up to the terminator and terminates; out needs up to 6 bytes a
// character plus one. Answers the bytes written without the terminator.
int WideStringToUTF8(const wchar_t* text, char* out);

bool IsDigit(int c);
// fold(a) - fold(b), where fold lowers 'A'..'Z' and keeps every other code.
int CompareCharNoCase(int a, int b);
// Case-folding compare of a wide text with a UTF-8 text; null counts as empty.
int CompareWideToUTF8NoCase(const wchar_t* a, const char* b);

// Decimal text of the value ("%d"); the radix is not used. Answers the characters written;
// out needs 12 (zqitoa) or 21 (zqi64toa) bytes.
int zqitoa(int value, char* out, int radix);
int zqi64toa(long long value, char* out, int radix);
// The integer read as "%d" and atoi read it (leading blanks skipped, a sign allowed), 0 when
// none. A number beyond the int's range gives the nearest end of it, as a double converted to
// int does, never a wrapped value.
int zqwtoi(const wchar_t* text);
int zqatoi(const char* text);
