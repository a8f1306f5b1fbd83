// A host just large enough for the mesh road: a scene that makes meshes with real arrays,
// bone nodes and materials, and keeps a reference to every mesh it made so that a test can
// look at them after the reader has let them go. The API and context fakes are the reader
// tests' own. The mesh tests import through the stand-in host now (tests/import/mesh_*); what
// is left serves the reader tests that still build their scene by hand.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "geometry/meshimport/meshimport.h"
#include "import/host/scene.h"
#include "import/plugin/options.h"
#include "import/reader/reader.h"
#include "runtime/memstream.h"
#include "tests/fixture/clodwriter.h"
#include "tests/fixture/u3dwriter.h"
#include "tests/import/reader_fakes.h"

namespace meshtest {

using readertest::Fake;

// Each Make call sizes a vector owned by the mesh and publishes its data pointer and count through
// the base fields, where the reader writes. A repeated call refills the vector, so pointers taken
// earlier may dangle. MakeFaces has to come before the normal, colour, texture and material arrays
// of the faces, which take their length from m_faceCount.
class FakeMesh final : public Fake<zq_MESH, ZQ_T_MESH> {
 public:
  zq_OBJECT* Copy(int) override { return nullptr; }
  int AttachBone(zq_OBJECT*) override { return 0; }
  int SetParam(int id, zq_PARAMVALUE value, zq_VALUETYPE kind) override {
    if (id == ZQ_P_LODFRACTION && kind == ZQ_VT_FLOAT) {
      // The parameter value carries the address of a float, not its bits, so it is read through
      // the pointer during the call.
      lodFraction = *reinterpret_cast<float*>(value);
      hasLodFraction = true;
    }
    return 1;
  }
  // Line sets: two corners a line, one colour and one material per line.
  int MakeLines(unsigned n, int corners, int) override {
    if (corners != 2) return 0;
    // Lines share the three-slot face layout: a line's corners go in slots 0 and 1, and slot 2
    // keeps its filler 7.
    MakeFaceArray(lineIdx, lineArr, n);
    m_lines = lineArr.data();
    m_lineCount = n;
    return 1;
  }
  int MakeLineColors() override {
    lineColors.assign(m_lineCount, POINT3D{0, 0, 0});
    m_lineColors = lineColors.data();
    return 1;
  }
  int MakePositions(unsigned n, int) override {
    // Refusing before anything is touched leaves the pointer and count as they were, so a test can
    // tell a refused array from an empty one.
    if (refuse == "positions") return 0;
    positions.assign(n, POINT3D{0, 0, 0});
    m_positions = positions.data();
    m_positionCount = n;
    return 1;
  }
  int MakeNormals(unsigned n, int) override {
    if (refuse == "normals") return 0;
    normals.assign(n, POINT3D{0, 0, 0});
    m_normals = normals.data();
    m_normalCount = n;
    return 1;
  }
  int MakeColors(unsigned n, int) override {
    colors.assign(n, POINT3D{0, 0, 0});
    m_colors = colors.data();
    m_colorCount = n;
    return 1;
  }
  int MakeFaces(unsigned n, int, int) override {
    MakeFaceArray(faceIdx, faceArr, n);
    m_faces = faceArr.data();
    m_faceCount = n;
    return 1;
  }
  int MakeNormalFaces(int, int) override {
    MakeFaceArray(normalIdx, normalArr, m_faceCount);
    m_normalFaces = normalArr.data();
    return 1;
  }
  int MakeColorFaces(int, int) override {
    MakeFaceArray(colorIdx, colorArr, m_faceCount);
    m_colorFaces = colorArr.data();
    return 1;
  }
  int MakeFaceMaterials() override {
    // Entries start null, so a face given no material reads as null; the vector stays empty if
    // this is never called for a mesh with faces.
    faceMaterials.assign(m_faceCount, nullptr);
    m_faceMaterials = faceMaterials.data();
    return 1;
  }
  int MakeLineMaterials() override {
    lineMaterials.assign(m_lineCount, nullptr);
    m_lineMaterials = lineMaterials.data();
    return 1;
  }
  MESHITEM* GetItem(uint16_t id) override {
    auto it = items.find(id);
    return it == items.end() ? nullptr : &it->second->item;
  }
  int ItemChanged(int id) override {
    ++changed[id];
    return 1;
  }
  int MakeTexFaces(int layer, int, int) override {
    // Layer 0 faces live in the base field m_texFaces and get no item; layer 1 and up are found by
    // item id. Coordinates differ: theirs are items for layer 0 too.
    if (layer == 0) {
      MakeFaceArray(texIdx, texArr, m_faceCount);
      m_texFaces = texArr.data();
      return 1;
    }
    Item& it = NewItem(static_cast<uint16_t>(ZQ_MI_TEXFACES + layer));
    MakeFaceArray(it.idx, it.faces, m_faceCount);
    // Set after the faces are filled, since the buffer holds a raw pointer into that vector.
    it.buffer = {it.faces.data(), m_faceCount, sizeof(zq_FACE)};
    return 1;
  }
  int MakeTexCoords(int layer, unsigned n, int) override {
    Item& it = NewItem(static_cast<uint16_t>(ZQ_MI_TEXCOORDS + layer));
    it.coords.assign(n, POINT2D(0, 0));
    it.buffer = {it.coords.data(), n, sizeof(POINT2D)};
    return 1;
  }

