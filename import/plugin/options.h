// The two sets of options around an import: the user's options read from the host's option
// store (sOptions), and the read options that the import fills for the host (cReadOptions,
// one process-wide instance gReadOptions), served to the host by cOptionsReaderExtension.
#pragma once

#include <cstdint>

#include "runtime/extension.h"

struct zq_GUID;
class zq_STRING;

// The status that cReadOptions::Get writes.
using ZQRESULT = int;

struct sOptions {
  uint8_t LOD = 0;
  uint32_t LODMinVertices = 5000;
  uint32_t LODLevels = 2;
  uint32_t LODMinVerticesCase2 = 200;
  uint32_t LODMinFileVerticesForCase2 = 50000;
  uint8_t ParseMetaData = 1;
  uint8_t ParseNonUnique = 0;
  // The threads that decode separate meshes at once; 1 decodes every mesh on the calling
  // thread. Host calls stay on the calling thread, in file order, whatever the number.
  uint32_t Threads = DefaultThreads();

  // More threads than this hardly help: every mesh's host steps run on the calling thread.
  static constexpr uint32_t kMostThreads = 8;
  // The machine's cores, at most kMostThreads.
  static uint32_t DefaultThreads();
  // Reads the eight options through g_pContext (defaults without a context).
  void Load(const zq_GUID* fileType);
};

// The ids of the read options, what the import tells the host of the file it read.
enum eReadOption : unsigned {
  kOptionFileVersion = 100,     // the file header's version
  kOptionMeshNormals = 101,     // 1 when the file's meshes carry normals
  kOptionProgressive = 102,     // 1 once a progressive or compressed mesh was read
  kOptionPositionQuality = 103, // quality values, 0 to 1000
  kOptionNormalQuality = 104,
  kOptionColourQuality = 105,
  kOptionTexCoordQuality = 106,
  kOptionJpegTexture = 107,     // 1 when the last texture image was JPEG, 0 when PNG
  kOptionPositionQuant = 108,   // the position quantization entry
  kOptionReserved = 109,        // always 0
};

class cReadOptions {
 public:
  static constexpr unsigned kFirstId = kOptionFileVersion;
  static constexpr unsigned kCount = 10;

  cReadOptions();
  ~cReadOptions();
  cReadOptions(const cReadOptions&) = delete;
  cReadOptions& operator=(const cReadOptions&) = delete;

  void Init();
  bool Set(unsigned id, unsigned value);
  unsigned Get(unsigned id, ZQRESULT* status) const;
  // Ids outside 100 to 109 answer false.
  bool IsValueSet(unsigned id) const;

  void SetMaxVertexQuantPreExtentCameFromMesh(bool v) { m_extentFromMesh = v; }
  bool GetMaxVertexQuantPreExtentCameFromMesh() const { return m_extentFromMesh; }
  void SetValueMaxVertexQuantPreExtentCameFromMeshPointLine(double v) { m_extent = v; }
  double GetValueMaxVertexQuantPreExtentCameFromMeshPointLine() const { return m_extent; }

  void SetPositionQuantObjectName(zq_STRING* name);
  bool ComparePositionQuantObjectNameIdentical(zq_STRING* name) const;
  void FinishedWithPositionQuantObjectName();

 private:
  uint32_t m_values[kCount];
  uint8_t m_set[kCount];
  bool m_extentFromMesh = false;
  double m_extent = 0.0;
  zq_STRING* m_objectName = nullptr;
};

extern cReadOptions gReadOptions;

class cOptionsReaderExtension final : public zq_EXTENSION {
 public:
  explicit cOptionsReaderExtension(cReadOptions* options) : m_options(options) {}

  void DeleteThis() override;                                            // 0
  const char* GetInterfaceName() override;                               // 3
  int GetInterfaceVersion() override;                                    // 4
  int SetParam(int id, zq_PARAMVALUE value, zq_VALUETYPE kind) override;  // 6
  int GetParam(int id, zq_PARAMVALUE value, zq_VALUETYPE kind) override;  // 7
  int QueryInfo(zq_XMLNODE* node, unsigned flags) override;              // 8

 private:
  cReadOptions* m_options;
};
