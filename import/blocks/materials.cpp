// Material resources and lit texture shaders: host materials by name, their colours, and the
// texture layers that record which material map channel each texture goes to.
#include <algorithm>
#include <bit>
#include <cwchar>
#include <memory>

#include "import/blocks/shaderlinks.h"
#include "import/host/scene.h"
#include "import/plugin/plugin.h"
#include "import/reader/reader.h"
#include "math/decompose.h"

namespace {

bool SameName(const wchar_t* a, const wchar_t* b) { return std::wcscmp(a ? a : L"", b ? b : L"") == 0; }

POINT3D ReadColour(TQOVAReader& reader, float scale) {
  POINT3D c;
  c.x = reader.GetF32() * scale;
  c.y = reader.GetF32() * scale;
  c.z = reader.GetF32() * scale;
  return c;
}

float ThirdEulerAngle(const QUAT& q) { return q.GetEulerAngles(0).z; }

// The texture transform of a layer as the channel's offsets, tiling and angle.
// Scales the material's colour map and colours by c, and keeps c as its colour scale.
void ScaleColours(zq_MATERIAL* m, float c) {
  m->SetMapPercentage(0, m->GetMapPercentage(0) * c);
  POINT3D v = c * m->GetDiffuse();
  m->SetDiffuse(&v);
  v = c * m->GetAmbient();
  m->SetAmbient(&v);
  v = c * m->GetSpecular();
  m->SetSpecular(&v);
  v = c * m->GetEmission();
  m->SetEmission(&v);
  m->m_colorScale = c;
}

void PlaceTransform(zq_MATERIAL* m, int channel, const MATRIX3D& M, bool decompose) {
  if (!decompose) {
    m->SetMapXOffset(channel, static_cast<float>(M.m[3][0]));
    m->SetMapYOffset(channel, static_cast<float>(M.m[3][1]));
    m->SetMapXTile(channel, static_cast<float>(M.m[0][0]));
    m->SetMapYTile(channel, static_cast<float>(M.m[1][1]));
    return;
  }
  AFFINEPARTS p;
  M.AffineDecompose(p);
  // The rotation turns the texture about its top-left corner (v = 1), not about the origin.
  MATRIX3D n;
  n.SetTranslate(POINT3D(0.0f, 1.0f, 0.0f));
  n.RotateZ(ThirdEulerAngle(p.q));
  n.Translate(POINT3D(0.0f, -1.0f, 0.0f));
  n.Scale(p.k);
  n.Translate(p.t);
  AFFINEPARTS q;
  n.AffineDecompose(q);
  m->SetMapXOffset(channel, -q.t.x);
  m->SetMapYOffset(channel, q.t.y + q.k.y - 1.0f);
  if (q.k.x != 0.0f) m->SetMapXTile(channel, 1.0f / q.k.x);
  if (q.k.y != 0.0f) m->SetMapYTile(channel, 1.0f / q.k.y);
  m->SetMapAngle(channel, ThirdEulerAngle(q.q));
}

}  // namespace

void FreeShaderLinks(sShaderLinks* links) { delete links; }

zq_MATERIAL* TQOVAReader::GetMaterial(wchar_t* name, bool useAliases) {
  if (useAliases && m_materialAliases) {
    for (int i = 0; i < m_materialAliases->Count(); ++i) {
      auto* alias = static_cast<sString2PtrRelationship*>(m_materialAliases->At(i));
      if (alias && alias->aliasName && SameName(alias->aliasName->getw(), name)) return alias->material;
    }
  }
  if (!m_scene) return nullptr;
  zq_MATERIAL* found = nullptr;
  if (m_scene->m_materials) {
    for (int i = 0; i < m_scene->GetMaterialCount(); ++i) {
      zq_MATERIAL* m = m_scene->GetMaterial(i);
      if (m && m->m_name.Compare(name ? name : L"") == 0) found = m;
    }
  }
  if (found) return found;
  zq_MATERIAL* made = m_scene->NewMaterial(0);
  if (!made) return nullptr;
  made->SetName(name ? name : L"");
  made->m_colorScale = 1.0f;
  return made;
}

sTextureInfo* TQOVAReader::FindTexture(wchar_t* name) {
  if (!m_textures) return nullptr;
  for (int i = 0; i < m_textures->Count(); ++i) {
    auto* t = static_cast<sTextureInfo*>(m_textures->At(i));
    if (t && t->name && SameName(t->name->getw(), name)) return t;
  }
  return nullptr;
}

int TQOVAReader::Read_ResourceMaterialU3D(EQOVARReport* report) {
  std::unique_ptr<sString> name(GetString());
  if (name->IsEmpty()) return FailBlock(report, kErrNamedBlock);  // the records need its name
  zq_MATERIAL* m = GetMaterial(name->getw(), true);
  name.reset();
  GetU32(true);  // attributes: which colours ECMA-363 writers meant to be present
  const float s = m ? m->m_colorScale : 1.0f;

  POINT3D ambient = ReadColour(*this, s);
  POINT3D diffuse = ReadColour(*this, s);
  POINT3D specular = ReadColour(*this, s);
  // The host's specular colour stays within 1: a brighter one becomes its level.
  const float h = std::max({specular.x, specular.y, specular.z});
  float level = 1.0f;
  if (h > 1.0f) {
    specular.x /= h;
    specular.y /= h;
    specular.z /= h;
    level = h;
  }
  POINT3D emissive = ReadColour(*this, s);
  const float reflectivity = GetF32();
  const float opacity = GetF32();
  if (m) {
    m->SetAmbient(&ambient);
    m->SetDiffuse(&diffuse);
    m->SetSpecularLevel(level);
    m->SetSpecular(&specular);
    m->SetEmission(&emissive);
    m->SetGlossiness(reflectivity);
    m->SetAlpha(opacity);
  }

  if (m_options.ParseMetaData) {
    int status = kQOVAR_OK;
    delete ProcessNodeMetaData(nullptr, report, &status);
    if (EQOVARFailed(status)) return status;
  }
  return kQOVAR_OK;
}