  // Corners of face i of an array as made above.
  static std::array<uint32_t, 3> Corners(const zq_FACE* faces, uint32_t i) {
    return {faces[i][0], faces[i][1], faces[i][2]};
  }
  const std::vector<POINT2D>* TexCoords(int layer) {
    auto it = items.find(static_cast<uint16_t>(ZQ_MI_TEXCOORDS + layer));
    return it == items.end() ? nullptr : &it->second->coords;
  }
  const zq_FACE* TexFaces(int layer) {
    if (layer == 0) return m_texFaces;
    MESHITEM* it = GetItem(static_cast<uint16_t>(ZQ_MI_TEXFACES + layer));
    return it ? static_cast<const zq_FACE*>(it->GetBuffer()) : nullptr;
  }

  // Only "positions" and "normals" are looked at; another word refuses nothing.
  std::string refuse;  // an array this mesh will not make
  float lodFraction = 0.0f;
  bool hasLodFraction = false;
  std::map<int, int> changed;
  std::vector<zq_MATERIAL*> faceMaterials;

 private:
  struct Item {
    MESHITEM item;
    zq_BUFFER buffer;
    std::vector<POINT2D> coords;
    std::vector<uint32_t> idx;
    std::vector<zq_FACE> faces;
  };
  // Being private, it keeps tests from deleting a mesh directly; they let go with Release. Levels
  // of detail are released one by one before the list is emptied, while they can still be reached.
  ~FakeMesh() override {
    if (m_lods) {
      for (int i = 0; i < m_lods->Count(); ++i) static_cast<zq_MESH*>(m_lods->At(i))->Release();
      m_lods->DeleteAll();
      m_lods->Release();
    }
  }
  Item& NewItem(uint16_t id) {
    auto& slot = items[id];
    // Making the same layer again frees the earlier item, and with it any pointer GetItem gave
    // out. Items sit on the heap, so the address of the buffer stored in the item stays good.
    slot = std::make_unique<Item>();
    slot->item.m_buffer = &slot->buffer;
    slot->item.m_id = id;
    return *slot;
  }
  static void MakeFaceArray(std::vector<uint32_t>& idx, std::vector<zq_FACE>& faces, uint32_t n) {
    // Made faces start at 7s so that a face the conversion leaves alone shows.
    idx.assign(size_t(n) * 3, 7u);
    faces.assign(n, zq_FACE{});
    // The corners lie in one flat array, three a face: with n = 2, face 1 points at idx[3]. The
    // index vector must have its final size before these pointers are taken.
    for (uint32_t i = 0; i < n; ++i) faces[i].m_points = idx.data() + size_t(i) * 3;
  }

