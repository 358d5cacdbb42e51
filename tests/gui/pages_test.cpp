// Pages 3 to 8 of the settings window in-process: the folder rules and the
// "Browse..." start, the hotkey rows, the link page with fake interfaces,
// the save-state requests, the language and theme choices, rewind, and the
// links of the About page.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/log.h"
#include "app/platform/platform.h"
#include "gui/folders.h"
#include "gui/imgui_compat.h"
#include "gui/text.h"
#include "i18n/i18n.h"
#include "tests/gui/fixture.h"

namespace vrn::osd {
namespace {

namespace fs = std::filesystem;
using test::OverlayFixture;

// These go to set_page as they stand, so a change in the order of the menu's pages has to be
// repeated here.
constexpr int paths_page = 3, link_page = 4, states_page = 5, hotkeys_page = 6, system_page = 7;

// HOME as a case wants it, put back afterwards.
class HomeAs {
 public:
  // Null unsets HOME while "" sets it to an empty value; the AbbreviateHome cases use both. The
  // old value is copied into a string first, because setenv and unsetenv may invalidate the
  // pointer getenv returned.
  explicit HomeAs(const char* value) {
    if (const char* old = std::getenv("HOME")) m_old = old;
    if (value) {
      setenv("HOME", value, 1);
    } else {
      unsetenv("HOME");
    }
  }
  // A copy would put HOME back a second time, possibly over the value of a later case.
  HomeAs(const HomeAs&) = delete;
  HomeAs& operator=(const HomeAs&) = delete;
  ~HomeAs() {
    if (m_old) {
      setenv("HOME", m_old->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

 private:
  // Empty when HOME was not set at all, which the destructor answers with unsetenv; a HOME set to
  // "" is held as an empty string and restored as such.
  std::optional<std::string> m_old;
};

// A folder of its own for the folder cases, removed afterwards.
class Scratch {
 public:
  // mkdtemp writes the generated name over the X's, so the pattern has to be a writable array and
  // not a pointer to a literal. If it fails the root stays "", which the destructor takes as
  // nothing to remove.
  Scratch() {
    char pattern[] = "/tmp/overlay_pages_XXXXXX";
    m_root = mkdtemp(pattern) ? pattern : "";
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  // The error_code overload keeps a failed removal from throwing out of a destructor. remove_all
  // deletes a symbolic link itself and does not follow it, so the links made by link() are
  // harmless here.
  ~Scratch() {
    std::error_code ec;
    if (!m_root.empty()) fs::remove_all(m_root, ec);
  }
  // Makes the missing parents too and accepts folders that exist already, so a case may name
  // "roms/model2" and "roms/covers" in either order.
  std::string folder(const std::string& relative) const {
    const std::string path = m_root + "/" + relative;
    fs::create_directories(path);
    return path;
  }
  // The parent folder is made first because creating a symlink does not do it. The target is
  // stored as given, so callers pass a full path: a relative one would be resolved against the
  // folder holding the link.
  std::string link(const std::string& relative, const std::string& target) const {
    const std::string path = m_root + "/" + relative;
    fs::create_directories(fs::path(path).parent_path());
    fs::create_directory_symlink(target, path);
    return path;
  }
  // Just joins the name and creates nothing, which is how the cases name folders that must be
  // missing.
  std::string path(const std::string& relative) const { return m_root + "/" + relative; }

 private:
  std::string m_root;
};

// The menu open on `page`, laid out once.
void open_on(OverlayFixture& f, int page) {
  // What a page shows should be put into f before this call; a case that changes it later, such as
  // StatesWithoutAGameOfferNothing, runs frames again before it counts rows.
  f.gui.open_menu();
  f.gui.set_page(page);
  f.frames(2);
}

// Down until `row` has the focus (row 0 is the tab strip).
void focus_row(OverlayFixture& f, int row) {
  // Counts from the tab strip, so it is meant for a page freshly opened by open_on. Down skips
  // rows that take no focus, so `row` is a position among the focusable rows, not among the drawn
  // ones. The ASSERT ends this helper alone; the calling case runs on after a failure.
  for (int i = 0; i < row; ++i) f.key("Down");
  ASSERT_EQ(f.gui.page_focus().prev_focused_row, row);
}

// The tab strip is included, so a page with nothing to operate gives 1, not 0.
size_t focusable_rows(const OverlayFixture& f) { return f.gui.page_focus().prev_keeps_updown.size(); }

// The order is the order of preference: with both covers and medium_artwork/artwork_front beside
// the ROM folder, the latter is expected.
constexpr const char* covers[] = {"medium_artwork/artwork_front", "medium_artwork", "artwork", "covers"};

TEST(Pages, EffectiveFolderLooksBesideTheRomFolder) {
  // For a ROM folder roms/model2 the candidates are looked for under roms, so roms/covers is
  // found. If none exists the answer is roms itself, and if that is missing too it is "".
  const struct {
    const char* name;
    std::vector<const char*> folders;  // made under the scratch folder
    std::vector<std::pair<const char*, const char*>> links;
    const char* configured;
    const char* rom;  // relative to the scratch folder unless it starts with '/'
    const char* expect;  // relative to the scratch folder; "" for none
  } cases[] = {
      {"a setting wins", {"roms/model2", "roms/covers"}, {}, "/elsewhere", "roms/model2", "/elsewhere"},
      {"no ROM folder", {"roms/covers"}, {}, "", "", ""},
      {"covers beside the ROM folder", {"roms/model2", "roms/covers"}, {}, "", "roms/model2", "roms/covers"},
      {"first candidate that exists", {"roms/model2", "roms/covers", "roms/medium_artwork/artwork_front"}, {}, "",
       "roms/model2", "roms/medium_artwork/artwork_front"},
      {"a trailing separator", {"roms/model2", "roms/artwork"}, {}, "", "roms/model2/", "roms/artwork"},
      {"no candidate: the folder above", {"roms/model2"}, {}, "", "roms/model2", "roms"},
      {"a link to a folder is no folder", {"roms/model2", "real"}, {{"roms/covers", "real"}}, "", "roms/model2",
       "roms"},
      {"the folder above is missing", {}, {}, "", "gone/model2", ""},
      {"a ROM folder of one element", {}, {}, "", "model2", ""},
  };
  for (const auto& c : cases) {
    // A new root for each case, so a folder made for one cannot be found by the next.
    Scratch scratch;
    for (const char* folder : c.folders) scratch.folder(folder);
    // Links come after the folders, and the target is turned into a full path under the same root.
    for (const auto& [from, to] : c.links) scratch.link(from, scratch.path(to));
    // "" and paths from the root go in unchanged, and so does "model2": it has to stay a single
    // relative element, since a scratch prefix would give it a folder above.
    const std::string rom = !*c.rom || c.rom[0] == '/' || std::string(c.rom) == "model2" ? c.rom : scratch.path(c.rom);
    // "/elsewhere" is compared as written. The case does not create it, so a configured folder is
    // expected back without a check that it exists.
    const std::string expect = !*c.expect || c.expect[0] == '/' ? c.expect : scratch.path(c.expect);
    EXPECT_EQ(effective_folder(c.configured, rom, covers), expect) << c.name;
  }
}

TEST(Pages, AbbreviateHomeOnlyAtASeparator) {
  // HOME has to match whole path elements from the start: /home/a shortens /home/a/x but not
  // /home/ab/x or /srv/home/a/x. A trailing separator in HOME makes no difference, while an unset,
  // empty or "/" HOME shortens nothing. An empty path gives the placeholder passed as second
  // argument.
  const struct {
    const char* home;  // null: unset
    const char* path;
    const char* expect;
  } cases[] = {
      {"/home/a", "/home/a/.config/tovrin/tovrin.ini", "~/.config/tovrin/tovrin.ini"},
      {"/home/a", "/home/a", "~"},
      {"/home/a", "/home/ab/x", "/home/ab/x"},
      {"/home/a/", "/home/a/x", "~/x"},
      {"/home/a", "/srv/home/a/x", "/srv/home/a/x"},
      {nullptr, "/home/a/x", "/home/a/x"},
      {"", "/home/a/x", "/home/a/x"},
      {"/", "/etc/tovrin.ini", "/etc/tovrin.ini"},
      {"/home/a", "", "(none)"},
  };
  for (const auto& c : cases) {
    HomeAs home(c.home);
    EXPECT_EQ(abbreviate_home(c.path, "(none)"), c.expect) << (c.home ? c.home : "unset") << " " << c.path;
  }
}

TEST(Pages, BrowseStartsInARealFolderElseHome) {
  Scratch scratch;
  const std::string real = scratch.folder("real");
  const std::string link = scratch.link("link", real);
  const std::string home = scratch.folder("home");
  // A link is refused even though it leads to an existing folder, and falls back to HOME just as a
  // missing or empty candidate does. Without HOME the working folder is the last resort. The home
  // pointers point into the string above, which must stay unchanged while the table is in use.
  const struct {
    std::string candidate;
    const char* home;
    std::string expect;
  } cases[] = {
      {real, home.c_str(), real},
      {link, home.c_str(), home},
      {scratch.path("missing"), home.c_str(), home},
      {"", home.c_str(), home},
      {"", nullptr, fs::current_path().string()},
  };
  for (const auto& c : cases) {
    HomeAs as(c.home);
    EXPECT_EQ(browse_start_folder(c.candidate), c.expect) << "'" << c.candidate << "'";
  }
  EXPECT_STREQ(dir_target_key(dir_none), "none");
  EXPECT_STREQ(dir_target_key(dir_model2_artwork), "model2_artwork_dir");
  EXPECT_STREQ(dir_target_key(dir_crosshairs), "crosshair_dir");
  // Numbers that name no target give a fixed word, so the key can be put into a log line without a
  // check first.
  EXPECT_STREQ(dir_target_key(14), "unknown");
  EXPECT_STREQ(dir_target_key(-1), "unknown");
}

// "Browse..." on a Paths row: the target, the start folder and the log
// line; nothing opens yet.
TEST(Pages, BrowseRecordsTheTargetAndTheStartFolder) {
  // The case looks for an info line on stderr, so the level has to let it through.
  log::set_level(log::info);
  Scratch scratch;
  const std::string roms = scratch.folder("roms/model2");
  const std::string beside = scratch.folder("roms/covers");
  const std::string home = scratch.folder("home");
  const std::string shots = scratch.folder("shots");
  // candidate is the folder the row proposes, logged as initial; start is what remains after the
  // fallback. With the screenshot folder gone they differ: the log keeps the missing path and the
  // browser is to start in home.
  const struct {
    const char* name;
    int row;
    std::string model2_covers;
    std::string screenshots;
    int target;
    std::string candidate;
    std::string start;
  } cases[] = {
      {"Model 2 covers beside the ROM folder", 5, "", "", dir_model2_artwork, beside, beside},
      {"Model 2 covers as set", 5, shots, "", dir_model2_artwork, shots, shots},
      {"Model 2 ROM folder", 4, "", "", dir_model2_roms, roms, roms},
      {"Screenshots not set", 11, "", "", dir_screenshots, "", home},
      {"Screenshots gone", 11, "", scratch.path("gone"), dir_screenshots, scratch.path("gone"), home},
  };
  for (const auto& c : cases) {
    HomeAs as(home.c_str());
    OverlayFixture f;
    // Set in all the cases: with no covers folder configured, this is what leads the first one to
    // roms/covers.
    f.config.model2_rom_dir = roms;
    f.config.model2_artwork_dir = c.model2_covers;
    f.config.screenshot_dir = c.screenshots;
    open_on(f, paths_page);
    focus_row(f, c.row);
    ::testing::internal::CaptureStderr();
    // Capturing begins just before the key press, so what the fixture and the page log while being
    // set up stays out of the text searched below.
    f.key("Space");
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.gui.dir_target(), c.target) << c.name;
    EXPECT_EQ(f.gui.dir_path(), c.start) << c.name;
    EXPECT_TRUE(f.gui.dir_picker_requested()) << c.name;
    const std::string line = std::string("gui: dir picker opened for ") + dir_target_key(c.target) + " (initial='" +
                             c.candidate + "', start='" + c.start + "')";
    // Searched for rather than compared, so a prefix or further lines in the log do not matter.
    EXPECT_NE(log.find(line), std::string::npos) << c.name << "\n" << log;
    EXPECT_EQ(f.config.model2_artwork_dir, c.model2_covers) << c.name << ": the setting is the browser's to change";
  }
}

// The hotkey rows: the value button arms and disarms, Default and Clear
// write the slot; Right walks from the value button to Default and Clear.
TEST(Pages, HotkeyRowsArmSetAndClear) {
  // armed is the slot waiting for a key, -1 for none. Focus starts on the value button, so Right,
  // Right, Space presses Clear. The last case shows that Right still moves the focus while a
  // capture is armed, and that Clear then disarms it. The F10 values are the fixture's own
  // setting, since the loop changes Pause alone.
  const struct {
    const char* name;
    int row;
    std::vector<const char*> keys;
    int slot;
    const char* value;  // the slot's setting afterwards
    int armed;
  } cases[] = {
      {"value button arms Settings", 7, {"Space"}, hotkey_overlay, "F10", hotkey_overlay},
      {"value button again disarms", 7, {"Space", "Space"}, hotkey_overlay, "F10", -1},
      {"Clear on Back to games", 10, {"Right", "Right", "Space"}, hotkey_exit, "", -1},
      {"Default puts P back on Pause", 1, {"Right", "Space"}, hotkey_pause, "P", -1},
      {"Clear ends a capture", 1, {"Space", "Right", "Right", "Space"}, hotkey_pause, "", -1},
  };
  for (const auto& c : cases) {
    OverlayFixture f;
    // K differs from the default P, so pressing Default makes a visible change.
    f.config.hotkeys[hotkey_pause] = "K";
    open_on(f, hotkeys_page);
    focus_row(f, c.row);
    for (const char* key : c.keys) f.key(key);
    EXPECT_EQ(f.config.hotkeys[size_t(c.slot)], c.value) << c.name;
    EXPECT_EQ(f.gui.hotkey_capture(), c.armed) << c.name;
    // A cleared slot is stored as "" but labelled "none".
    if (c.value[0] == 0) {
      EXPECT_STREQ(hotkey_key_label(f.config, unsigned(c.slot)), "none") << c.name;
    }
  }
}

TEST(Pages, ArmedSettingsTakesF9AndQuitTakesF10) {
  OverlayFixture f;
  f.config.hotkeys[hotkey_quit] = "F9";
  f.config.hotkeys[hotkey_overlay] = "F10";
  open_on(f, hotkeys_page);
  focus_row(f, 7);
  f.key("Space");
  ASSERT_EQ(f.gui.hotkey_capture(), hotkey_overlay);
  // The loop hands the next key press over instead of acting on it.
  f.gui.capture_hotkey(f.config, platform::key_from_name("F9"));
  // F9 belonged to Quit, so Quit receives the F10 that Settings gives up. The two trade keys, and
  // neither ends up empty or sharing one.
  EXPECT_EQ(f.config.hotkeys[hotkey_overlay], "F9");
  EXPECT_EQ(f.config.hotkeys[hotkey_quit], "F10");
  EXPECT_FALSE(f.gui.capturing_key());
}

// A capture belongs to the page: it ends when the menu closes or another
// page comes to the front, so a later key is not taken as a hotkey.
TEST(Pages, CaptureEndsWithThePage) {
  // The first case is the control: three more frames on the page leave the capture armed, so the
  // other two end it by leaving and not by time passing.
  const struct {
    const char* name;
    std::function<void(OverlayFixture&)> leave;
    int armed;
  } cases[] = {
      {"staying on the page", [](OverlayFixture& f) { f.frames(3); }, hotkey_pause},
      {"menu closed", [](OverlayFixture& f) {
         f.gui.toggle_menu();
         f.frames(2);
       }, -1},
      {"another page", [](OverlayFixture& f) {
         f.gui.set_page(system_page);
         f.frames(2);
       }, -1},
  };
  for (const auto& c : cases) {
    OverlayFixture f;
    open_on(f, hotkeys_page);
    focus_row(f, 1);
    f.key("Space");
    ASSERT_EQ(f.gui.hotkey_capture(), hotkey_pause) << c.name;
    c.leave(f);
    EXPECT_EQ(f.gui.hotkey_capture(), c.armed) << c.name;
  }
}

// The arguments follow the member order of Ipv4Interface; loopback defaults to false so that just
// the loopback entries spell it out.
net::Ipv4Interface interface(const char* name, const char* address, const char* mask, bool loopback = false) {
  return {name, address, mask, loopback};
}

// Link page rows (tabs, link switch, then with the link on the seven rows
// of this and the next cabinet, then the outputs): "Detect" is row 2.
TEST(Pages, DetectTakesTheFirstNonLoopbackInterface) {
  // An entry is passed over if it is loopback or has no address, and the first one left supplies
  // address and mask together. When none is left, both settings keep the values the loop gives
  // them before the page opens.
  const struct {
    const char* name;
    std::vector<net::Ipv4Interface> interfaces;
    const char* ip;
    const char* mask;
  } cases[] = {
      {"loopback first", {interface("lo", "127.0.0.1", "255.0.0.0", true), interface("eth0", "10.1.2.3", "255.255.0.0")},
       "10.1.2.3", "255.255.0.0"},
      {"no address on the first", {interface("eth0", "", ""), interface("wlan0", "192.168.1.9", "255.255.255.0")},
       "192.168.1.9", "255.255.255.0"},
      {"two adapters", {interface("eth0", "10.0.0.2", "255.0.0.0"), interface("eth1", "172.16.0.2", "255.255.0.0")},
       "10.0.0.2", "255.0.0.0"},
      {"loopback only", {interface("lo", "127.0.0.1", "255.0.0.0", true)}, "192.0.2.7", "255.255.255.128"},
      {"no interfaces", {}, "192.0.2.7", "255.255.255.128"},
  };
  for (const auto& c : cases) {
    OverlayFixture f;
    // Stands in for the machine's real adapters. Capturing c by reference works because the
    // fixture ends within the same pass of the loop.
    f.gui.set_interface_query([&c] { return c.interfaces; });
    // With the link off "Detect" takes no focus, and row 2 would be the outputs switch.
    f.config.link_enabled = true;
    f.config.link_local_ip = "192.0.2.7";
    f.config.link_subnet_mask = "255.255.255.128";
    open_on(f, link_page);
    focus_row(f, 2);
    f.key("Space");
    EXPECT_EQ(f.config.link_local_ip, c.ip) << c.name;
    EXPECT_EQ(f.config.link_subnet_mask, c.mask) << c.name;
  }
}

TEST(Pages, LinkRowsFollowTheirSwitches) {
  // Four rows are there in any case. The link adds seven and the network outputs add one, so both
  // together give 4 + 7 + 1 = 12.
  const struct {
    bool link, outputs;
    size_t rows;
  } cases[] = {{false, false, 4}, {true, false, 11}, {false, true, 5}, {true, true, 12}};
  for (const auto& c : cases) {
    OverlayFixture f;
    f.gui.set_interface_query([] { return std::vector<net::Ipv4Interface>{interface("eth0", "10.0.0.2", "255.0.0.0")}; });
    f.config.link_enabled = c.link;
    f.config.outputs_network = c.outputs;
    open_on(f, link_page);
    EXPECT_EQ(focusable_rows(f), c.rows) << "link " << c.link << ", outputs " << c.outputs;
  }
  // With the link off, "Detect" and the fields ignore the keys: Down from
  // the link switch lands on the outputs switch.
  OverlayFixture f;
  // An adapter is on offer, so an address that stays empty below shows that "Detect" did not run,
  // not that it found nothing.
  f.gui.set_interface_query([] { return std::vector<net::Ipv4Interface>{interface("eth0", "10.0.0.2", "255.0.0.0")}; });
  open_on(f, link_page);
  focus_row(f, 2);
  // Right turns the focused switch on, which proves that row 2 is the outputs switch here.
  f.key("Right");
  EXPECT_TRUE(f.config.outputs_network);
  EXPECT_TRUE(f.config.link_local_ip.empty());
}

TEST(Pages, InterfacesAreListedOncePerVisit) {
  OverlayFixture f;
  int asked = 0;
  f.gui.set_interface_query([&asked] {
    ++asked;
    return std::vector<net::Ipv4Interface>{};
  });
  open_on(f, link_page);
  f.frames(10);
  // Twelve frames have been drawn by now, two of them in open_on, yet the query ran once. Going to
  // another page and back makes it run a second time.
  EXPECT_EQ(asked, 1);
  f.gui.set_page(system_page);
  f.frames(2);
  f.gui.set_page(link_page);
  f.frames(5);
  EXPECT_EQ(asked, 2);
}

// Quick is empty and Slot 2 is used in both forms; the argument decides Slot 1 alone. The second
// member is the key that comes back in a StateRequest, so Slot 1 is expected as "1".
std::vector<StateSlot> slots(bool first_used) {
  return {{"Quick", "quick", false, ""},
          {"Slot 1", "1", first_used, first_used ? "2024-05-01 12:00:00" : ""},
          {"Slot 2", "2", true, "2024-05-02 08:30:00"}};
}

// States page rows: tabs, Quick, Slot 1, Slot 2. Right walks from Save to
// the next enabled button.
TEST(Pages, StateButtonsBecomeOneRequest) {
  // Actions are 0 for Save, 1 for Load and 2 for Delete. On an empty slot Right finds no enabled
  // button and stays on Save, so Space still gives {0, "1"}. In "the last press wins", Save on
  // Slot 1 is replaced by Load on Slot 2, as one request is held and not a queue.
  const struct {
    const char* name;
    bool first_used;
    int row;
    std::vector<const char*> keys;
    std::optional<StateRequest> expect;
  } cases[] = {
      {"Save on an empty slot", false, 2, {"Space"}, StateRequest{0, "1"}},
      {"an empty slot has no Load", false, 2, {"Right", "Space"}, StateRequest{0, "1"}},
      {"Load on a used slot", true, 2, {"Right", "Space"}, StateRequest{1, "1"}},
      {"Delete on a used slot", true, 3, {"Right", "Right", "Space"}, StateRequest{2, "2"}},
      {"the last press wins", true, 2, {"Space", "Down", "Right", "Space"}, StateRequest{1, "2"}},
      {"nothing pressed", true, 2, {"Right"}, std::nullopt},
  };
  for (const auto& c : cases) {
    OverlayFixture f;
    f.gui.set_running_game("tv2a_play", "tv2a_play", "Model 2", false);
    f.gui.set_state_slots(true, slots(c.first_used));
    open_on(f, states_page);
    focus_row(f, c.row);
    for (const char* key : c.keys) f.key(key);
    const std::optional<StateRequest> got = f.gui.take_state_request();
    // An ASSERT, since the members of both optionals are read next.
    ASSERT_EQ(got.has_value(), c.expect.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(got->action, c.expect->action) << c.name;
      EXPECT_EQ(got->slot, c.expect->slot) << c.name;
    }
    // Taking the request empties it, so a caller that asks again does not carry out the same
    // action twice.
    EXPECT_FALSE(f.gui.take_state_request().has_value()) << c.name << ": taken once";
  }
}

TEST(Pages, StatesWithoutAGameOfferNothing) {
  OverlayFixture f;
  f.gui.set_state_slots(false, {});
  open_on(f, states_page);
  EXPECT_EQ(focusable_rows(f), 1u) << "only the tab strip";
  // The flag and the list are enough to bring up the rows, tabs plus three slots, though no
  // running game was set.
  f.gui.set_state_slots(true, slots(true));
  f.frames(2);
  EXPECT_EQ(focusable_rows(f), 4u);
}

// The catalogues as the language folder lists them, by English name.
void list_languages() {
  // The catalogue is shared by the whole process, so a case that fills it has to clear it again.
  // The order here is the order in which Left and Right step through the list.
  i18n::catalog().languages = {{"ar", "\xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9", "Arabic"},
                               {"de", "Deutsch", "German"},
                               {"he", "\xD7\xA2\xD7\x91\xD7\xA8\xD7\x99\xD7\xAA", "Hebrew"}};
}

// System page rows: tabs, Language, Theme, FPS, notifications, background
// input, rewind, rewind memory.
TEST(Pages, LanguageListSelectsTheSettingOrAutomatic) {
  // The steps run auto, en, ar, de, he: the first two come from the page, the rest from the
  // catalogue. Right on he stays there, as the list does not wrap. A setting without a catalogue,
  // fr_CA, counts as the first step.
  const struct {
    const char* language;
    const char* key;
    const char* after;
  } cases[] = {
      {"fr_CA", "Right", "en"},  // shown as Automatic: one step right is English
      {"auto", "Right", "en"},   {"en", "Left", "auto"},  {"en", "Right", "ar"},
      {"de", "Right", "he"},     {"he", "Right", "he"},   {"de", "Left", "ar"},
  };
  for (const auto& c : cases) {
    OverlayFixture f;
    list_languages();
    f.config.language = c.language;
    open_on(f, system_page);
    focus_row(f, 1);
    // Showing fr_CA as Automatic must not write "auto" over the setting; that waits for a key.
    EXPECT_EQ(f.config.language, c.language) << "kept until picked";
    f.key(c.key);
    EXPECT_EQ(f.config.language, c.after) << c.language << " " << c.key;
  }
  // Later cases must not find these three languages.
  i18n::catalog().languages.clear();
}

TEST(Pages, ThemeSegmentsStoreTheirKeys) {
  // The cases fix ink, sunset, paper as neighbours and contrast as the right end. An unknown name
  // behaves like ink, so Right leads from it to sunset.
  const struct {
    const char* theme;
    const char* key;
    const char* after;
  } cases[] = {{"ink", "Right", "sunset"}, {"sunset", "Right", "paper"}, {"nonsense", "Right", "sunset"},
               {"contrast", "Right", "contrast"}, {"paper", "Left", "sunset"}};
  for (const auto& c : cases) {
    OverlayFixture f;
    f.config.theme = c.theme;
    open_on(f, system_page);
    focus_row(f, 2);
    EXPECT_EQ(f.config.theme, c.theme);
    f.key(c.key);
    EXPECT_EQ(f.config.theme, c.after) << c.theme << " " << c.key;
  }
}

TEST(Pages, RewindHelpNamesItsKey) {
  const struct {
    const char* key;
    const char* ending;
  } cases[] = {{"Backspace", " The key is Backspace."}, {"", " No key is set for it: see the Hotkeys page."}};
  for (const auto& c : cases) {
    OverlayFixture f;
    f.config.hotkeys[hotkey_rewind] = c.key;
    open_on(f, system_page);
    // Focusing the rewind row is what puts its help text into the status line.
    focus_row(f, 6);
    const std::string status = f.gui.status_line();
    // Guards the subtraction below: with a shorter status the unsigned result would wrap, and
    // substr would throw instead of reporting a failed check.
    ASSERT_GE(status.size(), std::string(c.ending).size());
    EXPECT_EQ(status.substr(status.size() - std::string(c.ending).size()), c.ending) << status;
  }
}

TEST(Pages, RewindMemoryMovesInStepsOf32) {
  // The step is added to the value as it is, not rounded to a multiple: 40 becomes 72. Going left,
  // 40 - 32 = 8 lies below the minimum and is held at 32; 1024 is the upper end.
  const struct {
    bool rewind;
    u32 start;
    const char* key;
    u32 after;
  } cases[] = {{true, 40, "Right", 72}, {true, 40, "Left", 32}, {true, 1024, "Right", 1024}, {true, 32, "Left", 32},
               {false, 128, "Right", 128}};
  for (const auto& c : cases) {
    OverlayFixture f;
    f.config.rewind = c.rewind;
    f.config.rewind_buffer_mb = c.start;
    open_on(f, system_page);
    f.frames(2);
    EXPECT_EQ(f.config.rewind_buffer_mb, c.start) << "shown as it is until moved";
    // The memory row exists only while rewind is on, so with it off there is no row 7 to focus and
    // the case ends here.
    EXPECT_EQ(focusable_rows(f), c.rewind ? 8u : 7u);
    if (!c.rewind) continue;
    focus_row(f, 7);
    f.key(c.key);
    EXPECT_EQ(f.config.rewind_buffer_mb, c.after) << c.start << " " << c.key;
  }
}

// The desktop opener is asked only for web and file addresses.
TEST(Pages, OnlyWebAndFileAddressesAreOpened) {
  std::vector<std::string> opened;
  // The opener reports success for whatever it gets, so a false from open_url must come from the
  // address check.
  platform::set_url_opener([&opened](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  const struct {
    const char* url;
    bool open;
  } cases[] = {{"https://example.org/", true}, {"http://example.org", true}, {"file:///usr/share/doc", true},
               {"file://", false},             {"javascript:alert(1)", false}, {"ftp://example.org", false},
               {"", false},                    {"/usr/share/doc", false},  {"HTTPS://example.org", false}};
  for (const auto& c : cases) {
    opened.clear();
    EXPECT_EQ(platform::open_url(c.url), c.open) << c.url;
    // Checks that a refused address does not reach the opener at all, beyond the false result.
    EXPECT_EQ(opened.size(), c.open ? 1u : 0u) << c.url;
  }
  // The opener holds a reference to the local vector, so it has to be removed before the vector
  // goes.
  platform::set_url_opener({});
}

// A link row: a click opens its address; a disabled one does nothing.
TEST(Pages, LinkRowOpensItsAddress) {
  std::vector<std::string> opened;
  platform::set_url_opener([&opened](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  for (const bool disabled : {false, true}) {
    opened.clear();
    // A new fixture for each pass, created before GetIO, which needs a current ImGui context.
    test::ImGuiFixture imgui(800, 600);
    ImGuiIO& io = ImGui::GetIO();
    PageFocus focus;
    ImVec2 link_min, link_max;
    bool result = false;
    // ImGui builds its window anew in each frame, so the same body runs for all four. What must
    // outlast a frame, the focus, the rectangle and the result, lives outside it.
    const auto body = [&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(800, 600));
      ImGui::Begin("kit", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      Widgets kit(themes[0].theme, 1.0f, &focus);
      RowOptions options;
      options.disabled = disabled;
      // link_row stands before the || on purpose: the other way round, a result already true would
      // skip the call and the row would not be drawn. Collecting it this way keeps the click from
      // whichever frame reports it.
      result = kit.link_row("Licences", nullptr, "Open the licence texts", "file:///usr/share/doc", options) || result;
      // Refers to the item drawn last, so it has to be read right after the row and before End.
      link_min = ImGui::GetItemRectMin();
      link_max = ImGui::GetItemRectMax();
      ImGui::End();
    };
    // The first frame is there to learn where the row lies. Then the pointer rests on it, the
    // button goes down and comes up in frames of their own, as ImGui tells a click from the change
    // between frames.
    imgui.frame(body);
    const ImVec2 centre((link_min.x + link_max.x) / 2, (link_min.y + link_max.y) / 2);
    io.MousePos = centre;
    imgui.frame(body);
    io.MouseDown[0] = true;
    imgui.frame(body);
    io.MouseDown[0] = false;
    imgui.frame(body);
    EXPECT_EQ(result, !disabled);
    // One entry after four frames: the address is opened once per click, not again in each frame.
    EXPECT_EQ(opened, disabled ? std::vector<std::string>{} : std::vector<std::string>{"file:///usr/share/doc"});
  }
  platform::set_url_opener({});
}

}  // namespace
}  // namespace vrn::osd
