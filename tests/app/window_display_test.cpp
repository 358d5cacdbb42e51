// The window and a whole presentation under an X display (the tests run
// inside xvfb-run), with a stand-in renderer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "gui/gui.h"
#include "app/presentation.h"
#include "app/startup.h"
#include "app/window.h"
#include "gui/imgui_compat.h"
#include "render/vk/device_list.h"
#include "tests/app/program_run.h"
#include "tests/tools/render_probe/capture_backend.h"

namespace vrn {
namespace {

namespace fs = std::filesystem;

using test::have_display;

#define NEEDS_DISPLAY()                                                         \
  if (!have_display()) GTEST_SKIP() << "no X display: run under xvfb-run"

// GoogleTest runs TearDown even when SetUp skips, so platform::quit() is also reached without a
// preceding platform::init().
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "no X display: run under xvfb-run";
    ASSERT_TRUE(platform::init("Tovrin", version_text, "tovrin"));
  }
  void TearDown() override { platform::quit(); }
};

TEST_F(WindowTest, CreateSizeTitleAndDestroy) {
  osd::Window window;
  osd::WindowSpec spec;
  spec.title = "window test";
  ::testing::internal::CaptureStderr();
  // The size line is logged while the window is being created, so the capture has to start before
  // this call.
  ASSERT_TRUE(window.create(spec));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("window 992x768 logical, 992x768 pixels (x11)"), std::string::npos) << log;
  EXPECT_TRUE(window.video_started);
  EXPECT_NE(window.handle(), nullptr);
  int w = 0;
  int h = 0;
  window.wait_for_stable_pixel_size(w, h);
  EXPECT_EQ(w, 992);
  EXPECT_EQ(h, 768);
  // The three escaped bytes are a dash in UTF-8.
  window.set_title("Tovrin \xE2\x80\x94 no game [OpenGL]");
  EXPECT_FALSE(window.is_fullscreen());
  window.set_fullscreen(false);  // the state it is in: nothing
  EXPECT_FALSE(window.is_fullscreen());
  window.destroy();
  // A second destroy() must do nothing, since the first has already stopped video.
  window.destroy();
  EXPECT_FALSE(window.video_started);
  EXPECT_FALSE(platform::video_running());
  // w still holds 992 from above, so reading 0 shows that the call writes zeros when there is no
  // window, and does not leave the caller's old numbers in place.
  window.pixel_size(w, h);
  EXPECT_EQ(w, 0);
  // With no window there is no size to settle, so this has to return and not wait for one.
  window.wait_for_stable_pixel_size(w, h);
  EXPECT_EQ(h, 0);
  window.set_fullscreen(true);  // no window: nothing
  EXPECT_FALSE(window.is_fullscreen());
}

// SDL takes the path of the Vulkan library from this environment variable, so it is set before
// create() and removed afterwards to keep it from reaching later tests in the same process.
TEST_F(WindowTest, FailedLoaderStillStopsVideoOnDestroy) {
  ::setenv("SDL_VULKAN_LIBRARY", "/nonexistent/libvulkan.so", 1);
  osd::Window window;
  osd::WindowSpec spec;
  spec.graphics_api = 0;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(window.create(spec));
  const std::string log = ::testing::internal::GetCapturedStderr();
  ::unsetenv("SDL_VULKAN_LIBRARY");
  // Where the platform falls back to the system's loader, the window is
  // what fails; either way after the video subsystem started.
  EXPECT_TRUE(log.find("SDL_Vulkan_LoadLibrary failed: ") != std::string::npos ||
              log.find("SDL_CreateWindow failed: ") != std::string::npos)
      << log;
  // A failed create() leaves the video subsystem running, and the flag records that. destroy()
  // must therefore go by the flag and not by whether a window exists, or video would stay up after
  // the failure.
  EXPECT_TRUE(window.video_started);
  window.destroy();
  EXPECT_FALSE(window.video_started);
  EXPECT_FALSE(platform::video_running());
}

