#include "import/mesh/lookahead.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "import/reader/cursor.h"
#include "import/reader/report.h"

namespace {

// How many times longer a worker takes to decode a base block than the reader takes to
// convert what it decoded into the host's arrays.
constexpr int64_t kDecodeOverConversion = 4;
// The queued jobs a worker chooses among, from the earliest in the file on: the next ones the
// reader needs, and a choice that costs the same however many meshes a file holds.
constexpr size_t kChoice = 64;

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

bool SameDeclaration(const IFXCLODDeclaration& a, const IFXCLODDeclaration& b) {
  if (a.NumFaces != b.NumFaces || a.NumPositions != b.NumPositions || a.NumNormals != b.NumNormals ||
      a.NumDiffuseColors != b.NumDiffuseColors || a.NumSpecularColors != b.NumSpecularColors ||
      a.NumTexCoords != b.NumTexCoords || a.MinResolution != b.MinResolution || a.MaxResolution != b.MaxResolution ||
      a.ExcludeNormals != b.ExcludeNormals || !SameBits(a.PositionIQ, b.PositionIQ) ||
      !SameBits(a.NormalIQ, b.NormalIQ) || !SameBits(a.TexCoordIQ, b.TexCoordIQ) ||
      !SameBits(a.DiffuseIQ, b.DiffuseIQ) || !SameBits(a.SpecularIQ, b.SpecularIQ) ||
      a.Shadings.size() != b.Shadings.size())
    return false;
  for (size_t i = 0; i < a.Shadings.size(); ++i) {
    const IFXCLODShading& s = a.Shadings[i];
    const IFXCLODShading& t = b.Shadings[i];
    if (s.Attributes != t.Attributes || s.NumTexLayers != t.NumTexLayers ||
        s.OriginalShadingID != t.OriginalShadingID ||
        !std::equal(std::begin(s.TexCoordDimensions), std::end(s.TexCoordDimensions), std::begin(t.TexCoordDimensions)))
      return false;
  }
  return true;
}

cMeshLookahead::cMeshLookahead(unsigned threads) : m_threads(threads < 1 ? 1 : threads) {}

cMeshLookahead::~cMeshLookahead() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_ending = true;
    m_queue.clear();
  }
  m_ready.notify_all();
  for (std::thread& t : m_workers) t.join();
}

size_t cMeshLookahead::Scan(std::vector<uint8_t> bytes, uint64_t from, uint64_t memory, uint64_t work) {
  m_bytes = std::move(bytes);
  const size_t size = m_bytes.size() >= 8 ? m_bytes.size() - 8 : 0;
  return Scan(std::span<const uint8_t>(m_bytes.data(), size), from, memory, work);
}

size_t cMeshLookahead::Scan(std::span<const uint8_t> bytes, uint64_t from, uint64_t memory, uint64_t work) {
  m_memoryPool = memory;
  m_workPool = work;
  const uint64_t size = bytes.size();
  const uint8_t* p = bytes.data();
  size_t bases = 0;
  uint64_t baseBytesBefore = 0;
  // Top-level blocks as the reader frames them; a block that does not fit ends the scan (the
  // reader stops there too).
  for (uint64_t at = 0; size - at >= 12 && at < size;) {
    const uint32_t type = uint32_t(ReadLE(p + at, 4));
    const uint64_t dataSize = ReadLE(p + at + 4, 4);
    const uint64_t metaSize = ReadLE(p + at + 8, 4);
    const uint64_t dataAt = at + 12;
    if (dataSize > size - dataAt) break;
    if (type == BlockType_GeneratorCLODBaseMeshContinuationU3D || type == BlockType_GeneratorCLODProgressiveMeshContinuationU3D) {
      // The name, then the chain index; the decoder reads what follows to the end of the data.
      const uint64_t nameBytes = dataSize >= 2 ? ReadLE(p + dataAt, 2) : UINT64_MAX;
      if (nameBytes <= dataSize - 2 && dataSize - 2 - nameBytes >= 4) {
        const uint64_t rest = dataAt + 2 + nameBytes + 4;
        sBlock block;
        block.start = from + at;
        block.base = type == BlockType_GeneratorCLODBaseMeshContinuationU3D;
        block.data = std::span<const uint8_t>(p + rest, dataAt + dataSize - rest);
        block.urgency = int64_t(baseBytesBefore) - kDecodeOverConversion * int64_t(block.data.size());
        if (block.base) baseBytesBefore += block.data.size();
        m_blocks[std::string(reinterpret_cast<const char*>(p + dataAt + 2), nameBytes)].push_back(block);
        bases += block.base && block.data.size() >= m_aheadBytes;
      }
    }
    uint64_t next = RoundUp4(dataAt + dataSize);
    if (metaSize) next = RoundUp4(next + metaSize);
    if (next <= at) break;
    at = next;
  }
  return bases;
}

