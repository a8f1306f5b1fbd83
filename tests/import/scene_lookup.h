// What an in-process import left, looked up as the application would: nodes by name (those
// the import took out of the scene too), the objects they show, the scene's materials by
// name, and the messages by their host text number.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/objects.h"
#include "tests/harness/inprocess.h"

namespace restest {

using scenovar::ImportResult;

// The first node of that name in the scene's node collection, else among the nodes the
// import took out of the scene (an ambient light's, say); null when there is none.
inline zq_NODE* NodeNamed(const ImportResult& r, const wchar_t* name) {
  if (!r.scene) return nullptr;
  for (int i = 0; i < r.scene->GetNodeCount(); ++i)
    if (zq_NODE* n = r.scene->GetNode(i); n && n->m_name == name) return n;
  for (zq_NODE* n : r.scene->Detached())
    if (n && n->m_name == name) return n;
  return nullptr;
}

// Every node of that name in the scene's node collection, in its order.
inline std::vector<zq_NODE*> NodesNamed(const ImportResult& r, const wchar_t* name) {
  std::vector<zq_NODE*> out;
  for (int i = 0; r.scene && i < r.scene->GetNodeCount(); ++i)
    if (zq_NODE* n = r.scene->GetNode(i); n && n->m_name == name) out.push_back(n);
  return out;
}

// The object the node of that name shows, when it is a T.
template <class T>
T* ObjectOf(const ImportResult& r, const wchar_t* node) {
  zq_NODE* n = NodeNamed(r, node);
  return n ? dynamic_cast<T*>(n->m_object) : nullptr;
}

inline std::vector<scenovar::HostMaterial*> MaterialsNamed(const ImportResult& r, const wchar_t* name) {
  std::vector<scenovar::HostMaterial*> out;
  for (int i = 0; r.scene && i < r.scene->GetMaterialCount(); ++i)
    if (auto* m = dynamic_cast<scenovar::HostMaterial*>(r.scene->GetMaterial(i)); m && m->m_name == name)
      out.push_back(m);
  return out;
}

// The scene's one material of that name; a test that finds none or several fails.
inline scenovar::HostMaterial* MaterialNamed(const ImportResult& r, const wchar_t* name) {
  const auto found = MaterialsNamed(r, name);
  EXPECT_EQ(found.size(), 1u) << "materials named " << scenovar::ToUtf8(name);
  return found.size() == 1 ? found[0] : nullptr;
}

// The texts of the messages given with that host text.
inline std::vector<std::wstring> Texts(const ImportResult& r, int number) {
  std::vector<std::wstring> out;
  for (const scenovar::LoggedMessage& m : r.log->messages)
    if (m.number == number) out.push_back(m.text);
  return out;
}

inline int Count(const ImportResult& r, int number) { return static_cast<int>(Texts(r, number).size()); }

// A point's coordinates, to compare as one value.
inline std::array<float, 3> Xyz(const POINT3D& p) { return {p.x, p.y, p.z}; }

}  // namespace restest
