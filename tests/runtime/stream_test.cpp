/*
 * Exercises the stream base class through ZQ_MEMSTREAM: number formats, chunks, object references,
 * copying, line reading, text output and the factories. Tests write into a growing stream from
 * NewStream and compare its Content, or read prepared bytes through Over. The StreamTest fixture
 * catches error texts, while Context and RecordingHost stand in for the other two places a stream
 * reports to. Many tests also check reference counts, so the order of the Release calls is part of
 * what they prove.
 */
#include "runtime/stream.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/collection.h"
#include "runtime/context.h"
#include "runtime/format.h"
#include "runtime/memory.h"
#include "runtime/memstream.h"
#include "tests/runtime/runtime_host.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Refers to the one static list that CaughtErrors fills. The fixture is built anew for each test
// and its CaughtErrors member clears the list, so texts do not carry over between tests.
std::vector<std::wstring>& g_shown = runtimetest::CaughtErrors::Texts();

class StreamTest : public ::testing::Test {
 protected:
  runtimetest::CaughtErrors caught_;
};

// A context that keeps its messages and states.
class Context : public zq_CONTEXT {
 public:
  ~Context() override = default;
  // Does nothing because the tests keep their contexts on the stack; deleting one here would free
  // memory that was not allocated with new.
  void DeleteThis() override {}
  void Progress(int64_t, int64_t, int) override {}
  // Formats at once, while the variable arguments are still valid, and keeps the finished text for
  // the test to compare.
  zq_MSGHANDLE Message(const zq_MSGINFO*, const wchar_t* format, ...) override {
    va_list args;
    va_start(args, format);
    messages.push_back(zqVFormatW(format, args));
    va_end(args);
    return 1;
  }
  void SetStatusText(int, const wchar_t*) override {}
  void SetState(int state) override { states.push_back(state); }
  int GetOptionInt(const zq_GUID*, const char*, int d) override { return d; }
  std::vector<std::wstring> messages;
  std::vector<int> states;
};

// An object that saves one long and counts its loads.
class Saved : public zq_REFSOURCE {
 public:
  // Saved objects are made with new and end through their reference count, so a test must not
  // delete one itself.
  void DeleteThis() override { delete this; }
  const char* GetInterfaceName() override { return "saved"; }
  // The answer 5 differs from the plain success value 1, so a test can tell that Put passed on the
  // object's own answer.
  int Save(zq_STREAM* s, zq_CONTEXT*) override { return s->WriteLong(0xA1B2C3D4) ? 5 : 0; }
  int Load(zq_STREAM* s, zq_CONTEXT*) override {
    ++loads;
    loaded = s->ReadLong();
    return loadAnswer;
  }
  int loads = 0;
  unsigned loaded = 0;
  int loadAnswer = 1;
};

// The caller owns the stream and must call Release on it.
ZQ_MEMSTREAM* NewStream() { return new ZQ_MEMSTREAM(true); }

// Copies the whole content from the start, wherever the stream's position is, so it can be called
// right after writing.
Bytes Content(zq_STREAM* s) {
  auto* p = static_cast<unsigned char*>(s->GetMemoryBase());
  return Bytes(p, p + s->GetSize());
}

// A stream over a copy of the bytes, which the test keeps alive.
struct Over {
  // The stream works directly on the vector's memory, so bytes must not be resized while the
  // stream is in use.
  explicit Over(Bytes b) : bytes(std::move(b)), stream(new ZQ_MEMSTREAM(bytes.data(), static_cast<int64_t>(bytes.size()))) {}
  ~Over() { stream->Release(); }
  // Must stay declared before stream: members are initialised in declaration order, and the
  // stream's constructor needs the data pointer of the filled vector.
  Bytes bytes;
  ZQ_MEMSTREAM* stream;
};

}  // namespace

