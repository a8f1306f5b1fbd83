// The CLOD base and progressive mesh continuations: one decoder per mesh, kept in the mesh's
// declaration record from the base block through the progressive blocks, and the conversion
// of the finished author mesh into the host mesh, once or once per level of detail.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>

#include "geometry/clod/clod.h"
#include "import/host/api.h"
#include "import/host/scene.h"
#include "import/mesh/lookahead.h"
#include "import/mesh/meshimport.h"
#include "import/plugin/options.h"
#include "import/plugin/plugin.h"
#include "import/reader/reader.h"
#include "import/reader/stream_io.h"
#include "runtime/collection.h"

namespace {

// Whether the top-level blocks from `from` on (size bytes) hold at least two CLOD base blocks,
// found by their headers alone, so that a stream that does not lie in memory is copied for the
// lookahead only when it can gain from one. The stream is left where it may stand anywhere.
bool TwoBaseBlocks(zq_STREAM* stream, uint64_t from, uint64_t size) {
  size_t bases = 0;
  uint8_t h[12];
  for (uint64_t at = 0; bases < 2 && at < size && size - at >= 12;) {
    if (!StreamSeek(stream, from + at) || StreamRead(stream, h, sizeof h) != sizeof h) break;
    const uint64_t dataSize = ReadLE(h + 4, 4), metaSize = ReadLE(h + 8, 4);
    if (dataSize > size - at - 12) break;
    bases += ReadLE(h, 4) == BlockType_GeneratorCLODBaseMeshContinuationU3D;
    uint64_t next = RoundUp4(at + 12 + dataSize);
    if (metaSize) next = RoundUp4(next + metaSize);
    if (next <= at) break;
    at = next;
  }
  return bases >= 2;
}

}  // namespace

void DestroyMeshDecoderState(void* state) { delete static_cast<_IFXAuthorCLODDecoder*>(state); }

void TQOVAReader::DestroyMeshDecoder(sMeshParams* params) {
  if (!params) return;
  // A small mesh's decoder is freed sooner than a worker could be handed it.
  constexpr uint32_t kDisposeAheadPositions = 1024;
  if (m_lookahead && params->positionCount >= kDisposeAheadPositions)
    m_lookahead->Dispose(static_cast<_IFXAuthorCLODDecoder*>(params->decoderState));
  else
    DestroyMeshDecoderState(params->decoderState);
  params->decoderState = nullptr;
}

unsigned TQOVAReader::EvaluateLODVertexCount(unsigned min, unsigned max, unsigned level, unsigned levels) {
  if (level == levels) return max;
  float f;
  if (levels == 2) {
    f = 0.3f;
  } else if (levels == 3) {
    f = level == 1 ? 0.1f : 0.5f;
  } else if (levels == 4) {
    f = level == 1 ? 0.1f : level == 2 ? 0.4f : 0.7f;
  } else {
    f = static_cast<float>(level) / static_cast<float>(levels);
  }
  const float n = static_cast<float>(min) + static_cast<float>(max - min) * f;
  // A range that no unsigned can hold answers its nearest end, never an undefined cast.
  if (!(n >= 0.0f)) return 0;
  if (n >= 4294967296.0f) return 0xFFFFFFFFu;
  return static_cast<unsigned>(n);
}

