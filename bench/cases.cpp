/*
 * Builds the named benchmark cases as whole U3D files in memory, each with its face and mesh
 * counts. A table pairs a name with a function that generates grids, a strip or an irregular mesh
 * as a declaration and continuation blocks, which are then joined into one file. Loading a case
 * prefers a copy saved in a folder and otherwise generates it in a forked child, which sends the
 * bytes back over a pipe, so the generator's heap use stays out of the calling process. Corpus
 * files are listed and read straight from disk.
 */
#include "bench/cases.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/fixture/clodwriter.h"
#include "tests/fixture/nodewriter.h"
#include "tests/import/mesh_files.h"

namespace benchcase {

namespace {

using u3dfix::Bytes;

// The continuations are written in the order held here, so the base mesh comes first and
// progressive blocks follow by rising position. The face count is that of the full mesh, not of
// its base.
struct Mesh {
  meshtest::Decl decl;
  std::vector<u3dfix::Block> continuations;
  uint64_t faces = 0;
};

// Each mesh's declaration in a chain of its own with a model node that shows it, then every
// continuation block, as writers of many-mesh files order them.
Case FileOf(const std::string& name, const std::vector<Mesh>& meshes) {
  u3dfix::File file{u3dfix::Header{}};
  Case c;
  c.name = name;
  for (const Mesh& m : meshes) {
    u3dfix::Chain resource;
    resource.name = m.decl.name;
    resource.chainType = 1;
    resource.modifiers = {u3dfix::Block{meshtest::DeclarationType(0), meshtest::DeclarationData(m.decl), {}}};
    file.AddChain(resource);
    u3dfix::Chain node;
    node.name = "node-" + m.decl.name;
    // The node finds its mesh by name, so names must differ within a file; hence the numbered
    // names in cases of several meshes.
    node.modifiers = {u3dfix::ModelNode(node.name, {u3dfix::Parent{}}, m.decl.name)};
    file.AddChain(node);
    c.faces += m.faces;
    ++c.meshes;
  }
  for (const Mesh& m : meshes)
    for (const u3dfix::Block& b : m.continuations) file.Add(b);
  c.file = file.Build();
  return c;
}

// The name must equal the declaration's, since it is what ties a continuation block to its mesh.
u3dfix::Block Base(const std::string& mesh, const u3dfix::ClodBaseMesh& base) {
  return u3dfix::Block{u3dfix::kCLODBaseMesh, meshtest::BaseBlock(mesh, u3dfix::WriteClodBaseMesh(base)), {}};
}

// columns x rows cells, two faces each, one normal per position.
Mesh Grid(uint32_t columns, uint32_t rows, const std::string& name) {
  const u3dfix::ClodBaseMesh grid = u3dfix::MakeClodGrid(columns, rows);
  Mesh m{meshtest::DeclFor(grid, name), {Base(name, grid)}, grid.faces.size()};
  return m;
}

// A base triangle and n updates, each adding a position and a face, in one progressive block.
Mesh Strip(uint32_t n) {
  const u3dfix::ClodStrip strip = u3dfix::MakeClodStrip(n);
  Mesh m{meshtest::DeclFor(strip.base), {Base("mesh", strip.base)}, n + 1};
  // The declaration was made from the base triangle alone, so its counts are raised to the final
  // ones: n = 100000 gives 100,001 faces and 100,003 positions.
  m.decl.faces = n + 1;
  m.decl.positions = m.decl.maxResolution = n + 3;
  m.decl.minResolution = 3;
  u3dfix::Fields progressive = meshtest::ProgressiveBlock("mesh", 3, n + 3);
  progressive.Raw(u3dfix::WriteClodUpdates(3, strip.updates, true));
  m.continuations.push_back(u3dfix::Block{u3dfix::kCLODProgressiveMesh, progressive, {}});
  return m;
}

// side x side cells simplified, sent as what is left and `blocks` progressive blocks.
Mesh Irregular(uint32_t side, uint32_t blocks, bool normals) {
  const u3dfix::ClodIrregular irregular = u3dfix::MakeClodIrregular(side, side, 1, normals);
  const uint32_t first = uint32_t(irregular.base.positions.size());
  const uint32_t top = uint32_t(irregular.top.positions.size());
  Mesh m{meshtest::DeclFor(irregular.base), {Base("mesh", irregular.base)}, irregular.top.faces.size()};
  m.decl.faces = uint32_t(irregular.top.faces.size());
  m.decl.positions = m.decl.maxResolution = top;
  m.decl.normals = uint32_t(irregular.top.normals.size());
  m.decl.minResolution = first;
  // The updates come with the generator's own quantisation factors, so the declaration has to
  // carry the same ones.
  m.decl.iq[0] = irregular.quant.position;
  m.decl.iq[1] = irregular.quant.normal;
  const uint32_t updates = top - first;
  for (uint32_t b = 0; b < blocks; ++b) {
    // Each block's end is the next one's start, and the last ends at top, so no update is lost or
    // sent twice. With first = 10, 100 updates and 40 blocks, the ranges begin 10-12, 12-15. The
    // product is taken in 64 bits so that it cannot wrap.
    const uint32_t start = first + uint32_t(uint64_t(updates) * b / blocks);
    const uint32_t end = first + uint32_t(uint64_t(updates) * (b + 1) / blocks);
    // Update k makes position first + k, so first is subtracted to index the list.
    const std::vector<u3dfix::ClodUpdate> part(irregular.updates.begin() + (start - first),
                                               irregular.updates.begin() + (end - first));
    u3dfix::Fields progressive = meshtest::ProgressiveBlock("mesh", start, end);
    progressive.Raw(u3dfix::WriteClodUpdates(start, part, !normals));
    m.continuations.push_back(u3dfix::Block{u3dfix::kCLODProgressiveMesh, progressive, {}});
  }
  return m;
}

// 24 meshes of 400 to 30k faces, sizes and shapes mixed, 173,202 faces in all.
std::vector<Mesh> Many() {
  static const std::array<std::array<uint32_t, 2>, 24> cells = {{
      {28, 27}, {144, 49}, {17, 17}, {68, 34},  {273, 55}, {14, 14},  {36, 36}, {126, 32},
      {22, 23}, {143, 72}, {30, 30}, {52, 53},  {27, 9},   {76, 77},  {39, 40}, {53, 8},
      {111, 112}, {47, 23}, {58, 58}, {18, 19}, {93, 92},  {44, 14},  {69, 70}, {61, 31},
  }};
  std::vector<Mesh> meshes;
  for (size_t i = 0; i < cells.size(); ++i)
    meshes.push_back(Grid(cells[i][0], cells[i][1], "part-" + std::to_string(i)));
  return meshes;
}

// A plain function pointer, so the table's lambdas cannot capture. Each repeats its entry's name,
// and the two must match: Save names files by the case, Load looks them up by the entry.
struct Made {
  const char* name;
  Case (*make)();
};

// 126 cells a side: 16,129 positions, the largest square grid whose indices stay in static
// contexts; 128: 16,641, past the step.
const Made kCases[] = {
    {"grid-10k", [] { return FileOf("grid-10k", {Grid(71, 71, "mesh")}); }},
    {"grid-32k", [] { return FileOf("grid-32k", {Grid(126, 126, "mesh")}); }},
    {"grid-33k", [] { return FileOf("grid-33k", {Grid(128, 128, "mesh")}); }},
    {"grid-100k", [] { return FileOf("grid-100k", {Grid(224, 224, "mesh")}); }},
    {"grid-300k", [] { return FileOf("grid-300k", {Grid(388, 388, "mesh")}); }},
    {"grid-1m", [] { return FileOf("grid-1m", {Grid(708, 708, "mesh")}); }},
    {"grids-4x32k", [] {
       std::vector<Mesh> m;
       for (int i = 0; i < 4; ++i) m.push_back(Grid(126, 126, "mesh-" + std::to_string(i)));
       return FileOf("grids-4x32k", m);
     }},
    {"grids-10x32k", [] {
       std::vector<Mesh> m;
       for (int i = 0; i < 10; ++i) m.push_back(Grid(126, 126, "mesh-" + std::to_string(i)));
       return FileOf("grids-10x32k", m);
     }},
    {"grids-32x32k", [] {
       std::vector<Mesh> m;
       for (int i = 0; i < 32; ++i) m.push_back(Grid(126, 126, "mesh-" + std::to_string(i)));
       return FileOf("grids-32x32k", m);
     }},
    {"strip-100k", [] { return FileOf("strip-100k", {Strip(100000)}); }},
    {"irregular-100k", [] { return FileOf("irregular-100k", {Irregular(224, 40, true)}); }},
    {"irregular-340k", [] { return FileOf("irregular-340k", {Irregular(412, 40, true)}); }},
    {"irregular-nonormals-100k", [] { return FileOf("irregular-nonormals-100k", {Irregular(224, 40, false)}); }},
    {"irregular-nonormals-340k", [] { return FileOf("irregular-nonormals-340k", {Irregular(412, 40, false)}); }},
    {"many-24", [] { return FileOf("many-24", Many()); }},
};

}  // namespace

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (const Made& m : kCases) names.push_back(m.name);
  return names;
}

