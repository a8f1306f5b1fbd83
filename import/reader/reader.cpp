// The import driver: the reader's construction and destruction, the file header and the
// block loop. The passes after the loop are in passes.cpp.
#include "import/reader/reader.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include "import/host/api.h"
#include "import/host/scene.h"
#include "import/plugin/plugin.h"
#include "import/reader/stream_io.h"
#include "runtime/collection.h"
#include "runtime/guid.h"

namespace {

zq_COLLECTION* NewCollection() { return api ? api->CreateCollection() : zq_COLLECTION::Create(0, 16); }

zq_SORTEDCOLLECTION* NewSortedCollection(zq_COMPAREPROC compare) {
  zq_SORTEDCOLLECTION* c = api ? api->CreateSortedCollection(compare) : zq_SORTEDCOLLECTION::Create(compare);
  if (c) c->EnableDuplicates(true);
  return c;
}

template <typename T>
void FreeRecords(zq_COLLECTION*& c) {
  if (!c) return;
  for (int i = 0; i < c->Count(); ++i) delete static_cast<T*>(c->At(i));
  c->DeleteAll();
  c->Release();
  c = nullptr;
}

void ReleaseCollection(zq_COLLECTION*& c) {
  if (!c) return;
  c->DeleteAll();
  c->Release();
  c = nullptr;
}

// The scene's units, from the file: only a finite, positive factor means anything.
bool UsableUnits(double units) {
  const float f = static_cast<float>(units);
  return std::isfinite(f) && f > 0.0f;
}

constexpr char kUnitsKey[] = "QMPellarUnitsMeters=";

// Bits of the file header's profile.
constexpr uint32_t kProfileNoCompression = 0x4;
constexpr uint32_t kProfileUnits = 0x8;

}  // namespace

int MeshParamsSort(void* item, void* key, unsigned) {
  const wchar_t* a = static_cast<sMeshParams*>(item)->name->getw();
  const wchar_t* b = static_cast<sMeshParams*>(key)->name->getw();
  return std::wcscmp(a ? a : L"", b ? b : L"");
}

int ShaderModSort(void* item, void* key, unsigned) {
  const wchar_t* a = static_cast<sShadingParams*>(item)->name->getw();
  const wchar_t* b = static_cast<sShadingParams*>(key)->name->getw();
  return std::wcscmp(a ? a : L"", b ? b : L"");
}

TQOVAReader::TQOVAReader(zq_STREAM* stream, zq_SCENE* scene, zq_CONTEXT* context, cReadOptions* options)
    : m_context(context), m_scene(scene), m_stream(stream) {
  g_pContext = context;
  m_textures = NewCollection();
  m_motionResources = NewCollection();
  m_motionAssignments = NewCollection();
  m_backVisibleNodes = NewCollection();
  m_materialAliases = NewCollection();
  m_orphans = NewCollection();
  m_clones = NewCollection();
  m_resources = NewCollection();
  m_shadingQueue = NewCollection();
  m_shadingRecords = NewSortedCollection(ShaderModSort);
  m_meshDeclarations = NewSortedCollection(MeshParamsSort);
  m_options.Load(&IID_FT_QOVAR);
  m_noCompression = 0;
  m_readOptions = options;
  if (m_readOptions) {
    m_readOptions->Set(kOptionMeshNormals, 0);
    m_readOptions->Set(kOptionProgressive, 0);
  }
}

TQOVAReader::~TQOVAReader() {
  // The host's collections, messages and objects are called on the way; one that throws ends
  // its own step only (the destructor may run while an exception leaves Read).
  auto step = [](auto&& f) {
    try {
      f();
    } catch (...) {
    }
  };
  step([&] { FreeTextureRecords(); });
  step([&] { FreeRecords<sMotionResource>(m_motionResources); });
  step([&] { FreeRecords<sMotionAssignment>(m_motionAssignments); });
  step([&] { ReleaseCollection(m_backVisibleNodes); });
  step([&] { FreeRecords<sString2PtrRelationship>(m_materialAliases); });
  step([&] { ReportOrphans(); });
  step([&] { FreeRecords<sOrphan>(m_orphans); });
  step([&] { FreeRecords<sClones>(m_clones); });
  step([&] { ReleaseResources(); });
  step([&] { FreeResourceNames(); });
  step([&] {
    zq_COLLECTION* c = m_shadingRecords;
    m_shadingRecords = nullptr;
    FreeRecords<sShadingParams>(c);
  });
  step([&] {
    if (!m_shadingQueue) return;
    for (int i = 0; i < m_shadingQueue->Count(); ++i) std::free(m_shadingQueue->At(i));
    ReleaseCollection(m_shadingQueue);
  });
  step([&] { FreeMeshDeclarations(); });
  DeleteChunk();
  // The context belongs to this import only.
  if (g_pContext == m_context) g_pContext = nullptr;
}

