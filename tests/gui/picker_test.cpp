// The game picker in-process: the grid's filter, groups, columns and
// placement, the arrows' moves, the description's scroll, and the overlay
// object's picker driven by keys as the loop delivers them: selection,
// launch, search, Escape, the pictures' lazy loading and their cycle.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <set>

#include "gui/picker_layout.h"
#include "render/png_writer.h"
#include "tests/gui/fixture.h"
#include "tests/gui/texture_backend.h"

namespace vrn::osd {
namespace {

namespace fs = std::filesystem;
using test::OverlayFixture;

PickerEntry entry(const std::string& set, const std::string& title, const std::string& system = "Model 2") {
  PickerEntry e;
  e.set = set;
  e.title = title;
  e.system = system;
  return e;
}

std::vector<std::string> sets_of(const std::vector<PickerEntry>& entries, const std::vector<int>& order) {
  std::vector<std::string> out;
  for (const int i : order) out.push_back(entries[size_t(i)].set);
  return out;
}

// The list `main` hands over: sorted by title.
const std::vector<PickerEntry> listed = {
    entry("daytona", "Daytona USA"),        entry("desert", "Desert Tank"),
    entry("vr", "Virtua Racing", "Model 1"), entry("srally", "Sega Rally Championship"),
    entry("scud", "Scud Race", "Model 3"),  entry("vf2", "Virtua Fighter 2"),
    entry("wingwar", "Wing War", "Model 1"),
};

TEST(PickerGrid, FilterAndSearch) {
  const struct {
    int filter;
    const char* search;
    std::vector<std::string> sets;
  } cases[] = {
      // Every system: grouped by system, the title order kept inside each.
      {0, "", {"vr", "wingwar", "daytona", "desert", "srally", "vf2", "scud"}},
      {2, "", {"daytona", "desert", "srally", "vf2"}},
      {1, "", {"vr", "wingwar"}},
      {0, "virtua", {"vr", "vf2"}},
      {0, "VIRTUA", {"vr", "vf2"}},
      {0, "2 vf", {"vf2"}},  // title, a blank, the set name
      {0, "ud ra", {"scud"}},
      {3, "virtua", {}},
      {0, "zzz", {}},
      {7, "", {"vr", "wingwar", "daytona", "desert", "srally", "vf2", "scud"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sets_of(listed, picker_filter(listed, c.search, c.filter)), c.sets)
        << "filter " << c.filter << " search '" << c.search << "'";
  }
}

TEST(PickerGrid, ColumnsFitTilesOf132) {
  const struct {
    float usable, s;
    int columns;
  } cases[] = {{1200, 1, 8}, {1140, 1, 8}, {1139, 1, 7}, {564, 1, 4}, {563, 1, 3}, {420, 1, 3},
               {419, 1, 2}, {100, 1, 2},  {2280, 2, 8}, {2278, 2, 7}};
  for (const auto& c : cases) EXPECT_EQ(picker_columns(c.usable, c.s), c.columns) << c.usable << " at " << c.s;
}

TEST(PickerGrid, GroupsRowsAndPlaces) {
  // Three columns; Model 1 has four sets, Model 2 two: the second group
  // starts on a row of its own below a header.
  std::vector<PickerEntry> entries = {entry("a", "A", "Model 1"), entry("b", "B", "Model 1"),
                                      entry("c", "C", "Model 1"), entry("d", "D", "Model 1"),
                                      entry("e", "E"),           entry("f", "F")};
  const std::vector<int> all = picker_filter(entries, "", 0);
  const float s = 1;
  const float w = 100;
  const float H = 150;
  const PickerGrid grid = layout_picker_grid(entries, all, 3, w, H, s, true);
  ASSERT_EQ(grid.tiles.size(), 6u);
  const struct {
    int col, row;
    float x, y;
  } places[] = {{0, 0, 0, 26}, {1, 0, 112, 26}, {2, 0, 224, 26}, {0, 1, 0, 188},
                {0, 2, 0, 188 + 162 + 8 + 26}, {1, 2, 112, 188 + 162 + 8 + 26}};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(grid.tiles[i].col, places[i].col);
    EXPECT_EQ(grid.tiles[i].row, places[i].row);
    EXPECT_FLOAT_EQ(grid.tiles[i].x, places[i].x);
    EXPECT_FLOAT_EQ(grid.tiles[i].y, places[i].y);
  }
  ASSERT_EQ(grid.groups.size(), 2u);
  EXPECT_EQ(*grid.groups[0].system, "Model 1");
  EXPECT_FLOAT_EQ(grid.groups[0].y, 0);
  EXPECT_EQ(*grid.groups[1].system, "Model 2");
  EXPECT_FLOAT_EQ(grid.groups[1].y, 188 + 162 + 8);
  EXPECT_FLOAT_EQ(grid.content_height, 384 + 150 + 8);

  // With one system chosen there are no headers.
  const PickerGrid plain = layout_picker_grid(entries, picker_filter(entries, "", 1), 3, w, H, s, false);
  EXPECT_TRUE(plain.groups.empty());
  EXPECT_FLOAT_EQ(plain.tiles[3].y, 162);
  EXPECT_FLOAT_EQ(layout_picker_grid(entries, {}, 3, w, H, s, true).content_height, 0);
}

TEST(PickerGrid, ArrowMoves) {
  // Rows of four, two and four tiles (the first two rows one group).
  std::vector<PickerEntry> entries;
  for (int i = 0; i < 6; ++i) entries.push_back(entry("m1_" + std::to_string(i), "T", "Model 1"));
  for (int i = 0; i < 4; ++i) entries.push_back(entry("m2_" + std::to_string(i), "T"));
  const PickerGrid grid = layout_picker_grid(entries, picker_filter(entries, "", 0), 4, 100, 150, 1, true);
  const struct {
    int from, across, down, to;
  } cases[] = {
      {0, 1, 0, 1},   {0, -1, 0, 0},  {9, 1, 0, 9},  {3, 1, 0, 4},   // Left and Right run through the rows
      {3, 0, 1, 5},   {2, 0, 1, 5},   {1, 0, 1, 5},  {0, 0, 1, 4},   // into a row of two
      {5, 0, 1, 7},   {4, 0, 1, 6},   {5, 0, -1, 1}, {4, 0, -1, 0},  // across a group
      {0, 0, -1, 0},  {2, 0, -1, 2},  {8, 0, 1, 8},  {9, 0, 1, 9},   // no row above or below
      {2, 1, 1, 5},                                                  // Right first, then Down
  };
  for (const auto& c : cases) {
    EXPECT_EQ(picker_move(grid.tiles, c.from, c.across, c.down), c.to)
        << c.from << " across " << c.across << " down " << c.down;
  }
}

TEST(PickerGrid, SearchTextKeepsSixtyThreeCharacters) {
  char search[64] = "ab";
  append_search(search, sizeof search, std::string(70, 'x'));
  EXPECT_EQ(std::string(search), "ab" + std::string(61, 'x'));
  append_search(search, sizeof search, "y");
  EXPECT_EQ(std::strlen(search), 63u);
}

TEST(PickerGrid, DescriptionScroll) {
  // 100 px of text in a 60 px box: 64 px to go, 2.5 s + 64/22 s + 2.5 s.
  const struct {
    float at, offset;
  } steps[] = {{0.5f, 0},  {2.5f, 0},  {3.5f, 22},   {5.0f, 55},
               {5.5f, 64}, {7.9f, 64}, {7.95f, 0},  // over at 2.5 + 64 / 22 + 2.5 s
               {10.45f, 0}, {11.45f, 22}};
  float time = 0;
  float clock = 0;
  for (const auto& step : steps) {
    float offset = 0;
    while (clock < step.at - 1e-4f) {
      const float dt = std::min(0.05f, step.at - clock);
      offset = description_offset(time, dt, 100, 60);
      clock += dt;
    }
    EXPECT_NEAR(offset, step.offset, 0.05f) << "at " << step.at;
  }
  float never = 0;
  for (int i = 0; i < 400; ++i) EXPECT_EQ(description_offset(never, 0.05f, 60, 60), 0);
  EXPECT_EQ(never, 0);
}

// The overlay's picker over a list, at 1280 x 720 (scale 1: five columns).
class PickerKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(f.started);
    f.gui.set_picker_list(listed, nullptr, nullptr);
    f.gui.set_picker_mode(true);
    f.frames(2);
  }
  std::string selected_set() const { return f.gui.picker_entries()[size_t(f.gui.picker_selected())].set; }
  void type(const char* key) {
    f.press(key);
    f.frame();
  }

