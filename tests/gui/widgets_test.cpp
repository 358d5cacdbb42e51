// The settings kit on a headless ImGui: row layout, the row focus that Up
// and Down move, and what each control does with the mouse and the keys.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <functional>
#include <string>

#include "gui/text.h"
#include "gui/widgets.h"
#include "tests/gui/fixture.h"

namespace vrn::osd {
namespace {

// One window filling an 800 x 600 display, a kit at scale 1 over it, and
// the keyboard mapped the way the SDL back end maps it.
class Kit {
 public:
  // m_imgui is built before the body runs, so there is an ImGui context for GetIO() to work on.
  explicit Kit(float width = 800, float height = 600) : m_imgui(width, height), m_width(width), m_height(height) {
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // The numbers are SDL scancodes, used as indexes into KeysDown; key() goes through the same
    // KeyMap.
    const std::pair<ImGuiKey, int> keys[] = {{ImGuiKey_LeftArrow, 80}, {ImGuiKey_RightArrow, 79},
                                             {ImGuiKey_UpArrow, 82},   {ImGuiKey_DownArrow, 81},
                                             {ImGuiKey_Space, 44},     {ImGuiKey_Enter, 40},
                                             {ImGuiKey_Escape, 41},    {ImGuiKey_Backspace, 42}};
    for (const auto& [key, index] : keys) io.KeyMap[key] = index;
  }

  // Plays the part of the page around the widgets. A row asked for in next_request_row becomes
  // request_row for one frame, the lists of that frame are emptied, the body's rows fill them, and
  // the results are copied to the prev_ fields. Tests set next_request_row before a frame and read
  // the prev_ fields after it.
  void frame(const std::function<void(Widgets&)>& body) {
    m_imgui.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(m_width, m_height));
      ImGui::Begin("kit", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      // Handed over before the reset below; the other way round the request would be lost.
      focus.request_row = focus.next_request_row;
      focus.next_request_row = -1;
      focus.keeps_updown.clear();
      focus.focused_row = -1;
      Widgets kit(themes[0].theme, 1.0f, &focus);
      body(kit);
      focus.prev_keeps_updown = focus.keeps_updown;
      focus.prev_focused_row = focus.focused_row;
      ImGui::End();
    });
  }
  // Writes only the state; ImGui notices the change when the next frame begins.
  void key(ImGuiKey key, bool down) { ImGui::GetIO().KeysDown[ImGui::GetIO().KeyMap[key]] = down; }
  // A key down for one frame of `body`, then up for one more.
  void tap(ImGuiKey which, const std::function<void(Widgets&)>& body) {
    key(which, true);
    frame(body);
    key(which, false);
    frame(body);
  }
  // Position and button stay as set until the next call, over any number of frames.
  void mouse(ImVec2 pos, bool down) {
    ImGui::GetIO().MousePos = pos;
    ImGui::GetIO().MouseDown[0] = down;
  }
  // Press and release need a frame each, since ImGui sees them only as changes between frames. The
  // pointer stays at pos afterwards, so it may still hover something.
  void click(ImVec2 pos, const std::function<void(Widgets&)>& body) {
    mouse(pos, true);
    frame(body);
    mouse(pos, false);
    frame(body);
  }

  // Public, since tests put in row requests and read back what the rows reported.
  PageFocus focus;

 private:
  test::ImGuiFixture m_imgui;
  float m_width;
  float m_height;
};

