// The themes and their colour arithmetic, and the vector icons.
#include <gtest/gtest.h>
#include <imgui.h>

#include "gui/icons.h"
#include "gui/theme.h"
#include "tests/gui/fixture.h"

namespace vrn::osd {
namespace {

TEST(Theme, LookupIsExactWithInkAsTheFallback) {
  const struct {
    const char* key;
    const char* row;
  } cases[] = {
      {"ink", "ink"},       {"sunset", "sunset"}, {"paper", "paper"}, {"arcade", "arcade"},
      {"contrast", "contrast"}, {"Ink", "ink"},   {"", "ink"},        {"paper ", "ink"},
      {"PAPER", "ink"},     {"papers", "ink"},
  };
  // Case and trailing spaces count: "PAPER" and "paper " both fall back to ink. "Ink" gets the ink
  // row by the same fallback, not by a match.
  for (const auto& c : cases) EXPECT_STREQ(find_theme(c.key).key, c.row) << "'" << c.key << "'";
  EXPECT_TRUE(find_theme("paper").theme->light);
  EXPECT_FALSE(find_theme("ink").theme->light);
}

TEST(Theme, AlphaAndBlendRoundAsImGuiPacks) {
  const ImU32 white = IM_COL32(255, 255, 255, 255);
  EXPECT_EQ(with_alpha(white, 0.5f) >> 24, 128u);
  // 0.18 x 255 is 45.9, which rounds to 46; cutting off the fraction would give 45.
  EXPECT_EQ(with_alpha(white, 0.18f) >> 24, 46u);
  EXPECT_EQ(with_alpha(white, 0.0f) >> 24, 0u);
  // The low 24 bits hold the colour channels and must come through unchanged when the alpha is
  // set.
  EXPECT_EQ(with_alpha(IM_COL32(1, 2, 3, 255), 0.5f) & 0xFFFFFFu, IM_COL32(1, 2, 3, 0));
  const ImU32 pairs[][2] = {{IM_COL32(21, 22, 23, 255), IM_COL32(236, 235, 230, 255)},
                            {IM_COL32(0, 0, 0, 0), IM_COL32(255, 255, 255, 255)},
                            {IM_COL32(94, 173, 255, 18), IM_COL32(11, 20, 32, 200)}};
  for (const auto& p : pairs) {
    // Both ends must be exact to the bit, alpha included; the second and third pairs differ in
    // alpha as well as in colour.
    EXPECT_EQ(lerp_colour(p[0], p[1], 0.0f), p[0]);
    EXPECT_EQ(lerp_colour(p[0], p[1], 1.0f), p[1]);
  }
  // Halfway between 0 and 255 is 127.5, which ImGui's packing rounds up.
  EXPECT_EQ(lerp_colour(IM_COL32(0, 0, 0, 0), IM_COL32(255, 255, 255, 255), 0.5f), IM_COL32(128, 128, 128, 128));
}

TEST(Theme, EveryPaletteDrawsLinesInItsTextColour) {
  for (const ThemeInfo& row : themes) {
    const Theme& t = *row.theme;
    for (const ImU32 c : {t.separator, t.outline, t.hover}) {
      // Masking off the top byte compares colour without alpha. A palette that changes its text
      // colour has to change these three with it, and keep their alpha under 140 of 255.
      EXPECT_EQ(c & 0xFFFFFFu, t.text & 0xFFFFFFu) << row.key;
      EXPECT_LT(c >> 24, 140u) << row.key;
    }
  }
}

TEST(Theme, ApplyToWritesItsEntriesAndOnlyThose) {
  ImGuiStyle dark;
  ImGui::StyleColorsDark(&dark);
  ImGuiStyle once = dark;
  find_theme("ink").theme->apply_to(once);
  // Applying ink a second time shows that nothing accumulates; going through paper first shows
  // that ink overwrites whatever paper changed. Both must end equal to a single application.
  ImGuiStyle twice = once;
  find_theme("ink").theme->apply_to(twice);
  ImGuiStyle via_paper = dark;
  find_theme("paper").theme->apply_to(via_paper);
  find_theme("ink").theme->apply_to(via_paper);
  const ImGuiCol untouched[] = {ImGuiCol_PlotLines, ImGuiCol_PlotLinesHovered, ImGuiCol_PlotHistogram,
                                ImGuiCol_PlotHistogramHovered};
  for (int i = 0; i < ImGuiCol_COUNT; ++i) {
    const auto same = [](const ImVec4& a, const ImVec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; };
    EXPECT_TRUE(same(once.Colors[i], twice.Colors[i])) << ImGui::GetStyleColorName(i);
    EXPECT_TRUE(same(once.Colors[i], via_paper.Colors[i])) << "paper left " << ImGui::GetStyleColorName(i);
  }
  for (const ImGuiCol i : untouched) {
    // These plot colours are not the theme's to write, so they keep the values from
    // StyleColorsDark.
    EXPECT_EQ(once.Colors[i].x, dark.Colors[i].x) << ImGui::GetStyleColorName(i);
    EXPECT_EQ(once.Colors[i].w, dark.Colors[i].w) << ImGui::GetStyleColorName(i);
  }
  // The kit draws its own focus ring: ImGui's is transparent.
  EXPECT_EQ(once.Colors[ImGuiCol_NavHighlight].w, 0.0f);
  EXPECT_FLOAT_EQ(once.Colors[ImGuiCol_TabActive].z, 255.0f / 255.0f);
  EXPECT_FLOAT_EQ(once.Colors[ImGuiCol_WindowBg].x, 30.0f / 255.0f);
}

// Vertices an icon adds to a fresh draw list.
int icon_vertices(int kind, ImU32 colour, float size, float thickness) {
  // Stays -1 if the frame callback never runs, which no caller's expectation accepts.
  int count = -1;
  vrn::test::ImGuiFixture imgui;
  imgui.frame([&] {
    ImGui::Begin("icons");
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Begin may already have put the window's own shapes in the list, so only the growth from here
    // on belongs to the icon.
    const int before = list->VtxBuffer.Size;
    draw_icon(list, kind, ImVec2(100, 100), size, colour, thickness);
    count = list->VtxBuffer.Size - before;
    // Points left in the path would be joined to the next shape drawn on this list.
    EXPECT_EQ(list->_Path.Size, 0) << kind;
    ImGui::End();
  });
  return count;
}

TEST(Icons, KindsOutsideTheTableDrawNothing) {
  // 11, 12 and 15 are tested along with 0 and the far values because the valid kinds have a gap
  // between 10 and 13 and end at 14.
  for (const int kind : {0, 11, 12, 15, -1, 99}) EXPECT_EQ(icon_vertices(kind, IM_COL32_WHITE, 14, 1), 0) << kind;
  for (const int kind : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14}) EXPECT_GT(icon_vertices(kind, IM_COL32_WHITE, 14, 1), 0) << kind;
}

TEST(Icons, ClearColourDrawsNothingAndSmallDotsAreSkipped) {
  for (const int kind : {3, 9, 14}) EXPECT_EQ(icon_vertices(kind, IM_COL32(255, 255, 255, 0), 14, 1), 0) << kind;
  // Kinds 9 and 14 end with a dot of 0.9 x the thickness: drawn from a
  // radius of 0.5 up.
  for (const int kind : {9, 14}) {
    // 0.9 x 0.55 is 0.495, just under the limit, so the dot is skipped; 0.9 x 0.56 is 0.504 and
    // draws it, which shows as extra vertices.
    const int without = icon_vertices(kind, IM_COL32_WHITE, 14, 0.55f);
    const int with = icon_vertices(kind, IM_COL32_WHITE, 14, 0.56f);
    EXPECT_GT(with, without) << kind;
  }
}

}  // namespace
}  // namespace vrn::osd
