// The runtime's abstract binary stream: raw reads, writes and seeks that concrete streams
// supply and, on top of them, words, longs and floats in a selectable byte order, text
// lines, formatted text, nested chunks, object references and copying. The host's own
// streams have the same slot order, so the virtual operations keep their places.
#pragma once

#include <cstdint>
#include <cwchar>
#include <vector>

#include "runtime/extension.h"

class zq_COLLECTION;
class zq_CONTEXT;
class zq_REFSOURCE;

// Byte order of words, longs and floats: mode 1 is little-endian, every other mode the
// machine's own order.
enum ZQ_STREAM_BINARY_MODE : int {
  ZQ_BINARY_NATIVE = 0,
  ZQ_BINARY_LITTLE_ENDIAN = 1,
};

enum seek_modes : int {
  ZQ_SEEK_SET = 0,
  ZQ_SEEK_CUR = 1,
  ZQ_SEEK_END = 2,
};

// One open chunk. Wire form: 16-bit id (never 0), 32-bit size counting the 6 header bytes,
// then the payload, which may hold further chunks.
struct zq_CHUNKRECORD {
  static constexpr uint32_t kHeaderSize = 6;

  uint16_t id = 0;
  uint32_t size = 0;            // header included
  int64_t start = 0;            // stream position of the header
  zq_CHUNKRECORD* parent = nullptr;
  uint8_t writing = 0;          // 1 written, 0 read

  int64_t End() const { return start + size; }
};

class zq_STREAM : public zq_EXTENSION {
 public:
  zq_STREAM() = default;

  // slots 0-2: DeleteThis (pure), AddRef, Release
  const char* GetInterfaceName() override;                               // 3
  int GetInterfaceVersion() override;                                    // 4
  // Only "zq_STREAM" (any case): a stream is not of type "zq_extension".
  bool IsTypeOf(const char* name) override;                              // 5
  // 6-9: SetParam, GetParam, QueryInfo, Invoke of zq_EXTENSION

  // Answers the new position, or -1 when the target is out of reach.
  virtual int64_t Seek(int64_t offset, seek_modes mode) = 0;             // 10
  virtual int64_t GetPos() = 0;                                          // 11
  virtual int64_t GetSize() = 0;                                         // 12
  virtual int Truncate() = 0;                                            // 13
  virtual int Flush() = 0;                                               // 14
  virtual int Read(void* p, int n) = 0;                                  // 15
  virtual int Write(const void* p, int n) = 0;                           // 16
  virtual void* GetHANDLE();                                             // 17
  virtual void* GetMemoryBase();                                         // 18
  virtual unsigned GetStatus();                                          // 19
  virtual int Reset();                                                   // 20
  virtual bool IsEOF();                                                  // 21
  virtual int ReadLn(char* buffer, int size);                            // 22
  virtual int WriteLnA(const char* text);                                // 23
  virtual bool WriteWord(unsigned short value);                          // 24
  virtual unsigned short ReadWord();                                     // 25
  virtual bool WriteLong(unsigned value);                                // 26
  virtual unsigned ReadLong();                                           // 27
  virtual int SetBUFFER(int size);                                       // 28
  virtual void _CLOSEFILE();                                             // 29
  // Copies count bytes from start (a negative count: the whole size) and seeks back.
  virtual int64_t CopyTo(zq_STREAM* target, int64_t start, int64_t count);  // 30
  virtual int ReadLnW(wchar_t* buffer, int size);                        // 31
  virtual int WriteLnW(const wchar_t* text);                             // 32
  virtual int GetFileNameA(char* buffer, int size, unsigned flags);      // 33
  virtual int GetFileNameW(wchar_t* buffer, int size, unsigned flags);   // 34
  // Wide format with the system's convention (%s wide, %hs narrow); the text is written
  // as raw wide characters.
  virtual int PrintW(const wchar_t* format, ...);                        // 35
  virtual int PrintA(const char* format, ...) __attribute__((format(printf, 2, 3)));  // 36
  // Answers the id of the chunk read (0 when none could be), its payload size through the
  // pointer. The record is pushed in any case and must be closed.
  virtual unsigned short OpenChunk(unsigned* payloadSize);               // 37
  virtual bool CanReadChunk();                                           // 38
  virtual int NewChunk(unsigned short id);                               // 39
  virtual int CloseChunk();                                              // 40
  // Payload size of the current chunk; 0xFFFFFFFF outside chunks.
  virtual unsigned GetCurrentChunkSize();                                // 41
  virtual unsigned short GetCurrentChunkID();                            // 42
  virtual int SetBinaryMode(ZQ_STREAM_BINARY_MODE mode);                 // 43
  virtual ZQ_STREAM_BINARY_MODE GetBinaryMode();                         // 44
  virtual bool _ReadData(void* p, int count, int size);                  // 45
  virtual bool _WriteData(const void* p, int count, int size);           // 46
  virtual int SetVersion(unsigned version);                              // 47
  virtual unsigned GetVersion();                                         // 48
  virtual int SetContext(zq_CONTEXT* context);                           // 49
  virtual int Put(zq_REFSOURCE* object, zq_CONTEXT* context, unsigned short chunkId);  // 50
  virtual zq_REFSOURCE* Get(zq_CONTEXT* context);                        // 51
  virtual int SetObjectTable(zq_COLLECTION* table);                      // 52
  virtual zq_COLLECTION* GetObjectTable();                               // 53
  virtual bool WriteFloat(float value);                                  // 54
  virtual float ReadFloat();                                             // 55
  virtual const wchar_t* _GetFileName(unsigned flags);                   // 56
  virtual void Error(const char* text) = 0;                              // 57
  // Pushes a record at the current position; nothing is read or written.
  virtual int NewChunk();                                                // 58
  virtual int GetFileTime(long& time);                                   // 59

