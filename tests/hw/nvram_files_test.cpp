// The files a Model 1/2 board reads from its NVRAM folder at boot, when the
// user left something there that is no image: a pipe, a link to a device
// node, a file far larger than the image.
#include "hw/nvram_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "hw/eeprom_93c46.h"
#include "state_test_util.h"

namespace vrn::hw {
namespace {

namespace fs = std::filesystem;

constexpr size_t kBackupBytes = 16384;

TEST(NvramFiles, boot_reads_take_regular_files_and_no_more_than_the_image) {
  const fs::path dir = test::scratch_dir();
  // What the set's file names lead to.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const bool have_node = ::mknod((dir / "zero").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;
  {
    std::FILE* f = std::fopen((dir / "huge").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("ab", f);
    std::fclose(f);
    ASSERT_EQ(::truncate((dir / "huge").c_str(), 200 << 20), 0);  // sparse: no disk space
  }
  struct Reader {
    const char* extension;
    const char* noun;
    // Loads the set's file; true when an image was taken, `first` its first byte.
    std::function<bool(const fs::path& folder, u8& first)> load;
  };
  const Reader readers[] = {
      {".nv", "nvram",
       [](const fs::path& folder, u8& first) {
         std::vector<u8> ram(kBackupBytes, 0x5A);
         const bool loaded = load_backup_ram(folder.string(), "set", ram);
         first = ram[0];
         return loaded;
       }},
      {".eeprom", "eeprom",
       [](const fs::path& folder, u8& first) {
         Eeprom93c46 chip;
         chip.m_data[0] = 0x5A5A;
         const bool loaded = chip.load_file((folder / "set.eeprom").string());
         first = u8(chip.m_data[0]);
         return loaded;
       }},
  };
  const struct Case {
    const char* target;  // the link's target in the test folder
    bool loads;          // else refused, nothing changed, one warning
  } cases[] = {{"pipe", false}, {"zero", false}, {"huge", true}};

  ::alarm(60);  // a boot that waits on a pipe fails here instead of hanging
  for (const Reader& r : readers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(r.extension) + " -> " + c.target);
      if (std::string(c.target) == "zero" && !have_node) continue;
      const fs::path folder = dir / (std::string(c.target) + r.extension);
      fs::create_directories(folder);
      const fs::path file = folder / (std::string("set") + r.extension);
      fs::create_symlink(fs::path("..") / c.target, file);
      test::LogCapture log(folder);
      u8 first = 0;
      EXPECT_EQ(r.load(folder, first), c.loads);
      const std::string text = log.text();
      if (c.loads) {
        EXPECT_EQ(first, 'a') << "the image is the file's beginning";
      } else {
        EXPECT_EQ(first, 0x5A) << "a refused file changed the image";
        const std::string warning = std::string("could not read ") + r.noun + " '" + file.string() +
                                    "': not a regular file; ignoring it";
        EXPECT_NE(text.find(warning), std::string::npos) << text;
      }
    }
  }
  ::alarm(0);
  if (!have_node) std::printf("note: no device node could be made here; those cases were skipped\n");
  EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
}

}  // namespace
}  // namespace vrn::hw