TEST_F(StreamTest, WordsLongsAndFloatsAreLittleEndian) {
  // Mode 1 is little-endian; the machine's own order (mode 0) is too on this platform.
  for (auto mode : {ZQ_BINARY_LITTLE_ENDIAN, ZQ_BINARY_NATIVE}) {
    SCOPED_TRACE(mode);
    ZQ_MEMSTREAM* s = NewStream();
    s->SetBinaryMode(mode);
    EXPECT_EQ(s->GetBinaryMode(), mode);
    EXPECT_TRUE(s->WriteWord(0x1234));
    EXPECT_TRUE(s->WriteLong(1));
    EXPECT_TRUE(s->WriteFloat(1.0f));
    EXPECT_EQ(s->WriteLnA("ab"), 1);
    // 1.0f is 0x3F800000, so its bytes read 00 00 80 3F. WriteLnA adds CR LF after the text.
    EXPECT_EQ(Content(s), (Bytes{0x34, 0x12, 1, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F, 'a', 'b', 0x0D, 0x0A}));
    s->Seek(0, ZQ_SEEK_SET);
    EXPECT_EQ(s->ReadWord(), 0x1234);
    EXPECT_EQ(s->ReadLong(), 1u);
    EXPECT_EQ(s->ReadFloat(), 1.0f);
    s->Release();
  }
}

TEST_F(StreamTest, DataItemsOfAnySize) {
  ZQ_MEMSTREAM* s = NewStream();
  s->SetBinaryMode(ZQ_BINARY_LITTLE_ENDIAN);
  Bytes items(3 * 100);
  for (size_t i = 0; i < items.size(); ++i) items[i] = static_cast<unsigned char>(i * 7);
  EXPECT_TRUE(s->_WriteData(items.data(), 3, 100));
  EXPECT_EQ(Content(s), items);
  s->Seek(0, ZQ_SEEK_SET);
  Bytes back(items.size());
  EXPECT_TRUE(s->_ReadData(back.data(), 3, 100));
  EXPECT_EQ(back, items);
  EXPECT_FALSE(s->_ReadData(back.data(), 1, 4));  // nothing left
  unsigned short words[2] = {0x0102, 0x0304};
  s->Seek(0, ZQ_SEEK_SET);
  // Truncate cuts at the current position, so the seek to 0 before it is what empties the stream.
  s->Truncate();
  EXPECT_TRUE(s->WriteData(words, 2));
  EXPECT_EQ(Content(s), (Bytes{2, 1, 4, 3}));
  s->Release();

  unsigned v = 0x11223344;
  // Reverses the variable in place, while ReverseUINT16 below returns the reversed value.
  R_UINT32(v);
  EXPECT_EQ(v, 0x44332211u);
  EXPECT_EQ(ReverseUINT16(0xA1B2), 0xB2A1);
  unsigned char three[6] = {1, 2, 3, 4, 5, 6};
  // The count comes before the item size: two items of three bytes become 3 2 1 and 6 5 4. Read as
  // three items of two bytes, the result would be 2 1 4 3 6 5.
  EXPECT_TRUE(zq_FlipBytes(three, 2, 3));
  EXPECT_EQ(Bytes(three, three + 6), (Bytes{3, 2, 1, 6, 5, 4}));
  EXPECT_FALSE(zq_FlipBytes(nullptr, 1, 2));
}