ImVec2 centre(const ImRect& r) { return ImVec2((r.Min.x + r.Max.x) / 2, (r.Min.y + r.Max.y) / 2); }
// Only useful inside a frame's body, straight after the widget: ImGui keeps the rectangle of the
// latest item alone.
ImRect last_item() { return ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

TEST(Widgets, EllipsizeKeepsTheLongestPrefixThatFits) {
  Kit kit;
  kit.frame([](Widgets&) {
    const float a = ImGui::CalcTextSize("a").x;
    const float dots = ImGui::CalcTextSize("...").x;
    // The widths are made from measured text, so the cases do not depend on a font size. Room for
    // two letters and the dots gives "ab...", and one pixel less drops a whole letter. When even
    // the dots do not fit they are returned all the same. In the last case a letter of two bytes
    // must not be split.
    const struct {
      const char* text;
      float width;
      const char* expect;
    } cases[] = {
        {"abc", 3 * a, "abc"},
        {"abcdefgh", 2 * a + dots, "ab..."},
        {"abcdefgh", 2 * a + dots - 1, "a..."},
        {"abcdefgh", dots - 1, "..."},
        {"", 0, ""},
        {"\xC3\xA9t\xC3\xA9t\xC3\xA9t", ImGui::CalcTextSize("\xC3\xA9").x + dots, "\xC3\xA9..."},
    };
    for (const auto& c : cases) EXPECT_EQ(ellipsize(c.text, c.width), c.expect) << c.text << " in " << c.width;
  });
}

TEST(Widgets, WideControlsGoBelowTheirLabel) {
  Kit kit;
  kit.frame([](Widgets& w) {
    const float W = ImGui::GetContentRegionAvail().x;
    // The row keeps 12 pixels free on each side. A control may take up to 0.52 of what is left and
    // stay beside its label: with M at 760 the limit is 395.2, so 395 stays beside and 396 goes
    // below.
    const float M = W - 24;
    const struct {
      float width;
      bool stacked;
    } cases[] = {{std::floor(0.52f * M), false}, {std::floor(0.52f * M) + 1, true}, {40, false}, {M, true}};
    for (const auto& c : cases) {
      const float y = ImGui::GetCursorScreenPos().y;
      const RowLayout row = w.begin_row("Label", "Hint", c.width, 24, {});
      // The control ends 12 pixels from the right edge of the content, beside the label or below
      // it.
      EXPECT_EQ(row.control_pos.x, ImGui::GetWindowPos().x + ImGui::GetStyle().WindowPadding.x + W - 12 - c.width);
      // A control beside its label starts within the first text line; one lying lower than the
      // padding of 8 and a line of text must have been moved below.
      const bool below = row.control_pos.y - y > 8 + ImGui::GetFontSize();
      EXPECT_EQ(below, c.stacked) << c.width << " of " << M;
    }
  });
}

TEST(Widgets, LabelsWrapAtNoLessThanSixtyPixels) {
  Kit kit(160, 400);
  kit.frame([](Widgets& w) {
    const char* label = "A label long enough to wrap many times over";
    const float M = ImGui::GetContentRegionAvail().x - 24;
    const float cw = std::floor(0.52f * M);  // beside the label, leaving it under 60
    // Checks the premise: with M at 120, for instance, cw is 62 and 120 - 62 - 14 leaves 44
    // pixels, under the minimum of 60.
    ASSERT_LT(M - cw - 14, 60.0f);
    const float y = ImGui::GetCursorScreenPos().y;
    const RowLayout row = w.begin_row(label, nullptr, cw, 10, {});
    // Measured as if wrapped at 60, which is the width the label must get in spite of the smaller
    // space.
    const float T = ImGui::CalcTextSize(label, nullptr, false, 60).y;
    // The taller of label and control decides, plus 16 of padding. The control is only 10 high, so
    // here it is the wrapped label.
    EXPECT_EQ(row.row_bottom - y, std::max(10.0f, T) + 16);
  });
}

TEST(Widgets, RowFocusFollowsTheRequestAndSkipsDisabledRows) {
  Kit kit;
  bool a = false, b = false, c = false;
  const auto page = [&](Widgets& w) {
    w.switch_row("A", nullptr, &a, {});
    RowOptions off;
    off.disabled = true;
    w.switch_row("B", nullptr, &b, off);
    w.switch_row("C", nullptr, &c, {});
  };
  kit.frame(page);
  // Each row that can take the focus adds one entry to keeps_updown, so its size is the number of
  // rows.
  EXPECT_EQ(kit.focus.prev_keeps_updown.size(), 2u) << "the disabled row is not a row to move to";
  EXPECT_EQ(kit.focus.prev_focused_row, -1);

  // Row 1 is C: the disabled B gets no number.
  kit.focus.next_request_row = 1;
  kit.frame(page);
  EXPECT_EQ(kit.focus.prev_focused_row, 1);
  // The row that takes the focus resets the request, so later frames do not take it again.
  EXPECT_EQ(kit.focus.request_row, -1);
  kit.frame(page);
  EXPECT_EQ(kit.focus.prev_focused_row, 1) << "the focus stays";

  kit.focus.next_request_row = 2;  // only two rows
  kit.frame(page);
  EXPECT_EQ(kit.focus.request_row, 2) << "a request past the last row stays set";
}

TEST(Widgets, SliderSnapsToItsStepFromTheMinimum) {
  // The point on the rail is rounded to the nearest step. 0.42 of 0..100 is 42, nearer to 40, and
  // 0.43 is nearer to 45. Half of 384..4320 is 1968 above the minimum, exactly 123 steps of 16,
  // which gives 2352.
  const struct {
    int min, max, step;
    float at;  // fraction of the rail
    int expect;
  } cases[] = {{0, 100, 5, 0.42f, 40}, {0, 100, 5, 0.43f, 45}, {0, 100, 5, 1.5f, 100},
               {0, 150, 5, -0.5f, 0},  {10, 10, 5, 0.7f, 10},  {384, 4320, 16, 0.5f, 2352}};
  for (const auto& c : cases) {
    Kit kit;
    // The start differs from the expected result in every case, so a slider that does nothing
    // fails. In the range 10..10 it begins outside, at 3, and must be brought to 10.
    int value = c.min == c.max ? 3 : c.min + c.step;
    ImRect track;
    const auto page = [&](Widgets& w) {
      w.slider_row("Level", nullptr, &value, c.min, c.max, c.step, "x", {});
      track = last_item();
    };
    kit.frame(page);
    // The rail ends 7 pixels inside the track on both sides, so the fractions 0 and 1 lie at a and
    // b.
    const float a = track.Min.x + 7;
    const float b = track.Max.x - 7;
    // Pressed on the knob's rail, then dragged to the point (past the ends
    // too: the value stops there).
    kit.mouse(centre(track), true);
    kit.frame(page);
    kit.mouse(ImVec2(a + (b - a) * c.at, centre(track).y), true);
    kit.frame(page);
    kit.frame(page);
    kit.mouse(ImVec2(0, 0), false);
    kit.frame(page);
    EXPECT_EQ(value, c.expect) << c.min << ".." << c.max << " at " << c.at;
  }
}

TEST(Widgets, SegmentsChangeByClickAndByActivation) {
  Kit kit;
  int index = 1;
  bool changed = false;
  ImRect box;
  const std::array<const char*, 3> labels = {"One", "Two", "Three"};
  const auto page = [&](Widgets& w) {
    // Collected with |= because a change is reported in one frame only and click() runs two.
    changed |= w.segments_row("Choice", nullptr, labels, &index, {});
    box = last_item();
  };
  kit.frame(page);
  // The middle segment is the selected one: clicking it changes nothing.
  kit.click(centre(box), page);
  EXPECT_FALSE(changed);
  EXPECT_EQ(index, 1);
  // Three pixels in from the right edge is inside the last segment, whatever the widths of the
  // labels.
  kit.click(ImVec2(box.Max.x - 3, centre(box).y), page);
  EXPECT_TRUE(changed);
  EXPECT_EQ(index, 2);
  // From the keyboard, with the mouse away: the next one, wrapping.
  kit.mouse(ImVec2(-100, -100), false);
  // The keys act on the focused row, so the focus is requested and one frame run before the first
  // tap.
  kit.focus.next_request_row = 0;
  kit.frame(page);
  kit.tap(ImGuiKey_Space, page);
  EXPECT_EQ(index, 0);
  kit.tap(ImGuiKey_Space, page);
  EXPECT_EQ(index, 1);
  kit.tap(ImGuiKey_RightArrow, page);
  EXPECT_EQ(index, 2);
  kit.tap(ImGuiKey_RightArrow, page);
  EXPECT_EQ(index, 2) << "Right stops at the last segment";
}

TEST(Widgets, SwitchTurnsWithLeftRightAndToggles) {
  // Right means on and Left means off, whatever the switch showed before; Space turns it over.
  const struct {
    bool start;
    ImGuiKey key;
    bool expect;
  } cases[] = {{true, ImGuiKey_RightArrow, true},  {true, ImGuiKey_LeftArrow, false},
               {false, ImGuiKey_LeftArrow, false}, {false, ImGuiKey_RightArrow, true},
               {true, ImGuiKey_Space, false},      {false, ImGuiKey_Space, true}};
  for (const auto& c : cases) {
    Kit kit;
    bool value = c.start;
    const auto page = [&](Widgets& w) { w.switch_row("Switch", nullptr, &value, {}); };
    kit.focus.next_request_row = 0;
    kit.frame(page);
    kit.tap(c.key, page);
    EXPECT_EQ(value, c.expect) << c.start << " key " << c.key;
  }
}

TEST(Widgets, NumberFieldTakesATypedValueOnEnterOnly) {
  // 500 is above the maximum and is taken as 255. The 9 is typed but never confirmed, so the old
  // 128 stays.
  const struct {
    const char* typed;
    bool enter;
    int expect;
  } cases[] = {{"500", true, 255}, {"7", true, 7}, {"9", false, 128}};
  for (const auto& c : cases) {
    Kit kit;
    int value = 128;
    ImRect field;
    const auto page = [&](Widgets& w) {
      w.number_row("Number", nullptr, &value, 0, 255, 1, {});
      // The field is the item before the "+" button.
      field = ImRect(ImVec2(last_item().Min.x - 4 - 72, last_item().Min.y), ImVec2(last_item().Min.x - 4, last_item().Max.y));
    };
    kit.frame(page);
    kit.click(centre(field), page);
    ImGuiIO& io = ImGui::GetIO();
    // More presses than 128 has digits, so the field is empty before the typing starts.
    for (int i = 0; i < 8; ++i) kit.tap(ImGuiKey_Backspace, page);
    for (const char* p = c.typed; *p; ++p) {
      io.AddInputCharacter(unsigned(*p));
      kit.frame(page);
    }
    EXPECT_EQ(value, 128) << "nothing is taken while typing";
    if (c.enter) {
      kit.tap(ImGuiKey_Enter, page);
    } else {
      // A click in the empty lower left corner takes the focus from the field without Enter.
      kit.click(ImVec2(5, 590), page);
    }
    EXPECT_EQ(value, c.expect) << c.typed;
  }
}

TEST(Widgets, DropDownWidthStaysWithinTheRow) {
  // Short items still get a box of 190. The long item sets the width by its text, marked -1 and
  // worked out below. In the narrow window the inner width is less than 190 and limits the box.
  const struct {
    float window;
    std::vector<std::string> items;
    float expect;  // 0: the inner width
  } cases[] = {{800, {"a", "b"}, 190}, {800, {std::string(60, 'w')}, -1}, {150, {"a", "b"}, 0}};
  for (const auto& c : cases) {
    Kit kit(c.window, 400);
    int index = 5;  // out of range: an empty box
    kit.frame([&](Widgets& w) {
      const float inner = ImGui::GetContentRegionAvail().x - 24;
      w.dropdown_row("List", nullptr, c.items, &index, nullptr, 0, {});
      const float width = last_item().GetWidth();
      float expect = c.expect > 0 ? c.expect : inner;
      // The box is 46 pixels wider than its longest text, but never wider than the row.
      if (c.expect < 0) expect = std::min(inner, std::ceil(ImGui::CalcTextSize(c.items[0].c_str()).x) + 46);
      EXPECT_EQ(width, expect);
      EXPECT_LE(width, inner);
    });
  }
}

TEST(Widgets, ButtonRowsEnableByTheirList) {
  const std::array<const char*, 3> labels = {"One", "Two", "Three"};
  // An empty list enables every button. A shorter list than the labels leaves the rest disabled,
  // so {0, 1} enables only "Two". With all of them disabled the row cannot take the focus and is
  // not counted.
  const struct {
    std::vector<char> enabled;
    size_t rows;
  } cases[] = {{{}, 1}, {{1}, 1}, {{0, 0, 0}, 0}, {{0, 1}, 1}};
  for (const auto& c : cases) {
    Kit kit;
    // Copied into a plain bool array because the span needs real bools side by side in memory,
    // which neither vector<char> nor vector<bool> offers.
    const bool flags[3] = {c.enabled.size() > 0 && c.enabled[0], c.enabled.size() > 1 && c.enabled[1],
                           c.enabled.size() > 2 && c.enabled[2]};
    // Differs from any index, so an unchanged value means that nothing was pressed.
    int pressed = -2;
    ImRect last;
    const auto page = [&](Widgets& w) {
      const int r = w.buttons_row("Buttons", nullptr, labels, std::span<const bool>(flags, c.enabled.size()), 0, {});
      // Only a press is kept; the frames of the click without one must not overwrite it.
      if (r >= 0) pressed = r;
      last = last_item();
    };
    kit.frame(page);
    EXPECT_EQ(kit.focus.prev_keeps_updown.size(), c.rows);
    // The last button is enabled only with an empty list.
    kit.click(centre(last), page);
    EXPECT_EQ(pressed, c.enabled.empty() ? 2 : -2);
  }
}

TEST(Widgets, CaptureRowReportsItsValueButtonWhileCapturing) {
  Kit kit;
  int result = -1;
  ImRect value;
  const std::array<const char*, 1> extra = {"Clear"};
  const auto page = [&](Widgets& w) {
    const int r = w.capture_row("Key", nullptr, "F10", true, extra, {});
    if (r >= 0) result = r;
    // The last item drawn is the extra button, so this is the rectangle of "Clear". The value
    // button stands to its left, which is why the second click goes 40 pixels left of Min.x.
    value = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  };
  kit.frame(page);
  kit.click(centre(value), page);
  // Index 0 is the value button and the extras count from 1.
  EXPECT_EQ(result, 1) << "the extra button";
  result = -1;
  kit.click(ImVec2(value.Min.x - 40, centre(value).y), page);
  EXPECT_EQ(result, 0) << "the value button";
}

TEST(Widgets, CutValuesShowThemWholeInATooltip) {
  for (const bool long_text : {false, true}) {
    Kit kit(400, 300);
    const std::string text = long_text ? std::string(200, 'x') : "short";
    ImVec2 at;
    bool tooltip = false;
    const auto page = [&](Widgets& w) {
      const float y = ImGui::GetCursorScreenPos().y;
      w.value_row("Value", nullptr, text.c_str(), {});
      // A long value goes below its label, a short one beside it.
      at = ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowWidth() - 30, y + (long_text ? 33 : 14));
      // ImGui's own name for its first tooltip window. The window goes on existing after it was
      // once shown, so Active has to be checked as well.
      ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
      tooltip = tip && tip->Active;
    };
    // The first frame only works out where the value lies; the mouse goes there afterwards, and
    // two more frames give the tooltip time to appear.
    kit.frame(page);
    kit.mouse(at, false);
    kit.frame(page);
    kit.frame(page);
    EXPECT_EQ(tooltip, long_text);
  }
}

