// The runtime's 16-byte identifier, with its text form in braces and its stored form.
#pragma once

#include <cstdint>

class zq_STREAM;

struct zq_GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];

  // Text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case; the fourth group is
  // Data4[1] then Data4[0]. out needs 39 bytes. Answers out.
  char* ToStr(char* out) const;
  // Clears the GUID, then reads the text form (either case); true when all ten numbers were
  // read. Fields read before a mismatch keep their values.
  bool FromStr(const char* text);
  bool FromStr(const wchar_t* text);
  bool IsNull() const;
  void SetNull();
  // Equality in all 16 bytes (there is no order).
  bool Compare(const zq_GUID& other) const;
  // Data1 as a long, Data2 and Data3 as words (the stream's byte order), then Data4 as it
  // lies; in a chunk when chunkId is not 0.
  bool Save(zq_STREAM* stream, unsigned short chunkId) const;
  bool Load(zq_STREAM* stream);
};
static_assert(sizeof(zq_GUID) == 16, "zq_GUID is 16 bytes");

// The file-type identifier (also the option-store key) and the icon identifier of U3D.
extern const zq_GUID IID_FT_QOVAR;
extern const zq_GUID IID_FT_QOVAR_ICON;
// The extension identifier of the compressed mesh object type.
extern const zq_GUID IID_QMPellarMeshResource;