void cMeshLookahead::Queue(const std::string& name, uint64_t declaredAt, const sMeshParams* params,
                           IFXCLODDeclaration declaration, uint8_t noCompression) {
  const auto found = m_blocks.find(name);
  if (found == m_blocks.end()) return;
  auto next = std::find_if(found->second.begin(), found->second.end(),
                           [&](const sBlock& b) { return b.start > declaredAt; });
  if (next == found->second.end() || !next->base || next->queued || next->data.size() < m_aheadBytes) return;
  auto job = std::make_unique<sJob>();
  job->blockStart = next->start;
  job->params = params;
  job->declaration = std::move(declaration);
  job->noCompression = noCompression;
  job->data = next->data;
  job->urgency = next->urgency;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    sJob* queued = job.get();
    const uint64_t start = job->blockStart;
    m_jobs[start] = std::move(job);
    try {
      m_queue.push_back(queued);
    } catch (...) {
      m_jobs.erase(start);
      throw;
    }
    queued->queued = true;
    next->queued = true;
    if (m_workers.size() < m_threads && m_workers.size() < m_jobs.size()) {
      try {
        m_workers.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        // Without a further thread the decodes wait for the ones there are, or the caller.
      }
    }
  }
  m_ready.notify_one();
}

cMeshLookahead::sJob* cMeshLookahead::Take(uint64_t blockStart) {
  std::unique_lock<std::mutex> hold(m_lock);
  const auto found = m_jobs.find(blockStart);
  if (found == m_jobs.end()) return nullptr;
  sJob* job = found->second.get();
  m_taken.push_back(std::move(found->second));
  m_jobs.erase(found);
  if (job->queued) {
    Unqueue(job);
    Run(*job, hold);
  } else {
    // While a worker decodes it, the reader has nothing to do but decode the block it needs
    // after it, when no worker has begun that one.
    while (!job->done) {
      const auto after = m_jobs.lower_bound(blockStart);
      if (after == m_jobs.end() || !after->second->queued) {
        m_done.wait(hold, [&] { return job->done; });
        break;
      }
      sJob* ahead = after->second.get();
      Unqueue(ahead);
      Run(*ahead, hold);
      ahead->done = true;
      m_done.notify_all();
    }
  }
  // What it held ahead is now the import's, charged to its budget, or freed.
  m_memoryPool += job->memoryShare - std::min(job->memoryShare, job->memory.Left());
  return job;
}
void cMeshLookahead::Dispose(_IFXAuthorCLODDecoder* decoder) {
  std::unique_ptr<_IFXAuthorCLODDecoder> owned(decoder);
  if (!owned) return;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_workers.empty()) return;
    try {
      m_disposals.push_back(std::move(owned));
    } catch (const std::bad_alloc&) {
      return;  // freed here
    }
  }
  m_ready.notify_one();
}

void cMeshLookahead::Share(uint32_t n, uint32_t grain, const std::function<void(uint32_t, uint32_t)>& piece) {
  if (grain == 0) grain = 1;
  std::unique_lock<std::mutex> hold(m_lock);
  if (m_workers.empty() || m_shared || n <= grain) {
    hold.unlock();
    if (n) piece(0, n);
    return;
  }
  sShared run;
  run.piece = &piece;
  run.n = n;
  run.grain = grain;
  m_shared = &run;
  m_ready.notify_all();
  RunPieces(hold);
  m_done.wait(hold, [&] { return run.running == 0; });
  m_shared = nullptr;
}