  OverlayFixture f;
};

TEST_F(PickerKeys, ArrowsMoveInDisplayOrderAndEnterLaunches) {
  // Entry 0 of the list, "daytona", is the third tile: after the Model 1
  // group's two, on the next row.
  EXPECT_EQ(selected_set(), "daytona");
  const struct {
    const char* key;
    const char* set;
  } steps[] = {{"Right", "desert"}, {"Up", "wingwar"}, {"Left", "vr"},      {"Right", "wingwar"},
               {"Right", "daytona"}, {"Down", "scud"},   {"Down", "scud"},    {"Up", "daytona"},
               {"Left", "wingwar"}, {"Left", "vr"},      {"Left", "vr"},      {"Down", "daytona"}};
  for (const auto& step : steps) {
    f.key(step.key);
    EXPECT_EQ(selected_set(), step.set) << "after " << step.key;
  }
  EXPECT_FALSE(f.gui.take_launch_request());
  f.key("Return");
  EXPECT_EQ(f.gui.take_launch_request(), std::optional<std::string>("daytona"));
  EXPECT_EQ(f.gui.last_launched(), "daytona");
  EXPECT_FALSE(f.gui.take_launch_request());
  f.key("Keypad Enter");
  EXPECT_EQ(f.gui.take_launch_request(), std::optional<std::string>("daytona"));
}