TEST(Widgets, CompactTabsStopAtTheirEnds) {
  Kit kit;
  const TabItem tabs[] = {{"Display", 1}, {"Audio", 2}, {"About", 9}};
  // A position in tabs, counted from 0, so the start is on "About".
  int current = 2;
  kit.focus.next_request_row = 0;
  const auto page = [&](Widgets& w) { w.tab_list(tabs, &current, true); };
  kit.frame(page);
  kit.tap(ImGuiKey_RightArrow, page);
  EXPECT_EQ(current, 2) << "Right on the last tab changes nothing";
  kit.tap(ImGuiKey_LeftArrow, page);
  EXPECT_EQ(current, 1);
  EXPECT_EQ(kit.focus.next_request_row, -1) << "taken by the frame after the change";
}

TEST(Text, CutsKeepCharactersWhole) {
  const std::string e_acute = "\xC3\xA9";
  const std::string euro = "\xE2\x82\xAC";
  // The capacity includes the closing zero, so 4 leaves 3 bytes: "ab" and half of the two-byte
  // letter, which is dropped whole. In 1024 bytes, 1022 letters leave room for one byte of the
  // three-byte sign, so it goes; after 1020 letters it just fits and the "y" falls off. A capacity
  // of 1 holds the zero alone.
  const struct {
    std::string text;
    size_t capacity;
    std::string expect;
  } cases[] = {
      {"abc", 8, "abc"},
      {"abcdef", 4, "abc"},
      {"ab" + e_acute, 4, "ab"},
      {"a" + e_acute, 4, "a" + e_acute},
      {std::string(1022, 'x') + euro, 1024, std::string(1022, 'x')},
      {std::string(1020, 'x') + euro + "y", 1024, std::string(1020, 'x') + euro},
      {std::string(2000, 'x'), 1024, std::string(1023, 'x')},
      {"", 1, ""},
  };
  for (const auto& c : cases) {
    std::vector<char> out(c.capacity);
    copy_cut(out.data(), out.size(), c.text);
    // Read up to the closing zero, so this also relies on copy_cut writing one in every case.
    EXPECT_EQ(std::string(out.data()), c.expect) << c.text.size() << " bytes into " << c.capacity;
  }
}

}  // namespace
}  // namespace vrn::osd
