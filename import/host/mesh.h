// Host meshes and their items as the plug-in sees them.
#pragma once

#include <cstdint>

#include "import/host/generic.h"
#include "import/host/node.h"
#include "math/point.h"

// Mesh item ids (zq_MESH slots 82 and 91).
enum : uint16_t {
  ZQ_MI_FACES = 1,
  ZQ_MI_TEXFACES = 900,    // + layer, layers 1 and up: texture faces (zq_FACE)
  ZQ_MI_TEXCOORDS = 1000,  // + layer: texture coordinates (POINT2D)
  ZQ_MI_TEXTURE = 1100,    // texture coordinates changed
  ZQ_MI_NORMALS = 1201,
  ZQ_MI_COLORS = 1203,
};

// The host's most texture layers of one mesh.
inline constexpr int ZQ_MAX_TEXLAYERS = 8;

// One face (or line) of a host mesh: the address of its corner indices, three for a face
// and two for a line, which live in the mesh's index storage.
struct zq_FACE {
  uint32_t* m_points = nullptr;

  void SetPoints(unsigned a, unsigned b, unsigned c) {
    m_points[0] = a;
    m_points[1] = b;
    m_points[2] = c;
  }
  void SetLine(unsigned a, unsigned b) {
    m_points[0] = a;
    m_points[1] = b;
  }
  unsigned operator[](int i) const { return m_points[i]; }
};

// A mesh's data buffer: the items and how many.
struct zq_BUFFER {
  void* m_data = nullptr;
  uint32_t m_count = 0;
  uint32_t m_itemSize = 0;
};

// An item of a host mesh (zq_MESH slot 82), addressed by its id.
struct MESHITEM {
  zq_BUFFER* m_buffer = nullptr;
  uint16_t m_id = 0;

  void* GetBuffer() const { return m_buffer != nullptr ? m_buffer->m_data : nullptr; }
};

// A mesh (host type 1). The "make" operations size an array, zero it, and answer 1 (0 when
// the array cannot be had); the arrays are then read and written through the fields.
class zq_MESH : public zq_OBJECT {
 public:
  virtual void Reserved55() {}
  virtual void Reserved56() {}
  virtual void Reserved57() {}
  virtual void Reserved58() {}
  virtual void Reserved59() {}
  virtual void Reserved60() {}
  virtual void Reserved61() {}
  virtual void Reserved62() {}
  // count lines of `corners` (2) position indices.
  virtual int MakeLines(unsigned count, int corners, int reserved) = 0;          // 63
  virtual void Reserved64() {}
  // One colour per line.
  virtual int MakeLineColors() = 0;                                              // 65
  virtual int MakePositions(unsigned count, int reserved) = 0;                   // 66
  virtual void Reserved67() {}
  virtual int MakeNormals(unsigned count, int reserved) = 0;                     // 68
  virtual int MakeColors(unsigned count, int reserved) = 0;                      // 69
  // count faces of `corners` (3) position indices.
  virtual int MakeFaces(unsigned count, int corners, int reserved) = 0;          // 70
  virtual void Reserved71() {}
  // One normal face per face.
  virtual int MakeNormalFaces(int a, int b) = 0;                                 // 72
  // One colour face per face.
  virtual int MakeColorFaces(int a, int b) = 0;                                  // 73
  virtual void Reserved74() {}
  // One material per face (null).
  virtual int MakeFaceMaterials() = 0;                                           // 75
  // One material per line (null).
  virtual int MakeLineMaterials() = 0;                                           // 76
  virtual void Reserved77() {}
  virtual void Reserved78() {}
  virtual void Reserved79() {}
  virtual void Reserved80() {}
  virtual void Reserved81() {}
  // The item of that id (ZQ_MI_*), or null when the mesh has none.
  virtual MESHITEM* GetItem(uint16_t id) = 0;                                    // 82
  virtual void Reserved83() {}
  virtual void Reserved84() {}
  virtual void Reserved85() {}
  virtual void Reserved86() {}
  virtual void Reserved87() {}
  virtual void Reserved88() {}
  virtual void Reserved89() {}
  virtual void Reserved90() {}
  virtual int ItemChanged(int id) = 0;                                           // 91
  virtual void Reserved92() {}
  virtual void Reserved93() {}
  virtual void Reserved94() {}
  virtual void Reserved95() {}
  virtual void Reserved96() {}
  // One texture face per face for the layer: layer 0 in m_texFaces, layer l >= 1 in item
  // ZQ_MI_TEXFACES + l.
  virtual int MakeTexFaces(int layer, int a, int b) = 0;                         // 97
  // count texture coordinates for the layer, in item ZQ_MI_TEXCOORDS + layer.
  virtual int MakeTexCoords(int layer, unsigned count, int reserved) = 0;        // 98

  zq_MATERIAL* m_material = nullptr;       // the single material; not a reference
  POINT3D* m_positions = nullptr;
  uint32_t m_positionCount = 0;
  POINT3D* m_normals = nullptr;
  uint32_t m_normalCount = 0;
  POINT3D* m_colors = nullptr;
  uint32_t m_colorCount = 0;
  zq_FACE* m_faces = nullptr;
  uint32_t m_faceCount = 0;
  zq_FACE* m_normalFaces = nullptr;        // m_faceCount of them when made
  zq_FACE* m_colorFaces = nullptr;
  zq_FACE* m_texFaces = nullptr;           // layer 0
  zq_MATERIAL** m_faceMaterials = nullptr;  // per face; not references
  zq_FACE* m_lines = nullptr;
  uint32_t m_lineCount = 0;
  POINT3D* m_lineColors = nullptr;         // per line
  zq_MATERIAL** m_lineMaterials = nullptr;  // per line; not references
  // Further meshes of fewer vertices (levels of detail), coarsest first; one reference to
  // the collection, whose items hold one reference each.
  zq_COLLECTION* m_lods = nullptr;
  // The importer's own word while the mesh is being read.
  intptr_t m_pluginData = 0;

 protected:
  ~zq_MESH() override = default;
};

// A node's mesh is its object of the mesh type: a downcast that needs the mesh complete.
inline zq_MESH* zq_NODE::GetMesh() { return static_cast<zq_MESH*>(GetObjectOfType(ZQ_T_MESH)); }