TEST_F(StreamTest, ChunksAreWrittenAndReadInTheirWireForm) {
  ZQ_MEMSTREAM* s = NewStream();
  s->SetBinaryMode(ZQ_BINARY_LITTLE_ENDIAN);
  // With no chunk open the size is the largest 32-bit value, not 0.
  EXPECT_EQ(s->GetCurrentChunkSize(), 0xFFFFFFFFu);
  EXPECT_EQ(s->NewChunk(0x1010), 1);
  s->Write("\x01\x02\x03\x04", 4);
  EXPECT_EQ(s->CloseChunk(), 1);
  // Nested: the inner size is its own, the outer covers the inner header and payload.
  s->NewChunk(0x0001);
  s->NewChunk(0x0002);
  s->Write("\xAA\xBB", 2);
  s->CloseChunk();
  s->Write("\xCC", 1);
  s->CloseChunk();
  // Stored sizes include the 6-byte header: the first chunk is 6 + 4 = 10. The inner chunk is 6 +
  // 2 = 8, and the outer one is 6 + 8 + 1 = 15, the last byte being the stray 0xCC. All together
  // that is 25 bytes.
  EXPECT_EQ(Content(s), (Bytes{0x10, 0x10, 0x0A, 0, 0, 0, 1, 2, 3, 4,                   //
                               0x01, 0x00, 0x0F, 0, 0, 0, 0x02, 0x00, 0x08, 0, 0, 0, 0xAA, 0xBB, 0xCC}));

  s->Seek(0, ZQ_SEEK_SET);
  unsigned payload = 99;
  EXPECT_EQ(s->OpenChunk(&payload), 0x1010);
  EXPECT_EQ(payload, 4u);
  EXPECT_EQ(s->GetCurrentChunkID(), 0x1010);
  // While reading, the current size is the payload of 4 and not the stored 10.
  EXPECT_EQ(s->GetCurrentChunkSize(), 4u);
  EXPECT_TRUE(s->CanReadChunk());
  EXPECT_EQ(s->ReadWord(), 0x0201);
  EXPECT_EQ(s->CloseChunk(), 1);  // skips the unread payload
  // One word was read, which left the position at 8; closing moved it on to the end of the chunk
  // at 10.
  EXPECT_EQ(s->GetPos(), 10);

  // The typical reader: every inner chunk is opened and closed while the outer one lasts.
  EXPECT_EQ(s->OpenChunk(nullptr), 0x0001);
  std::vector<unsigned short> inner;
  while (s->CanReadChunk()) {
    // The second pass starts at offset 24, where a single byte is left in the outer chunk. That is
    // too short for a header, so the id comes back as 0, and the chunk still has to be closed.
    inner.push_back(s->OpenChunk(&payload));
    s->CloseChunk();
  }
  EXPECT_EQ(s->CloseChunk(), 1);
  EXPECT_EQ(inner, (std::vector<unsigned short>{0x0002, 0}));  // the stray byte reads as a cut chunk
  EXPECT_EQ(s->GetPos(), 25);
  EXPECT_EQ(s->GetCurrentChunkID(), 0);

  // At the end: id 0, no payload, and a record that still has to be closed.
  EXPECT_EQ(s->OpenChunk(&payload), 0);
  EXPECT_EQ(payload, 0u);
  EXPECT_FALSE(s->CanReadChunk());
  EXPECT_EQ(s->CloseChunk(), 1);
  // The answer 0 means that no chunk was open any more.
  EXPECT_EQ(s->CloseChunk(), 0);
  EXPECT_TRUE(g_shown.empty());
  s->Release();
}

TEST_F(StreamTest, ReadingPastAChunkIsReportedAndRepaired) {
  // The stored size 8 leaves a payload of two bytes at offsets 6 and 7. The four bytes after them
  // let ReadLong run past the chunk without reaching the end of the data.
  Over o({0x10, 0x10, 0x08, 0, 0, 0, 1, 2, 3, 4, 5, 6});
  o.stream->SetBinaryMode(ZQ_BINARY_LITTLE_ENDIAN);
  o.stream->OpenChunk(nullptr);
  o.stream->ReadLong();  // 2 bytes past the end
  EXPECT_EQ(o.stream->CloseChunk(), 1);
  // ReadLong left the position at 10, and CloseChunk moved it back to the end of the chunk at 8.
  EXPECT_EQ(o.stream->GetPos(), 8);
  // No host is in force here, so the text reaches the error sink. It gives the stored size with
  // the header, not the payload size.
  EXPECT_EQ(g_shown, (std::vector<std::wstring>{L"Invalid chunk usage. ID: 0x1010, size:8"}));
}

