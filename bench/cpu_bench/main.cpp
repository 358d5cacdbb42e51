/*
 * Keeps a table of benchmark functions by name, filled by static initialisers before main starts,
 * and runs one entry or the whole table. The command line is read left to right into one Options
 * value, which is handed to the functions that run.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "cpu_bench.h"

namespace vrn::bench {
namespace {
// The table is a function-local static, built on the first call, so a static initialiser in
// another source file can register whatever the initialisation order.
std::map<std::string, CoreFn>& cores() {
  static std::map<std::string, CoreFn> table;
  return table;
}
}  // namespace

bool register_core(const char* name, CoreFn fn) {
  cores()[name] = fn;
  return true;
}

void report(const std::string& loop, double instructions, double cycles, double seconds,
            double clock_hz) {
  // With --seconds 0 a timing loop may never run; the floor turns 0 / 0 into 0 rather than nan.
  if (seconds <= 0) seconds = 1e-9;
  std::printf("%s: %.0f instr/s, %.1f x real time\n", loop.c_str(), instructions / seconds,
              cycles / seconds / clock_hz);
  std::fflush(stdout);
}

}  // namespace vrn::bench

int main(int argc, char** argv) {
  using namespace vrn::bench;
  std::string core;
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--core") && i + 1 < argc) {
      core = argv[++i];
    } else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
      options.seconds = std::atof(argv[++i]);
    } else if (!std::strcmp(argv[i], "--list")) {
      for (const auto& [name, fn] : cores()) std::printf("%s\n", name.c_str());
      return 0;
    } else {
      std::fprintf(stderr, "usage: cpu_bench [--core NAME] [--seconds S] [--list]\n");
      return 1;
    }
  }
  if (core.empty()) {
    for (const auto& [name, fn] : cores()) {
      std::printf("# %s\n", name.c_str());
      fn(options);
    }
    return 0;
  }
  auto it = cores().find(core);
  if (it == cores().end()) {
    std::fprintf(stderr, "cpu_bench: no core named '%s'\n", core.c_str());
    return 1;
  }
  it->second(options);
  return 0;
}