// When Load calls this in the child, the exception for an unknown name does not cross the pipe;
// the parent sees only that the child failed.
Case Make(const std::string& name) {
  for (const Made& m : kCases)
    if (name == m.name) return m.make();
  throw std::invalid_argument("no benchmark case " + name);
}

bool Save(const std::string& dir, const Case& c) {
  std::ofstream file(dir + "/" + c.name + ".u3d", std::ios::binary);
  file.write(reinterpret_cast<const char*>(c.file.data()), std::streamsize(c.file.size()));
  std::ofstream counts(dir + "/" + c.name + ".counts");
  counts << c.faces << ' ' << c.meshes << '\n';
  // Flushing here brings a failed late write into the result; in the destructors it would go
  // unnoticed. A folder that does not exist also ends as false.
  return bool(file.flush()) && bool(counts.flush());
}

Case Load(const std::string& dir, const std::string& name) {
  if (!dir.empty()) {
    Case c;
    c.name = name;
    std::ifstream counts(dir + "/" + name + ".counts");
    std::ifstream file(dir + "/" + name + ".u3d", std::ios::binary);
    // Counts that do not parse, or a missing or empty file, are no error: the case is generated
    // instead.
    if (counts >> c.faces >> c.meshes && file) {
      c.file.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
      if (!c.file.empty()) return c;
    }
  }
  const std::vector<Bytes> made = InChild([&] {
    const Case c = Make(name);
    // Eight bytes of faces, then four of meshes; the copies on both sides of the pipe must keep
    // these widths.
    Bytes counts(12);
    std::memcpy(counts.data(), &c.faces, 8);
    std::memcpy(counts.data() + 8, &c.meshes, 4);
    return std::vector<Bytes>{c.file, counts};
  });
  Case c;
  c.name = name;
  c.file = made.at(0);
  std::memcpy(&c.faces, made.at(1).data(), 8);
  std::memcpy(&c.meshes, made.at(1).data() + 8, 4);
  return c;
}

