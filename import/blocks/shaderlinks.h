// Which material each lit texture shader names, and the shader lists of shading modifiers
// that name a shader not read yet. Shader blocks usually follow the node chains, so a list
// is given its shader's material when that shader arrives, or, when none ever does, the
// material of the shader's name once the list is needed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class zq_MATERIAL;
struct sShadingParams;

struct sShaderLinks {
  struct Shader {
    std::wstring name;
    zq_MATERIAL* material;
  };
  struct Waiting {
    sShadingParams* record;
    uint32_t list;
    std::wstring shader;
  };
  std::vector<Shader> shaders;  // in the order read; the last of a name counts
  std::vector<Waiting> waiting;

  zq_MATERIAL* MaterialOf(const std::wstring& shader) const {
    for (auto it = shaders.rbegin(); it != shaders.rend(); ++it)
      if (it->name == shader) return it->material;
    return nullptr;
  }
};
