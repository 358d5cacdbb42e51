// A game playing through a whole presentation under an X display (the tests
// run inside a virtual one), with a stand-in renderer that reads the board's
// frame counter as it draws.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "gui/gui.h"
#include "app/presentation.h"
#include "app/startup.h"
#include "hw/model2/model2_machine_base.h"
#include "hw/model2/render_frame.h"
#include "render/model3/frame_plan.h"
#include "render/model3/texture_mirror.h"
#include "render/model3_texture_dump.h"
#include "render/png_writer.h"
#include "tests/app/program_run.h"
#include "tests/tools/render_probe/capture_backend.h"

namespace vrn {
namespace {

namespace fs = std::filesystem;

// tv2a_play counts its frames in work RAM at 0x500100.
constexpr size_t frame_counter_offset = 0x100;

// What one renderer saw: the kind that was asked for, and the board's counter at each call to draw
// polygons. The fixture owns it, so it can be read after the run, when the renderer is gone.
struct Pass {
  bool vulkan = false;
  std::vector<u32> counters;
};

class CounterBackend : public test::CaptureBackend {
 public:
  explicit CounterBackend(Pass& pass) : m_pass(pass) {}
  void render_polygons(hw::Model2MachineBase& board, hw::Model2Video&) override {
    const std::span<const u8> ram = board.work_ram();
    // The counter takes four bytes from offset 0x100, so a board with less than 0x104 bytes of
    // work RAM records nothing.
    if (ram.size() < frame_counter_offset + 4) return;
    u32 counter = 0;
    std::memcpy(&counter, ram.data() + frame_counter_offset, 4);
    m_pass.counters.push_back(counter);
  }