void TQOVAReader::ReleaseResources() {
  if (!m_resources) return;
  // The collection holds the importer's reference to each object, once however often it
  // holds the object; scene assembly empties it, so objects are left only when an exception
  // ended the import before.
  std::set<zq_OBJECT*> released;
  for (int i = 0; i < m_resources->Count(); ++i) {
    auto* object = static_cast<zq_OBJECT*>(m_resources->At(i));
    m_resources->AtPut(i, nullptr);
    if (object && released.insert(object).second) object->Release();
  }
  ReleaseCollection(m_resources);
}

void TQOVAReader::FreeResourceNames() {
  // Scene assembly takes every node's resource name; names are left only when an exception
  // ended the import before.
  if (!m_scene || !m_scene->m_nodes) return;
  for (int i = 0; i < m_scene->GetNodeCount(); ++i)
    if (zq_NODE* node = m_scene->GetNode(i); node && node->m_resource) {
      delete static_cast<sString*>(node->m_resource);
      node->m_resource = nullptr;
    }
}

void TQOVAReader::FreeMeshDeclarations() {
  if (m_meshDeclarations) {
    for (int i = 0; i < m_meshDeclarations->Count(); ++i) {
      sMeshParams* p = static_cast<sMeshParams*>(m_meshDeclarations->At(i));
      // A mesh whose progressive blocks never completed still holds its decoder.
      if (p && p->decoderState) DestroyMeshDecoder(p);
    }
    zq_COLLECTION* c = m_meshDeclarations;
    m_meshDeclarations = nullptr;
    FreeRecords<sMeshParams>(c);
  }
}

int TQOVAReader::Read(EQOVARReport* report) {
  const int status = ReadFile(report);
  if (EQOVARFailed(status)) ReportFailure(*report);
  return status;
}

void TQOVAReader::ReportFailure(const EQOVARReport& report) {
  if (!m_context) return;
  const char* why;
  switch (report.errorKind) {
    case kErrNotU3D: why = "the file is not a U3D file: it does not begin with a file header block"; break;
    case kErrBlockSize: why = "a block's sizes do not fit in the file, or its data could not be read"; break;
    case kErrTruncatedHeader: why = "the file ends inside a block header"; break;
    case kErrRange: why = "a count or size in a block is out of range"; break;
    case kErrNoDeclaration: why = "a mesh continuation names a mesh that was never declared"; break;
    case kErrFileHeader: why = "the file header block is unreadable or its version is out of range"; break;
    case kErrPointLineSet: why = "a point set or line set continuation could not be read"; break;
    case kErrNothingDecoded: why = "a mesh continuation decoded nothing"; break;
    case kErrTextureOrMeshChunk: why = "a texture declaration or compressed mesh block could not be read"; break;
    case kErrNamedBlock: why = "a block has no name, bad metadata, or failed inside a modifier chain"; break;
    default: why = "the file could not be read"; break;
  }
  m_context->Message(nullptr, L"U3D import stopped at byte %llu of %llu, in %s%s: %hs",
                     static_cast<unsigned long long>(m_stopPlace.start), static_cast<unsigned long long>(m_fileSize),
                     m_stopPlace.label.c_str(), m_stopPlace.within.c_str(), why);
}

