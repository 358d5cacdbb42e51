// i960_asm: assembles an i960 source file into a flat binary image.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "i960_asm.h"

namespace {

const char usage[] =
    "usage: i960_asm [--origin ADDR] [--symbols] -o OUTPUT INPUT\n"
    "  Assembles INPUT (i960 source, syntax in i960_asm.h) into the flat\n"
    "  little-endian image OUTPUT, which starts at ADDR (default 0, or the\n"
    "  first .org). --symbols prints every label and its address.\n";

}  // namespace

int main(int argc, char** argv) {
  std::string input, output;
  uint32_t origin = 0;
  bool symbols = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (a == "--origin" && i + 1 < argc) {
      origin = uint32_t(std::strtoul(argv[++i], nullptr, 0));
    } else if (a == "--symbols") {
      symbols = true;
    } else if (a == "-h" || a == "--help") {
      std::fputs(usage, stdout);
      return 0;
    } else if (!a.empty() && a[0] != '-' && input.empty()) {
      input = a;
    } else {
      std::fputs(usage, stderr);
      return 1;
    }
  }
  if (input.empty() || output.empty()) {
    std::fputs(usage, stderr);
    return 1;
  }
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "i960_asm: cannot read %s\n", input.c_str());
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  const auto result = vrn::tools::i960_asm::assemble(text.str(), origin);
  if (!result.ok) {
    std::fprintf(stderr, "%s:%s\n", input.c_str(), result.error.c_str() + 5);
    return 1;
  }
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(result.bytes.data()), std::streamsize(result.bytes.size()));
  if (!out) {
    std::fprintf(stderr, "i960_asm: cannot write %s\n", output.c_str());
    return 1;
  }
  if (symbols)
    for (const auto& [name, value] : result.symbols) std::printf("%08x %s\n", value, name.c_str());
  return 0;
}