  bool WriteData(const unsigned short* p, int n) { return _WriteData(p, n, 2); }
  zq_CONTEXT* GetContext() const { return m_context; }

  // Null for a null buffer or a size of 0; else a memory stream over the caller's buffer.
  static zq_STREAM* CreateFromMemory(void* buffer, unsigned size);
  // By the low byte of the flags: 1 a file stream, 3 a memory stream (over the handle; or,
  // without one and with flag 0x200, over a block of its own, owned with flag 0x100).
  // A stream that failed at construction is released and null answered.
  static zq_STREAM* CreateW(void* handle, const wchar_t* name, unsigned flags);

 protected:
  ~zq_STREAM() override;

  // Whether the context lets work go on (no context: yes).
  static bool ContextGoesOn(zq_CONTEXT* context);

  zq_CHUNKRECORD* m_chunk = nullptr;        // innermost open chunk
  zq_COLLECTION* m_objects = nullptr;       // object table; one reference held
  zq_CONTEXT* m_context = nullptr;          // one reference held
  uint32_t m_progress = 0;                  // bytes moved since the last progress report
  int64_t m_totalSize = 0;                  // GetSize() when the context was set
  uint32_t m_version = 0;
  ZQ_STREAM_BINARY_MODE m_binaryMode = ZQ_BINARY_NATIVE;
  uint8_t m_swap = 0;                       // set exactly when the mode is 1
  uint8_t m_status = 0;                     // 0 good; else failed or at its end

 private:
  // The objects whose reference Put took; the stream gives back these and no others.
  std::vector<zq_REFSOURCE*> m_taken;
};

// Copies count bytes of source from start (a negative count: the source's size) to target;
// answers the bytes copied, which are only those read and written.
int64_t StreamCopyTo(zq_STREAM* source, zq_STREAM* target, int64_t start, int64_t count);

// Reverses the bytes of each of count items of size bytes; false for a null p.
bool zq_FlipBytes(void* p, int count, int size);
void R_UINT16(unsigned short& v);
void R_UINT32(unsigned& v);
unsigned short ReverseUINT16(unsigned short v);
unsigned ReverseUINT32(unsigned v);
