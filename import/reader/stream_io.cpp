/*
 * Bridges 64-bit sizes and positions to the host stream's own calls, answering 0, false or null
 * for a null stream instead of calling through it.
 */
#include "import/reader/stream_io.h"

#include <climits>

#include "runtime/stream.h"

uint64_t StreamRead(zq_STREAM* stream, void* out, uint64_t n) {
  if (!stream) return 0;
  uint8_t* p = static_cast<uint8_t*>(out);
  uint64_t done = 0;
  // The stream reads at most INT_MAX bytes per call.
  while (done < n) {
    // With 3221225472 bytes asked for, the first call wants 2147483647 and the second 1073741825.
    const uint64_t want = n - done < uint64_t(INT_MAX) ? n - done : uint64_t(INT_MAX);
    const int got = stream->Read(p + done, static_cast<int>(want));
    if (got <= 0) break;
    done += static_cast<uint64_t>(got);
    // A short read ends the loop, so a failure after some bytes still answers the count already
    // read.
    if (static_cast<uint64_t>(got) < want) break;
  }
  return done;
}

bool StreamSeek(zq_STREAM* stream, uint64_t position) {
  // A position above INT64_MAX would turn negative in the cast below.
  if (!stream || position > uint64_t(INT64_MAX)) return false;
  return stream->Seek(static_cast<int64_t>(position), ZQ_SEEK_SET) == static_cast<int64_t>(position);
}

uint64_t StreamSize(zq_STREAM* stream) {
  if (!stream) return 0;
  const int64_t size = stream->GetSize();
  return size > 0 ? static_cast<uint64_t>(size) : 0;
}

const uint8_t* StreamMemory(zq_STREAM* stream) {
  if (!stream) return nullptr;
  return static_cast<const uint8_t*>(stream->GetMemoryBase());
}
