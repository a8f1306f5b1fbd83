// Small U3D files for the mesh road: a declaration inside a modifier chain, followed by the
// base mesh and progressive continuations a test asks for.
#pragma once

#include <string>
#include <vector>

#include "tests/fixture/clodwriter.h"
#include "tests/fixture/u3dwriter.h"

namespace meshtest {

enum : uint32_t {
  kPointSetDeclaration = 0xFFFFFF36,
  kLineSetDeclaration = 0xFFFFFF37,
};

struct Shading {
  uint32_t attributes = 0;
  std::vector<uint32_t> dimensions;  // one per texture layer
  uint32_t id = 0;
};

struct Bone {
  std::string name, parent;
  uint32_t attributes = 0;
  float length = 1.0f;
  float displacement[3] = {0, 0, 0};
  float rotation[4] = {1, 0, 0, 0};  // w, x, y, z
};

struct Decl {
  std::string name = "mesh";
  int kind = 0;  // 0 CLOD mesh, 1 line set, 2 point set
  uint32_t attributes = 0;
  uint32_t faces = 0, positions = 0, normals = 0, diffuse = 0, specular = 0, texCoords = 0;
  std::vector<Shading> shadings{Shading{}};
  uint32_t shadingCountOverride = 0xFFFFFFFFu;  // written instead of the shadings' number
  uint32_t minResolution = 0, maxResolution = 0;
  float iq[5] = {1, 1, 1, 1, 1};     // position, normal, texture coordinate, diffuse, specular
  uint32_t boneCount = 0xFFFFFFFFu;  // written instead of bones.size() when set
  std::vector<Bone> bones;
  bool stopAfterShadings = false;  // the block ends right after the shading descriptions
};

inline uint32_t DeclarationType(int kind) {
  if (kind == 0) return u3dfix::kCLODMeshDeclaration;
  return kind == 1 ? kLineSetDeclaration : kPointSetDeclaration;
}

inline u3dfix::Fields DeclarationData(const Decl& d) {
  u3dfix::Fields f;
  f.Str(d.name).U32(0);
  if (d.kind == 0)
    f.U32(d.attributes).U32(d.faces);
  else if (d.kind == 1)
    f.U32(0).U32(d.faces);
  else
    f.U32(0).U32(d.faces);
  f.U32(d.positions).U32(d.normals).U32(d.diffuse).U32(d.specular).U32(d.texCoords);
  f.U32(d.shadingCountOverride != 0xFFFFFFFFu ? d.shadingCountOverride : uint32_t(d.shadings.size()));
  for (const Shading& s : d.shadings) {
    f.U32(s.attributes).U32(uint32_t(s.dimensions.size()));
    for (uint32_t dim : s.dimensions) f.U32(dim);
    f.U32(s.id);
  }
  if (d.stopAfterShadings) return f;
  if (d.kind == 0) f.U32(d.minResolution).U32(d.maxResolution);
  f.U32(1000).U32(1000).U32(1000);
  for (float v : d.iq) f.F32(v);
  f.F32(0).F32(0).F32(0);
  if (d.kind == 2 && d.bones.empty() && d.boneCount == 0xFFFFFFFFu) return f;
  f.U32(d.boneCount != 0xFFFFFFFFu ? d.boneCount : uint32_t(d.bones.size()));
  for (const Bone& b : d.bones) {
    f.Str(b.name).Str(b.parent).U32(b.attributes).F32(b.length);
    for (float v : b.displacement) f.F32(v);
    for (float v : b.rotation) f.F32(v);
    if (b.attributes & 0x40) f.U32(0).F32(0);
    if (b.attributes & 0x80)
      for (int k = 0; k < 8; ++k) f.F32(0);
    for (int k = 0; k < 6; ++k) f.F32(0);
  }
  return f;
}

// A declaration matching a base mesh: its counts, one shading of its own, resolutions 0 to
// its positions.
inline Decl DeclFor(const u3dfix::ClodBaseMesh& m, const std::string& name = "mesh") {
  Decl d;
  d.name = name;
  d.faces = uint32_t(m.faces.size());
  d.positions = uint32_t(m.positions.size());
  d.normals = uint32_t(m.normals.size());
  d.diffuse = uint32_t(m.diffuse.size());
  d.specular = uint32_t(m.specular.size());
  d.texCoords = uint32_t(m.texCoords.size());
  d.shadings.clear();
  for (const auto& s : m.shadings) d.shadings.push_back(Shading{s.attributes, std::vector<uint32_t>(s.layers, 2), 0});
  d.attributes = m.excludeNormals ? 1 : 0;
  d.maxResolution = d.positions;
  return d;
}

// A modifier chain of the declarations.
inline u3dfix::Chain DeclarationChain(const std::vector<Decl>& decls) {
  u3dfix::Chain chain;
  chain.name = decls.empty() ? "chain" : decls[0].name;
  chain.chainType = 1;
  for (const Decl& d : decls) chain.modifiers.push_back(u3dfix::Block{DeclarationType(d.kind), DeclarationData(d), {}});
  return chain;
}

// A file with a modifier chain of the declarations, then the given top-level blocks.
inline u3dfix::File FileWith(const std::vector<Decl>& decls) {
  u3dfix::File file{u3dfix::Header{}};
  file.AddChain(DeclarationChain(decls));
  return file;
}

inline u3dfix::Fields BaseBlock(const std::string& name, const std::vector<uint8_t>& payload) {
  u3dfix::Fields f;
  f.Str(name).U32(0).Raw(payload);
  return f;
}

inline u3dfix::Fields ProgressiveBlock(const std::string& name, uint32_t start, uint32_t end) {
  u3dfix::Fields f;
  f.Str(name).U32(0).U32(start).U32(end);
  return f;
}

}  // namespace meshtest