// In each row, set is the expected return value and log a piece of the expected message, where an
// empty string means that nothing may be logged. Text that is not a size is passed over silently,
// whereas "1x1" reads as a size but is not offered by the display, so it earns a message. The
// first two rows need an X screen that offers 1280x1024.
TEST_F(WindowTest, FullscreenModes) {
  const struct {
    const char* mode;
    bool set;
    const char* log;
  } cases[] = {
      {"1280x1024", true, "fullscreen at 1280x1024"},
      {"1280x1024 at 60 Hz", true, "fullscreen at 1280x1024"},
      {"big", false, ""},
      {"", false, ""},
      {"1x1", false, "fullscreen_resolution 1x1 is not a mode this display offers; using its own"},
  };
  for (const auto& c : cases) {
    osd::Window window;
    osd::WindowSpec spec;
    spec.fullscreen_resolution = c.mode;
    ASSERT_TRUE(window.create(spec));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(window.apply_fullscreen_mode(), c.set) << c.mode;
    const std::string log = ::testing::internal::GetCapturedStderr();
    if (*c.log) {
      EXPECT_NE(log.find(c.log), std::string::npos) << c.mode << ": " << log;
    } else {
      EXPECT_EQ(log, "") << c.mode;
    }
    // Fullscreen has to work for the refused modes too; they fall back to the display's own mode.
    window.set_fullscreen(true);
    EXPECT_TRUE(window.is_fullscreen()) << c.mode;
    // "1x1" would log a complaint if it were applied, so the empty capture below proves that
    // asking for the state the window is already in does not look at the mode again.
    window.fullscreen_resolution = "1x1";  // a new mode string alone changes nothing
    ::testing::internal::CaptureStderr();
    window.set_fullscreen(true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    window.set_fullscreen(false);
    EXPECT_FALSE(window.is_fullscreen());
    window.destroy();
  }
}

// A whole run of the program with the stand-in renderer; the overlay hook
// acts as the user.
class Presentation : public test::ProgramRun {
 protected:
  // A skip here comes before make_root(), leaving root empty, which the inherited TearDown checks
  // before it deletes anything.
  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "no X display: run under xvfb-run";
    make_root("vrn_present");
    ASSERT_EQ(::chdir(VRN_SOURCE_DIR), 0);  // data/games.xml
    // The factory captures this fixture and is stored outside it; the inherited TearDown clears it
    // before the fixture is destroyed.
    set_backend_factory([this](bool opengl) -> std::unique_ptr<render::Backend> {
      ++backends_made;
      // Stays true once Vulkan has been requested, even if a later call asks for OpenGL.
      vulkan_asked |= !opengl;
      return std::make_unique<test::CaptureBackend>();
    });
  }
  int backends_made = 0;
  bool vulkan_asked = false;
};

