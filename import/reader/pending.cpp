// Block readers and passes that the reader dispatches to but that are not written yet. Each
// reader announces its block as unread (as an unknown block) and succeeds, so that a file is
// still walked to its end. Whoever writes one deletes it here.
#include "import/host/scene.h"
#include "import/reader/reader.h"

void TQOVAReader::Read_FileNewObjectTypeU3D() { ReportUnknownChunk(); }
void TQOVAReader::Read_ResourceMotionU3D() { ReportUnknownChunk(); }
void TQOVAReader::Read_ModifierAnimationU3D() { ReportUnknownChunk(); }
void TQOVAReader::Read_ModifierBoneWeightsU3D() { ReportUnknownChunk(); }
bool TQOVAReader::Read_GeneratorLinePointSetContinuationU3D(bool) { ReportUnknownChunk(); return true; }
int TQOVAReader::Read_QMPellarMeshChunk(EQOVARReport*) { ReportUnknownChunk(); return kQOVAR_OK; }
void TQOVAReader::AssignMotionsToNodes() {}
void ReadXMLMetaData(char*, zq_EXTENSION*) {}

// Until resources are bound to nodes, none is: each node's resource-name record is freed and
// each resource's creation reference given up.
void TQOVAReader::AssignResourcesToNodes() {
  if (m_scene && m_scene->m_nodes) {
    for (int i = 0; i < m_scene->GetNodeCount(); ++i) {
      zq_NODE* node = m_scene->GetNode(i);
      if (!node) continue;
      delete static_cast<sString*>(node->m_resource);
      node->m_resource = nullptr;
    }
  }
  if (m_resources) {
    for (int i = 0; i < m_resources->Count(); ++i) static_cast<zq_OBJECT*>(m_resources->At(i))->Release();
    m_resources->DeleteAll();
  }
}