// A corrupt chunk tree is walked to its end and never opens the same chunk again.
TEST_F(StreamTest, CorruptChunkSizesEndTheWalk) {
  // Each case is an outer chunk with id 1 around an inner chunk with id 2 that starts at offset 6.
  // In the wrapping case, 6 + 0xFFFFFFFF comes to 5 in 32-bit arithmetic, an end that lies before
  // the chunk's own start.
  struct Case {
    const char* what;
    Bytes bytes;
    bool invalid;  // "Invalid CHUNK" reported
  };
  const Case cases[] = {
      {"inner size 0", {1, 0, 0x14, 0, 0, 0, 2, 0, 0, 0, 0, 0, 3, 0, 6, 0, 0, 0, 9, 9}, true},
      {"inner size 5", {1, 0, 0x0C, 0, 0, 0, 2, 0, 5, 0, 0, 0}, true},
      {"inner size that wraps", {1, 0, 0x0E, 0, 0, 0, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF, 7, 7}, true},
      {"inner larger than outer", {1, 0, 0x0C, 0, 0, 0, 2, 0, 0x40, 0, 0, 0, 8, 8}, true},
      {"outer larger than the data", {1, 0, 0xFF, 0xFF, 0, 0, 2, 0, 6, 0, 0, 0}, false},
      {"outer size 0", {1, 0, 0, 0, 0, 0, 2, 0, 6, 0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Over o(c.bytes);
    Context ctx;
    o.stream->SetContext(&ctx);
    o.stream->SetBinaryMode(ZQ_BINARY_LITTLE_ENDIAN);
    // Counts the inner chunks and the repeated outer passes together. The limit of 100 in both
    // loops keeps a walk that makes no progress from hanging the test, and the check below 10 then
    // fails.
    int opened = 0;
    do {
      o.stream->OpenChunk(nullptr);
      while (o.stream->CanReadChunk() && opened < 100) {
        ++opened;
        o.stream->OpenChunk(nullptr);
        o.stream->CloseChunk();
      }
      o.stream->CloseChunk();
    } while (o.stream->GetPos() < o.stream->GetSize() && ++opened < 100);
    EXPECT_LT(opened, 10);
    EXPECT_LE(o.stream->GetPos(), o.stream->GetSize());
    EXPECT_EQ(o.stream->GetCurrentChunkID(), 0);
    EXPECT_EQ(!ctx.messages.empty(), c.invalid);
    for (const std::wstring& m : ctx.messages) EXPECT_EQ(m, L"Invalid CHUNK");
    // Needed before the end of the pass: ctx is declared after o and so destroyed first, and the
    // stream would otherwise give back its reference to a context that is gone.
    o.stream->SetContext(nullptr);
  }
}

TEST_F(StreamTest, AnAbortedContextStopsChunksAndObjects) {
  ZQ_MEMSTREAM* s = NewStream();
  Context ctx;
  s->SetContext(&ctx);
  // One reference is the context's own and the other was taken by SetContext.
  EXPECT_EQ(ctx.RefCount(), 2u);
  s->NewChunk(1);
  s->WriteLong(0);
  s->CloseChunk();
  s->Seek(0, ZQ_SEEK_SET);
  s->OpenChunk(nullptr);
  EXPECT_TRUE(s->CanReadChunk());
  // From here the context stops the work: no more chunks are offered, CloseChunk answers 0 and
  // leaves its record in place, and Put answers -1.
  ctx.m_abort = 1;
  EXPECT_FALSE(s->CanReadChunk());
  EXPECT_EQ(s->CloseChunk(), 0);
  EXPECT_EQ(s->GetCurrentChunkID(), 1);  // left open
  auto* obj = new Saved;
  EXPECT_EQ(s->Put(obj, &ctx, 0), -1);
  ctx.m_abort = 0;
  // The callback has the same effect as the abort flag when it answers false. Its answer follows
  // the user value, so setting m_continueUser to 1 below lets the stream go on, and the chunk that
  // was left open can be closed.
  ctx.m_continue = [](zq_CONTEXT*, intptr_t user, int) { return user != 0; };
  EXPECT_FALSE(s->CanReadChunk());
  ctx.m_continueUser = 1;
  EXPECT_EQ(s->CloseChunk(), 1);
  s->Release();  // gives the context back
  EXPECT_EQ(ctx.RefCount(), 1u);
  obj->Release();
}

TEST_F(StreamTest, ObjectReferencesWriteTheTableIndex) {
  ZQ_MEMSTREAM* s = NewStream();
  s->SetBinaryMode(ZQ_BINARY_LITTLE_ENDIAN);
  Context ctx;
  auto* a = new Saved;
  auto* b = new Saved;
  EXPECT_EQ(s->Put(a, &ctx, 0), 5);  // the object's own Save answer
  EXPECT_EQ(s->Put(a, &ctx, 0), 1);
  EXPECT_EQ(s->Put(b, &ctx, 0x22), 5);
  // The test holds one reference and the stream's table the other. The second Put of the same
  // object took none.
  EXPECT_EQ(a->RefCount(), 2u);
  // An object at table index i is written as -(i + 1) followed by its data the first time, and as
  // i + 1 alone after that. So a is -1 and then 1, and b at index 1 is -2. The id 0x22 puts b in a
  // chunk of 6 + 4 + 4 = 14 bytes.
  EXPECT_EQ(Content(s), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xD4, 0xC3, 0xB2, 0xA1,  //
                               0x01, 0, 0, 0,                                   //
                               0x22, 0, 0x0E, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xD4, 0xC3, 0xB2, 0xA1}));
  EXPECT_TRUE(ctx.messages.empty());
  ASSERT_NE(s->GetObjectTable(), nullptr);
  EXPECT_EQ(s->GetObjectTable()->Count(), 2);
  s->Release();  // gives back the references Put took
  EXPECT_EQ(a->RefCount(), 1u);
  EXPECT_EQ(b->RefCount(), 1u);
  a->Release();
  b->Release();
}