namespace {

// Whether the options ask for levels of detail at all; a mesh gets them only when it also has
// a range of resolutions wide enough (Complete).
bool LevelsAsked(const sOptions& o) { return o.LOD != 0 && o.LODLevels > 1; }

// What the decoder needs of the declaration. The resolution range is held to the declared
// positions: a maximum beyond them could never be reached.
IFXCLODDeclaration DeclarationOf(const sMeshParams& p) {
  IFXCLODDeclaration d;
  d.NumFaces = p.faceCount;
  d.NumPositions = p.positionCount;
  d.NumNormals = p.normalCount;
  d.NumDiffuseColors = p.diffuseColourCount;
  d.NumSpecularColors = p.specularColourCount;
  d.NumTexCoords = p.texCoordCount;
  d.MaxResolution = p.finalMaxResolution < p.positionCount ? p.finalMaxResolution : p.positionCount;
  d.MinResolution = p.minResolution < d.MaxResolution ? p.minResolution : d.MaxResolution;
  d.ExcludeNormals = p.excludeNormals != 0;
  d.PositionIQ = p.positionInverseQuant;
  d.NormalIQ = p.normalInverseQuant;
  d.TexCoordIQ = p.texCoordInverseQuant;
  d.DiffuseIQ = p.diffuseColourInverseQuant;
  d.SpecularIQ = p.specularColourInverseQuant;
  d.Shadings.resize(p.materials ? p.materialCount : 0);
  for (uint32_t i = 0; i < d.Shadings.size(); ++i) {
    const sMeshMaterial& m = p.materials[i];
    IFXCLODShading& s = d.Shadings[i];
    s.Attributes = m.attributes;
    s.NumTexLayers = m.layerCount < IFX_MAX_TEXUNITS ? m.layerCount : IFX_MAX_TEXUNITS;
    for (uint32_t l = 0; l < IFX_MAX_TEXUNITS; ++l) s.TexCoordDimensions[l] = m.texCoordDimension[l];
    s.OriginalShadingID = m.originalShadingId;
  }
  return d;
}

// One part of a block's message: "count what", when there is a count to say.
void Say(std::wstring& text, uint32_t count, const std::wstring& what) {
  if (count == 0) return;
  if (!text.empty()) text += L"; ";
  text += std::to_wstring(count) + L" " + what;
}

// What a block held that the mesh could not keep as read, and what its conversion bounded.
std::wstring NotesText(const IFXCLODBlockNotes& d, const sConvertNotes& c, const sMeshParams& p) {
  std::wstring t;
  Say(t, d.readsPastEnd, L"reads past the end of its data answered 0");
  Say(t, d.facesDropped, L"new faces past the " + std::to_wstring(p.faceCount) + L" declared were dropped");
  Say(t, d.specularDropped,
      L"new specular colours past the " + std::to_wstring(p.specularColourCount) + L" declared were dropped");
  Say(t, d.texCoordsDropped,
      L"new texture coordinates past the " + std::to_wstring(p.texCoordCount) + L" declared were dropped");
  Say(t, c.normalFaces, L"faces name a normal the mesh does not have: their normal faces were left as made");
  Say(t, c.colourFaces, L"faces name a colour the mesh does not have: their colour faces were left as made");
  Say(t, c.texFaces, L"texture faces name a coordinate the mesh does not have and were left as made");
  Say(t, c.materialFaces, L"faces name a shading past the mesh's materials and were given the last");
  return t;
}

zq_COLLECTION* NewLevelCollection() { return api ? api->CreateCollection() : zq_COLLECTION::Create(0, 16); }

// Gives up a level collection that no mesh keeps: its meshes' references, then itself.
void ReleaseLevels(zq_COLLECTION* levels) {
  for (int i = 0; i < levels->Count(); ++i) static_cast<zq_MESH*>(levels->At(i))->Release();
  levels->DeleteAll();
  levels->Release();
}

// The levels made so far, until the mesh keeps them: whatever ends the conversion early (a
// level that fails, an exception) gives them up.
struct sReleaseLevels {
  void operator()(zq_COLLECTION* levels) const { ReleaseLevels(levels); }
};
using tLevels = std::unique_ptr<zq_COLLECTION, sReleaseLevels>;

}  // namespace

cImportBudget& TQOVAReader::MeshWorkBudget() {
  if (!m_meshWorkMade) {
    m_meshWork = cImportBudget(ImportLimits().MeshWorkFor(m_fileSize));
    m_meshWorkMade = true;
  }
  return m_meshWork;
}

void FreeMeshLookahead(cMeshLookahead* lookahead) { delete lookahead; }

