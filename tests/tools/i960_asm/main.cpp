// i960_asm: assembles an i960 source file into a flat binary image.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "asm_front_end.h"
#include "i960_asm.h"

namespace {

// Reads the source, assembles it in memory and only then writes the image, so a failed assembly
// writes no output.
const char usage[] =
    "usage: i960_asm [--origin ADDR] [--symbols] -o OUTPUT INPUT\n"
    "  Assembles INPUT (i960 source, syntax in i960_asm.h) into the flat\n"
    "  little-endian image OUTPUT, which starts at ADDR (default 0, or the\n"
    "  first .org). --symbols prints every label and its address.\n";

}  // namespace

int main(int argc, char** argv) {
  namespace fe = vrn::tools::asm_text;
  fe::FrontEnd args;
  // Zero or more is an exit code to return at once; a negative value means carry on.
  if (int code = fe::parse_command_line(argc, argv, usage, true, args); code >= 0) return code;
  std::string text;
  if (!fe::read_source("i960_asm", args.input, text)) return 1;
  const auto result = vrn::tools::i960_asm::assemble(text, args.origin);
  if (!result.ok) {
    std::fprintf(stderr, "%s:%s\n", args.input.c_str(), result.error.c_str() + 5);
    return 1;
  }
  if (!fe::write_image("i960_asm", args.output, result.bytes)) return 1;
  if (args.symbols) fe::print_symbols(result.symbols, 8);
  return 0;
}