TEST_F(StreamTest, GetFindsPreparedObjectsAndTakesNoForeignReference) {
  Over o({0xFF, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12,  // first time: object 0 and its data
          0x01, 0, 0, 0,                                   // again
          0x05, 0, 0, 0,                                   // beyond the table
          0x00, 0, 0, 0,                                   // never written
          0xFD, 0xFF, 0xFF, 0xFF});                        // first time of a missing object
  o.stream->SetBinaryMode(ZQ_BINARY_LITTLE_ENDIAN);
  Context ctx;
  EXPECT_EQ(o.stream->Get(&ctx), nullptr);  // no table yet
  o.stream->Seek(0, ZQ_SEEK_SET);
  auto* obj = new Saved;
  // A negative answer from Load is reported as a state, but Get still returns the object.
  obj->loadAnswer = -12;
  zq_COLLECTION* table = zq_COLLECTION::Create(4, 4);
  table->Insert(obj);
  o.stream->SetObjectTable(table);
  EXPECT_EQ(table->RefCount(), 2u);
  // The value -1 means index 0 with data following, so Get calls Load, which reads the next four
  // bytes.
  EXPECT_EQ(o.stream->Get(&ctx), obj);
  EXPECT_EQ(obj->loaded, 0x12345678u);
  EXPECT_EQ(ctx.states, (std::vector<int>{2}));
  EXPECT_EQ(o.stream->Get(&ctx), obj);
  // The second Get read the value 1, found index 0 again and did not load it a second time.
  EXPECT_EQ(obj->loads, 1);
  // The value 5 means index 4, but the table holds one object. The next two calls read 0, which
  // names no object, and -3, a first-time mark for index 2, which is empty.
  EXPECT_EQ(o.stream->Get(&ctx), nullptr);
  EXPECT_EQ(o.stream->Get(&ctx), nullptr);
  EXPECT_EQ(o.stream->Get(&ctx), nullptr);
  EXPECT_TRUE(g_shown.empty());  // a bad reference is refused quietly
  EXPECT_EQ(obj->RefCount(), 3u);  // the test's own and the two that Get handed out
  // These two calls give back the references that Get handed out; the test's own remains until the
  // end.
  obj->Release();
  obj->Release();
  o.stream->Release();
  // Over releases its stream when it ends, so it needs a new one in place of the stream released
  // above.
  o.stream = new ZQ_MEMSTREAM(o.bytes.data(), 0);
  // The stream took no reference of its own to the prepared object, and gives none back.
  EXPECT_EQ(obj->RefCount(), 1u);
  EXPECT_EQ(table->RefCount(), 1u);
  table->Release();
  obj->Release();
}

TEST_F(StreamTest, CopyCountsOnlyWhatWasRead) {
  Over src({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  // A position other than 0 makes it visible that CopyTo restores it.
  src.stream->Seek(3, ZQ_SEEK_SET);
  struct Case {
    int64_t start, count, copied;
  };
  // A count beyond the end is cut to what is there, 10 of 100. A count of -1 copies up to the end,
  // so from offset 4 it gives 6 bytes.
  for (Case c : {Case{0, 100, 10}, Case{4, -1, 6}, Case{2, 5, 5}, Case{0, 0, 0}}) {
    SCOPED_TRACE(c.start);
    ZQ_MEMSTREAM* dst = NewStream();
    EXPECT_EQ(src.stream->CopyTo(dst, c.start, c.count), c.copied);
    EXPECT_EQ(dst->GetSize(), c.copied);
    EXPECT_EQ(Content(dst), Bytes(src.bytes.begin() + c.start, src.bytes.begin() + c.start + c.copied));
    EXPECT_EQ(src.stream->GetPos(), 3);  // CopyTo puts the source back
    dst->Release();
  }
  // A target that takes nothing counts nothing.
  unsigned char small[4] = {};
  auto* full = new ZQ_MEMSTREAM(small, 4);
  // At the end of a fixed 4-byte buffer there is no room left for a write.
  full->Seek(0, ZQ_SEEK_END);
  EXPECT_EQ(StreamCopyTo(src.stream, full, 0, 10), 0);
  full->Release();
}

TEST_F(StreamTest, LineReadersAgreeOnLineEnds) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"CR LF CR LF gives an empty line", "a\r\n\r\nb", {"a", "", "b"}},
      {"runs of LF are one line end", "a\n\nb", {"a", "b"}},
      {"runs of CR are one line end", "a\r\r\rb", {"a", "b"}},
      {"LF CR is one line end", "ab\n\rcd", {"ab", "cd"}},
      {"no line end", "abc", {"abc"}},
  };
  for (const Case& c : cases) {
    for (bool base : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (base ? " (base)" : " (memory)"));
      Over o(Bytes(c.text.begin(), c.text.end()));
      std::vector<std::string> lines;
      char buffer[64];
      for (int guard = 0; guard < 10; ++guard) {
        // The qualified call bypasses virtual dispatch and runs the base class reader; the other
        // one runs the reader of ZQ_MEMSTREAM. Both must give the same lines.
        int n = base ? o.stream->zq_STREAM::ReadLn(buffer, sizeof buffer) : o.stream->ReadLn(buffer, sizeof buffer);
        // A length of 0 alone does not mean the end, since an empty line gives it too. In the
        // first case the second line is empty while "b" is still unread, so the position has to be
        // checked as well.
        if (n == 0 && o.stream->GetPos() >= o.stream->GetSize()) break;
        EXPECT_EQ(n, static_cast<int>(strlen(buffer)));
        lines.emplace_back(buffer);
      }
      EXPECT_EQ(lines, c.lines);
    }
  }
}

