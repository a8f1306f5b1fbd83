// cMeshLookahead: the CLOD base blocks of a file decoded ahead on worker threads, while the
// reader goes on reading in file order on the calling thread.
//
// The reader reads the file's blocks after its header once more into a copy of its own and
// finds the base blocks in it. When a CLOD mesh declaration has been read, the first
// continuation of that name after it, when it is a base block, is queued: a worker decodes it
// into a decoder of its own, over its own copy of the declaration and budgets of its own (a
// ledger of what the decode charged and granted). Nothing of a decode touches the host, and a
// decoder says nothing: its notes are said by the reader when it takes the decode.
//
// When the reader reaches the base block, it takes the decode in place of its own, and only
// when the sequential import would have decoded exactly the same: the same block and bytes,
// the same declaration, the same record without a decoder, a decode that succeeded and brought
// the mesh all its positions (so that no later block decodes through it), and budgets that pay
// for every charge of the ledger where they stand then. Anything else drops the decode and the
// reader decodes the block itself, as it always did; so the scene, the messages and the
// refusals are those of a sequential import, whatever the threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "geometry/clod/clod.h"
#include "import/limits.h"

struct sMeshParams;

class cMeshLookahead {
 public:
  // A decode of one base block, ahead of the reader.
  struct sJob {
    // What it decodes.
    uint64_t blockStart = 0;  // the byte of the file where the block's header begins
    const sMeshParams* params = nullptr;
    IFXCLODDeclaration declaration;
    uint8_t noCompression = 0;
    std::span<const uint8_t> data;  // the block's data after its name and chain index
    // What it made: the decoder (its budgets are the ledgers below, which it keeps as long as
    // it lives), the answer of the decode and the positions it brought.
    std::unique_ptr<_IFXAuthorCLODDecoder> decoder;
    IFXRESULT result = IFX_E_DECODE_FAILED;
    uint32_t end = 0;
    cImportBudget memory, work;
    bool done = false;  // under the lookahead's lock
  };

  // threads: the workers that may decode at once; the calling thread, busy with the host
  // steps, decodes only a job that no worker has begun when it needs it.
  explicit cMeshLookahead(unsigned threads);
  // Drops the decodes still queued and waits for the running ones.
  ~cMeshLookahead();
  cMeshLookahead(const cMeshLookahead&) = delete;
  cMeshLookahead& operator=(const cMeshLookahead&) = delete;

  // The file's bytes from byte `from` on (8 zero bytes after them, as the reader's block
  // buffers have): finds the top-level base and progressive blocks in them. Answers the base
  // blocks found.
  size_t Scan(std::vector<uint8_t> bytes, uint64_t from);

  // After the declaration of a CLOD mesh named `name` (its bytes as the file gives them) in the
  // top-level block at `declaredAt`: queues the decode of the first continuation of that name
  // after it, when that is a base block not queued yet.
  void Queue(const std::string& name, uint64_t declaredAt, const sMeshParams* params, IFXCLODDeclaration declaration,
             uint8_t noCompression);

  // The decode of the base block at blockStart, once it is done (decoded on the calling thread
  // when no worker has begun it), or null when none was queued. The lookahead keeps it, for the
  // ledgers of a decoder the caller takes from it.
  sJob* Take(uint64_t blockStart);

  // Frees a decoder on a worker, when there is one: the heap it was made on is mostly a
  // worker's, and the reader does not wait for what gives nothing back to the import.
  void Dispose(_IFXAuthorCLODDecoder* decoder);

  // What a ledger starts with: far more than any import may take, so that a decode ahead is
  // refused only where the one in order would be too.
  static constexpr uint64_t kLedgerBytes = uint64_t(1) << 62;

 private:
  // A continuation found by Scan.
  struct sBlock {
    uint64_t start = 0;
    bool base = false;
    std::span<const uint8_t> data;  // after the name and chain index
    bool queued = false;
  };
  static void Run(sJob& job);
  void Work();

  const unsigned m_threads;
  std::vector<uint8_t> m_bytes;
  std::map<std::string, std::vector<sBlock>> m_blocks;  // by name, in file order
  std::mutex m_lock;
  std::condition_variable m_ready;  // a job or a disposal was queued, or the lookahead ends
  std::condition_variable m_done;   // a job is done
  std::deque<sJob*> m_queue;
  std::vector<std::unique_ptr<_IFXAuthorCLODDecoder>> m_disposals;  // freed when no job waits
  std::map<uint64_t, std::unique_ptr<sJob>> m_jobs;  // queued or done, not taken, by block
  std::vector<std::unique_ptr<sJob>> m_taken;
  bool m_ending = false;
  std::vector<std::thread> m_workers;
};

// Whether the decoder would decode both declarations alike (floats compared bit for bit).
bool SameDeclaration(const IFXCLODDeclaration& a, const IFXCLODDeclaration& b);
