// The reader's few calls on the host stream, in 64-bit sizes and positions.
#pragma once

#include <cstdint>

class zq_STREAM;

// Reads up to n bytes; answers the bytes read.
uint64_t StreamRead(zq_STREAM* stream, void* out, uint64_t n);
// Moves to an absolute position; false when the stream refused.
bool StreamSeek(zq_STREAM* stream, uint64_t position);
// The stream's size; 0 for a stream that answers none.
uint64_t StreamSize(zq_STREAM* stream);
// The stream's bytes when they lie whole in memory (a memory stream's base), so that blocks
// can be read where they stand; null for a stream that only reads.
const uint8_t* StreamMemory(zq_STREAM* stream);
