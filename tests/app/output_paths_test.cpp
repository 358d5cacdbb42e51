#include "app/output_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace vrn {
namespace {

namespace fs = std::filesystem;

TEST(OutputPaths, numbered_paths_insert_the_index_before_the_extension) {
  struct Case {
    const char* path;
    u32 index;
    const char* expected;
  };
  const Case cases[] = {
      {"shot.png", 7, "shot_000007.png"},
      {"shot", 12, "shot_000012"},
      {"out.old/frame", 3, "out.old/frame_000003"},
      {"a.png", 1234567, "a_1234567.png"},
      // A backslash is no separator here: the folder's dot counts.
      {"out.old\\frame", 3, "out_000003.old\\frame"},
      {"dir/.hidden", 0, "dir/_000000.hidden"},
      {"dir/", 5, "dir/_000005"},
      {"a.b.c", 4294967295u, "a.b_4294967295.c"},
      {"", 1, "_000001"},
  };
  for (const Case& c : cases) EXPECT_EQ(numbered_screenshot_path(c.path, c.index), c.expected) << c.path;
}

TEST(OutputPaths, texture_folders_sit_under_the_nvram_folder) {
  struct Case {
    const char* nvram;
    const char* dump;
    const char* load;
  };
  const Case cases[] = {
      {"saves", "saves/textures/daytona/dump", "saves/textures/daytona/load"},
      {"saves/", "saves/textures/daytona/dump", "saves/textures/daytona/load"},
      {"", "textures/daytona/dump", "textures/daytona/load"},
  };
  for (const Case& c : cases) {
    Config config;
    config.nvram_dir = c.nvram;
    EXPECT_EQ(texture_dump_folder(config, "daytona"), c.dump) << c.nvram;
    EXPECT_EQ(texture_load_folder(config, "daytona"), c.load) << c.nvram;
  }
}

TEST(OutputPaths, screenshots_are_stamped_and_never_replace_one_of_the_same_second) {
  const fs::path root = fs::temp_directory_path() / ("vrn_shots_" + std::to_string(::getpid()));
  fs::remove_all(root);
  const std::string folder = (root / "a" / "b").string();
  const std::regex stamped(".*/a/b/vrn-[0-9]{8}-[0-9]{6}(-[0-9]+)?\\.png");
  std::vector<std::string> taken;
  // Three shots in a row; each path is written before the next is asked
  // for, as the main loop does. A second boundary may fall between them.
  for (int i = 0; i < 3; ++i) {
    const std::string path = screenshot_path(folder, "vrn");
    EXPECT_TRUE(fs::is_directory(folder)) << "the folder is made on demand";
    EXPECT_TRUE(std::regex_match(path, stamped)) << path;
    EXPECT_FALSE(fs::exists(path)) << path;
    std::ofstream(path) << i;
    taken.push_back(path);
  }
  EXPECT_NE(taken[0], taken[1]);
  EXPECT_NE(taken[1], taken[2]);
  EXPECT_NE(taken[0], taken[2]);
  // Within one second the later shots carry "-2", "-3".
  const std::string base0 = taken[0].substr(0, taken[0].size() - 4);
  if (taken[1].rfind(base0, 0) == 0) {
    EXPECT_EQ(taken[1], base0 + "-2.png");
  }
  fs::remove_all(root);
}

TEST(OutputPaths, an_uncreatable_folder_still_yields_a_path) {
  // The later write fails and is reported by the caller.
  const std::string path = screenshot_path("/proc/no/such/folder", "vrn");
  EXPECT_EQ(path.rfind("/proc/no/such/folder/vrn-", 0), 0u) << path;
}

}  // namespace
}  // namespace vrn