TEST_F(Presentation, RelaunchWithTheMenuOpen) {
  // Counts calls of the overlay hook, one for each time the renderer and its overlay are set up,
  // so a relaunch shows as a second pass.
  int passes = 0;
  set_overlay_hook([&passes](osd::Gui& gui) {
    ++passes;
    // The relaunched overlay gets no on_draw, so the second pass runs without touching the menu
    // again.
    if (passes > 1) return;
    // on_draw runs long after the hook has returned, so the counter is shared with the lambda; a
    // reference to a local would dangle.
    auto frames = std::make_shared<int>(0);
    gui.on_draw = [frames](osd::Gui& g, Config& config) {
      EXPECT_TRUE(g.menu_open());  // no game and no ROM folder: the menu
      // The new backend is set and the menu closed within one frame. Closing is what makes the
      // program compare the renderer and start again, with frames left out of the five to do so.
      if (++*frames == 3) {
        config.graphics_backend = "vulkan";
        g.back();
      }
    };
  });
  ::testing::internal::CaptureStderr();
  const int code = run({"--graphics-backend", "opengl", "--run-frames", "5"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 0) << log;
  EXPECT_EQ(passes, 2);
  EXPECT_TRUE(vulkan_asked);
  EXPECT_NE(log.find("relaunching renderer as 'vulkan'..."), std::string::npos) << log;
  // The choice made in the menu must also reach the settings file, although the run was started
  // with a different backend on its command line.
  std::ifstream ini(root / "cfg" / "tovrin.ini");
  std::stringstream text;
  text << ini.rdbuf();
  EXPECT_NE(text.str().find("graphics_backend = vulkan"), std::string::npos) << text.str();
}

// The counterpart of the relaunch test: the menu closes in the same way, but after a change that
// does not concern the renderer, so the hook must run once. The close comes in frame 2 of 4, which
// leaves frames in which an unwanted relaunch would show.
TEST_F(Presentation, MenuClosedWithoutRendererChangeDoesNotRelaunch) {
  int passes = 0;
  set_overlay_hook([&passes](osd::Gui& gui) {
    ++passes;
    auto frames = std::make_shared<int>(0);
    gui.on_draw = [frames](osd::Gui& g, Config& config) {
      if (++*frames == 2) {
        config.theme = "paper";
        g.back();
      }
    };
  });
  ::testing::internal::CaptureStderr();
  const int code = run({"--graphics-backend", "opengl", "--run-frames", "4"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 0) << log;
  EXPECT_EQ(passes, 1);
  EXPECT_EQ(log.find("relaunching"), std::string::npos) << log;
}

// A language chosen in the menu takes effect between two frames: the
// catalogue and the fonts are rebuilt before a frame begins, and the
// choice is saved as made even though it falls back to English.
TEST_F(Presentation, LanguageChangeRebuildsTheFontsAtTheNextFrame) {
  // Receives one entry per drawn frame, so index 2 is frame 3. The generation number grows when
  // the fonts are rebuilt, which makes the moment of the rebuild visible.
  auto generations = std::make_shared<std::vector<u64>>();
  set_overlay_hook([generations](osd::Gui& gui) {
    gui.on_draw = [generations](osd::Gui&, Config& config) {
      generations->push_back(osd::compat::generation());
      // The entry for this frame has just been added, so the language is changed in frame 2 and in
      // no other.
      if (generations->size() == 2) config.language = "ru";
    };
  });
  ::testing::internal::CaptureStderr();
  const int code = run({"--graphics-backend", "opengl", "--run-frames", "5"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 0) << log;
  // The menu's change in frame 2 is seen by the overlay in frame 3 and
  // applied as frame 4 begins.
  ASSERT_EQ(generations->size(), 5u);
  EXPECT_EQ((*generations)[2], (*generations)[0]);
  EXPECT_GT((*generations)[3], (*generations)[2]);
  EXPECT_EQ((*generations)[4], (*generations)[3]);  // once
  EXPECT_NE(log.find("i18n: no catalog for language 'ru'"), std::string::npos) << log;
  std::ifstream ini(root / "cfg" / "tovrin.ini");
  std::stringstream text;
  text << ini.rdbuf();
  EXPECT_NE(text.str().find("language = ru"), std::string::npos) << text.str();
}

// A settings file that is there but cannot be read: the run uses the
// defaults, says the file is left alone, and neither closing the menu nor
// the end of the run writes over it.
TEST_F(Presentation, UnreadableSettingsAreNeverSavedOver) {
  const fs::path ini = root / "cfg" / "tovrin.ini";
  // Valid settings padded with 81-byte comment lines until the text passes 4 MiB (4194304 bytes).
  // The content would parse, so size is the sole reason to refuse it.
  std::string big = "[video]\nrender_scale = 2\n";
  while (big.size() <= (size_t(4) << 20)) big += "# " + std::string(78, '-') + "\n";
  const struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"over the size limit", [&] { std::ofstream(ini, std::ios::binary) << big; }},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0); }},
      {"a link to a pipe",
       [&] {
         // Opening a pipe for reading normally blocks until something writes to it, so a run that
         // simply opened the settings path would hang here. The link checks that this also holds
         // when the path merely leads to a pipe.
         ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
         fs::create_symlink(root / "pipe", ini);
       }},
      {"without read permission",
       [&] {
         std::ofstream(ini) << "[video]\nrender_scale = 2\n";
         fs::permissions(ini, fs::perms::owner_write);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing a link leaves its target in place, so the pipe is removed separately; otherwise
    // mkfifo would fail on an existing name.
    fs::remove(ini);
    fs::remove(root / "pipe");
    c.make();
    // Permission bits do not stop a privileged user such as root, for whom the file would be
    // readable and the case would test nothing.
    if (::access(ini.c_str(), R_OK) == 0 && std::string(c.what) == "without read permission") {
      std::printf("note: this user reads any file; the permission case was skipped\n");
      continue;
    }
    // symlink_status looks at the link itself. Following it would report a pipe both before and
    // after, and a link replaced by a plain pipe would go unnoticed.
    const fs::file_status before = fs::symlink_status(ini);
    // file_size raises an error for a pipe, so the size is taken for regular files alone.
    const std::uintmax_t size = fs::is_regular_file(before) ? fs::file_size(ini) : 0;
    set_overlay_hook([](osd::Gui& gui) {
      gui.on_draw = [](osd::Gui& g, Config& config) {
        config.theme = "paper";
        g.back();  // the menu closes: a save point
      };
    });
    ::testing::internal::CaptureStderr();
    const int code = run({"--graphics-backend", "opengl", "--run-frames", "3"});
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0) << log;
    EXPECT_NE(log.find("could not read '" + ini.string() +
                       "'; using defaults, and the file is left as it is"),
              std::string::npos)
        << log;
    // Saving has to be left out altogether; an attempt that failed would also leave the file
    // unchanged but would log this message.
    EXPECT_EQ(log.find("could not save settings"), std::string::npos) << log;
    const fs::file_status after = fs::symlink_status(ini);
    // Saving by writing a new file and renaming it over the old one would turn the pipe or the
    // link into a regular file, which the type reveals.
    EXPECT_EQ(after.type(), before.type()) << "the settings file was replaced";
    if (fs::is_regular_file(after)) {
      EXPECT_EQ(fs::file_size(ini), size);
    }
    if (fs::is_symlink(after)) {
      EXPECT_TRUE(fs::is_fifo(root / "pipe"));
    }
  }
  // Takes away what the last case left, so the next run starts with no settings file.
  fs::remove(ini);
  // A missing file is still created.
  ::testing::internal::CaptureStderr();
  // The hook from the loop is still installed, so the menu closes in this run as well.
  EXPECT_EQ(run({"--graphics-backend", "opengl", "--run-frames", "1"}), 0);
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(fs::is_regular_file(ini));
}

