// An import as text for a reader: the answer, the warnings, what the host did not know or
// refused, and the scene's node tree.
#pragma once

#include <cstdio>

#include "host/host.h"

namespace scenovar {

// Levels of the tree that are shown by indentation; deeper nodes keep the indentation of
// this level and say their own, so that the text grows with the nodes, not with the square
// of the depth.
inline constexpr int kMaxIndentLevels = 100;

// One line per node below root, in tree order, two spaces of indentation per level.
void WriteTree(std::FILE* out, zq_NODE* root);

void WriteText(std::FILE* out, const ImportResult& r);

}  // namespace scenovar
