// bench-cases DIR [NAME...]: writes each generated benchmark case (all without names) as
// DIR/NAME.u3d with its counts beside it, and prints one line per case: its name, faces,
// meshes and bytes.
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/cases.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench-cases DIR [NAME...]\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<std::string> names(argv + 2, argv + argc);
  if (names.empty()) names = benchcase::Names();
  try {
    for (const std::string& name : names) {
      const benchcase::Case c = benchcase::Make(name);
      if (!benchcase::Save(dir, c)) throw std::runtime_error("cannot write " + name + " into " + dir);
      std::printf("%s\t%llu\t%u\t%zu\n", name.c_str(), static_cast<unsigned long long>(c.faces), c.meshes,
                  c.file.size());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench-cases: %s\n", e.what());
    return 1;
  }
  return 0;
}