TEST_F(PickerKeys, TheFilterDoesNotKeepTheArrowsAfterAClick) {
  // A click leaves ImGui's focus on the item clicked; the filter would then
  // take Left and Right as well.
  f.frame(1.0f / 60, [] {
    ImGuiWindow* picker = ImGui::FindWindowByName("##picker");
    ASSERT_NE(picker, nullptr);
    ImGui::SetFocusID(picker->GetID("systems"), picker);
  });
  f.key("Right");
  f.key("Right");
  EXPECT_EQ(selected_set(), "srally");
  f.key("Return");
  EXPECT_EQ(f.gui.take_launch_request(), std::optional<std::string>("srally"));
}

TEST_F(PickerKeys, TypingSearchesAndEscapeClears) {
  type("V");
  EXPECT_STREQ(f.gui.picker_search(), "v");
  f.frame();
  EXPECT_TRUE(f.gui.picker_search_active());
  // Now the field takes the text.
  ImGui::GetIO().AddInputCharactersUTF8("f2");
  f.frames(2);
  EXPECT_STREQ(f.gui.picker_search(), "vf2");
  // The selection follows the search to its first match.
  EXPECT_EQ(selected_set(), "vf2");
  f.key("Return");
  EXPECT_EQ(f.gui.take_launch_request(), std::optional<std::string>("vf2"));

  EXPECT_TRUE(f.gui.picker_escape());
  f.frames(2);
  EXPECT_STREQ(f.gui.picker_search(), "");
  EXPECT_FALSE(f.gui.picker_search_active());
  EXPECT_FALSE(f.gui.picker_escape());
  f.gui.set_picker_mode(false);
  EXPECT_FALSE(f.gui.picker_escape());
}

TEST_F(PickerKeys, KeysTypedBetweenTwoFramesKeepTheirOrder) {
  // A slow frame sees a whole burst of keys at once.
  for (const char* key : {"E", "C", "H", "O", "2", "E"}) f.press(key);
  f.frame();
  EXPECT_STREQ(f.gui.picker_search(), "echo2e");
}

