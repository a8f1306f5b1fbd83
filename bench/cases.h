// The files the benchmarks import, made by the fixture writer, and the corpus files when they
// are there. Every case is deterministic: the same name gives the same bytes on every run, so
// that the timings of two runs, the instruction counts and the peers' inputs compare.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/fixture/u3dwriter.h"

namespace benchcase {

struct Case {
  std::string name;
  u3dfix::Bytes file;
  uint64_t faces = 0;   // what the file's meshes hold at full resolution (0: not known)
  uint32_t meshes = 0;  // CLOD meshes
};

// The generated cases, in the order scripts/bench lists them:
//   grid-<n>        one base-mesh grid of n faces, 10k to 1M, on both sides of 16,383 positions
//   grids-<k>x32k   k grids of 31,752 faces each, every one below 16,383 positions
//   strip-100k      the regular progressive strip: one face per update, nothing moves
//   irregular-<n>   an irregular progressive mesh of n faces (random splits, faces that move,
//                   normals) sent as a small base mesh and 40 progressive blocks
//   many-24         24 meshes of 400 to 30k faces each in one file, as CAD files come
std::vector<std::string> Names();
// Throws std::invalid_argument for a name Names() does not give.
Case Make(const std::string& name);

// Writes the case as `dir`/NAME.u3d and its counts as `dir`/NAME.counts; false when it cannot.
bool Save(const std::string& dir, const Case& c);
// The case as Save left it in `dir` (a large one takes seconds to make), else made anew in a
// child process.
Case Load(const std::string& dir, const std::string& name);

// What `make` answers, made in a child process: a generator's many small allocations leave the
// heap unlike an importer's, and the decoder's own allocations would then cost more than they
// do in a real import. Throws std::runtime_error when the child fails.
std::vector<u3dfix::Bytes> InChild(const std::function<std::vector<u3dfix::Bytes>()>& make);

// The .u3d files of the corpus folder, by name; none when the folder is absent.
std::vector<std::string> CorpusFiles();
Case Corpus(const std::string& file);

}  // namespace benchcase