void TQOVAReader::StartMeshLookahead() {
  if (m_options.Threads < 2 || m_position >= m_fileSize || !m_stream) return;
  const uint64_t from = m_position;
  const uint64_t size = m_fileSize - from;
  if (size > SIZE_MAX - 8) return;
  try {
    auto lookahead = std::make_unique<cMeshLookahead>(m_options.Threads);
    size_t bases = 0;
    if (const uint8_t* memory = StreamMemory(m_stream)) {
      // The host holds the file in memory: the lookahead reads it where it lies.
      bases = lookahead->Scan(std::span<const uint8_t>(memory + from, size), from, m_budget.Left(),
                              MeshWorkBudget().Left());
    } else {
      const bool worth = TwoBaseBlocks(m_stream, from, size);
      if (!StreamSeek(m_stream, from) || !worth) return;
      std::vector<uint8_t> bytes(size + 8);
      const uint64_t got = StreamRead(m_stream, bytes.data(), size);
      // The blocks are read again from where they begin; what the copy lacks is only not
      // decoded ahead.
      if (!StreamSeek(m_stream, from)) return;
      bytes.resize(got + 8);
      bases = lookahead->Scan(std::move(bytes), from, m_budget.Left(), MeshWorkBudget().Left());
    }
    // One base block gains nothing from a thread of its own.
    if (bases > 1) m_lookahead.reset(lookahead.release());
  } catch (const std::exception&) {
    // Without the copy, or the threads, every block is decoded in order.
  }
}

void TQOVAReader::QueueDecodeAhead(const sString& name, const sMeshParams& params) {
  if (!m_lookahead) return;
  try {
    m_lookahead->Queue(name.geta() ? name.geta() : "", m_blockStart, &params, DeclarationOf(params), m_noCompression);
  } catch (const std::exception&) {
    // Not decoded ahead: the block is decoded when the reader reaches it.
  }
}

_IFXAuthorCLODDecoder* TQOVAReader::DecodedAhead(sMeshParams& params, std::span<const uint8_t> data, uint32_t& end) {
  if (!m_lookahead || m_inSubChunk || params.decoderState) return nullptr;
  cMeshLookahead::sJob* job = nullptr;
  try {
    job = m_lookahead->Take(m_blockStart);
    if (!job) return nullptr;
    // Only a decode that the import in order would have made alike is taken, and only when it
    // gave the mesh all its positions: no later block decodes through its ledgers.
    const bool same = job->params == &params && IFXSUCCESS(job->result) && job->end != 0 &&
                      job->end == params.positionCount && job->noCompression == m_noCompression &&
                      job->data.size() == data.size() &&
                      // Bytes where the file lies are the decode's own: compared only when copied.
                      (data.empty() || job->data.data() == data.data() ||
                       std::memcmp(job->data.data(), data.data(), data.size()) == 0) &&
                      SameDeclaration(job->declaration, DeclarationOf(params));
    // The budgets pay every charge in order when they hold all the ledger charged, whatever
    // it granted between the charges; they then end as the import in order would leave them.
    cImportBudget& work = MeshWorkBudget();
    struct sSettle {
      cImportBudget& budget;
      uint64_t charged, granted;
    } settle[] = {{m_budget, job->memory.Total() - job->memory.Left(), job->memory.Total() - job->memoryShare},
                  {work, job->work.Total() - job->work.Left(), job->work.Total() - job->workShare}};
    bool pays = same;
    for (const sSettle& s : settle)
      pays = pays && s.charged <= s.budget.Left() && s.granted <= UINT64_MAX - s.budget.Total();
    if (!pays) {
      job->decoder.reset();
      return nullptr;
    }
    for (sSettle& s : settle) {
      s.budget.Grant(s.granted);
      s.budget.Charge(s.charged);
    }
  } catch (const std::exception&) {
    if (job) job->decoder.reset();
    return nullptr;
  }
  end = job->end;
  params.decoderState = job->decoder.release();
  return static_cast<_IFXAuthorCLODDecoder*>(params.decoderState);
}

// One base or progressive block of a CLOD mesh, read in the steps its fields come in: the
// mesh it continues, the decoding of its data, and once the mesh has all its positions, the
// conversion into the host mesh (or its levels of detail).
class TQOVAReader::cCLODContinuation {
 public:
  cCLODContinuation(TQOVAReader& reader, bool isBase, EQOVARReport* report)
      : r(reader), m_isBase(isBase), m_report(report) {}
  int Read();

 private:
  int FindMesh();
  _IFXAuthorCLODDecoder* Decode(int& answer);
  int Complete(_IFXAuthorCLODDecoder& decoder);
  int ConvertLevels(tLevels& levels, IFXAuthorCLODMesh* author, uint32_t floorR, uint32_t maxR);
  int ConvertWhole(IFXAuthorCLODMesh* author, uint32_t minR, uint32_t maxR);
  int FailDecode();
  int FailAllocation(IFXRESULT code);
  int Refuse(IFXRESULT code, const char* why);
  void SayNotes(const _IFXAuthorCLODDecoder& decoder);