TEST_F(PickerKeys, TypedTextKeepsItsCaseAndSkipsChords) {
  const struct {
    bool shift, ctrl, alt, super;
    const char* typed;
  } cases[] = {{false, false, false, false, "s"}, {true, false, false, false, "S"},
               {false, true, false, false, ""},   {false, false, true, false, ""},
               {false, false, false, true, ""}};
  for (const auto& c : cases) {
    f.press("S");
    f.frame(1.0f / 60, [&] {
      ImGuiIO& io = ImGui::GetIO();
      io.KeyShift = c.shift;
      io.KeyCtrl = c.ctrl;
      io.KeyAlt = c.alt;
      io.KeySuper = c.super;
      io.KeyMods = (c.ctrl ? ImGuiKeyModFlags_Ctrl : 0) | (c.shift ? ImGuiKeyModFlags_Shift : 0) |
                   (c.alt ? ImGuiKeyModFlags_Alt : 0) | (c.super ? ImGuiKeyModFlags_Super : 0);
    });
    EXPECT_STREQ(f.gui.picker_search(), c.typed) << c.shift << c.ctrl << c.alt << c.super;
    f.gui.picker_escape();
    f.frames(2);
  }
}

TEST_F(PickerKeys, NoMatchIgnoresTheKeysAndTheSelectionComesBack) {
  f.key("Right");
  EXPECT_EQ(selected_set(), "desert");
  type("Q");
  f.frame();
  ImGui::GetIO().AddInputCharactersUTF8("zz");
  f.frames(2);
  EXPECT_STREQ(f.gui.picker_search(), "qzz");
  // Out of the field, as a click elsewhere leaves it: the keys reach the
  // grid, which has nothing to move to or launch.
  f.frame(1.0f / 60, [] { ImGui::ClearActiveID(); });
  EXPECT_FALSE(f.gui.picker_search_active());
  for (const char* key : {"Right", "Down", "Return"}) f.key(key);
  EXPECT_FALSE(f.gui.take_launch_request());
  EXPECT_TRUE(f.gui.picker_escape());
  f.frames(2);
  EXPECT_STREQ(f.gui.picker_search(), "");
  EXPECT_EQ(selected_set(), "desert");
}

TEST_F(PickerKeys, AHiddenSelectionGoesToTheFirstPassingEntry) {
  f.key("Right");
  EXPECT_EQ(selected_set(), "desert");
  f.gui.set_picker_filter(3);
  f.frame();
  EXPECT_EQ(selected_set(), "scud");
  f.key("Return");
  EXPECT_EQ(f.gui.take_launch_request(), std::optional<std::string>("scud"));
  // No match: arrows and Enter do nothing, the selection stays.
  f.gui.set_picker_filter(1);
  f.frame();
  EXPECT_EQ(selected_set(), "vr");
}

TEST_F(PickerKeys, TheLastLaunchedSetIsSelectedAgain) {
  f.gui.set_last_launched("srally");
  f.gui.set_picker_list(listed, nullptr, nullptr);
  EXPECT_EQ(selected_set(), "srally");
  f.gui.set_last_launched("gone");
  f.gui.set_picker_list(listed, nullptr, nullptr);
  EXPECT_EQ(f.gui.picker_selected(), 0);
}

// Textures drawn this frame, in draw order (the font atlas left out).
std::vector<u64> drawn_textures() {
  std::vector<u64> out;
  const ImDrawData* data = ImGui::GetDrawData();
  const ImTextureID font = ImGui::GetIO().Fonts->TexID;
  for (int l = 0; data && l < data->CmdListsCount; ++l) {
    for (const ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer) {
      if (cmd.TextureId != font && cmd.ElemCount > 0) out.push_back(u64(reinterpret_cast<uintptr_t>(cmd.TextureId)));
    }
  }
  return out;
}

class PickerArt : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(f.started);
    char pattern[] = "/tmp/picker_art_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    f.gui.release_artwork();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  std::string picture(const std::string& name, u32 w, u32 h, u8 shade) {
    std::vector<u8> pixels(size_t(w) * h * 4, shade);
    const std::string path = (folder / name).string();
    EXPECT_TRUE(render::write_png(path, w, h, 4, pixels.data()));
    return path;
  }

  OverlayFixture f;
  test::TextureBackend backend;
  fs::path folder;
};