TEST_F(StreamTest, TextOutputAndNames) {
  ZQ_MEMSTREAM* s = NewStream();
  // The answer counts characters, not bytes: "a-b7" is 4, although 16 bytes are written.
  EXPECT_EQ(s->PrintW(L"%s-%hs%d", L"a", "b", 7), 4);
  EXPECT_EQ(s->PrintA("x%d", 5), 2);
  Bytes expected;
  // PrintW writes each wchar_t in its full four bytes, lowest byte first, while PrintA adds one
  // byte per character.
  for (wchar_t c : std::wstring(L"a-b7"))
    for (int i = 0; i < 4; ++i) expected.push_back(static_cast<unsigned char>(static_cast<uint32_t>(c) >> (8 * i)));
  expected.push_back('x');
  expected.push_back('5');
  EXPECT_EQ(Content(s), expected);
  s->Seek(0, ZQ_SEEK_SET);
  s->Truncate();
  EXPECT_EQ(s->WriteLnW(L"h\U0001F600"), 1);
  // Unlike PrintW, WriteLnW writes 16-bit units. U+1F600 lies above 0xFFFF and becomes the pair
  // D83D DE00, and CR and LF take two bytes each.
  EXPECT_EQ(Content(s), (Bytes{'h', 0, 0x3D, 0xD8, 0x00, 0xDE, 13, 0, 10, 0}));

  // Type names match without regard to case, for the base class as well as for the memory stream.
  EXPECT_TRUE(s->IsTypeOf("ZQ_STREAM"));
  EXPECT_TRUE(s->IsTypeOf("zq_memstream"));
  EXPECT_FALSE(s->IsTypeOf("zq_extension"));
  EXPECT_STREQ(s->GetInterfaceName(), "zq_stream");
  char name[8] = "keep";
  wchar_t wname[8] = L"keep";
  // A memory stream has no file name: the answer is 0 and the buffers keep their old text.
  EXPECT_EQ(s->GetFileNameA(name, 8, 1), 0);
  EXPECT_EQ(s->GetFileNameW(wname, 8, 0), 0);
  EXPECT_STREQ(name, "keep");
  long time = 5;
  // The call fails, yet it sets the time to 0, so the old value 5 must be gone.
  EXPECT_EQ(s->GetFileTime(time), -4);
  EXPECT_EQ(time, 0);
  EXPECT_EQ(s->ReadLnW(wname, 8), -1);
  EXPECT_EQ(s->SetVersion(3), 1);
  EXPECT_EQ(s->GetVersion(), 3u);
  s->Release();
}