// The function runs on the child's copy of memory, so whatever it changes is lost and only the
// returned parts come back.
std::vector<Bytes> InChild(const std::function<std::vector<Bytes>()>& make) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("no pipe for the child");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("no child process");
  if (pid == 0) {
    close(fds[0]);
    int status = 1;
    try {
      // Each part as its size and its bytes.
      Bytes all;
      for (const Bytes& b : make()) {
        const uint64_t n = b.size();
        // Parts of 5 and 0 bytes travel as 8 + 5 + 8 + 0 = 21 bytes, so empty parts survive.
        all.insert(all.end(), reinterpret_cast<const uint8_t*>(&n), reinterpret_cast<const uint8_t*>(&n) + 8);
        all.insert(all.end(), b.begin(), b.end());
      }
      size_t done = 0;
      // A pipe may accept less than was asked, so writing goes on from where it stopped.
      while (done < all.size()) {
        const ssize_t w = write(fds[1], all.data() + done, all.size() - done);
        if (w <= 0) break;
        done += size_t(w);
      }
      if (done == all.size()) status = 0;
    } catch (...) {
    }
    // Plain exit would run the parent's exit handlers and flush its copied stdio buffers a second
    // time.
    _exit(status);
  }
  // While the parent held this end open, its read would never report the end of the data.
  close(fds[1]);
  Bytes all;
  uint8_t buffer[1 << 16];
  for (ssize_t r; (r = read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (r < 0) break;
    all.insert(all.end(), buffer, buffer + r);
  }
  close(fds[0]);
  int status = 0;
  // Waiting comes after the reading: a child blocked on a full pipe would never exit.
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the child process failed");
  std::vector<Bytes> parts;
  for (size_t at = 0; at + 8 <= all.size();) {
    uint64_t n = 0;
    std::memcpy(&n, all.data() + at, 8);
    at += 8;
    // Compared with what remains, because at + n could wrap for a huge n.
    if (n > all.size() - at) throw std::runtime_error("the child's answer is cut short");
    parts.emplace_back(all.begin() + at, all.begin() + at + n);
    at += n;
  }
  return parts;
}

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty list, not an exception.
  for (const auto& e : std::filesystem::directory_iterator(U3D_CORPUS_DIR, ec))
    if (e.is_regular_file(ec) && e.path().extension() == ".u3d") files.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting keeps the benchmarks in the same order between runs.
  std::sort(files.begin(), files.end());
  return files;
}

// The counts are not set here, as they are known only after an import; an unreadable file gives
// empty bytes.
Case Corpus(const std::string& file) {
  std::ifstream in(std::string(U3D_CORPUS_DIR) + "/" + file, std::ios::binary);
  Case c;
  c.name = file;
  c.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return c;
}

}  // namespace benchcase
