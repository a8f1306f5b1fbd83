// The stream whose bytes lie in memory: over a caller's buffer, over a memory handle, over a
// block of its own that grows with writes beyond its end, or over a private copy of a narrow
// text that is read line by line.
#pragma once

#include <cstdint>

#include "runtime/stream.h"

class ZQ_MEMSTREAM : public zq_STREAM {
 public:
  enum : uint8_t {
    kOwnsHandle = 0x01,     // the stream frees the handle at its end
    kCallersHandle = 0x02,  // informative
    kTextMode = 0x80,       // a private copy of a narrow text
  };
  // A new block of its own starts with this many bytes.
  static constexpr unsigned kInitialBlock = 65400;

  // The whole block of a memory handle.
  explicit ZQ_MEMSTREAM(void* handle);
  // Empty, over a new block; the stream frees it when own, else the caller takes it.
  explicit ZQ_MEMSTREAM(bool own);
  // The caller's buffer, read and written in place; it never grows.
  ZQ_MEMSTREAM(void* buffer, int64_t size);
  // Who frees the private copy of a text. A type of its own, so that a character buffer given
  // with its size can never pick the text constructor, which reads up to a terminator.
  enum class TextOwner : unsigned char { kCaller = 0, kStream = 1 };
  // A private copy of the text with its terminating 0; the stream frees it when it owns it,
  // else the caller takes the handle.
  ZQ_MEMSTREAM(const char* text, TextOwner own);
  // Not supported on this platform: an empty stream with status 1.
  ZQ_MEMSTREAM(void* module, const wchar_t* name, const wchar_t* type);

  void DeleteThis() override;                               // 0
  bool IsTypeOf(const char* name) override;                 // 5
  int64_t Seek(int64_t offset, seek_modes mode) override;   // 10
  int64_t GetPos() override;                                // 11
  int64_t GetSize() override;                               // 12
  int Truncate() override;                                  // 13
  int Flush() override;                                     // 14
  int Read(void* p, int n) override;                        // 15
  int Write(const void* p, int n) override;                 // 16
  void* GetHANDLE() override;                               // 17
  void* GetMemoryBase() override;                           // 18
  bool IsEOF() override;                                    // 21
  int ReadLn(char* buffer, int size) override;              // 22
  void Error(const char* text) override;                    // 57

  int64_t GetCapacity() const { return m_capacity; }
  uint8_t GetFlags() const { return m_flags; }

 protected:
  ~ZQ_MEMSTREAM() override;

 private:
  // Moves the position over n bytes; answers the bytes that may be moved (reading) or
  // whether the write may go on, -1 when refused.
  int64_t Step(int64_t n, bool writing);
  // Makes the block hold at least `bytes`; false (status 1) when that cannot be done.
  bool Grow(int64_t bytes);
  void LockFailed();

  void* m_handle = nullptr;
  uint8_t m_flags = 0;
  int64_t m_size = 0;
  int64_t m_position = 0;
  int64_t m_capacity = 0;
  unsigned char* m_base = nullptr;
};