  TQOVAReader& r;
  const bool m_isBase;
  EQOVARReport* const m_report;
  zq_MESH* m_mesh = nullptr;
  const wchar_t* m_meshName = nullptr;
  sMeshParams* m_params = nullptr;
  uint32_t m_start = 0, m_end = 0;
  std::wstring m_blockName;  // the block as a message names it
  // What the conversion bounded, for the block's message.
  sConvertNotes m_converted;
};

int TQOVAReader::Read_GeneratorCLOD__Base_or_Progressive__MeshContinuationU3D(bool isBase, EQOVARReport* report) {
  return cCLODContinuation(*this, isBase, report).Read();
}

int TQOVAReader::cCLODContinuation::Read() {
  if (const int answer = FindMesh(); answer != kMeshContinuationOK) return answer;
  m_blockName = m_isBase ? std::wstring(L"base mesh block")
                         : L"progressive block of resolutions " + std::to_wstring(m_start) + L" to " +
                               std::to_wstring(m_end);
  try {
    int answer = kMeshContinuationOK;
    _IFXAuthorCLODDecoder* decoder = Decode(answer);
    if (!decoder) return answer;
    // Nothing decoded fails the block; a mesh still short of its positions waits for the
    // next block.
    if (m_end == 0) return FailDecode();
    if (m_end != m_params->positionCount) {
      SayNotes(*decoder);
      return kMeshContinuationOK;
    }
    return Complete(*decoder);
  } catch (const IFXException&) {
    return FailDecode();
  } catch (const std::bad_alloc&) {
    return FailAllocation(IFX_E_OUT_OF_MEMORY);
  }
}

// The host mesh, its declaration and the resolution range. Only a CLOD mesh declaration
// describes what a CLOD continuation holds; a point or line set of the same name is not one.
int TQOVAReader::cCLODContinuation::FindMesh() {
  std::unique_ptr<sString> nameField(r.GetString());
  m_mesh = static_cast<zq_MESH*>(r.GetResourceByNameType(r.m_resources, nameField.get(), ZQ_T_MESH, nullptr));
  if (!m_mesh) {
    if (r.m_context)
      r.m_context->Message(nullptr, zqStr(kTextUnknownMesh), nameField->IsEmpty() ? kEmptyNameW : nameField->getw());
    return r.FailBlock(m_report, kErrNoDeclaration, kSceneErrMemory, kMeshNoSuchMesh);
  }
  m_meshName = m_mesh->m_name.GetCStr();

  r.GetU32(true);  // chain index
  if (!m_isBase) {
    m_start = r.GetU32(true);
    m_end = r.GetU32(true);
  }
  m_params = r.FindMeshParams(m_mesh->m_name);
  if (!m_params || r.MeshDeclarationKind(m_params) != kMeshKindCLOD) {
    if (r.m_context) r.m_context->Message(nullptr, zqStr(kTextNoDeclaration), m_meshName, m_start, m_end);
    return r.FailBlock(m_report, kErrNoDeclaration, kSceneErrFormat, kMeshNoSuchMesh);
  }
  if (m_start > m_params->positionCount || m_end > m_params->positionCount) {
    if (r.m_context) r.m_context->Message(nullptr, zqStr(kTextMeshIncomplete), m_meshName);
    return kMeshBadResolution;
  }
  return kMeshContinuationOK;
}

