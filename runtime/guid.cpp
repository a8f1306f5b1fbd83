/*
 * Converts a 16-byte identifier between memory, braced text and stream form, and defines three
 * fixed identifiers. Wide text is narrowed first and then takes the same parsing path as narrow
 * text. Save and Load must keep the same field order and widths, since nothing in the stored bytes
 * describes them.
 */
#include "runtime/guid.h"

#include <cstdio>
#include <cstring>

#include "runtime/string.h"
#include "runtime/stream.h"

// {1e79c56c-f9f8-4eb0-ab4c-25c193d634a9}
const zq_GUID IID_FT_QOVAR = {0x1e79c56c, 0xf9f8, 0x4eb0, {0xab, 0x4c, 0x25, 0xc1, 0x93, 0xd6, 0x34, 0xa9}};
// {38cc7611-d192-4a33-9aa0-d6b85addd8df}
const zq_GUID IID_FT_QOVAR_ICON = {0x38cc7611, 0xd192, 0x4a33, {0x9a, 0xa0, 0xd6, 0xb8, 0x5a, 0xdd, 0xd8, 0xdf}};
// {96a804a6-3fb9-43c5-b2df-2a31b5569340}
const zq_GUID IID_QMPellarMeshResource = {0x96a804a6, 0x3fb9, 0x43c5, {0xb2, 0xdf, 0x2a, 0x31, 0xb5, 0x56, 0x93, 0x40}};

char* zq_GUID::ToStr(char* out) const {
  if (!out) return out;
  // The size 39 is 38 characters plus the terminator. The fourth group puts Data4[1] in the high
  // byte, so Data4 beginning 0xAB, 0x4C prints as "4CAB".
  snprintf(out, 39, "{%08X-%04X-%04X-%04X-%02X%02X%02X%02X%02X%02X}", Data1, unsigned{Data2},
           unsigned{Data3}, (unsigned{Data4[1]} << 8) | Data4[0], unsigned{Data4[2]}, unsigned{Data4[3]},
           unsigned{Data4[4]}, unsigned{Data4[5]}, unsigned{Data4[6]}, unsigned{Data4[7]});
  return out;
}

bool zq_GUID::FromStr(const char* text) {
  SetNull();
  if (!text) return false;
  unsigned long v[10] = {};
  int got = sscanf(text, "{%08lX-%04lX-%04lX-%04lX-%02lX%02lX%02lX%02lX%02lX%02lX}", &v[0], &v[1],
                   &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]);
  if (got < 0) got = 0;
  // Fields not read stay 0, as v was cleared.
  Data1 = static_cast<uint32_t>(v[0]);
  Data2 = static_cast<uint16_t>(v[1]);
  Data3 = static_cast<uint16_t>(v[2]);
  // Mirrors ToStr: "4CAB" is read as 0x4CAB, giving 0xAB here and 0x4C in Data4[1], so printed
  // text reads back to the same bytes.
  Data4[0] = static_cast<uint8_t>(v[3]);
  Data4[1] = static_cast<uint8_t>(v[3] >> 8);
  for (int i = 0; i < 6; ++i) Data4[2 + i] = static_cast<uint8_t>(v[4 + i]);
  return got == 10;
}

bool zq_GUID::FromStr(const wchar_t* text) {
  if (!text) {
    SetNull();
    return false;
  }
  char narrow[64];  // the text form is 38 bytes; anything longer is cut, and terminated
  // A failed conversion becomes empty text, which parses to a null GUID and false.
  if (!WtoAex(text, narrow, sizeof narrow)) narrow[0] = 0;
  return FromStr(narrow);
}

bool zq_GUID::IsNull() const {
  static const zq_GUID null{};
  return Compare(null);
}

void zq_GUID::SetNull() { memset(this, 0, sizeof *this); }

// Comparing raw bytes works because the fields fill all 16 bytes, with no padding.
bool zq_GUID::Compare(const zq_GUID& other) const { return memcmp(this, &other, sizeof *this) == 0; }

bool zq_GUID::Save(zq_STREAM* stream, unsigned short chunkId) const {
  if (!stream) return false;
  if (chunkId != 0) stream->NewChunk(chunkId);
  stream->WriteLong(Data1);
  stream->WriteWord(Data2);
  stream->WriteWord(Data3);
  stream->Write(Data4, 8);
  if (chunkId != 0) stream->CloseChunk();
  return true;
}

// Reads just the 16 bytes of fields; a chunk opened by Save's nonzero chunkId must already be
// entered by the caller.
bool zq_GUID::Load(zq_STREAM* stream) {
  if (!stream) return false;
  Data1 = stream->ReadLong();
  Data2 = stream->ReadWord();
  Data3 = stream->ReadWord();
  memset(Data4, 0, sizeof Data4);  // a short read leaves zeros, not stale bytes
  stream->Read(Data4, 8);
  return true;
}
