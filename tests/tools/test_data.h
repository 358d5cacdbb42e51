#pragma once
// Test programs that read the shared test data (the published CPU vectors,
// the exercisers) take `--needs FOLDER` first: when the folder is absent, as
// in a clone without the shared folder beside it, they say so and exit with
// `test_data_skip_code`, which CTest counts as skipped rather than failed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace vrn::test {

inline constexpr int test_data_skip_code = 77;

// Consumes a leading "--needs FOLDER" from the arguments.
inline void skip_without_test_data(int& argc, char**& argv) {
  if (argc < 3 || std::strcmp(argv[1], "--needs") != 0) return;
  const char* folder = argv[2];
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    std::printf("skipped: the test data folder '%s' is absent\n", folder);
    std::exit(test_data_skip_code);
  }
  argv[2] = argv[0];
  argv += 2;
  argc -= 2;
}

}  // namespace vrn::test