// Hands the rest of the block's data to the mesh's decoder, made with the first block of the
// mesh; the record owns it from the moment it exists. Answers null, with answer set, when the
// block failed.
_IFXAuthorCLODDecoder* TQOVAReader::cCLODContinuation::Decode(int& answer) {
  const std::span<const uint8_t> rest = r.DataLeft();

  auto* decoder = static_cast<_IFXAuthorCLODDecoder*>(m_params->decoderState);
  if (!decoder && m_isBase) {
    if (_IFXAuthorCLODDecoder* ahead = r.DecodedAhead(*m_params, rest, m_end)) {
      if (r.m_context) r.m_context->SetStatusText(0, m_meshName);
      r.m_meshRoads[m_params].basePositions = m_end;
      return ahead;
    }
  }
  if (!decoder) {
    decoder = new (std::nothrow) _IFXAuthorCLODDecoder();
    if (!decoder) {
      answer = FailAllocation(IFX_E_OUT_OF_MEMORY);
      return nullptr;
    }
    m_params->decoderState = decoder;
    const IFXRESULT made =
        decoder->InitializeX(DeclarationOf(*m_params), IFXCLODBudget{&r.m_budget, &r.MeshWorkBudget()});
    if (IFXFAILURE(made)) {
      answer = FailAllocation(made);
      return nullptr;
    }
  }

  if (r.m_context) r.m_context->SetStatusText(0, m_meshName);
  // Only levels of detail take a mesh below where its decode stands.
  decoder->KeepFaceUpdates(LevelsAsked(r.m_options));
  const IFXRESULT decoded =
      m_isBase ? decoder->DecodeBaseBlock(rest.data(), rest.size(), r.m_noCompression, m_end)
               : decoder->DecodeProgressiveBlock(rest.data(), rest.size(), r.m_noCompression, m_start, m_end);
  if (IFXFAILURE(decoded)) {
    answer = Refuse(decoded, decoder->FailureReason());
    return nullptr;
  }
  if (m_isBase) r.m_meshRoads[m_params].basePositions = m_end;
  return decoder;
}

// The mesh has all its positions: it goes to the host, as levels of detail when the options
// ask for them and the mesh has a range of resolutions, else whole; then its decoder goes.
int TQOVAReader::cCLODContinuation::Complete(_IFXAuthorCLODDecoder& decoder) {
  IFXAuthorCLODMesh* author = decoder.GetAuthorMesh();
  if (!author) return FailDecode();
  decoder.EndDecode();
  const uint32_t minR = author->GetMinResolution();
  const uint32_t maxR = author->GetFinalMaxResolution();
  // The reader marks the progressive option set (as 0) when it starts, so "seen" is its value.
  if (minR != maxR && r.m_readOptions) {
    ZQRESULT s = 0;
    if (r.m_readOptions->Get(kOptionProgressive, &s) != 1) r.m_readOptions->Set(kOptionProgressive, 1);
  }

  const sOptions& o = r.m_options;
  const bool wanted = LevelsAsked(o) && minR != maxR &&
                      (maxR >= o.LODMinVertices ||
                       (r.m_declaredPositions >= o.LODMinFileVerticesForCase2 && maxR >= o.LODMinVerticesCase2));
  // Below its base mesh a mesh has faces over positions it no longer holds: levels of detail
  // range from the base mesh (or the declared minimum, when higher) to the maximum.
  uint32_t floorR = r.m_meshRoads[m_params].basePositions;
  if (floorR < minR) floorR = minR;
  if (floorR > maxR) floorR = maxR;
  tLevels levels(wanted && floorR < maxR ? NewLevelCollection() : nullptr);

  const int answer = levels ? ConvertLevels(levels, author, floorR, maxR) : ConvertWhole(author, minR, maxR);
  if (answer != kMeshContinuationOK) return answer;
  SayNotes(decoder);
  r.DestroyMeshDecoder(m_params);
  m_mesh->m_pluginData = 0;
  return kMeshContinuationOK;
}