// Replaces the factory from SetUp with one that yields nothing for either API. Vulkan is tried
// first, then OpenGL as the fallback, and when both fail the run must return 1 with video shut
// down again.
TEST_F(Presentation, NoRendererAtAllEndsTheRun) {
  set_backend_factory([](bool) { return std::unique_ptr<render::Backend>(); });
  ::testing::internal::CaptureStderr();
  const int code = run({"--graphics-backend", "vulkan", "--run-frames", "2"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_NE(log.find("Vulkan is unavailable; falling back to OpenGL"), std::string::npos) << log;
  EXPECT_FALSE(platform::video_running());
}

// An empty game name becomes "no game", and the software flag wins over the renderer name passed
// in. The blank after each \x94 matters: a hexadecimal escape takes in every hex digit that
// follows, so the D of Daytona would otherwise become part of it.
TEST(WindowTitle, Texts) {
  EXPECT_EQ(window_title("", false, "OpenGL"), "Tovrin \xE2\x80\x94 no game [OpenGL]");
  EXPECT_EQ(window_title("Daytona USA", false, "Vulkan"), "Tovrin \xE2\x80\x94 Daytona USA [Vulkan]");
  EXPECT_EQ(window_title("Daytona USA", true, "OpenGL"), "Tovrin \xE2\x80\x94 Daytona USA [Software]");
}

TEST(GraphicsBackend, NamesSetTheRenderer) {
  const struct {
    const char* name;
    bool known;
    u32 backend;
    bool software;
  } cases[] = {{"software", true, backend_software, true},
               {"opengl", true, backend_opengl, false},
               {"vulkan", true, backend_vulkan, false},
               {"metal", false, backend_opengl, true}};
  for (const auto& c : cases) {
    // Both fields start at known values. A recognised name sets the two together, so "opengl" has
    // to clear the software flag, while the unknown "metal" returns false and leaves both as they
    // were.
    Options o;
    o.backend = backend_opengl;
    o.software_backend = true;
    o.config.graphics_backend = c.name;
    EXPECT_EQ(apply_graphics_backend(o), c.known) << c.name;
    EXPECT_EQ(o.backend, c.backend) << c.name;
    EXPECT_EQ(o.software_backend, c.software) << c.name;
  }
}

}  // namespace
}  // namespace vrn
