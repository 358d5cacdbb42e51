#pragma once
// A whole run of the program in-process, as `tovrin --config <root>/cfg ...`
// under a settings folder of its own; the test's backend factory and overlay
// hook are cleared afterwards. The display check is the caller's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/presentation.h"
#include "app/startup.h"

namespace vrn::test {

inline bool have_display() { return std::getenv("DISPLAY") && *std::getenv("DISPLAY"); }

class ProgramRun : public ::testing::Test {
 protected:
  // <temp>/<stem>_<pid>, emptied, with its cfg folder.
  void make_root(const std::string& stem) {
    root = std::filesystem::temp_directory_path() / (stem + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "cfg");
  }
  void TearDown() override {
    set_backend_factory({});
    set_overlay_hook({});
    if (!root.empty()) std::filesystem::remove_all(root);
  }

  int run(std::vector<std::string> args) {
    args.insert(args.begin(), {"tovrin", "--config", (root / "cfg").string()});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return run_main(int(argv.size()), argv.data());
  }

  std::filesystem::path root;
};

}  // namespace vrn::test