void cMeshLookahead::RunPieces(std::unique_lock<std::mutex>& hold) {
  sShared& run = *m_shared;
  ++run.running;
  hold.unlock();
  for (;;) {
    const uint64_t begin = run.next.fetch_add(run.grain, std::memory_order_relaxed);
    if (begin >= run.n) break;
    const uint64_t end = std::min<uint64_t>(run.n, begin + run.grain);
    (*run.piece)(static_cast<uint32_t>(begin), static_cast<uint32_t>(end));
  }
  hold.lock();
  if (--run.running == 0) m_done.notify_all();
}

void cMeshLookahead::Work() {
  std::unique_lock<std::mutex> hold(m_lock);
  for (;;) {
    m_ready.wait(hold, [&] { return m_ending || PiecesLeft() || !m_queue.empty() || !m_disposals.empty(); });
    if (m_ending) return;
    // The reader waits for a shared run: it goes before any decode.
    if (PiecesLeft()) {
      RunPieces(hold);
      continue;
    }
    // A decoder given back goes before the next decode, so that what it frees serves the
    // meshes after it.
    if (!m_disposals.empty()) {
      std::unique_ptr<_IFXAuthorCLODDecoder> decoder = std::move(m_disposals.back());
      m_disposals.pop_back();
      hold.unlock();
      decoder.reset();
      hold.lock();
      continue;
    }
    // Woken for pieces that the reader and the other workers took in the meantime (they take
    // them without the lock).
    if (m_queue.empty()) continue;
    sJob* job = NextJob();
    Run(*job, hold);
    job->done = true;
    m_done.notify_all();
  }
}

cMeshLookahead::sJob* cMeshLookahead::NextJob() {
  // The queue is in file order: a later job goes first only when it is more urgent.
  auto next = m_queue.begin();
  const auto end = m_queue.begin() + std::ptrdiff_t(std::min(m_queue.size(), kChoice));
  for (auto at = next; at != end; ++at)
    if ((*at)->urgency < (*next)->urgency) next = at;
  sJob* job = *next;
  job->queued = false;
  m_queue.erase(next);
  return job;
}

void cMeshLookahead::Unqueue(sJob* job) {
  // The reader takes its jobs in file order, so the one it wants stands near the front.
  m_queue.erase(std::find(m_queue.begin(), m_queue.end(), job));
  job->queued = false;
}

void cMeshLookahead::Run(sJob& job, std::unique_lock<std::mutex>& hold) {
  // The workers and the calling thread may each decode one.
  job.memoryShare = m_memoryPool / (m_threads + 1);
  job.workShare = m_workPool / (m_threads + 1);
  m_memoryPool -= job.memoryShare;
  m_workPool -= job.workShare;
  job.memory = cImportBudget(job.memoryShare);
  job.work = cImportBudget(job.workShare);
  hold.unlock();
  job.decoder.reset(new (std::nothrow) _IFXAuthorCLODDecoder());
  if (!job.decoder) {
    job.result = IFX_E_OUT_OF_MEMORY;
  } else {
    try {
      job.result = job.decoder->InitializeX(job.declaration, IFXCLODBudget{&job.memory, &job.work});
      if (IFXSUCCESS(job.result))
        job.result = job.decoder->DecodeBaseBlock(job.data.data(), job.data.size(), job.noCompression, job.end);
    } catch (...) {
      // Whatever stopped it, the reader decodes the block itself.
      job.result = IFX_E_OUT_OF_MEMORY;
    }
    // A decode that failed holds nothing the reader will take.
    if (IFXFAILURE(job.result)) job.decoder.reset();
  }
  hold.lock();
  // The share it did not spend goes back; what it charged for memory stays held until it is
  // taken, and the work it did is spent.
  m_memoryPool += std::min(job.memoryShare, job.memory.Left());
  m_workPool += std::min(job.workShare, job.work.Left());
}
