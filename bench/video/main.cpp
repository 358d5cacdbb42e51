/*
 * Keeps a table of benchmark cases, filled by static initialisers before main starts, and runs one
 * case by name or the whole table in name order. The cases share one set of options and print
 * their timings through report_frame_time.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "video_bench.h"

namespace vrn::bench {
namespace {
// A function-local static is built on first use, so cases in other source files can register
// during static initialisation, whatever order those files are initialised in.
std::map<std::string, VideoCaseFn>& cases() {
  static std::map<std::string, VideoCaseFn> table;
  return table;
}
}  // namespace

bool register_video_case(const char* name, VideoCaseFn fn) {
  cases()[name] = fn;
  return true;
}

void report_frame_time(const std::string& what, double seconds_per_frame) {
  double ms = seconds_per_frame * 1000.0;
  std::printf("%s: %.3f ms a frame, %.1f x real time\n", what.c_str(), ms,
              ms > 0 ? frame_ms / ms : 0.0);
  std::fflush(stdout);
}

}  // namespace vrn::bench

int main(int argc, char** argv) {
  using namespace vrn::bench;
  std::string name;
  VideoOptions options;
  for (int i = 1; i < argc; ++i) {
    // A flag that comes last, with no value after it, falls through to the usage message.
    if (!std::strcmp(argv[i], "--case") && i + 1 < argc) {
      name = argv[++i];
    } else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
      options.seconds = std::atof(argv[++i]);
    } else if (!std::strcmp(argv[i], "--list")) {
      for (const auto& [case_name, fn] : cases()) std::printf("%s\n", case_name.c_str());
      return 0;
    } else {
      std::fprintf(stderr, "usage: video_bench [--case NAME] [--seconds S] [--list]\n");
      return 1;
    }
  }
  if (name.empty()) {
    for (const auto& [case_name, fn] : cases()) {
      std::printf("# %s\n", case_name.c_str());
      fn(options);
    }
    return 0;
  }
  auto it = cases().find(name);
  if (it == cases().end()) {
    std::fprintf(stderr, "video_bench: no case named '%s'\n", name.c_str());
    return 1;
  }
  it->second(options);
  return 0;
}