int TQOVAReader::ReadFile(EQOVARReport* report) {
  m_fileSize = StreamSize(m_stream);
  m_position = 0;
  m_budget = cImportBudget(ImportLimits().MemoryFor(m_fileSize));
  int status = ReadFileHeader(report);
  if (EQOVARFailed(status)) {
    // Where the failing block lies is kept before its buffer goes.
    m_stopPlace = CurrentBlock();
    DeleteChunk();
    return status;
  }
  DeleteChunk();
  if (m_context) m_context->SetStatusText(0, zqStr(kTextReadingBlocks));
  StartMeshLookahead();
  status = ReadBlocks(report);
  // Every decoder taken from the lookahead went with its mesh's conversion.
  m_lookahead.reset();
  EndBlocks();
  if (m_context) m_context->SetStatusText(0, L"");
  RunPasses();
  return status;
}

int TQOVAReader::ReadFileHeader(EQOVARReport* report) {
  const int status = ReadChunkHeader(report);
  if (EQOVARFailed(status)) {
    // The first block decides whether this is a U3D file at all, whatever its sizes say; a
    // file header block whose sizes do not fit is an unreadable file header.
    if (report->errorKind == kErrBlockSize) {
      report->blockType = static_cast<int32_t>(BlockType_FileHeaderU3D);
      report->errorKind = m_block.type == BlockType_FileHeaderU3D ? kErrFileHeader : kErrNotU3D;
    }
    return status;
  }
  if (m_block.type != BlockType_FileHeaderU3D) {
    report->blockType = static_cast<int32_t>(BlockType_FileHeaderU3D);
    return FailBlock(report, kErrNotU3D);
  }
  if (const int read = ReadChunkData(report); EQOVARFailed(read)) {
    report->blockType = static_cast<int32_t>(m_block.type);
    report->errorKind = kErrFileHeader;  // the scene's error state is set already
    return read;
  }

  const int32_t version = GetI32();
  const uint32_t profile = GetU32(true);
  GetU32(true);  // declaration size
  GetU64();      // file size as the header states it
  GetU32(true);  // character encoding
  if (m_readOptions) {
    m_readOptions->Set(kOptionFileVersion, static_cast<unsigned>(version));
    m_readOptions->Set(kOptionReserved, 0);
  }
  bool unitsGiven = false;
  if (profile & kProfileUnits) {
    const double units = GetF64();
    if (UsableUnits(units)) {
      SetSceneUnits(static_cast<float>(units));
      unitsGiven = true;
    }
  }
  if (profile & kProfileNoCompression) m_noCompression = 1;

  if (version < 0 || version > 65535) {
    if (m_context) m_context->Message(nullptr, zqStr(kTextVersionRange), static_cast<int>(version), 0);
    return version < 0 ? FailBlock(report, kErrFileHeader, kSceneErrVersionNegative, kQOVAR_VersionNegative)
                       : FailBlock(report, kErrFileHeader, kSceneErrVersionTooHigh, kQOVAR_VersionTooHigh);
  }
  if (!unitsGiven || m_options.ParseMetaData) return ReadHeaderMetadata(report, unitsGiven);
  return kQOVAR_OK;
}

int TQOVAReader::ReadHeaderMetadata(EQOVARReport* report, bool unitsGiven) {
  int status = 0;
  const std::unique_ptr<sString> text(ProcessNodeMetaData(nullptr, report, &status));
  if (EQOVARFailed(status) || !text) return status;
  const char* t = text->geta();
  const char* at = (!unitsGiven && t) ? std::strstr(t, kUnitsKey) : nullptr;
  if (at) {
    // The number follows the whole key; reading stops where it cannot go on.
    const double units = std::strtod(at + sizeof kUnitsKey - 1, nullptr);
    if (UsableUnits(units)) SetSceneUnits(static_cast<float>(units));
  }
  return kQOVAR_OK;
}

int TQOVAReader::ReadBlocks(EQOVARReport* report) {
  int status = kQOVAR_OK;
  while (m_position < m_fileSize) {
    status = ReadChunkHeader(report);
    if (!EQOVARFailed(status)) status = ProcessChunk(report);
    if (EQOVARFailed(status)) {
      m_stopPlace = CurrentBlock();
      break;
    }
    DeleteChunk();
    if (m_context) m_context->Progress(static_cast<int64_t>(m_position), static_cast<int64_t>(m_fileSize), 0);
  }
  return status;
}