TEST_F(StreamTest, Factories) {
  unsigned char buffer[3] = {1, 2, 3};
  EXPECT_EQ(zq_STREAM::CreateFromMemory(nullptr, 3), nullptr);
  EXPECT_EQ(zq_STREAM::CreateFromMemory(buffer, 0), nullptr);
  zq_STREAM* over = zq_STREAM::CreateFromMemory(buffer, 3);
  ASSERT_NE(over, nullptr);
  // The stream uses the caller's buffer itself and not a copy, so the buffer must outlive it.
  EXPECT_EQ(over->GetMemoryBase(), buffer);
  EXPECT_EQ(over->GetSize(), 3);
  over->Release();

  zq_STREAM* own = zq_STREAM::CreateW(nullptr, nullptr, 0x303);
  ASSERT_NE(own, nullptr);
  // With 0x303 the stream owns its block. With 0x203 below, the block outlives the stream and the
  // caller has to free it.
  EXPECT_EQ(static_cast<ZQ_MEMSTREAM*>(own)->GetFlags(), ZQ_MEMSTREAM::kOwnsHandle);
  own->Release();
  zq_STREAM* lent = zq_STREAM::CreateW(nullptr, nullptr, 0x203);
  ASSERT_NE(lent, nullptr);
  // The handle has to be fetched before Release, because the stream is gone afterwards.
  void* block = lent->GetHANDLE();
  lent->Release();
  EXPECT_EQ(zq_MEM_Size(block), ZQ_MEMSTREAM::kInitialBlock);  // the caller's now
  zq_STREAM* again = zq_STREAM::CreateW(block, nullptr, 3);
  ASSERT_NE(again, nullptr);
  // A stream opened on an existing block takes the whole block as its content, even though nothing
  // was written to it.
  EXPECT_EQ(again->GetSize(), ZQ_MEMSTREAM::kInitialBlock);
  again->Release();
  zq_MEM_Free(block);

  // Mode 3 worked above with a block; without one there is nothing to open.
  EXPECT_EQ(zq_STREAM::CreateW(nullptr, nullptr, 3), nullptr);
  EXPECT_EQ(zq_STREAM::CreateW(nullptr, nullptr, 7), nullptr);
  zq_MEM_SimulateFailures(1);
  EXPECT_EQ(zq_STREAM::CreateW(nullptr, nullptr, 0x303), nullptr);  // a failed block
  // Switches the simulated failures off again, so that they do not reach the tests that run after
  // this one.
  zq_MEM_SimulateFailures(0);
}

namespace {

// A host that makes collections and keeps what it is told.
class RecordingHost : public runtimetest::MessageHost {
 public:
  // Counts the calls, so a test can see that the stream got its object table from the host.
  zq_COLLECTION* CreateCollection() override {
    ++collections;
    return zq_COLLECTION::Create(8, 8);
  }
  void SetError(int code) override { errors.push_back(code); }
  int collections = 0;
  std::vector<int> errors;
};

}  // namespace

TEST_F(StreamTest, WithAHost) {
  RecordingHost host;
  // Declared after host, so at the end the previous host is back in force before this one is
  // destroyed.
  runtimetest::HostScope inPlace(&host);
  ZQ_MEMSTREAM* s = NewStream();
  Context ctx;
  auto* obj = new Saved;
  obj->loadAnswer = -12;
  // The object table comes from the host; a reading chunk overrun goes to its messages.
  s->NewChunk(0x44);
  EXPECT_EQ(s->Put(obj, &ctx, 0), 5);
  s->CloseChunk();
  // Gives the later ReadWord something to read behind the chunk, so that it overruns the chunk and
  // not the end of the data.
  s->WriteLong(0);
  EXPECT_EQ(host.collections, 1);
  s->Seek(0, ZQ_SEEK_SET);
  EXPECT_EQ(s->OpenChunk(nullptr), 0x44);
  // The table made by Put is still in the stream, so the value -1 leads back to the same object.
  ASSERT_EQ(s->Get(&ctx), obj);
  obj->Release();
  s->ReadWord();
  EXPECT_EQ(s->CloseChunk(), 1);
  // With a host in force the failed load is reported twice: its code goes to the host and the
  // state 2 to the context.
  EXPECT_EQ(host.errors, (std::vector<int>{-12}));
  EXPECT_EQ(ctx.states, (std::vector<int>{2}));
  // The size 14 is the 6-byte header, the 4-byte reference and the 4 bytes that Saved writes.
  EXPECT_EQ(host.messages, (std::vector<std::wstring>{L"Invalid chunk usage. ID: 0x44, size:14"}));
  EXPECT_TRUE(g_shown.empty());
  // Drops the table's reference to the object, which leaves the test's own.
  s->Release();
  EXPECT_EQ(obj->RefCount(), 1u);
  obj->Release();
}
