/*
 * Runs the memory stream over a caller's buffer, a block of its own, a caller's handle and a text.
 * The constructor decides what may happen to the memory: a caller's buffer is written in place and
 * never moved, the stream's own block grows and shrinks, and a caller's handle outlives the
 * stream. A refused write or failed growth sets a status that blocks further transfers until a
 * seek or Reset clears it. Streams are made with new and given up with Release, and error texts
 * are collected by the fixture.
 */
#include "runtime/memstream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/memory.h"
#include "tests/runtime/runtime_host.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::vector<std::wstring>& g_errors = runtimetest::CaughtErrors::Texts();

class MemStreamTest : public ::testing::Test {
 protected:
  // Disarms a simulated failure that a test left unused, so that it cannot hit an allocation in
  // the next one.
  void TearDown() override { zq_MEM_SimulateFailures(0); }
  // gtest builds a fresh fixture for each test, so this member's lifetime is one test.
  runtimetest::CaughtErrors caught_;
};

}  // namespace

TEST_F(MemStreamTest, CallersBufferReadsSeeksAndZeroFills) {
  unsigned char buffer[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  auto* s = new ZQ_MEMSTREAM(buffer, 10);
  unsigned char out[4];
  EXPECT_EQ(s->Read(out, 4), 4);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0, 1, 2, 3}));
  // Positions 0 to 10 are valid, the end included. A seek outside them answers -1 and leaves the
  // position at 4.
  EXPECT_EQ(s->Seek(11, ZQ_SEEK_SET), -1);
  EXPECT_EQ(s->Seek(-1, ZQ_SEEK_SET), -1);
  EXPECT_EQ(s->GetPos(), 4);
  EXPECT_EQ(s->Seek(-2, ZQ_SEEK_CUR), 2);
  // Offsets from the end are negative going back: 10 - 3 = 7, which leaves three bytes for the
  // next read.
  EXPECT_EQ(s->Seek(-3, ZQ_SEEK_END), 7);
  EXPECT_EQ(s->Read(out, 4), 3);  // the rest, then zeros
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{7, 8, 9, 0}));
  EXPECT_EQ(s->Seek(0, ZQ_SEEK_END), 10);
  // Filled with 0xFF so that the zeros checked below can only come from Read.
  std::memset(out, 0xFF, sizeof out);
  EXPECT_EQ(s->Read(out, 4), 0);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(s->GetStatus(), 0u);  // reading at the end is no failure
  EXPECT_TRUE(s->IsEOF());

  // Written in place; past the end it is refused, not moved into a block of its own.
  s->Seek(8, ZQ_SEEK_SET);
  EXPECT_EQ(s->Write("\xAA\xBB", 2), 2);
  EXPECT_EQ(buffer[8], 0xAA);
  EXPECT_EQ(s->Write("\xCC", 1), 0);
  EXPECT_EQ(s->GetStatus(), 1u);
  EXPECT_EQ(s->GetMemoryBase(), buffer);
  EXPECT_EQ(s->GetHANDLE(), nullptr);
  EXPECT_EQ(s->GetSize(), 10);
  EXPECT_EQ(s->Read(out, 1), 0);  // refused until a seek clears the status
  EXPECT_EQ(s->Seek(0, ZQ_SEEK_SET), 0);
  EXPECT_EQ(s->GetStatus(), 0u);
  s->Seek(4, ZQ_SEEK_SET);
  // Truncate cuts at the current position, so the size becomes 4.
  EXPECT_EQ(s->Truncate(), 1);  // cut, never reallocated
  EXPECT_EQ(s->GetSize(), 4);
  EXPECT_EQ(s->GetMemoryBase(), buffer);
  s->Release();
}

TEST_F(MemStreamTest, OwnBlockGrowsInSixtyFourKiBSteps) {
  auto* s = new ZQ_MEMSTREAM(true);
  EXPECT_EQ(s->GetCapacity(), 65400);
  EXPECT_EQ(s->GetSize(), 0);
  std::vector<unsigned char> data(70000);
  // The period 251 shares no factor with the power-of-two growth step, so a block copied to the
  // wrong place would not match by chance.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i % 251);
  EXPECT_EQ(s->Write(data.data(), 70000), 70000);
  // 70000 bytes need two steps of 65536. The first capacity, 65400, is not itself a multiple of
  // the step.
  EXPECT_EQ(s->GetCapacity(), 131072);
  EXPECT_EQ(zq_MEM_Size(s->GetHANDLE()), 131072u);
  EXPECT_EQ(std::memcmp(s->GetMemoryBase(), data.data(), data.size()), 0);

  s->Seek(100, ZQ_SEEK_SET);
  EXPECT_EQ(s->Truncate(), 1);
  EXPECT_EQ(s->GetSize(), 100);
  // For a block of its own, Truncate also gives memory back, down to exactly the size.
  EXPECT_EQ(s->GetCapacity(), 100);
  EXPECT_EQ(s->Write(data.data(), 1000), 1000);
  // 100 + 1000 = 1100 bytes fit in one step, so the capacity is rounded up to 65536.
  EXPECT_EQ(s->GetCapacity(), 65536);
  EXPECT_EQ(s->GetSize(), 1100);
  EXPECT_EQ(std::memcmp(s->GetMemoryBase(), data.data(), 100), 0);

  // A growth that fails leaves size and position, and refuses until the status is cleared.
  s->Seek(0, ZQ_SEEK_END);
  zq_MEM_SimulateFailures(1);
  // 1100 + 70000 = 71100 rounds up to 131072, the size named in the error text.
  EXPECT_EQ(s->Write(data.data(), 70000), 0);
  EXPECT_EQ(s->GetStatus(), 1u);
  EXPECT_EQ(s->GetSize(), 1100);
  EXPECT_EQ(s->GetPos(), 1100);
  EXPECT_EQ(g_errors, (std::vector<std::wstring>{L"zq_ReAlloc(131072) failed"}));
  EXPECT_EQ(s->Write(data.data(), 1), 0);
  EXPECT_EQ(s->Truncate(), 0);
  EXPECT_EQ(s->Reset(), 1);
  EXPECT_EQ(s->Write(data.data(), 1), 1);
  s->Release();
}