  std::vector<POINT3D> positions, normals, colors, lineColors;
  std::vector<zq_MATERIAL*> lineMaterials;
  std::vector<uint32_t> lineIdx;
  std::vector<zq_FACE> lineArr;
  std::vector<uint32_t> faceIdx, normalIdx, colorIdx, texIdx;
  std::vector<zq_FACE> faceArr, normalArr, colorArr, texArr;
  std::map<uint16_t, std::unique_ptr<Item>> items;
};

class FakeBone final : public Fake<zq_BONE, ZQ_T_BONE> {
 public:
  zq_OBJECT* Copy(int) override { return nullptr; }
  int AttachBone(zq_OBJECT* mesh) override {
    // Kept for comparison only; no reference is taken.
    attachedTo = mesh;
    return 1;
  }
  int SetParam(int, zq_PARAMVALUE, zq_VALUETYPE) override { return 1; }
  zq_OBJECT* attachedTo = nullptr;
};

class FakeNode final : public readertest::StubNode<Fake<zq_NODE, ZQ_T_NODE>> {
 public:
  // The node takes over the caller's reference to the object and releases it in its destructor.
  explicit FakeNode(zq_OBJECT* object) { m_object = object; }
  int SetParam(int, zq_PARAMVALUE, zq_VALUETYPE) override { return 1; }
  int SetTransform(const MATRIX3D* m, int) override {
    transform = m ? *m : MATRIX3D(true);
    return 1;
  }
  int SetBindMatrix(const MATRIX3D* m) override {
    if (m) {
      bind = *m;
      // The base pointer aims at the node's own copy, so the caller's matrix may go out of scope.
      // A null argument clears the pointer but leaves the last value in bind.
      m_bindMatrix = &bind;
    } else {
      m_bindMatrix = nullptr;
    }
    return 1;
  }
  bool SetParent(zq_NODE* parent) override {
    m_parent = parent;
    return true;
  }

  MATRIX3D transform{true};
  MATRIX3D bind{true};

 private:
  ~FakeNode() override {
    if (m_object) m_object->Release();
  }
};

class FakeMaterial final : public Fake<zq_MATERIAL, ZQ_T_MATERIAL> {
 public:
  int SetParam(int, zq_PARAMVALUE, zq_VALUETYPE) override { return 1; }
  int IsChannelUsed(int) override { return 0; }
};

class MeshScene final : public readertest::StubScene {
 public:
  ~MeshScene() override {
    // Gives back the extra reference taken in NewObject; whoever asked for the mesh still releases
    // its own.
    for (zq_MESH* m : meshes) m->Release();
    for (int i = 0; i < m_nodes->Count(); ++i) static_cast<zq_NODE*>(m_nodes->At(i))->Release();
    for (int i = 0; i < m_materials->Count(); ++i) static_cast<zq_MATERIAL*>(m_materials->At(i))->Release();
    m_nodes->DeleteAll();
    m_materials->DeleteAll();
  }
  int SetParam(int, zq_PARAMVALUE, zq_VALUETYPE) override { return 1; }
  zq_NODE* NewNode(void*, const char*, const char* objectClass) override {
    zq_OBJECT* object = nullptr;
    // Another class name, or null, makes a node without an object, which is how tests plant a
    // plain node that is not a bone.
    if (objectClass && std::string(objectClass) == "zq_bone") object = new FakeBone();
    auto* node = new FakeNode(object);
    m_nodes->Insert(node);
    return node;
  }
  zq_OBJECT* NewObject(const char* objectClass) override {
    // Null stands for a host that cannot make the object; refuseMeshes forces it for meshes too.
    if (std::string(objectClass) != "zq_mesh" || refuseMeshes) return nullptr;
    auto* mesh = new FakeMesh();
    mesh->AddRef();  // the scene's own, for the test to look at
    meshes.push_back(mesh);
    return mesh;
  }
  zq_MATERIAL* NewMaterial(int) override {
    auto* m = new FakeMaterial();
    // The list holds the material's reference until the scene goes, and callers get a borrowed
    // pointer. Materials are numbered in order of creation, so two calls give 0 and 1.
    m_materials->Insert(m);
    return m;
  }

  // The cast holds because NewObject adds nothing but FakeMesh objects; an index past the end
  // gives null.
  FakeMesh* Mesh(size_t i) { return i < meshes.size() ? static_cast<FakeMesh*>(meshes[i]) : nullptr; }

  // Two declarations of one name leave two entries here, so look meshes up by position when names
  // repeat.
  std::vector<zq_MESH*> meshes;  // every mesh made, in order
  bool refuseMeshes = false;
};

}  // namespace meshtest
