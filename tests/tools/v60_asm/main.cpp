// Command-line front end: v60_asm SOURCE -o IMAGE [--origin ADDRESS]
// Writes the assembled image (from the origin on) as a flat binary.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "v60_asm.h"

// Assembly runs fully in memory, and the output is opened only once it has succeeded, so a source
// error leaves an earlier image as it was.
int main(int argc, char** argv) {
  const char* input = nullptr;
  const char* output = nullptr;
  uint32_t origin = 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-o") && i + 1 < argc) {
      output = argv[++i];
    } else if (!std::strcmp(argv[i], "--origin") && i + 1 < argc) {
      // Base 0 takes 0x10000 as hex, 4096 as decimal and a leading 0 as octal.
      origin = uint32_t(std::strtoul(argv[++i], nullptr, 0));
    } else if (!input && argv[i][0] != '-') {
      input = argv[i];
    } else {
      // Clearing the input makes the check below print the usage, also for an option that lacks
      // its value.
      input = nullptr;
      break;
    }
  }
  if (!input || !output) {
    std::fprintf(stderr, "usage: v60_asm SOURCE -o IMAGE [--origin ADDRESS]\n");
    return 1;
  }
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "v60_asm: cannot read %s\n", input);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto result = vrn::tools::v60asm::assemble(text.str(), origin);
  if (!result.ok) {
    std::fprintf(stderr, "%s:%s\n", input, result.error.c_str() + 4);
    return 1;
  }
  std::ofstream out(output, std::ios::binary);
  out.write(reinterpret_cast<const char*>(result.bytes.data()), std::streamsize(result.bytes.size()));
  if (!out) {
    std::fprintf(stderr, "v60_asm: cannot write %s\n", output);
    return 1;
  }
  return 0;
}
