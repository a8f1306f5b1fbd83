// Holds a host mesh to the independent decode of the real files (expected.json of the corpus):
// counts, bounding box, first and last positions and faces, the corner sum and the CRC-32 of
// the positions and of the corners in the order the base-mesh block sends them; and the sound
// properties every imported mesh has: each index in range, each position finite.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "import/host/scene.h"

namespace meshexpect {

inline std::string CorpusDir() { return U3D_CORPUS_DIR; }

inline bool CorpusPresent() {
  std::ifstream f(CorpusDir() + "/expected.json");
  return f.good();
}

inline nlohmann::json Expected() {
  std::ifstream f(CorpusDir() + "/expected.json");
  return nlohmann::json::parse(f);
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline uint32_t TexCoordCount(zq_MESH* mesh) {
  MESHITEM* item = mesh->GetItem(ZQ_MI_TEXCOORDS);
  return item && item->m_buffer ? item->m_buffer->m_count : 0;
}

// Every check on one host mesh; `where` names it in failures.
inline void CheckMesh(const nlohmann::json& e, zq_MESH* mesh, const std::string& where) {
  SCOPED_TRACE(where);
  const uint32_t P = mesh->m_positionCount, F = mesh->m_faceCount;
  ASSERT_EQ(P, e["positions"].get<uint32_t>());
  ASSERT_EQ(F, e["faces"].get<uint32_t>());
  EXPECT_EQ(mesh->m_normalCount, e["normals"].get<uint32_t>());
  EXPECT_EQ(TexCoordCount(mesh), e["textureCoordinates"].get<uint32_t>());
  ASSERT_TRUE(P == 0 || mesh->m_positions);
  ASSERT_TRUE(F == 0 || mesh->m_faces);

  auto same = [](const POINT3D& p, const nlohmann::json& v) {
    return p.x == v[0].get<float>() && p.y == v[1].get<float>() && p.z == v[2].get<float>();
  };
  POINT3D lo = mesh->m_positions[0], hi = lo;
  uLong crc = crc32(0L, Z_NULL, 0);
  bool finite = true;
  for (uint32_t i = 0; i < P; ++i) {
    const POINT3D& p = mesh->m_positions[i];
    finite = finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    lo = POINT3D{std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
    hi = POINT3D{std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    const float xyz[3] = {p.x, p.y, p.z};
    crc = crc32(crc, reinterpret_cast<const Bytef*>(xyz), sizeof xyz);
  }
  EXPECT_TRUE(finite);
  EXPECT_TRUE(same(lo, e["bboxMin"]));
  EXPECT_TRUE(same(hi, e["bboxMax"]));
  const auto& first = e["firstPositions"];
  for (size_t i = 0; i < first.size() && i < P; ++i)
    EXPECT_TRUE(same(mesh->m_positions[i], first[i])) << "position " << i;
  EXPECT_TRUE(same(mesh->m_positions[P - 1], e["lastPosition"][0]));
  EXPECT_EQ(crc, e["crc32Positions"].get<uLong>());

  uint64_t sum = 0;
  uint32_t outOfRange = 0;
  uLong faceCrc = crc32(0L, Z_NULL, 0);
  for (uint32_t f = 0; f < F; ++f) {
    const uint32_t c[3] = {mesh->m_faces[f][0], mesh->m_faces[f][1], mesh->m_faces[f][2]};
    for (uint32_t k : c) {
      sum += k;
      outOfRange += k >= P;
    }
    faceCrc = crc32(faceCrc, reinterpret_cast<const Bytef*>(c), sizeof c);
  }
  EXPECT_EQ(outOfRange, 0u);
  EXPECT_EQ(sum, e["cornerSum"].get<uint64_t>());
  EXPECT_EQ(faceCrc, e["crc32Faces"].get<uLong>());
  auto face = [&](uint32_t f) {
    return std::vector<uint32_t>{mesh->m_faces[f][0], mesh->m_faces[f][1], mesh->m_faces[f][2]};
  };
  const auto& firstFaces = e["firstFaces"];
  for (size_t i = 0; i < firstFaces.size() && i < F; ++i)
    EXPECT_EQ(face(static_cast<uint32_t>(i)), firstFaces[i].get<std::vector<uint32_t>>()) << "face " << i;
  EXPECT_EQ(face(F - 1), e["lastFace"][0].get<std::vector<uint32_t>>());

  // The other index spaces: normal and colour faces against their arrays.
  if (mesh->m_normalFaces) {
    for (uint32_t f = 0; f < F; ++f)
      for (int k = 0; k < 3; ++k) ASSERT_LT(mesh->m_normalFaces[f][k], mesh->m_normalCount) << "normal face " << f;
  }
  if (mesh->m_colorFaces) {
    for (uint32_t f = 0; f < F; ++f)
      for (int k = 0; k < 3; ++k) ASSERT_LT(mesh->m_colorFaces[f][k], mesh->m_colorCount) << "colour face " << f;
  }
  const uint32_t T = TexCoordCount(mesh);
  if (mesh->m_texFaces && T) {
    for (uint32_t f = 0; f < F; ++f)
      for (int k = 0; k < 3; ++k) ASSERT_LT(mesh->m_texFaces[f][k], T) << "texture face " << f;
  }
}

// The host meshes of one import matched to the file's expected meshes by name: every expected
// mesh has exactly one decoded host mesh of its name.
inline void CheckFile(const std::string& file, const std::vector<zq_MESH*>& meshes) {
  const nlohmann::json all = Expected();
  ASSERT_TRUE(all.contains(file));
  std::map<std::wstring, std::vector<zq_MESH*>> byName;
  for (zq_MESH* m : meshes)
    // Line sets are not CLOD meshes: the expected decode does not list them.
    if (m && m->m_positionCount && !m->m_lines) byName[m->m_name.GetCStr() ? m->m_name.GetCStr() : L""].push_back(m);
  size_t matched = 0;
  for (const auto& e : all[file]) {
    const std::string name = e["name"].get<std::string>();
    const std::wstring wide(name.begin(), name.end());
    const auto it = byName.find(wide);
    ASSERT_TRUE(it != byName.end()) << file << ": no decoded mesh named " << name;
    ASSERT_EQ(it->second.size(), 1u) << file << ": " << name;
    CheckMesh(e, it->second[0], file + " " + name);
    ++matched;
  }
  EXPECT_EQ(matched, byName.size()) << file << ": decoded meshes that the file does not hold";
}

}  // namespace meshexpect
