// cMeshLookahead: the CLOD base blocks of a file decoded ahead on worker threads, while the
// reader goes on reading in file order on the calling thread.
//
// The reader reads the file's blocks after its header once more into a copy of its own and
// finds the base blocks in it. When a CLOD mesh declaration has been read, the first
// continuation of that name after it, when it is a base block, is queued: a worker decodes it
// into a decoder of its own, over its own copy of the declaration and budgets of its own (a
// ledger of what the decode charged and granted). Nothing of a decode touches the host, and a
// decoder says nothing: its notes are said by the reader when it takes the decode. A worker
// begins the queued decode that must begin soonest for the reader not to wait for it (a long
// one earlier than its place in the file), and a base block too small to gain from a worker
// is not queued: the reader decodes it in order.
//
// When the reader reaches the base block, it takes the decode in place of its own, and only
// when the sequential import would have decoded exactly the same: the same block and bytes,
// the same declaration, the same record without a decoder, a decode that succeeded and brought
// the mesh all its positions (so that no later block decodes through it), and budgets that pay
// for every charge of the ledger where they stand then. Anything else drops the decode and the
// reader decodes the block itself, as it always did; so the scene, the messages and the
// refusals are those of a sequential import, whatever the threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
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
    // How soon a worker should begin it (lower first); see sBlock::urgency.
    int64_t urgency = 0;
    // What it made: the decoder (its budgets are the ledgers below, which it keeps as long as
    // it lives), the answer of the decode and the positions it brought.
    std::unique_ptr<_IFXAuthorCLODDecoder> decoder;
    IFXRESULT result = IFX_E_DECODE_FAILED;
    uint32_t end = 0;
    cImportBudget memory, work;
    uint64_t memoryShare = 0, workShare = 0;  // what the ledgers started with
    bool queued = false;  // waiting in the queue, begun by nobody (under the lookahead's lock)
    bool done = false;    // under the lookahead's lock
  };

  // threads: the workers that may decode at once; the calling thread, busy with the host
  // steps, decodes only a job that no worker has begun when it needs it, or while it waits
  // for the one before.
  explicit cMeshLookahead(unsigned threads);
  // Drops the decodes still queued and waits for the running ones.
  ~cMeshLookahead();
  cMeshLookahead(const cMeshLookahead&) = delete;
  cMeshLookahead& operator=(const cMeshLookahead&) = delete;

  // The file's bytes from byte `from` on, which stay where they are for the whole import (the
  // host's stream holds them in memory): finds the top-level base and progressive blocks in
  // them. Answers the base blocks found that are large enough to be decoded ahead (a small
  // one is decoded in order, on the calling thread). memory and work are what the import may
  // still spend: the decodes ahead share them (see sJob's ledgers).
  size_t Scan(std::span<const uint8_t> bytes, uint64_t from, uint64_t memory, uint64_t work);
  // The same over a copy of those bytes, which the lookahead keeps (8 zero bytes after them, as
  // the reader's block buffers had, are no part of the file).
  size_t Scan(std::vector<uint8_t> bytes, uint64_t from, uint64_t memory, uint64_t work);

  // After the declaration of a CLOD mesh named `name` (its bytes as the file gives them) in the
  // top-level block at `declaredAt`: queues the decode of the first continuation of that name
  // after it, when that is a base block not queued yet and large enough.
  void Queue(const std::string& name, uint64_t declaredAt, const sMeshParams* params, IFXCLODDeclaration declaration,
             uint8_t noCompression);

  // The decode of the base block at blockStart, once it is done (decoded on the calling thread
  // when no worker has begun it), or null when none was queued. While a worker decodes it,
  // the calling thread decodes the next queued block of the file that no worker has begun.
  // The lookahead keeps it, for the ledgers of a decoder the caller takes from it.
  sJob* Take(uint64_t blockStart);

  // Frees a decoder on a worker, when there is one: the heap it was made on is mostly a
  // worker's, and the reader does not wait for what gives nothing back to the import.
  void Dispose(_IFXAuthorCLODDecoder* decoder);

  // Runs piece(begin, end) over [0, n) in pieces of `grain` on the calling thread and on the
  // workers that have no decode to run, and returns once every piece is done: the reader's
  // conversion of a mesh into the host's arrays, whose meshes wait for it in file order, is
  // shared with the workers once their decodes are done. A piece only reads the author mesh
  // and writes its own part of arrays the host gave out, and never throws.
  void Share(uint32_t n, uint32_t grain, const std::function<void(uint32_t, uint32_t)>& piece);

 private:
  // A continuation found by Scan.
  struct sBlock {
    uint64_t start = 0;
    bool base = false;
    std::span<const uint8_t> data;  // after the name and chain index
    // The reader converts the meshes in file order, a few times faster than a worker decodes
    // them: it reaches a block after about the conversions of the base blocks before it, and
    // the decode must begin the decode's length before that. Both go by the blocks' bytes.
    int64_t urgency = 0;
    bool queued = false;
  };
  // Decodes the job, its ledgers a share of what the decodes ahead may still take (under the
  // lock, which hold holds and Run releases while it decodes).
  void Run(sJob& job, std::unique_lock<std::mutex>& hold);
  void Work();
  // The queued job a worker begins next: the most urgent of the first ones in the file, the
  // earliest of equals; it leaves the queue (under the lock).
  sJob* NextJob();
  // Takes a queued job out of the queue (under the lock).
  void Unqueue(sJob* job);
  // Pieces of a shared run still to be taken (under the lock).
  bool PiecesLeft() const { return m_shared && m_shared->next.load(std::memory_order_relaxed) < m_shared->n; }
  // Takes pieces of the shared run until none is left; the lock is released meanwhile.
  void RunPieces(std::unique_lock<std::mutex>& hold);

  // A run that Share hands out.
  struct sShared {
    const std::function<void(uint32_t, uint32_t)>* piece = nullptr;
    uint32_t n = 0, grain = 1;
    std::atomic<uint64_t> next{0};
    unsigned running = 0;  // threads taking its pieces, under the lock
  };

  const unsigned m_threads;
  const uint64_t m_aheadBytes = ImportLimits().meshAheadBytes;  // the least data decoded ahead
  std::vector<uint8_t> m_bytes;
  std::map<std::string, std::vector<sBlock>> m_blocks;  // by name, in file order
  std::mutex m_lock;
  std::condition_variable m_ready;  // a job or a disposal was queued, or the lookahead ends
  std::condition_variable m_done;   // a job is done, or the last piece of a shared run
  sShared* m_shared = nullptr;      // the run Share hands out, while it does
  std::deque<sJob*> m_queue;
  std::vector<std::unique_ptr<_IFXAuthorCLODDecoder>> m_disposals;  // freed when no job waits
  std::map<uint64_t, std::unique_ptr<sJob>> m_jobs;  // queued or done, not taken, by block
  std::vector<std::unique_ptr<sJob>> m_taken;
  // What the decodes ahead may still take: the memory they hold until they are taken (then
  // the import's budget holds what is kept), and the work they spend. A ledger starts with a
  // share of each, so that the decodes ahead together stay within what the import may take;
  // a decode that its share cannot pay is decoded again in order, as the budgets decide then.
  uint64_t m_memoryPool = 0, m_workPool = 0;
  bool m_ending = false;
  std::vector<std::thread> m_workers;
};

// Whether the decoder would decode both declarations alike (floats compared bit for bit).
bool SameDeclaration(const IFXCLODDeclaration& a, const IFXCLODDeclaration& b);
