// The XML parser behind zq_XMLNODE::Load: a small subset of XML (elements, double-quoted
// attributes, text, comments, processing instructions) read from a stream as bytes taken as
// UTF-8, or as 16-bit units after a byte-order mark. Syntax errors go to the user as
// messages and end the load; what was built before the error stays in the tree.
#pragma once

#include <cstdint>

class zq_STREAM;
class zq_XMLNODE;

class XMLLOAD {
 public:
  // Elements nested deeper than the limits' xmlDepth end the load with a message.
  static constexpr int kBlockSize = 32768;
  static constexpr int kTokenStep = 1024;

  explicit XMLLOAD(zq_STREAM* stream);
  ~XMLLOAD();
  XMLLOAD(const XMLLOAD&) = delete;
  XMLLOAD& operator=(const XMLLOAD&) = delete;

  // Parses the content of node up to its end tag (or to the end of the input for a
  // document); parent is passed along.
  bool LoadNode(zq_XMLNODE* node, zq_XMLNODE* parent);
  bool GetChar(wchar_t* out);
  bool ReadTAG();
  bool ParseAttributes(zq_XMLNODE* element, wchar_t* text);
  // The decoded text: the text itself when nothing needs decoding, else decode buffer 0 or 1.
  const wchar_t* PreprocessString(const wchar_t* text, int buffer);
  bool IncreaseIDSize();
  void Error(const char* message);
  // A token of a bracketed syntax; null at the end of the input.
  wchar_t* ReadID();

  static bool IsAlpha(wchar_t c);
  static bool IsAlphaNumeric(wchar_t c);
  static bool IsSpace(wchar_t c);
  static int SpecChar(wchar_t c);
  // The first non-whitespace position; null when the text ends first.
  static wchar_t* SkipSpaces(wchar_t* text);
  // Removes leading and trailing blanks, tabs, CRs and LFs in place.
  static wchar_t* AllTrim(wchar_t* text);

  bool Utf16() const { return m_utf16; }

 private:
  bool ReadBlock();
  bool DecodeBuffer(int buffer, int32_t size);
  // Puts c at m_token[i], growing the token buffer when i reaches its end, so that one more
  // place (for a terminator) is always there.
  bool PutToken(int i, wchar_t c);

  zq_STREAM* m_stream = nullptr;
  unsigned char* m_bytes = nullptr;
  uint16_t* m_units = nullptr;
  wchar_t* m_token = nullptr;
  int32_t m_tokenSize = 0;
  wchar_t* m_decoded[2] = {nullptr, nullptr};
  int32_t m_decodedSize[2] = {0, 0};
  int32_t m_tagLength = 0;
  int32_t m_blockSize = kBlockSize;
  int32_t m_count = 0;
  int32_t m_position = 0;
  uint8_t m_swap = 0;
  int32_t m_depth = 0;
  bool m_utf16 = false;
};