// Coarsest first; the declared mesh is the top level and is always converted. A group is made
// only over meshes that exist, and none over a mesh that was not converted.
int TQOVAReader::cCLODContinuation::ConvertLevels(tLevels& levels, IFXAuthorCLODMesh* author, uint32_t floorR,
                                                  uint32_t maxR) {
  const unsigned L = r.m_options.LODLevels;
  for (unsigned level = 1; level <= L; ++level) {
    const unsigned n = EvaluateLODVertexCount(floorR, maxR, level, L);
    if (n <= 2 && level != L) continue;
    author->SetResolution(n);
    zq_MESH* target = m_mesh;
    if (level != L) {
      target = r.m_scene ? static_cast<zq_MESH*>(r.m_scene->NewObject("zq_mesh")) : nullptr;
      if (!target) continue;
      target->SetName(m_meshName);
      levels->Insert(target);
    }
    sConvertNotes levelNotes;
    const int c = r.Convert_IFXAuthorMesh_To_zq_MESH(target, author, m_report, &levelNotes, level == L);
    // One message says the most any level bounded.
    m_converted.normalFaces = std::max(m_converted.normalFaces, levelNotes.normalFaces);
    m_converted.colourFaces = std::max(m_converted.colourFaces, levelNotes.colourFaces);
    m_converted.texFaces = std::max(m_converted.texFaces, levelNotes.texFaces);
    m_converted.materialFaces = std::max(m_converted.materialFaces, levelNotes.materialFaces);
    if (c != 0) {
      if (r.m_context) r.m_context->Message(nullptr, zqStr(kTextNoConversion), m_meshName, level);
      r.DestroyMeshDecoder(m_params);
      return c;
    }
    target->SetParamF(ZQ_P_LODFRACTION, static_cast<float>(author->GetResolution()) / static_cast<float>(maxR));
    if (level == L)
      r.SetPositionQuantizationFromPositionArray(static_cast<int>(target->m_positionCount), target->m_positions, true,
                                                 &target->m_name);
  }
  if (levels->Count() > 0 && !m_mesh->m_lods) m_mesh->m_lods = levels.release();
  return kMeshContinuationOK;
}

int TQOVAReader::cCLODContinuation::ConvertWhole(IFXAuthorCLODMesh* author, uint32_t minR, uint32_t maxR) {
  const int c = r.Convert_IFXAuthorMesh_To_zq_MESH(m_mesh, author, m_report, &m_converted, true);
  if (c != 0) {
    if (r.m_context) r.m_context->Message(nullptr, zqStr(kTextMeshIncomplete), m_meshName);
    r.DestroyMeshDecoder(m_params);
    return c;
  }
  if (minR != maxR)
    r.SetPositionQuantizationFromPositionArray(static_cast<int>(m_mesh->m_positionCount), m_mesh->m_positions, true,
                                               &m_mesh->m_name);
  return kMeshContinuationOK;
}

int TQOVAReader::cCLODContinuation::FailDecode() {
  r.DestroyMeshDecoder(m_params);
  return r.FailBlock(m_report, kErrNothingDecoded, kSceneErrFormat, kMeshNothingDecoded);
}

int TQOVAReader::cCLODContinuation::FailAllocation(IFXRESULT code) {
  r.DestroyMeshDecoder(m_params);
  if (r.m_context) r.m_context->Message(nullptr, zqStr(kTextNoGeometry), m_meshName, static_cast<unsigned>(code));
  return r.FailBlock(m_report, kErrRange, kSceneErrMemory, kMeshNoAllocation);
}

// A block the decoder refused: why, then the failure of its kind. A block that would take more
// than the import may spend fails as an allocation would.
int TQOVAReader::cCLODContinuation::Refuse(IFXRESULT code, const char* why) {
  if (code != IFX_E_DECODE_FAILED && code != IFX_E_OVER_BUDGET) return FailAllocation(code);
  if (!why) why = "its data could not be decoded";
  if (code == IFX_E_DECODE_FAILED) {
    if (r.m_context)
      r.m_context->Message(nullptr, L"Mesh \"%s\", %s: the block was refused: %hs.", m_meshName, m_blockName.c_str(),
                           why);
    return FailDecode();
  }
  if (r.m_context)
    r.m_context->Message(nullptr, L"Mesh \"%s\", %s: the block was refused: %hs (the import may take %llu MiB in all).",
                         m_meshName, m_blockName.c_str(), why,
                         static_cast<unsigned long long>(r.m_budget.Total() >> 20));
  r.DestroyMeshDecoder(m_params);
  return r.FailBlock(m_report, kErrRange, kSceneErrMemory, kMeshNoAllocation);
}

// What the block held that the mesh could not keep as read, and what its conversion bounded:
// one message for the block.
void TQOVAReader::cCLODContinuation::SayNotes(const _IFXAuthorCLODDecoder& decoder) {
  const std::wstring text = NotesText(decoder.GetBlockNotes(), m_converted, *m_params);
  if (!text.empty() && r.m_context)
    r.m_context->Message(nullptr, L"Mesh \"%s\", %s: %s.", m_meshName, m_blockName.c_str(), text.c_str());
}