TEST_F(MemStreamTest, HandleStreamLeavesTheHandleToItsOwner) {
  void* handle = zq_MEM_Alloc(100, true);
  // The stream is given no size; it takes the 100 bytes recorded for the handle.
  auto* s = new ZQ_MEMSTREAM(handle);
  EXPECT_EQ(s->GetStatus(), 0u);
  EXPECT_EQ(s->GetFlags(), ZQ_MEMSTREAM::kCallersHandle);
  EXPECT_EQ(s->GetSize(), 100);
  EXPECT_EQ(s->GetHANDLE(), handle);
  unsigned char out[100];
  EXPECT_EQ(s->Read(out, 100), 100);
  EXPECT_EQ(out[99], 0);
  s->Release();
  EXPECT_EQ(zq_MEM_Size(handle), 100u);
  zq_MEM_Free(handle);

  // This form only sets the status. The list checked below holds a single text, the one from the
  // null handle.
  auto* unsupported = new ZQ_MEMSTREAM(nullptr, L"name", L"type");
  EXPECT_EQ(unsupported->GetStatus(), 1u);
  unsupported->Release();

  // The cast selects the handle constructor.
  auto* bad = new ZQ_MEMSTREAM(static_cast<void*>(nullptr));
  EXPECT_EQ(bad->GetStatus(), 1u);
  EXPECT_EQ(g_errors, (std::vector<std::wstring>{L"Invalid global memory HANDLE"}));
  bad->Release();
}

TEST_F(MemStreamTest, CharacterBufferWithItsSizeIsABufferNotAText) {
  // No terminator: read as a text, the stream would run past the buffer looking for one.
  char letters[4] = {'w', 'x', 'y', 'z'};
  struct Case {
    const char* what;
    ZQ_MEMSTREAM* stream;
  } cases[] = {{"int64_t size", new ZQ_MEMSTREAM(letters, int64_t(4))},
               {"size_t size", new ZQ_MEMSTREAM(letters, sizeof letters)},
               {"int size", new ZQ_MEMSTREAM(letters, 4)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Flags of 0 and a size of 4 show that each integer type selected the buffer constructor; a
    // text stream would count a terminator and carry flags.
    EXPECT_EQ(c.stream->GetFlags(), 0);
    EXPECT_EQ(c.stream->GetSize(), 4);
    EXPECT_EQ(c.stream->GetMemoryBase(), letters);
    char out[4] = {};
    EXPECT_EQ(c.stream->Read(out, 4), 4);
    EXPECT_EQ(std::string(out, 4), "wxyz");
    c.stream->Release();
  }
}

TEST_F(MemStreamTest, TextStreamReadsLines) {
  auto* s = new ZQ_MEMSTREAM("ab\r\ncd", ZQ_MEMSTREAM::TextOwner::kStream);
  EXPECT_EQ(s->GetFlags(), 0x81);
  // Two letters, the line break's two characters, two letters and the terminator: 7.
  EXPECT_EQ(s->GetSize(), 7);  // the terminating 0 included
  EXPECT_FALSE(s->IsEOF());
  char line[32];
  // The line break is consumed but neither counted nor copied.
  EXPECT_EQ(s->ReadLn(line, sizeof line), 2);
  EXPECT_STREQ(line, "ab");
  EXPECT_EQ(s->GetStatus(), 0u);
  // "cd" and the terminating 0 give 3. Reaching that 0 also sets the status, so the next call
  // returns an empty line.
  EXPECT_EQ(s->ReadLn(line, sizeof line), 3);  // the last line counts its terminator
  EXPECT_STREQ(line, "cd");
  EXPECT_EQ(s->GetStatus(), 1u);
  EXPECT_TRUE(s->IsEOF());
  EXPECT_EQ(s->ReadLn(line, sizeof line), 0);
  EXPECT_STREQ(line, "");
  s->Seek(6, ZQ_SEEK_SET);
  EXPECT_TRUE(s->IsEOF());  // at the terminating 0
  s->Release();

  // A buffer shorter than the line takes what fits.
  auto* t = new ZQ_MEMSTREAM("abcdef", ZQ_MEMSTREAM::TextOwner::kCaller);
  char small[4];
  // One of the four bytes is kept for the terminator, and the position stops after "abc", so the
  // rest of the line stays unread.
  EXPECT_EQ(t->ReadLn(small, 4), 3);
  EXPECT_STREQ(small, "abc");
  EXPECT_EQ(t->GetPos(), 3);
  EXPECT_EQ(t->ReadLn(small, 1), 0);  // no room for a character
  EXPECT_EQ(t->GetPos(), 3);
  // The handle must be fetched before Release, as the test has to free the block itself.
  void* kept = t->GetHANDLE();
  t->Release();
  EXPECT_EQ(zq_MEM_Size(kept), 7u);  // not owned: the block outlives the stream
  zq_MEM_Free(kept);
}

TEST_F(MemStreamTest, ErrorTextNamesTheStream) {
  auto* s = new ZQ_MEMSTREAM(true);
  s->Error("disk");
  EXPECT_EQ(g_errors, (std::vector<std::wstring>{L"MEMORY Stream error:\nCode\tdisk"}));
  EXPECT_EQ(s->Flush(), 1);
  s->Release();
}
