#pragma once
// The command line and file handling every test assembler shares:
//   TOOL [--origin ADDR] [--symbols] -o OUTPUT INPUT
// Each tool supplies its usage text, its encoder and how its words become
// bytes; reading the source, writing the image and printing symbols are here.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vrn::tools::asm_text {

struct FrontEnd {
  std::string input, output;
  uint32_t origin = 0;
  bool symbols = false;
};

// Reads the command line into `args`. Returns -1 to go on, or the exit code:
// 0 after --help (usage on stdout), 1 for anything else it cannot take
// (usage on stderr). --origin is taken only where `takes_origin` is set.
inline int parse_command_line(int argc, char** argv, const char* usage, bool takes_origin,
                              FrontEnd& args) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) {
      args.output = argv[++i];
    } else if (takes_origin && a == "--origin" && i + 1 < argc) {
      args.origin = uint32_t(std::strtoul(argv[++i], nullptr, 0));
    } else if (a == "--symbols") {
      args.symbols = true;
    } else if (a == "-h" || a == "--help") {
      std::fputs(usage, stdout);
      return 0;
    } else if (!a.empty() && a[0] != '-' && args.input.empty()) {
      args.input = a;
    } else {
      std::fputs(usage, stderr);
      return 1;
    }
  }
  if (args.input.empty() || args.output.empty()) {
    std::fputs(usage, stderr);
    return 1;
  }
  return -1;
}

// The whole source file, or false after "TOOL: cannot read PATH".
inline bool read_source(const char* tool, const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read %s\n", tool, path.c_str());
    return false;
  }
  std::stringstream source;
  source << in.rdbuf();
  text = source.str();
  return true;
}

// Words of `bytes_per_word` bytes each, least significant byte first.
template <class Word>
std::vector<unsigned char> little_endian(const std::vector<Word>& words,
                                         int bytes_per_word = int(sizeof(Word))) {
  std::vector<unsigned char> bytes;
  bytes.reserve(words.size() * size_t(bytes_per_word));
  for (Word w : words)
    for (int b = 0; b < bytes_per_word; ++b) bytes.push_back(static_cast<unsigned char>(w >> (8 * b)));
  return bytes;
}

// Writes the image, or returns false after "TOOL: cannot write PATH".
inline bool write_image(const char* tool, const std::string& path,
                        const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s\n", tool, path.c_str());
    return false;
  }
  return true;
}

// One "ADDRESS NAME" line per symbol, the address in `digits` hex digits.
template <class Symbols>
void print_symbols(const Symbols& symbols, int digits) {
  for (const auto& [name, value] : symbols)
    std::printf("%0*x %s\n", digits, unsigned(value), name.c_str());
}

}  // namespace vrn::tools::asm_text
