// A whole progressive mesh for the decoder's and the reader's tests: a strip of eight positions
// in the plane z = 0 with six faces, two shadings (diffuse and specular colours with two
// texture layers; diffuse colours alone), faces that move as positions split, and one new
// normal per position around each new one. It comes as a base triangle and five updates, or
// as eight updates from an empty mesh, which make the same triangle first.
//
//   2 ---- 3 ---- 5 ---- 7        (0, 2) (2, 2) (4, 2) (6, 2)
//   |    / |    / |    / |
//   0 ---- 1 ---- 4 ---- 6        (0, 0) (2, 0) (4, 0) (6, 0)
#pragma once

#include <utility>
#include <vector>

#include "tests/fixture/clodwriter.h"

namespace wholemesh {

using namespace u3dfix;
using A3 = std::array<uint32_t, 3>;

inline std::vector<ClodShading> Shadings() { return {ClodShading{3, 2}, ClodShading{1, 0}}; }

// Positions in halves, normals in eighths, colours in 256ths, texture coordinates in 16ths.
inline ClodQuant Quant() { return ClodQuant{0.5f, 0.125f, 1.0f / 16, 1.0f / 256, 1.0f / 256}; }

struct Declared {
  uint32_t faces = 6, positions = 8, normals = 0, diffuse = 8, specular = 5, texCoords = 7;
  uint32_t minResolution = 0;
};

struct Mesh {
  ClodBuilder builder{Shadings(), Quant(), false};
  ClodBaseMesh base;                                 // with a base block
  uint32_t first = 0;                                // the resolution the updates start at
  std::vector<ClodUpdate> updates;                   // steps first, first + 1, ...
  std::vector<std::pair<uint32_t, uint32_t>> blocks;  // start and end of each progressive block
  Declared declared;
};

// One update's new position from its split: dx, dy in halves.
inline ClodDelta Step(int dx, int dy) {
  ClodDelta d;
  d.sign = uint8_t((dx < 0 ? 1 : 0) | (dy < 0 ? 2 : 0));
  d.magnitude = {uint32_t(dx < 0 ? -dx : dx), uint32_t(dy < 0 ? -dy : dy), 0, 0};
  return d;
}
inline ClodDelta Colour(uint8_t sign, uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return {sign, {r, g, b, a}}; }

inline ClodSplit::Face Face(uint32_t shading, uint8_t orientation, uint32_t third, bool local, A3 diffuse,
                            A3 specular = {}, A3 tex0 = {}, A3 tex1 = {}) {
  ClodSplit::Face f;
  f.shading = shading;
  f.orientation = orientation;
  f.third = third;
  f.local = local;
  f.diffuse = diffuse;
  f.specular = specular;
  if (shading == 0) f.tex = {tex0, tex1};
  return f;
}

inline Mesh Make(bool withBase) {
  Mesh m;
  std::vector<ClodSplit> steps;
  if (withBase) {
    // The triangle (2, 0, 1), one normal, three diffuse and two specular colours, three
    // texture coordinates.
    m.base.positions = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
    m.base.normals = {{0, 0, 1}};
    m.base.diffuse = {{1, 0, 0, 1}, {0, 0.5f, 0, 1}, {0, 0, 1, 0.25f}};
    m.base.specular = {{0.25f, 0.25f, 0.25f, 1}, {1, 1, 1, 1}};
    m.base.texCoords = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}};
    m.base.shadings = Shadings();
    ClodFace f;
    f.shading = 0;
    f.position = {2, 0, 1};
    f.diffuse = {2, 0, 1};
    f.specular = {1, 0, 0};
    f.tex = {{2, 0, 1}, {1, 2, 0}};
    m.base.faces = {f};
    m.builder.Base(m.base);
    m.first = 3;
    m.declared.normals = 1;
    m.declared.minResolution = 3;
  } else {
    // The same triangle from nothing: three positions, the last with the face.
    ClodSplit s0;
    s0.newDiffuse = {Colour(0, 255, 0, 0, 255)};
    s0.newSpecular = {Colour(0, 64, 64, 64, 255)};
    s0.newTexCoords = {Colour(0, 0, 0, 0, 0)};
    ClodSplit s1;
    s1.position = Step(4, 0);
    s1.newDiffuse = {Colour(0x01, 255, 128, 0, 0)};
    s1.newTexCoords = {Colour(0, 16, 0, 0, 0)};
    ClodSplit s2;
    s2.position = Step(0, 4);
    s2.newDiffuse = {Colour(0x08, 0, 0, 200, 100)};
    s2.newSpecular = {Colour(0, 192, 192, 192, 0)};
    s2.newTexCoords = {Colour(0, 0, 16, 0, 0)};
    s2.faces = {Face(0, 2, 1, false, {0, 2, 1}, {0, 1, 0}, {0, 2, 1}, {1, 2, 0})};
    s2.normal = {0x02, {1, 0, 0, 0}};
    steps = {s0, s1, s2};
  }
  // The rest of the strip, with moves at steps 6 and 7.
  ClodSplit s3;
  s3.split = 1;
  s3.position = Step(0, 4);
  s3.newDiffuse = {Colour(0, 10, 20, 30, 40)};
  s3.newSpecular = {Colour(0x0F, 1, 2, 3, 4)};
  s3.newTexCoords = {Colour(0x02, 3, 5, 0, 0)};
  s3.faces = {Face(0, 1, 2, true, {1, 3, 2}, {0, 2, 1}, {1, 3, 2}, {0, 3, 2})};
  s3.normal = {0, {0, 1, 0, 0}};
  ClodSplit s4;
  s4.split = 1;
  s4.position = Step(4, 0);
  s4.newDiffuse = {Colour(0x03, 50, 0, 60, 0)};
  s4.faces = {Face(1, 1, 3, true, {1, 4, 3})};
  s4.normal = {0x01, {2, 2, 2, 0}};
  ClodSplit s5;
  s5.split = 3;
  s5.position = Step(4, 0);
  s5.newDiffuse = {Colour(0, 0, 0, 0, 0)};
  s5.newSpecular = {Colour(0x04, 0, 0, 300, 0)};
  s5.newTexCoords = {Colour(0, 7, 9, 11, 13)};
  s5.faces = {Face(0, 2, 4, true, {3, 5, 4}, {2, 3, 1}, {3, 4, 0}, {2, 4, 1})};
  s5.normal = {0x06, {1, 3, 1, 0}};
  ClodSplit s6;
  s6.split = 4;
  s6.position = Step(4, 0);
  s6.newDiffuse = {Colour(0, 100, 100, 100, 100)};
  s6.newTexCoords = {Colour(0x01, 1, 0, 0, 0)};
  s6.faces = {Face(0, 1, 3, true, {4, 6, 3}, {1, 3, 2}, {4, 5, 3}, {0, 5, 2})};
  s6.moves = {ClodSplit::Move{3, 6, std::nullopt, {5, std::nullopt}}};  // (5, 3, 4) becomes (5, 3, 6)
  s6.normal = {0, {0, 0, 0, 0}};
  ClodSplit s7;
  s7.split = 5;
  s7.position = Step(4, 0);
  s7.newDiffuse = {Colour(0, 1, 1, 1, 1)};
  s7.newSpecular = {Colour(0, 9, 9, 9, 9)};
  s7.newTexCoords = {Colour(0x0C, 2, 2, 2, 2)};
  s7.faces = {Face(0, 2, 6, true, {5, 7, 6}, {3, 4, 2}, {5, 6, 4}, {4, 6, 5})};
  s7.moves = {ClodSplit::Move{3, std::nullopt, 4, {std::nullopt, 6}}};  // (5, 3, 6) becomes (7, 3, 6)
  s7.normal = {0x02, {2, 1, 3, 0}};
  steps.insert(steps.end(), {s3, s4, s5, s6, s7});
  for (const ClodSplit& s : steps) m.updates.push_back(m.builder.Add(s));
  m.blocks = withBase ? std::vector<std::pair<uint32_t, uint32_t>>{{3, 5}, {5, 8}}
                      : std::vector<std::pair<uint32_t, uint32_t>>{{0, 4}, {4, 8}};
  return m;
}

}  // namespace wholemesh