TEST_F(PickerArt, AtMostFourPicturesDecodeInAFrame) {
  std::vector<PickerEntry> entries;
  for (int i = 0; i < 6; ++i) {
    PickerEntry e = entry("set" + std::to_string(i), "Title " + std::to_string(i));
    e.image_paths.push_back(picture("set" + std::to_string(i) + ".png", 40, 56, u8(i * 20)));
    entries.push_back(std::move(e));
  }
  // Three pictures, and one past 16384 pixels a side that is never decoded.
  PickerEntry three = entry("set6", "Title 6");
  three.image_paths = {picture("a.png", 40, 56, 1), picture("b.png", 40, 56, 2), picture("c.png", 40, 56, 3),
                       picture("wide.png", 20000, 1, 4)};
  entries.push_back(std::move(three));
  f.gui.set_picker_list(entries, &backend, nullptr);
  f.gui.set_picker_mode(true);
  // Four, then the two single pictures (the three of set6 no longer fit),
  // then set6's three.
  const int per_frame[] = {4, 6, 9, 9};
  for (const int total : per_frame) {
    f.frame();
    EXPECT_EQ(backend.created, total);
  }
  std::set<u64> handles;
  for (const PickerEntry& e : f.gui.picker_entries()) {
    EXPECT_EQ(e.texture_state, 1u) << e.set;
    for (const PickerTexture& t : e.textures) handles.insert(t.handle);
  }
  EXPECT_EQ(handles.size(), 9u);
  f.gui.release_artwork();
  EXPECT_EQ(backend.destroyed, 9);
  EXPECT_TRUE(backend.textures.empty());
  for (const PickerEntry& e : f.gui.picker_entries()) EXPECT_TRUE(e.textures.empty());
}

TEST_F(PickerArt, TheSelectedTileCyclesItsPicturesEveryTwoSeconds) {
  PickerEntry first = entry("first", "A first");
  first.image_paths = {picture("a.png", 40, 56, 10), picture("b.png", 40, 56, 20)};
  PickerEntry second = entry("second", "B second");
  second.image_paths = {picture("c.png", 40, 56, 30), picture("d.png", 40, 56, 40)};
  f.gui.set_picker_list({first, second}, &backend, nullptr);
  f.gui.set_picker_mode(true);
  f.frame();
  const u64 a = f.gui.picker_entries()[0].textures.at(0).handle;
  const u64 b = f.gui.picker_entries()[0].textures.at(1).handle;
  const u64 c = f.gui.picker_entries()[1].textures.at(0).handle;
  const u64 d = f.gui.picker_entries()[1].textures.at(1).handle;
  EXPECT_EQ(drawn_textures(), (std::vector<u64>{a, c}));
  f.frames(7, 0.25f);
  EXPECT_EQ(drawn_textures(), (std::vector<u64>{a, c}));
  f.frames(1, 0.25f);  // two seconds
  EXPECT_EQ(drawn_textures(), (std::vector<u64>{b, c}));
  f.frames(7, 0.25f);
  EXPECT_EQ(drawn_textures(), (std::vector<u64>{b, c}));
  f.frames(1, 0.25f);
  EXPECT_EQ(drawn_textures(), (std::vector<u64>{a, c}));
  f.frames(6, 0.25f);
  // The other tile, from its first picture; the first tile shows its first.
  f.key("Right");
  EXPECT_EQ(drawn_textures(), (std::vector<u64>{a, c}));
  f.frames(8, 0.25f);
  EXPECT_EQ(drawn_textures(), (std::vector<u64>{a, d}));
}

TEST_F(PickerArt, RefusedUploadsAndUnreadableFilesGivePlaceholders) {
  PickerEntry refused = entry("refused", "Refused");
  refused.image_paths = {picture("r.png", 40, 56, 1)};
  PickerEntry missing = entry("missing", "Missing");
  missing.image_paths = {(folder / "absent.png").string(), folder.string()};
  f.gui.set_picker_list({missing, refused}, &backend, nullptr);
  f.gui.set_picker_mode(true);
  backend.refuse = true;
  f.frame();
  for (const PickerEntry& e : f.gui.picker_entries()) {
    EXPECT_EQ(e.texture_state, 2u) << e.set;
    EXPECT_TRUE(e.textures.empty());
  }
  EXPECT_TRUE(drawn_textures().empty());
}

}  // namespace
}  // namespace vrn::osd
