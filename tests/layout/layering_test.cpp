// The libraries depend on each other in one order, and every source file keeps to it: a file
// includes headers of its own library and of the libraries below it, never above. The link
// does not see a header-only step upwards (every target shares the source root as its include
// folder), so it is checked here, over the tree itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// In their order; a library may include its own headers, those of every library before it,
// and the limits, which any library may use.
enum Library { kMath, kRuntime, kErrorDialog, kHostApi, kBitStream, kGeometry, kImport, kHost, kTool, kOutside };
const char* const kNames[] = {"math", "runtime", "error dialog", "host interfaces", "bit stream",
                              "geometry", "import", "stand-in host", "command-line importer", "?"};

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool IsLimits(const std::string& path) { return path == "import/limits.h"; }

Library LibraryOf(const std::string& path) {
  if (StartsWith(path, "math/")) return kMath;
  if (StartsWith(path, "runtime/dialog/")) return kErrorDialog;
  if (StartsWith(path, "runtime/")) return kRuntime;
  if (StartsWith(path, "import/host/")) return kHostApi;
  if (StartsWith(path, "import/bitstream/")) return kBitStream;
  if (StartsWith(path, "geometry/")) return kGeometry;
  if (StartsWith(path, "import/")) return kImport;
  if (StartsWith(path, "host/")) return kHost;
  if (StartsWith(path, "tools/")) return kTool;
  return kOutside;
}

bool MayInclude(Library from, Library to) {
  if (from == to) return true;
  switch (from) {
    case kErrorDialog: return to <= kRuntime;
    // The stand-in host and the tool know the host's interfaces and what lies below them,
    // never the plug-in's insides.
    case kHost: return to <= kHostApi && to != kErrorDialog;
    case kTool: return to == kHost || (to <= kHostApi && to != kErrorDialog);
    default: return to < from && to != kErrorDialog;
  }
}

struct Source {
  std::string path;  // from the source root
  std::vector<std::string> quoted;  // the "..." includes
  std::vector<std::string> angled;  // the <...> includes
  bool readerMembers = false;  // it defines or names a member of the reader (TQOVAReader::)
};

std::vector<Source> Sources() {
  static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<Source> sources;
  const fs::path root = U3D_SOURCE_DIR;
  for (const char* folder : {"math", "runtime", "import", "geometry", "host", "tools"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".c")) continue;
      Source s{fs::relative(entry.path(), root).generic_string(), {}, {}};
      std::ifstream in(entry.path());
      std::string line;
      std::smatch m;
      while (std::getline(in, line)) {
        if (std::regex_search(line, m, include)) (m[1] == "<" ? s.angled : s.quoted).push_back(m[2]);
        if (line.find("TQOVAReader::") != std::string::npos) s.readerMembers = true;
      }
      sources.push_back(std::move(s));
    }
  }
  return sources;
}

TEST(Layering, EachLibraryIncludesOnlyWhatLiesBelowIt) {
  const std::vector<Source> sources = Sources();
  ASSERT_GT(sources.size(), 100u) << "the tree was not found at " << U3D_SOURCE_DIR;
  std::vector<std::string> upwards;
  for (const Source& s : sources) {
    const Library from = LibraryOf(s.path);
    for (const std::string& header : s.quoted) {
      if (IsLimits(header)) continue;
      const Library to = LibraryOf(header);
      if (!MayInclude(from, to))
        upwards.push_back(s.path + " (" + kNames[from] + ") includes " + header + " (" + kNames[to] + ")");
    }
  }
  EXPECT_EQ(upwards, std::vector<std::string>{});
}

// The decoders take a declaration and a bit stream and know nothing of the reader; every
// member of the reader is defined under import/, so that "who reads this block" is answered
// there.
TEST(Layering, TheReaderLivesInImportAlone) {
  std::vector<std::string> found;
  for (const Source& s : Sources()) {
    if (LibraryOf(s.path) == kGeometry)
      for (const std::string& header : s.quoted)
        if (StartsWith(header, "import/reader/")) found.push_back(s.path + " includes " + header);
    if (s.readerMembers && LibraryOf(s.path) != kImport) found.push_back(s.path + " defines reader members");
  }
  EXPECT_EQ(found, std::vector<std::string>{});
}

TEST(Layering, OnlyTheErrorDialogKnowsTheToolkit) {
  std::vector<std::string> found;
  for (const Source& s : Sources())
    for (const std::string& header : s.angled)
      if (StartsWith(header, "gtk/") && LibraryOf(s.path) != kErrorDialog) found.push_back(s.path + ": " + header);
  EXPECT_EQ(found, std::vector<std::string>{});
}

}  // namespace
