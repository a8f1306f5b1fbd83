// hostile-shapes: writes the files whose shape once escaped the import's bounds
// (tests/fixture/hostileshapes.h), for scripts/bounds, which imports each one under the memory
// and time bounds.
//
//   hostile-shapes DIR             every shape in full, as DIR/NAME.u3d, one line each on
//                                  standard output: the file's name, its size and the shape
//   hostile-shapes --seeds DIR     every shape as an input of fuzz_fields (DIR/NAME), in a
//                                  small form where the full one would be over 256 KB
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "tests/fixture/fieldsinput.h"
#include "tests/fixture/hostileshapes.h"
#include "tests/fixture/nodewriter.h"

using namespace u3dfix;

namespace {

bool Write(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  const bool seeds = argc == 3 && std::strcmp(argv[1], "--seeds") == 0;
  if (argc != 2 && !seeds) {
    std::fprintf(stderr, "usage: hostile-shapes DIR | hostile-shapes --seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[argc - 1];
  for (const HostileShape& s : HostileShapes()) {
    if (seeds) {
      Bytes input;
      if (!FieldsInput(0, s.Seed(), &input)) {
        std::fprintf(stderr, "hostile-shapes: %s has no fuzz_fields form\n", s.name);
        return 1;
      }
      if (!Write(dir + "/" + s.name, input)) return 1;
    } else {
      const Bytes file = FileOf(s.full()).Build();
      if (!Write(dir + "/" + s.name + ".u3d", file)) return 1;
      std::printf("%s.u3d\t%zu bytes\t%s\n", s.name, file.size(), s.what);
    }
  }
  return 0;
}
