// The CLOD base and progressive mesh continuations: one decoder per mesh, kept in the mesh's
// declaration record from the base block through the progressive blocks, and the conversion
// of the finished author mesh into the host mesh, once or once per level of detail.
#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "geometry/clod/clod.h"
#include "import/host/api.h"
#include "import/host/scene.h"
#include "import/mesh/meshimport.h"
#include "import/plugin/options.h"
#include "import/plugin/plugin.h"
#include "import/reader/reader.h"
#include "runtime/collection.h"

void DestroyMeshDecoderState(void* state) { delete static_cast<_IFXAuthorCLODDecoder*>(state); }

void TQOVAReader::DestroyMeshDecoder(sMeshParams* params) {
  if (!params) return;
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

}  // namespace

cImportBudget& TQOVAReader::MeshWorkBudget() {
  if (!m_meshWorkMade) {
    m_meshWork = cImportBudget(ImportLimits().MeshWorkFor(m_fileSize));
    m_meshWorkMade = true;
  }
  return m_meshWork;
}

int TQOVAReader::Read_GeneratorCLOD__Base_or_Progressive__MeshContinuationU3D(bool isBase, EQOVARReport* report) {
  // 1. The host mesh.
  sString* nameField = GetString();
  zq_MESH* mesh = static_cast<zq_MESH*>(GetResourceByNameType(m_resources, nameField, ZQ_T_MESH, nullptr));
  if (!mesh) {
    if (m_context) m_context->Message(nullptr, zqStr(112), nameField->IsEmpty() ? kEmptyNameW : nameField->getw());
    delete nameField;
    SetSceneError(kSceneErrMemory);
    report->errorKind = kErrNoDeclaration;
    return kMeshNoSuchMesh;
  }
  delete nameField;
  const wchar_t* meshName = mesh->m_name.GetCStr();

  // 2-3. The resolution range and the declaration. Only a CLOD mesh declaration describes
  // what a CLOD continuation holds; a point or line set of the same name is not one.
  GetU32(true);  // chain index
  uint32_t start = 0, end = 0;
  if (!isBase) {
    start = GetU32(true);
    end = GetU32(true);
  }
  sMeshParams* params = FindMeshParams(mesh->m_name);
  if (!params || MeshDeclarationKind(params) != kMeshKindCLOD) {
    if (m_context) m_context->Message(nullptr, zqStr(113), meshName, start, end);
    SetSceneError(kSceneErrFormat);
    report->errorKind = kErrNoDeclaration;
    return kMeshNoSuchMesh;
  }

  // 4. A range beyond the declared positions.
  if (start > params->positionCount || end > params->positionCount) {
    if (m_context) m_context->Message(nullptr, zqStr(116), meshName);
    return kMeshBadResolution;
  }

  // 5. The rest of the block's data is the decoder's.
  const uint8_t* data = m_buffer ? m_buffer + (m_cursor < m_dataSize ? m_cursor : m_dataSize) : nullptr;
  const size_t bytes = m_buffer && m_cursor < m_dataSize ? static_cast<size_t>(m_dataSize - m_cursor) : 0;

  // The block as a message names it.
  const std::wstring blockName = isBase ? std::wstring(L"base mesh block")
                                        : L"progressive block of resolutions " + std::to_wstring(start) + L" to " +
                                              std::to_wstring(end);
  auto failDecode = [&] {
    DestroyMeshDecoder(params);
    SetSceneError(kSceneErrFormat);
    report->errorKind = kErrNothingDecoded;
    return int(kMeshNothingDecoded);
  };
  auto failAllocation = [&](IFXRESULT code) {
    DestroyMeshDecoder(params);
    if (m_context) m_context->Message(nullptr, zqStr(114), meshName, static_cast<unsigned>(code));
    SetSceneError(kSceneErrMemory);
    report->errorKind = kErrRange;
    return int(kMeshNoAllocation);
  };
  // A block the decoder refused: why, then the failure of its kind. A block that would take
  // more than the import may spend fails as an allocation would.
  auto refused = [&](IFXRESULT code, const char* why) {
    if (code != IFX_E_DECODE_FAILED && code != IFX_E_OVER_BUDGET) return failAllocation(code);
    if (!why) why = "its data could not be decoded";
    if (code == IFX_E_DECODE_FAILED) {
      if (m_context)
        m_context->Message(nullptr, L"Mesh \"%s\", %s: the block was refused: %hs.", meshName, blockName.c_str(), why);
      return failDecode();
    }
    if (m_context)
      m_context->Message(nullptr, L"Mesh \"%s\", %s: the block was refused: %hs (the import may take %llu MiB in all).",
                         meshName, blockName.c_str(), why, static_cast<unsigned long long>(m_budget.Total() >> 20));
    DestroyMeshDecoder(params);
    SetSceneError(kSceneErrMemory);
    report->errorKind = kErrRange;
    return int(kMeshNoAllocation);
  };
  // What the block held that the mesh could not keep as read, and what its conversion
  // bounded: one message for the block.
  sConvertNotes converted;
  auto sayNotes = [&](const _IFXAuthorCLODDecoder& decoder) {
    const std::wstring text = NotesText(decoder.GetBlockNotes(), converted, *params);
    if (!text.empty() && m_context)
      m_context->Message(nullptr, L"Mesh \"%s\", %s: %s.", meshName, blockName.c_str(), text.c_str());
  };

  zq_COLLECTION* lods = nullptr;  // the levels made so far, until the mesh keeps them
  try {
    // 6. The mesh's decoder: the record owns it from the moment it exists.
    auto* decoder = static_cast<_IFXAuthorCLODDecoder*>(params->decoderState);
    if (!decoder) {
      decoder = new (std::nothrow) _IFXAuthorCLODDecoder();
      if (!decoder) return failAllocation(IFX_E_OUT_OF_MEMORY);
      params->decoderState = decoder;
      const IFXRESULT r = decoder->InitializeX(DeclarationOf(*params), IFXCLODBudget{&m_budget, &MeshWorkBudget()});
      if (IFXFAILURE(r)) return failAllocation(r);
    }

    // 7-8. Decode.
    if (m_context) m_context->SetStatusText(0, meshName);
    const IFXRESULT r = isBase ? decoder->DecodeBaseBlock(data, bytes, m_noCompression, end)
                               : decoder->DecodeProgressiveBlock(data, bytes, m_noCompression, start, end);
    if (IFXFAILURE(r)) return refused(r, decoder->FailureReason());
    if (isBase) m_meshRoads[params].basePositions = end;

    // 9-10. Nothing decoded fails the block; a mesh still short of its positions waits.
    if (end == 0) return failDecode();
    if (end != params->positionCount) {
      sayNotes(*decoder);
      return kMeshContinuationOK;
    }

    // 11. Complete.
    IFXAuthorCLODMesh* author = decoder->GetAuthorMesh();
    if (!author) return failDecode();
    const uint32_t minR = author->GetMinResolution();
    const uint32_t maxR = author->GetFinalMaxResolution();
    // The reader marks option 102 set (as 0) when it starts, so "seen" is its value.
    if (minR != maxR && m_readOptions) {
      ZQRESULT s = 0;
      if (m_readOptions->Get(102, &s) != 1) m_readOptions->Set(102, 1);
    }

    // 12. Levels of detail.
    const sOptions& o = m_options;
    const bool levels = o.LOD != 0 && minR != maxR && o.LODLevels > 1 &&
                        (maxR >= o.LODMinVertices ||
                         (m_declaredPositions >= o.LODMinFileVerticesForCase2 && maxR >= o.LODMinVerticesCase2));
    // Below its base mesh a mesh has faces over positions it no longer holds: levels of detail
    // range from the base mesh (or the declared minimum, when higher) to the maximum.
    uint32_t floorR = m_meshRoads[params].basePositions;
    if (floorR < minR) floorR = minR;
    if (floorR > maxR) floorR = maxR;
    lods = levels && floorR < maxR ? NewLevelCollection() : nullptr;

    if (lods) {
      // 13. Coarsest first; the declared mesh is the top level and is always converted.
      const unsigned L = o.LODLevels;
      for (unsigned level = 1; level <= L; ++level) {
        const unsigned n = EvaluateLODVertexCount(floorR, maxR, level, L);
        if (n <= 2 && level != L) continue;
        author->SetResolution(n);
        zq_MESH* target = mesh;
        if (level != L) {
          target = m_scene ? static_cast<zq_MESH*>(m_scene->NewObject("zq_mesh")) : nullptr;
          if (!target) continue;
          target->SetName(meshName);
          lods->Insert(target);
        }
        sConvertNotes levelNotes;
        const int c = Convert_IFXAuthorMesh_To_zq_MESH(target, author, report, &levelNotes);
        // One message says the most any level bounded.
        converted.normalFaces = std::max(converted.normalFaces, levelNotes.normalFaces);
        converted.colourFaces = std::max(converted.colourFaces, levelNotes.colourFaces);
        converted.texFaces = std::max(converted.texFaces, levelNotes.texFaces);
        converted.materialFaces = std::max(converted.materialFaces, levelNotes.materialFaces);
        if (c != 0) {
          if (m_context) m_context->Message(nullptr, zqStr(115), meshName, level);
          DestroyMeshDecoder(params);
          ReleaseLevels(lods);  // no group over a mesh that was not converted
          return c;
        }
        target->SetParamF(ZQ_P_LODFRACTION, static_cast<float>(author->GetResolution()) / static_cast<float>(maxR));
        if (level == L)
          SetPositionQuantizationFromPositionArray(static_cast<int>(target->m_positionCount), target->m_positions, true,
                                                   &target->m_name);
      }
      // A group is made only over meshes that exist.
      if (lods->Count() > 0 && !mesh->m_lods)
        mesh->m_lods = lods;
      else
        ReleaseLevels(lods);
      lods = nullptr;
    } else {
      // 14. One mesh.
      const int c = Convert_IFXAuthorMesh_To_zq_MESH(mesh, author, report, &converted);
      if (c != 0) {
        if (m_context) m_context->Message(nullptr, zqStr(116), meshName);
        DestroyMeshDecoder(params);
        return c;
      }
      if (minR != maxR)
        SetPositionQuantizationFromPositionArray(static_cast<int>(mesh->m_positionCount), mesh->m_positions, true,
                                                 &mesh->m_name);
    }

    // 15. Done with this mesh.
    sayNotes(*decoder);
    DestroyMeshDecoder(params);
    mesh->m_pluginData = 0;
    return kMeshContinuationOK;
  } catch (const IFXException&) {
    if (lods) ReleaseLevels(lods);
    return failDecode();
  } catch (const std::bad_alloc&) {
    if (lods) ReleaseLevels(lods);
    return failAllocation(IFX_E_OUT_OF_MEMORY);
  }
}
