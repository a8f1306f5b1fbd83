/*
 * Prints an import result as lines of text: the outcome first, then messages, unknown calls and
 * notes, and last the node tree if there is a scene. WriteTree makes one line per node and has
 * ObjectText describe the object on it. Names and messages are converted to UTF-8 on the way out.
 */
#include "host/text.h"

#include <algorithm>
#include <string>

namespace scenovar {

namespace {

std::string Utf8(const zq_STRING& s) { return ToUtf8(s.GetBuffer()); }

std::string ObjectText(zq_OBJECT* o) {
  std::string t;
  // Follows m_input from the outermost object down, so a skin with 8 weights on a subdivision of
  // depth 2 starts "skin (8 weights) over subdivision (depth 2)". The chain must end in null, or
  // the loop does not.
  for (; o != nullptr; o = o->m_input) {
    if (!t.empty()) t += " over ";
    if (auto* m = dynamic_cast<HostMesh*>(o)) {
      t += "mesh \"" + Utf8(m->m_name) + "\" (" + std::to_string(m->m_positionCount) + " positions, " +
           std::to_string(m->m_faceCount) + " faces";
      if (m->m_lineCount != 0) t += ", " + std::to_string(m->m_lineCount) + " lines";
      t += ")";
    } else if (auto* l = dynamic_cast<HostLight*>(o)) {
      static const char* const kinds[] = {"point", "spot", "directional", "ambient"};
      t += std::string(l->m_lightType < 4 ? kinds[l->m_lightType] : "other") + " light \"" + Utf8(l->m_name) + "\"";
    } else if (auto* c = dynamic_cast<HostCamera*>(o)) {
      t += std::string(c->m_projection == 1 ? "orthographic" : "perspective") + " camera \"" + Utf8(c->m_name) + "\"";
    } else if (auto* b = dynamic_cast<HostBone*>(o)) {
      t += "bone " + std::to_string(b->m_index);
    } else if (auto* s = dynamic_cast<HostSkin*>(o)) {
      t += "skin (" + std::to_string(s->m_weights.size()) + " weights)";
    } else if (auto* d = dynamic_cast<HostSubd*>(o)) {
      t += "subdivision (depth " + std::to_string(d->m_depth) + ")";
    } else {
      t += o->GetInterfaceName();
    }
  }
  return t;
}

}  // namespace

void WriteTree(std::FILE* out, zq_NODE* root) {
  // Walked through the links, without recursion, and one line is kept at a time: a tree may
  // be as deep as it has nodes.
  std::string line;
  int level = 1;
  for (zq_NODE* n = root->m_child; n != nullptr;) {
    // Level 100 gets 200 spaces; level 101 gets the same 200 and then "(level 101) ".
    line.assign(static_cast<size_t>(std::min(level, kMaxIndentLevels)) * 2, ' ');
    if (level > kMaxIndentLevels) line += "(level " + std::to_string(level) + ") ";
    NodeCore* core = CoreOf(n);
    line += n->m_name.IsEmpty() ? "(unnamed)" : "\"" + Utf8(n->m_name) + "\"";
    // Drops the three characters of the "zq_" prefix; substr throws if a class name is shorter
    // than that.
    if (core != nullptr && core->nodeClass != "zq_node") line += " [" + core->nodeClass.substr(3) + "]";
    if (n->m_object != nullptr) line += ": " + ObjectText(n->m_object);
    if (!n->Visible()) line += " (hidden)";
    line += '\n';
    std::fputs(line.c_str(), out);
    if (n->m_child != nullptr) {
      n = n->m_child;
      ++level;
      continue;
    }
    // Climbs until a node has a next sibling, lowering the level with each step. Root is tested
    // before its m_next, so the walk ends there and does not run on into root's own siblings. From
    // a last child at level 3 whose parent has a sibling, one step up gives level 2 for that
    // sibling.
    while (n != root && n->m_next == nullptr) {
      n = n->m_parent;
      --level;
    }
    n = n != root ? n->m_next : nullptr;
  }
}

void WriteText(std::FILE* out, const ImportResult& r) {
  std::fprintf(out, "%s: %s", r.file.c_str(), r.ok ? "imported" : "import failed");
  if (r.scene && r.scene->HasErrorState()) std::fprintf(out, " (error state %d)", r.scene->ErrorState());
  std::fprintf(out, "\n");
  for (const LoggedMessage& m : r.log->messages) {
    // A message with info and a parent is indented as a detail; others are headed as warnings.
    std::fprintf(out, "%s%s\n", m.hasInfo && m.parent != 0 ? "    " : "  warning: ", ToUtf8(m.text).c_str());
  }
  for (const std::string& u : r.log->unknown) std::fprintf(out, "  host: unknown call %s\n", u.c_str());
  for (const std::string& n : r.log->notes) std::fprintf(out, "  host: %s\n", n.c_str());
  if (!r.scene) return;
  std::fprintf(out, "  scene: %d nodes, %d materials\n", r.scene->GetNodeCount(), r.scene->GetMaterialCount());
  WriteTree(out, r.scene.get());
}

}  // namespace scenovar