int TQOVAReader::Read_ResourceLitTextureShaderU3D(EQOVARReport* report) {
  const std::unique_ptr<sString> shaderName(GetString());
  if (shaderName->IsEmpty()) return FailBlock(report, kErrNamedBlock);  // the records need its name
  GetU32(true);  // attributes
  GetU32(true);  // alpha test reference
  GetU32(true);  // alpha test function
  GetU32(true);  // colour blend function
  GetU32(true);  // render pass flags
  const uint32_t channels = GetU32(true);
  const uint32_t alphaChannels = GetU32(true);
  const std::unique_ptr<sString> materialName(GetString());
  if (materialName->IsEmpty()) return FailBlock(report, kErrNamedBlock);

  zq_MATERIAL* m = GetMaterial(materialName->getw(), false);
  if (m_materialAliases) InsertOwned(m_materialAliases, std::make_unique<sString2PtrRelationship>(m, materialName->geta()));
  if (m) LinkShader(shaderName->getw() ? shaderName->getw() : L"", m);

  ZQRESULT versionStatus = 0;
  const unsigned version = m_readOptions ? m_readOptions->Get(kOptionFileVersion, &versionStatus) : 0;
  const bool decompose = version > 255;
  int previous = -1;
  for (int i = 0; i < 8; ++i) {
    if (!(channels & (1u << i))) continue;
    // Some writers set channel bits without writing the layers: a layer that lies wholly
    // past the end of the block is no layer, and would only put zeros into channel 0.
    if (BytesLeft() == 0) {
      const unsigned declared = static_cast<unsigned>(std::popcount(channels & 0xFFu));
      const unsigned missing = static_cast<unsigned>(std::popcount(channels & 0xFFu & (0xFFu << i)));
      BlockMessage(L"the shader declares %u texture layers and the block holds %u; the other %u were left out",
                   declared, declared - missing, missing);
      break;
    }
    previous = ReadShaderLayer(m, i, (alphaChannels & (1u << i)) != 0, previous, decompose);
  }
  return kQOVAR_OK;
}

void TQOVAReader::LinkShader(const wchar_t* shader, zq_MATERIAL* m) {
  // Shading modifiers name shaders; lists that wait for this one get its material now.
  if (!m_shaderLinks) m_shaderLinks.reset(new sShaderLinks);
  m_shaderLinks->shaders.push_back({shader, m});
  auto& waiting = m_shaderLinks->waiting;
  for (auto it = waiting.begin(); it != waiting.end();) {
    if (it->shader == shader) {
      if (it->list < it->record->count) it->record->materials[it->list] = m;
      it = waiting.erase(it);
    } else {
      ++it;
    }
  }
}

int TQOVAReader::ReadShaderLayer(zq_MATERIAL* m, int i, bool alpha, int previous, bool decompose) {
  const std::unique_ptr<sString> textureName(GetString());
  float intensity = GetF32();
  const uint8_t blend = GetU8();
  GetU8();  // blend source
  const float c = GetF32();
  // A layer that blends over the colour-mapped layer with a constant scales the material's
  // colours instead; a material block read later scales its colours the same way.
  if (blend == 3 && previous == 0 && m) {
    ScaleColours(m, c);
    intensity = intensity * (1.0f - c);
  }
  const uint8_t mode = GetU8();
  const int channel = mode == 0 ? 0 : (mode == 4 ? 3 : -1);

  if (textureName->IsEmpty()) {
    if (m_context) m_context->Message(nullptr, zqStr(kTextLayerWithoutTexture), i, channel);
  } else if (sTextureInfo* r = TextureRecord(*textureName)) {
    r->alpha = alpha ? 1 : 0;
    if (r->users) InsertOwned(r->users, std::unique_ptr<sTextureUse>(new sTextureUse{m, channel}));
  }

  if (channel != -1 && m) m->SetMapPercentage(channel, intensity);
  if (blend == 2 && channel != -1 && m) m->SetMapFlags(channel, m->GetMapFlags(channel) | 8);

  MATRIX3D M;
  for (int k = 0; k < 16; ++k) M.m[k / 4][k % 4] = GetF32();
  for (int k = 0; k < 16; ++k) GetF32();  // wrap transform
  if (channel != -1 && m) PlaceTransform(m, channel, M, decompose);

  const uint8_t repeat = GetU8();
  const unsigned flags = ((repeat & 1) ? 0u : 1u) | ((repeat & 2) ? 0u : 2u);
  if (channel != -1 && m && flags) m->SetMapFlags(channel, m->GetMapFlags(channel) | flags);
  return channel;
}

sTextureInfo* TQOVAReader::TextureRecord(const sString& name) {
  sTextureInfo* t = FindTexture(name.getw());
  if (!t && m_textures) t = InsertOwned(m_textures, std::make_unique<sTextureInfo>(name.geta()));
  return t;
}