 private:
  // Refers to an entry of the fixture's list, so that entry must outlive the backend.
  Pass& m_pass;
};

class PlayPresentation : public test::ProgramRun {
 protected:
  // A skip or a failed assertion in here keeps the test body from running.
  void SetUp() override {
    if (!test::have_display()) GTEST_SKIP() << "no X display: run under xvfb-run";
    if (!fs::exists(fs::path(VRN_TESTSETS_DIR) / "tv2a_play.zip"))
      GTEST_SKIP() << "the builder's sets are missing: " << VRN_TESTSETS_DIR;
    make_root("vrn_play");
    // The tests name their archives without a folder, so they depend on this working directory.
    ASSERT_EQ(::chdir(VRN_TESTSETS_DIR), 0);  // games.xml beside the sets
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Each renderer the program creates adds one Pass, so the size of the list tells how many
    // launches there were.
    set_backend_factory([this](bool opengl) -> std::unique_ptr<render::Backend> {
      passes.push_back(std::make_unique<Pass>());
      passes.back()->vulkan = !opengl;
      return std::make_unique<CounterBackend>(*passes.back());
    });
  }
  // Held by pointer so that a Pass keeps its address when a relaunch makes the vector grow; the
  // earlier backend and the tests hold references into it.
  std::vector<std::unique_ptr<Pass>> passes;
};

TEST_F(PlayPresentation, RelaunchToVulkanKeepsTheGameRunning) {
  int hooks = 0;
  set_overlay_hook([&hooks](osd::Gui& gui) {
    // Later calls install nothing, so the relaunched renderer doesn't go through the menu and the
    // switch a second time.
    if (++hooks > 1) return;
    // The count is shared with the drawer, which goes on being called after this hook has
    // returned.
    auto frames = std::make_shared<int>(0);
    gui.on_draw = [frames](osd::Gui& g, Config& config) {
      ++*frames;
      if (*frames == 20) g.open_menu();
      // The setting is changed while the menu is open, and leaving the menu follows in the same
      // frame.
      if (*frames == 25) {
        config.graphics_backend = "vulkan";
        g.back();
      }
    };
  });
  ::testing::internal::CaptureStderr();
  const int code = run({"--graphics-backend", "opengl", "--run-frames", "40", "tv2a_play.zip"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(code, 0) << log;
  EXPECT_NE(log.find("relaunching renderer as 'vulkan'..."), std::string::npos) << log;
  ASSERT_EQ(passes.size(), 2u) << log;
  EXPECT_FALSE(passes[0]->vulkan);
  EXPECT_TRUE(passes[1]->vulkan);
  ASSERT_FALSE(passes[0]->counters.empty());
  ASSERT_FALSE(passes[1]->counters.empty());
  // The board was neither reloaded nor reset: its counter goes on from where
  // the first renderer left it, one a frame.
  const u32 last = passes[0]->counters.back();
  // The menu opens at frame 20, so about twenty values come before it; 15 leaves room for a slow
  // start.
  EXPECT_GE(last, 15u);
  // A reset board would start again near zero. The slack of two allows for a frame run around the
  // switch that the first renderer didn't draw.
  EXPECT_GE(passes[1]->counters.front(), last);
  EXPECT_LE(passes[1]->counters.front(), last + 2);
  for (size_t i = 1; i < passes[1]->counters.size(); ++i)
    EXPECT_EQ(passes[1]->counters[i], passes[1]->counters[i - 1] + 1) << i;
}

TEST_F(PlayPresentation, TheMenuHaltsTheBoardAndThePictureGoesOn) {
  Pass* pass = nullptr;
  set_overlay_hook([](osd::Gui& gui) {
    auto frames = std::make_shared<int>(0);
    gui.on_draw = [frames](osd::Gui& g, Config&) {
      ++*frames;
      if (*frames == 10) g.open_menu();
      if (*frames == 20) g.back();
    };
  });
  ::testing::internal::CaptureStderr();
  const int code = run({"--graphics-backend", "opengl", "--run-frames", "30", "tv2a_play.zip"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(code, 0) << log;
  ASSERT_EQ(passes.size(), 1u);
  pass = passes[0].get();
  // Thirty frames presented, about ten of them with the machine halted: the
  // counter stands still while the menu is open.
  ASSERT_GE(pass->counters.size(), 30u);
  // Counts the neighbours that are equal: 8, 9, 9, 9, 10 gives two. Opening at frame 10 and
  // closing at 20 should give ten, and the limits below allow one either way.
  size_t still = 0;
  for (size_t i = 1; i < pass->counters.size(); ++i)
    still += pass->counters[i] == pass->counters[i - 1];
  EXPECT_GE(still, 9u);
  EXPECT_LE(still, 11u);
}

TEST(PolygonsOutside, OnlyCornersPastEitherEdgeCount) {
  struct Case {
    const char* name;
    std::vector<float> xs;  // one polygon's corners
    u8 count;
    bool outside;
  };
  // Both edges belong to the picture: 83 and 579 are inside, 82.5 and 600 are not. In the last
  // case the fourth corner at 700 is past the count of 3 and must not be looked at.
  const Case cases[] = {
      {"inside", {100, 300, 500}, 3, false},
      {"on the edges", {83, 579, 300}, 3, false},
      {"left of the extra columns", {82.5f, 300, 500}, 3, true},
      {"past the game width", {100, 600, 300}, 3, true},
      {"past the count is not a corner", {100, 200, 300, 700}, 3, false},
  };
  for (const Case& c : cases) {
    hw::RenderFrame frame;
    hw::RenderPolygon polygon;
    polygon.count = c.count;
    for (size_t i = 0; i < c.xs.size(); ++i) polygon.vertices[i].x = c.xs[i];
    frame.polygons.push_back(polygon);
    EXPECT_EQ(polygons_outside(frame, 83, 579), c.outside) << c.name;
  }
  // A frame without polygons has nothing outside.
  EXPECT_FALSE(polygons_outside(hw::RenderFrame{}, 83, 579));
}

// A file dropped on the window, as the window system hands it over.
void drop(const std::string& path) {
  SDL_Event event{};
  event.type = SDL_DROPFILE;
  // SDL2 leaves it to the receiver of a drop event to release the name with SDL_free, so the
  // string has to come from SDL's allocator.
  event.drop.file = SDL_strdup(path.c_str());
  SDL_PushEvent(&event);
}

TEST_F(PlayPresentation, ADroppedArchiveWhateverItsCaseTakesOver) {
  // The upper-case name must still lead to the set "tv2a_play", which the log line below names in
  // lower case.
  const fs::path copy = root / "TV2A_PLAY.ZIP";
  fs::copy_file("tv2a_play.zip", copy);
  set_overlay_hook([copy](osd::Gui& gui) {
    auto frames = std::make_shared<int>(0);
    gui.on_draw = [frames, copy](osd::Gui& g, Config&) {
      // The count goes up in this condition only, so the next line tests the same frame number.
      if (++*frames == 5) drop(copy.string());
      if (*frames == 8) drop((copy.parent_path() / "notes.txt").string());
    };
  });
  ::testing::internal::CaptureStderr();
  // Starts with another game, so the drop has something to replace.
  const int code = run({"--graphics-backend", "opengl", "--run-frames", "30", "tv2a_pict.zip"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(code, 0) << log;
  EXPECT_NE(log.find("launched 'tv2a_play' from a dropped file"), std::string::npos) << log;
  // The renderer is kept when the board changes, so there is still just one Pass.
  ASSERT_EQ(passes.size(), 1u);
  // The new board counts from its own start, once; the text file changed
  // nothing.
  const std::vector<u32>& counters = passes[0]->counters;
  size_t restarts = 0;
  // The counter only falls when a board starts afresh, so each fall is one restart.
  for (size_t i = 1; i < counters.size(); ++i) restarts += counters[i] < counters[i - 1];
  EXPECT_EQ(restarts, 1u);
  // The drop at frame 5 leaves about 25 of the thirty frames to the new board.
  EXPECT_GE(counters.back(), 15u);
}

// Queues the key going down and coming up together, so no key is left held for later frames. The
// scancode is filled in beside the keycode, so a reader of either one sees the same key.
void press(SDL_Keycode key) {
  for (const Uint32 type : {Uint32(SDL_KEYDOWN), Uint32(SDL_KEYUP)}) {
    SDL_Event event{};
    event.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    SDL_PushEvent(&event);
  }
}

TEST_F(PlayPresentation, EscapeAfterADropReturnsToThePickerAndSavesTheBoard) {
  const fs::path roms = root / "R";
  const fs::path nvram = root / "nv";
  fs::create_directories(roms);
  fs::copy_file("tv2a_play.zip", roms / "tv2a_play.zip");
  {
    // The inner scope closes the file, so the settings are on disk before the program reads them.
    std::ofstream ini(root / "cfg" / "tovrin.ini");
    ini << "[paths]\nmodel2_rom_dir = " << roms.string() << "\nnvram_dir = " << nvram.string()
        << "\n";
  }
  set_overlay_hook([roms](osd::Gui& gui) {
    auto frames = std::make_shared<int>(0);
    gui.on_draw = [frames, roms](osd::Gui&, Config&) {
      if (++*frames == 5) drop((roms / "tv2a_play.zip").string());
      if (*frames == 20) press(SDLK_ESCAPE);
    };
  });
  ::testing::internal::CaptureStderr();
  // No archive is named, so the program has no game until the drop at frame 5.
  const int code = run({"--graphics-backend", "opengl", "--run-frames", "30"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(code, 0) << log;
  const size_t launched = log.find("launched 'tv2a_play' from a dropped file");
  ASSERT_NE(launched, std::string::npos) << log;
  // The search starts at the launch message, because the picker may have been logged before it at
  // startup; only a later line shows the return.
  EXPECT_NE(log.find("game picker: ", launched), std::string::npos) << log;
  // Leaving the game writes the board's memory under the set's name in the folder given in the
  // settings file.
  EXPECT_TRUE(fs::exists(nvram / "tv2a_play.nv")) << log;
  ASSERT_EQ(passes.size(), 1u);
  EXPECT_FALSE(passes[0]->counters.empty());
}

// The longest stretch of frames the counter stood still in.
size_t longest_stand(const std::vector<u32>& counters) {
  size_t longest = 0, run = 0;
  for (size_t i = 1; i < counters.size(); ++i) {
    run = counters[i] == counters[i - 1] ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

TEST_F(PlayPresentation, TheBackKeyOpensAndClosesTheMenu) {
  set_overlay_hook([](osd::Gui& gui) {
    auto frames = std::make_shared<int>(0);
    gui.on_draw = [frames](osd::Gui&, Config&) {
      // The left side adds one before the right side is tested, so both compare the same frame.
      if (++*frames == 10 || *frames == 22) press(SDLK_AC_BACK);
    };
  });
  ::testing::internal::CaptureStderr();
  const int code = run({"--graphics-backend", "opengl", "--run-frames", "40", "tv2a_play.zip"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(code, 0) << log;
  ASSERT_EQ(passes.size(), 1u);
  // The first Back opens the menu (the board halts), the second closes it.
  const std::vector<u32>& counters = passes[0]->counters;
  ASSERT_GE(counters.size(), 40u);
  // The presses are twelve frames apart; the range allows for the delay between queueing a key and
  // the board stopping or starting.
  EXPECT_GE(longest_stand(counters), 8u);
  EXPECT_LE(longest_stand(counters), 14u);
  // The counter has moved within the last four frames, so the second press really closed the menu.
  EXPECT_GT(counters.back(), counters[counters.size() - 5]);
}

// A virtual gamepad plugged in while the game plays: Guide+X quick-saves
// once however long X stays down, Guide+Y loads, and with pad_shortcuts off
// the same presses do nothing.
TEST_F(PlayPresentation, GamepadChordsSaveAndLoadTheQuickSlot) {
  // The open joystick is what the buttons are set on, while the device index is needed to detach
  // it.
  struct Pad {
    SDL_Joystick* joystick = nullptr;
    int device = -1;
  };
  // Runs the same button script with the shortcuts on or off and returns the exit code and the
  // log. Each run rewrites the settings file.
  const auto play = [this](bool shortcuts) {
    {
      std::ofstream ini(root / "cfg" / "tovrin.ini");
      ini << "[paths]\nstate_dir = " << (root / "states").string() << "\n"
          << "[gamepad]\npad_shortcuts = " << (shortcuts ? "true" : "false") << "\n";
    }
    set_overlay_hook([](osd::Gui& gui) {
      auto frames = std::make_shared<int>(0);
      auto pad = std::make_shared<Pad>();
      gui.on_draw = [frames, pad](osd::Gui&, Config&) {
        const int f = ++*frames;
        // With guide false only the other button changes, and Guide stays as it was.
        const auto buttons = [&](bool guide, int other, bool down) {
          if (guide) SDL_JoystickSetVirtualButton(pad->joystick, SDL_CONTROLLER_BUTTON_GUIDE, down);
          SDL_JoystickSetVirtualButton(pad->joystick, other, down);
        };
        if (f == 3) {
          SDL_VirtualJoystickDesc d{};
          d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
          d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
          d.naxes = 6;
          d.nbuttons = 21;
          // All 21 buttons, bits 0 to 20, are declared present; the axis mask does the same for
          // the six axes.
          d.button_mask = (1u << 21) - 1;
          d.axis_mask = 0x3F;
          d.name = "Chord Pad";
          pad->device = SDL_JoystickAttachVirtualEx(&d);
          // If attaching fails the joystick stays null and the script presses nothing, so the save
          // count expected below isn't reached.
          pad->joystick = pad->device >= 0 ? SDL_JoystickOpen(pad->device) : nullptr;
        }
        // Covers the frames before the pad is plugged in as well as those after it is removed.
        if (!pad->joystick) return;
        // X stays down from frame 10 to 18, long enough for a save that repeated on each frame to
        // show up in the count.
        if (f == 10) buttons(true, SDL_CONTROLLER_BUTTON_X, true);
        // Guide let go first, X still held: no second save.
        if (f == 14) SDL_JoystickSetVirtualButton(pad->joystick, SDL_CONTROLLER_BUTTON_GUIDE, 0);
        if (f == 18) buttons(false, SDL_CONTROLLER_BUTTON_X, false);
        if (f == 30) buttons(true, SDL_CONTROLLER_BUTTON_Y, true);
        if (f == 34) buttons(true, SDL_CONTROLLER_BUTTON_Y, false);
        if (f == 45) {
          SDL_JoystickClose(pad->joystick);
          // Cleared so that the remaining frames don't touch a closed joystick.
          pad->joystick = nullptr;
          SDL_JoystickDetachVirtual(pad->device);
        }
      };
    });
    ::testing::internal::CaptureStderr();
    const int code = run({"--graphics-backend", "opengl", "--run-frames", "50", "tv2a_play.zip"});
    return std::make_pair(code, ::testing::internal::GetCapturedStderr());
  };
  const auto count = [](const std::string& log, const std::string& what) {
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };

  auto [code, log] = play(true);
  ASSERT_EQ(code, 0) << log;
  EXPECT_EQ(count(log, "saved state to slot 'quick'"), 1u) << log;
  EXPECT_EQ(count(log, "loaded state from slot 'quick'"), 1u) << log;
  // The load takes the board back to the counter of the save.
  ASSERT_EQ(passes.size(), 1u);
  const std::vector<u32>& counters = passes[0]->counters;
  // Only a load can make the counter fall here, so one fall means one load that really changed the
  // board.
  size_t back = 0;
  for (size_t i = 1; i < counters.size(); ++i) back += counters[i] < counters[i - 1];
  EXPECT_EQ(back, 1u);

  std::tie(code, log) = play(false);
  ASSERT_EQ(code, 0) << log;
  // The slot name is left out of the search, so a save to another slot would be caught too.
  EXPECT_EQ(count(log, "saved state to slot"), 0u) << log;
  EXPECT_EQ(count(log, "loaded state from slot"), 0u) << log;
}

TEST_F(PlayPresentation, TheOverlaySeesThePackAndHasItLoadedAgain) {
  const fs::path pack = root / "nv" / "textures" / "tv2a_play" / "load";
  fs::create_directories(pack);
  // One opaque white 8 by 8 picture with four bytes a pixel, used for both files.
  const std::vector<u8> pixels(8 * 8 * 4, 0xFF);
  // Holds references to the folder and the pixels, which is fine because both live until the run
  // is over.
  const auto add_image = [&pack, &pixels](const char* hash) {
    return render::write_png((pack / ("tex_" + std::string(hash) + "_00600ff.png")).string(), 8, 8,
                             4, pixels.data());
  };
  // The first image exists before the launch, so the count is 1 from the first frame.
  ASSERT_TRUE(add_image("fdb8d4a30d4c517f"));
  std::vector<u32> counts;
  set_overlay_hook([&counts, add_image](osd::Gui& gui) {
    gui.on_draw = [&counts, add_image](osd::Gui& g, Config& config) {
      // Recorded before this frame changes anything, so a change made at the fifth call shows from
      // the sixth.
      counts.push_back(u32(g.custom_texture_count()));
      // A second image appears and the overlay asks for the pack again;
      // later the setting goes off.
      if (counts.size() == 5) {
        ASSERT_TRUE(add_image("0123456789abcdef"));
        g.reload_textures();
      }
      if (counts.size() == 10) config.custom_textures = false;
    };
  });
  ::testing::internal::CaptureStderr();
  const int code = run({"--graphics-backend", "opengl", "--nvram", (root / "nv").string(),
                        "--run-frames", "15", "tv2a_play.zip"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(code, 0) << log;
  // Five frames with the first image, five with both after the reload at frame 5, and five with
  // none once the setting goes off at frame 10.
  const std::vector<u32> expected = {1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 0, 0, 0, 0, 0};
  EXPECT_EQ(counts, expected) << log;
}

// Stands in for the Model 3 renderer: each frame it is given hands the
// texture dump a plan of one textured draw, so the first frame brings a new
// texture and later ones none. It captures before the frame goes to the
// builder, whose own capture may then run on its job thread.
class Model3DumpBackend : public test::CaptureBackend {
 public:
  void set_texture_dump(render::Model3TextureDump* dump) override {
    CaptureBackend::set_texture_dump(dump);
    m_dump = dump;
  }
  void submit_model3_frame(const hw::model3::VideoFrame& frame) override {
    // Frames given while no dump is set go straight to the base class.
    if (m_dump) {
      // The smallest plan that names a texture: one draw whose uniforms have texturing on and
      // point at an 8 by 8 texture at the origin.
      render::model3::FramePlan plan;
      plan.uniforms.resize(1);
      plan.uniforms[0].b_textureEnabled = 1;
      plan.uniforms[0].baseTexInfo = {0, 0, 8, 8};
      plan.draws.resize(1);
      m_dump->capture(plan, m_mirror, plan.texture_hashes);
    }
    CaptureBackend::submit_model3_frame(frame);
  }

 private:
  // Kept across frames, so each capture reads the same texture memory.
  render::model3::TextureMirror m_mirror;
  render::Model3TextureDump* m_dump = nullptr;
};

TEST_F(PlayPresentation, AModel3TextureDumpGetsTheFrameItAsksFor) {
  if (!fs::exists("tv3_21.zip")) GTEST_SKIP() << "the builder's Model 3 sets are missing";
  // Replaces the factory from SetUp, so no Pass is recorded in this test.
  set_backend_factory([](bool) { return std::make_unique<Model3DumpBackend>(); });
  // The dump must come out the same whether frames are built in step or one behind.
  for (const bool one_behind : {false, true}) {
    SCOPED_TRACE(one_behind ? "built one frame behind" : "built in step");
    // Each mode has a folder of its own, so files from the first run can't count towards the
    // second.
    const fs::path nv = root / (one_behind ? "nv_async" : "nv_sync");
    {
      std::ofstream ini(root / "cfg" / "tovrin.ini");
      ini << "[video]\nmodel3_async = " << (one_behind ? "true" : "false") << "\n";
    }
    ::testing::internal::CaptureStderr();
    const int code = run({"--graphics-backend", "opengl", "--nvram", nv.string(), "--run-frames",
                          "20", "--dump-textures", "tv3_21.zip"});
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(code, 0) << log;
    // Twenty frames carry the same texture, yet it is counted once.
    EXPECT_NE(log.find("texture dump: 1 texture(s) over "), std::string::npos) << log;
    const fs::path dump = nv / "textures" / "tv3_21" / "dump";
    std::vector<std::string> frames;
    for (const auto& entry : fs::directory_iterator(dump / "frames"))
      frames.push_back(entry.path().filename().string());
    // Only the frame that brought the new texture is written out; the later ones add none.
    ASSERT_EQ(frames.size(), 1u) << log;
    EXPECT_EQ(frames[0].rfind("frame_", 0), 0u) << frames[0];
    EXPECT_GT(fs::file_size(dump / "frames" / frames[0]), 0u);
    // Counts by prefix, because the frames folder and the index page sit beside the textures.
    size_t textures = 0;
    for (const auto& entry : fs::directory_iterator(dump))
      textures += entry.path().filename().string().rfind("tex_", 0) == 0;
    EXPECT_EQ(textures, 1u);
    EXPECT_TRUE(fs::exists(dump / "index.html"));
  }
}

}  // namespace
}  // namespace vrn
