// The game picker: the full-window screen from which a game is chosen. A
// header (title, count, system filter, search field, settings button), a
// scrolling grid of tiles with box art grouped by system, the selected
// game's description pane with its Play button, and a footer of key hints.
// It talks to `main` only through the launch and rebuild requests, and to
// the scraper through its finished-set queue and cache files.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "app/log.h"
#include "gui/gui.h"
#include "gui/icons.h"
#include "gui/imgui_compat.h"
#include "gui/picker_layout.h"
#include "gui/text.h"
#include "i18n/i18n.h"
#include "render/backend.h"

namespace vrn::osd {
namespace {

// Pictures a frame may decode, so that scrolling into new tiles never
// stalls a frame.
constexpr int art_decodes_per_frame = 4;

// Width in pixels without wrapping, used to place text after a title or against the right edge.
float text_width(float size, const char* text) {
  return ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, text).x;
}

// Size of the text wrapped at the given width. Measure with the same font size and wrap as the
// drawing call, or what is placed below will overlap the text or leave a gap.
ImVec2 text_size(float size, const char* text, float wrap) {
  return ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, wrap, text);
}

void draw_text(ImDrawList* list, float size, ImVec2 pos, ImU32 colour, const std::string& text, float wrap = 0) {
  // The top byte of the colour is its alpha, so fully transparent text is skipped like empty text,
  // before want_text is told of it.
  if (text.empty() || (colour >> 24) == 0) return;
  compat::want_text(text);
  list->AddText(ImGui::GetFont(), size, pos, colour, text.data(), text.data() + text.size(), wrap);
}

// "a  ·  b", or whichever of the two is not empty.
std::string joined(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + "  \xC2\xB7  " + b;
}

// After a typed letter gave the field focus, the caret goes after the text
// instead of selecting it, so the next letter adds to the search.
int caret_to_end(ImGuiInputTextCallbackData* data) {
  // The flag is m_search_caret_to_end. The callback runs on every frame while the field is active,
  // so the flag is cleared after one use; otherwise the caret would be pulled to the end on each
  // frame.
  bool* pending = static_cast<bool*>(data->UserData);
  if (*pending) {
    // Selection start and end are set to the same place, which leaves nothing selected for the
    // next letter to overwrite.
    data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
    *pending = false;
  }
  return 0;
}

// Where the picker's parts stand, in screen pixels at the UI scale s: the
// side margins L and R, the header top T, the body from B0 to B1 between
// header and footer, the description pane's width P and the grid's G.
struct PickerFrame {
  // The header, footer, grid and pane unpack these by position with structured bindings, so a
  // field that is moved or added must be changed in those lists too. F and S are the normal and
  // small font sizes, and unit is the thickness of thin lines.
  float unit, F, S, L, R, T, B0, B1, P, G;
};

// Worked out anew by each part of the picker, so that they agree without sharing state. For a 1280
// x 720 work area at 0,0 and s = 1: L = 18, R = 1262, T = 18, B0 = 72, B1 = 684, P = 380 (0.3 *
// 1280 = 384, clamped) and G = 1280 - 36 - 380 - 14 = 850. Grid, gap and pane then end exactly at
// R: 18 + 850 + 14 + 380 = 1262.
PickerFrame picker_frame(float s) {
  const ImGuiViewport* V = ImGui::GetMainViewport();
  PickerFrame f{};
  // Whole pixels keep the lines sharp, and the minimum of 1 keeps them visible at scales that
  // would round to 0.
  f.unit = std::max(std::round(s), 1.0f);
  f.F = ImGui::GetFontSize();
  f.S = small_font_size();
  f.L = V->WorkPos.x + 18 * s;
  f.R = V->WorkPos.x + V->WorkSize.x - 18 * s;
  f.T = V->WorkPos.y + 18 * s;
  f.B0 = f.T + 54 * s;
  f.B1 = V->WorkPos.y + V->WorkSize.y - 36 * s;
  f.P = std::floor(std::clamp(0.3f * V->WorkSize.x, 240 * s, 380 * s));
  f.G = V->WorkSize.x - 36 * s - f.P - 14 * s;
  return f;
}

}  // namespace

// Nothing here destroys the textures of the old entries. release_artwork does that with the list
// and backend still stored, so it has to run before they are replaced. The backend and scraper are
// kept as plain pointers and must outlive their use here.
void Gui::set_picker_list(std::vector<PickerEntry> entries, render::Backend* backend, Scraper* scraper) {
  m_picker_entries = std::move(entries);
  m_picker_backend = backend;
  m_scraper = scraper;
  m_picker_selected = 0;
  m_desc_scroll_time = 0;
  // Coming back from a game selects it again and scrolls to it. If its set is no longer listed,
  // the first entry stays selected.
  if (m_last_launched.empty()) return;
  for (size_t i = 0; i < m_picker_entries.size(); ++i) {
    if (m_picker_entries[i].set == m_last_launched) {
      m_picker_selected = int(i);
      m_picker_scroll_request = true;
      break;
    }
  }
}

// Hands out a request once: the exchange leaves the member empty, so a second call returns
// nothing. The set is remembered at this point, for set_picker_list to find it again.
std::optional<std::string> Gui::take_launch_request() {
  std::optional<std::string> request = std::exchange(m_launch_request, std::nullopt);
  if (request) m_last_launched = *request;
  return request;
}

// Also delivered once: reading the request clears it.
bool Gui::take_rebuild_request() { return std::exchange(m_rebuild_request, false); }

// Has to run while the backend that made the textures still exists. A handle of 0 means no texture
// and is skipped; without a backend the handles are simply dropped.
void Gui::release_artwork() {
  for (PickerEntry& entry : m_picker_entries) {
    if (m_picker_backend) {
      for (const PickerTexture& texture : entry.textures)
        if (texture.handle != 0) m_picker_backend->destroy_overlay_texture(texture.handle);
    }
    entry.textures.clear();
  }
}

// Called at the start of draw_picker, before anything of the frame reads the entries, so that
// titles and textures do not change halfway through drawing.
void Gui::poll_scraper() {
  if (!m_scraper) return;
  for (const std::string& set : m_scraper->take_finished()) {
    auto it = std::find_if(m_picker_entries.begin(), m_picker_entries.end(),
                           [&](const PickerEntry& e) { return e.set == set; });
    // The list may have been replaced since the set was queued; a result for a set it does not
    // hold is dropped.
    if (it == m_picker_entries.end()) continue;
    PickerEntry& entry = *it;
    ArtworkInfo info = m_scraper->read_info(entry.set, entry.title);
    entry.title = std::move(info.title);
    entry.year = std::move(info.year);
    entry.manufacturer = std::move(info.manufacturer);
    entry.description = std::move(info.description);
    // Set even when the description is empty, so that the pane stops saying it is being fetched.
    entry.info_loaded = true;
    // Entries that have image paths of their own keep their pictures. For the others, state 0
    // makes picker_grid call load_artwork again once the tile is near the view.
    if (entry.image_paths.empty() && !info.images.empty()) {
      // Loaded again from the cache: what the entry showed so far goes
      // first, so no texture is left behind.
      if (m_picker_backend) {
        for (const PickerTexture& texture : entry.textures)
          if (texture.handle != 0) m_picker_backend->destroy_overlay_texture(texture.handle);
      }
      entry.textures.clear();
      entry.texture_state = 0;
    }
  }
}

// True means that Escape was used up by clearing the search. With no text and no focus in the
// field, or outside the picker, it returns false and the key is left to the caller. The focus
// itself is released later, by picker_header.
bool Gui::picker_escape() {
  if (!m_picker_mode || (m_search[0] == '\0' && !m_search_active)) return false;
  m_search[0] = '\0';
  m_search_release_request = true;
  m_picker_scroll_request = true;
  return true;
}

// Resets the timers along with the selection: the new description starts at its top and the
// artwork at its first picture, instead of going on from where the previous game was.
void Gui::select_picker_entry(int entry) {
  m_picker_selected = entry;
  m_desc_scroll_time = 0;
  m_art_cycle_time = 0;
  m_art_cycle_index = 0;
}

// Draws one frame: results from the scraper, then the filter, then the header and footer, then
// either the empty message or the grid with its pane. Input handled on the way only sets members,
// such as m_launch_request, which are collected through the take functions.
void Gui::draw_picker(Config& config) {
  poll_scraper();
  // One budget is shared by all tiles of the frame, so it is refilled here and not per tile.
  m_art_budget = art_decodes_per_frame;
  const float s = m_scale > 0 ? m_scale : 1.0f;
  Widgets kit(m_theme, s, nullptr);
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->WorkPos, ImGuiCond_Always);
  ImGui::SetNextWindowSize(viewport->WorkSize, ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, kit.m_theme->background);
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavFocus;
  ImGui::Begin("##picker", nullptr, flags);
  // The window took these styles at Begin; they are popped at once so that the widgets inside do
  // not inherit them.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  // The picker reads the arrows and the pad itself. ImGui's navigation
  // (its first item on a key, or the item last clicked) would put the focus
  // on the filter, which then takes Left and Right too: only the search
  // field keeps the focus it is given.
  ImGuiContext& g = *ImGui::GetCurrentContext();
  if (g.NavWindow == ImGui::GetCurrentWindow() && g.NavId != 0 && g.NavId != ImGui::GetID("##search"))
    ImGui::SetNavID(0, ImGuiNavLayer_Main, 0, ImRect());

  // Taken before the header runs, so the count and the tiles come from the same list. A letter
  // typed in the header during this frame filters the tiles in the next one.
  const std::vector<int> passing = picker_filter(m_picker_entries, m_search, m_system_filter);
  // The last logged values are compared so that a line is written when the search or filter
  // changes, not on every frame.
  if (m_logged_search != m_search || m_logged_filter != m_system_filter) {
    m_logged_search = m_search;
    m_logged_filter = m_system_filter;
    if (log::level() <= log::debug)
      log::write(log::debug, "game picker: search '%s' in %s: %zu of %zu", m_search,
                 picker_systems[m_system_filter >= 1 && m_system_filter <= 3 ? m_system_filter : 0], passing.size(),
                 m_picker_entries.size());
  }
  picker_header(kit, config, passing.size());
  picker_footer(kit, config);
  // Tests the whole list, not the filtered one: a search without matches still goes to the grid,
  // which then says so.
  if (m_picker_entries.empty()) {
    picker_empty(kit, config);
  } else {
    picker_grid(kit, passing);
  }
  ImGui::End();
  // The range test is needed because the selection is 0 even when the list is empty.
  if (m_picker_selected >= 0 && size_t(m_picker_selected) < m_picker_entries.size()) {
    const std::string& selected = m_picker_entries[size_t(m_picker_selected)].set;
    if (selected != m_logged_selection) {
      m_logged_selection = selected;
      if (log::level() <= log::debug) log::write(log::debug, "game picker: selected '%s'", selected.c_str());
    }
  }
}

void Gui::picker_header(Widgets& kit, const Config& config, size_t passing) {
  const Theme& theme = *kit.m_theme;
  const float s = kit.m_scale;
  const auto px = [s](float v) { return v * s; };
  const ImGuiViewport* V = ImGui::GetMainViewport();
  // The names take the values in the order of PickerFrame's fields, not by name.
  const auto [unit, F, S, L, R, T, B0, B1, P, G] = picker_frame(s);
  ImDrawList* list = ImGui::GetWindowDrawList();
  ImGuiIO& io = ImGui::GetIO();

  // Title and count.
  const float t = std::round(1.35f * F);
  const char* title = i18n::tr("Games");
  draw_text(list, t, ImVec2(L, T + (px(30) - t) / 2), theme.text, title);
  const std::string count = i18n::format("%zu of %zu", passing, m_picker_entries.size());
  draw_text(list, F, ImVec2(L + text_width(t, title) + px(10), T + (px(30) - F) / 2), theme.text_disabled, count);

  // System filter.
  const std::array<const char*, 4> systems = i18n::tr_each<4>(
      {picker_systems[0], picker_systems[1], picker_systems[2], picker_systems[3]});
  const ImVec2 segment = kit.segmented_size(systems);
  // Centred on the whole window, not on the gap between title and search field, and floored to
  // whole pixels.
  const ImVec2 segment_pos(std::floor((V->WorkSize.x - segment.x) / 2 + V->WorkPos.x),
                           T + std::floor((px(30) - segment.y) / 2));
  // Another filter moves the tiles, so the selected one has to be brought into view again.
  if (kit.segmented("systems", segment_pos, systems, &m_system_filter, true)) m_picker_scroll_request = true;

  // Settings button.
  const ImVec2 cog(R - px(26), T + px(2));
  ImGui::SetCursorScreenPos(cog);
  const bool cog_pressed = ImGui::InvisibleButton("settings_cog", ImVec2(px(26), px(26)));
  const bool cog_hovered = ImGui::IsItemHovered();
  const ImVec2 centre(cog.x + px(13), cog.y + px(13));
  list->AddCircleFilled(centre, px(13), cog_hovered ? lerp_colour(theme.control, theme.text, 0.1f) : theme.control,
                        32);
  list->AddCircle(centre, px(13), theme.outline, 32, unit);
  draw_icon(list, icon_system, centre, px(14), cog_hovered ? theme.text : theme.text_secondary, unit);
  if (cog_hovered) tooltip_text(i18n::format("Settings (%s)", hotkey_key_label(config, hotkey_overlay)).c_str());
  if (cog_pressed) m_menu_open = true;

  // Type to search: letters and digits go to the search text while no text
  // field has the keyboard.
  if (!io.WantTextInput && !load_error_open() && !io.KeyCtrl && !io.KeyAlt && !io.KeySuper) {
    const std::string typed = compat::typed_keys(io.KeyShift);
    if (!typed.empty()) {
      // The first letters go straight into the buffer, since the field does not have the focus
      // yet. The two flags then give it the focus and put the caret behind them.
      append_search(m_search, sizeof m_search, typed);
      m_search_focus_request = true;
      m_search_caret_to_end = true;
      m_picker_scroll_request = true;
    }
  }

  // Search field, with its clear cross while it holds text and is not being
  // edited; the cross is submitted first so that it takes its clicks.
  const float field_w = px(230);
  const ImVec2 field(cog.x - px(8) - field_w, cog.y);
  const ImVec2 cross(field.x + field_w - px(14), field.y + px(13));
  // The field comes further down, so m_search_active still holds the state of the previous frame.
  const bool show_cross = m_search[0] != '\0' && !m_search_active;
  if (show_cross) {
    ImGui::SetCursorScreenPos(ImVec2(cross.x - px(10), cross.y - px(10)));
    // Acts on the press, not on the release of the button.
    if (ImGui::InvisibleButton("##clear_search", ImVec2(px(20), px(20)), ImGuiButtonFlags_PressedOnClick)) {
      m_search[0] = '\0';
      m_picker_scroll_request = true;
    }
  }
  ImGui::SetCursorScreenPos(field);
  // The padding makes the field as high as the settings button: with F = 16 and s = 1 it is 5
  // above and below, 26 in all.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(px(10), (px(26) - F) / 2));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, px(13));
  // SetKeyboardFocusHere applies to the next item, so nothing may be submitted between it and the
  // field.
  if (std::exchange(m_search_focus_request, false)) ImGui::SetKeyboardFocusHere();
  const bool release = std::exchange(m_search_release_request, false);
  if (release) ImGui::ClearActiveID();
  if (ImGui::InputTextEx("##search", i18n::tr("Search"), m_search, int(sizeof m_search), ImVec2(field_w, 0),
                         ImGuiInputTextFlags_CallbackAlways, caret_to_end, &m_search_caret_to_end))
    m_picker_scroll_request = true;
  ImGui::PopStyleVar(2);
  // Refers to the last item submitted, so it has to be read before another widget follows the
  // field.
  const ImGuiID field_id = ImGui::GetItemID();
  // A focus given a frame before (a letter typed just before Escape) is
  // taken by the field only now: the release wins.
  if (release && ImGui::GetActiveID() == field_id) ImGui::ClearActiveID();
  // The test against 0 states that no active item never counts as the field being active. The
  // result serves show_cross and picker_escape later on.
  m_search_active = ImGui::GetActiveID() != 0 && ImGui::GetActiveID() == field_id;
  // Tested again because the cross or the field may have changed the text since show_cross was
  // set. Drawn after the field so that the field's background does not cover it.
  if (show_cross && !m_search_active && m_search[0] != '\0')
    draw_icon(list, icon_cross, cross, px(9), theme.text_disabled, unit);

  // The accent rule, fading in over its first tenth and out over its last.
  const float y = T + px(40);
  const float fade = (R - L) * 0.1f;
  // The accent with zero alpha, so that along the fade only the opacity changes and not the hue.
  const ImU32 clear = with_alpha(theme.accent, 0.0f);
  list->AddRectFilledMultiColor(ImVec2(L, y), ImVec2(L + fade, y + unit), clear, theme.accent, theme.accent, clear);
  list->AddRectFilled(ImVec2(L + fade, y), ImVec2(R - fade, y + unit), theme.accent);
  // The corner colours go clockwise from the top left; here they are swapped left to right against
  // the first piece, so this end fades out.
  list->AddRectFilledMultiColor(ImVec2(R - fade, y), ImVec2(R, y + unit), theme.accent, clear, clear, theme.accent);
}

void Gui::picker_footer(Widgets& kit, const Config& config) {
  const Theme& theme = *kit.m_theme;
  const float s = kit.m_scale;
  const ImGuiViewport* V = ImGui::GetMainViewport();
  const auto [unit, F, S, L, R, T, B0, B1, P, G] = picker_frame(s);
  // Centres the text in the lowest 30 scaled pixels, which keeps it clear of the body: B1 ends 36
  // above the bottom.
  const float y = V->WorkPos.y + V->WorkSize.y - 30 * s + (30 * s - F) / 2;
  ImDrawList* list = ImGui::GetWindowDrawList();
  draw_text(list, F, ImVec2(L, y), theme.text_disabled, i18n::tr("Type to search. Arrows or the D-pad choose."));
  std::string keys = i18n::format("Enter: play   %s: settings   %s: quit", hotkey_key_label(config, hotkey_overlay),
                                  hotkey_key_label(config, hotkey_quit));
  // Added before the text is measured, because the line is placed from its right end.
  if (compat::has_gamepad()) keys = std::string(i18n::tr("A: play")) + "   " + keys;
  draw_text(list, F, ImVec2(R - text_width(F, keys.c_str()), y), theme.text_disabled, keys);
}

void Gui::picker_empty(Widgets& kit, const Config& config) {
  const Theme& theme = *kit.m_theme;
  const float s = kit.m_scale;
  const ImGuiViewport* V = ImGui::GetMainViewport();
  const auto [unit, F, S, L, R, T, B0, B1, P, G] = picker_frame(s);
  const float wrap = V->WorkSize.x - 36 * s;
  ImDrawList* list = ImGui::GetWindowDrawList();
  const char* message = i18n::tr(
      "No Model 2 ROM archives were found in the ROM folder. Copy .zip or .7z ROM sets there or pick another folder "
      "in Settings > Paths.");
  float y = T + 60 * s;
  draw_text(list, F, ImVec2(L, y), theme.text_secondary, message, wrap);
  // Measured with the wrap it was drawn with, so that what follows starts below the last line
  // however many the translation needs.
  y += text_size(F, message, wrap).y;
  float button_y = y + 16 * s;
  if (!config.model2_rom_dir.empty()) {
    const std::string folder = i18n::format("Current ROM folder: %s", config.model2_rom_dir.c_str());
    draw_text(list, F, ImVec2(L, y + 10 * s), theme.text_secondary, folder, wrap);
    // With F = 16 and s = 1 the button moves from 16 to 42 pixels below the message, which makes
    // room for the folder line.
    button_y = y + 10 * s + F + 16 * s;
  }
  if (kit.text_button(i18n::tr("Set ROM Folder..."), ImVec2(L, button_y), button_primary)) {
    // Opens the settings at the page of folders instead of starting a picker from here.
    m_menu_open = true;
    m_page = 3;
  }
}

void Gui::picker_grid(Widgets& kit, const std::vector<int>& passing) {
  using compat::Key;
  const Theme& theme = *kit.m_theme;
  const float s = kit.m_scale;
  const auto px = [s](float v) { return v * s; };
  const ImGuiIO& io = ImGui::GetIO();
  const auto [unit, F, S, L, R, T, B0, B1, P, G] = picker_frame(s);

  // Room for the scrollbar is taken off whether or not it shows, so the tiles keep their size when
  // it appears. With G = 850, s = 1 and a scrollbar of 14, U is 828.
  const float U = G - ImGui::GetStyle().ScrollbarSize - px(8);
  const int c = picker_columns(U, s);
  // The gaps between columns are taken off first. For U = 828 and 5 columns: (828 - 48) / 5 = 156
  // wide, so the box is floor(179.4) = 179 high; with S = 13 the caption adds 40, which makes H =
  // 219.
  const float w = std::floor((U - float(c - 1) * px(12)) / float(c));
  const float h = std::floor(1.15f * w);
  const float k = std::round(2 * S + px(14));
  const float H = h + k;
  // Groups are used only while all systems are shown; with one system chosen there is nothing to
  // separate.
  const bool grouped = m_system_filter == 0;
  const PickerGrid grid = layout_picker_grid(m_picker_entries, passing, c, w, H, s, grouped);
  const int n = int(grid.tiles.size());

  // Selection and keys.
  int p = -1;
  // p is a place among the tiles now shown, while m_picker_selected is an index into the whole
  // list. A filter changes the first and leaves the second as it is.
  for (int i = 0; i < n; ++i)
    if (grid.tiles[size_t(i)].entry == m_picker_selected) p = i;
  // The filter has hidden the selected game, so the first tile takes over. This also guarantees
  // picker_pane a valid index whenever there are tiles.
  if (n > 0 && p < 0) {
    p = 0;
    m_picker_selected = grid.tiles[0].entry;
    m_picker_scroll_request = true;
  }
  if (n > 0 && !load_error_open()) {
    if (!io.WantTextInput) {
      compat::own_keys({Key::left, Key::right, Key::up, Key::down, Key::pad_left, Key::pad_right, Key::pad_up,
                        Key::pad_down});
      const int across = (compat::key_pressed(Key::right, true) || compat::key_pressed(Key::pad_right, true))  ? 1
                         : (compat::key_pressed(Key::left, true) || compat::key_pressed(Key::pad_left, true)) ? -1
                                                                                                             : 0;
      const int down = (compat::key_pressed(Key::down, true) || compat::key_pressed(Key::pad_down, true))  ? 1
                       : (compat::key_pressed(Key::up, true) || compat::key_pressed(Key::pad_up, true)) ? -1
                                                                                                       : 0;
      // Returns p itself when there is no move to make, so the timers restart and the grid scrolls
      // only on a real change.
      const int moved = picker_move(grid.tiles, p, across, down);
      if (moved != p) {
        p = moved;
        select_picker_entry(grid.tiles[size_t(p)].entry);
        m_picker_scroll_request = true;
      }
      if (compat::key_pressed(Key::enter, false) || compat::key_pressed(Key::keypad_enter, false) ||
          compat::key_pressed(Key::pad_a, false))
        m_launch_request = m_picker_entries[size_t(m_picker_selected)].set;
    } else if (compat::key_pressed(Key::enter, false) || compat::key_pressed(Key::keypad_enter, false)) {
      // Enter also launches while the search field is being edited; the arrows are left to the
      // caret there.
      m_launch_request = m_picker_entries[size_t(m_picker_selected)].set;
    }
  }

  m_art_cycle_time += io.DeltaTime;
  // The index just counts up, one step every two seconds. It is reduced to the number of pictures
  // where it is used.
  if (m_art_cycle_time >= 2.0f) {
    m_art_cycle_time = 0;
    m_art_cycle_index += 1;
  }

  // The grid.
  ImGui::SetCursorScreenPos(ImVec2(L, B0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::BeginChild("##grid", ImVec2(G, B1 - B0), false,
                    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus);
  ImGui::PopStyleVar();
  ImDrawList* list = ImGui::GetWindowDrawList();
  // The cursor position includes the scroll offset, so O moves with the content, while top and
  // bottom come from the window and stay fixed. Comparing the two tells which tiles are in view.
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const ImVec2 O(start.x + px(4), start.y + px(4));
  const float top = ImGui::GetWindowPos().y;
  const float bottom = top + ImGui::GetWindowSize().y;
  const float grid_height = B1 - B0;
  for (const PickerGroup& group : grid.groups)
    kit.draw_caps_text(list, ImVec2(O.x + px(2), O.y + group.y + px(4)), theme.text_disabled, group.system->c_str());
  if (n == 0) draw_text(list, F, ImVec2(O.x, O.y + px(8)), theme.text_secondary, i18n::tr("No game matches."));

  // Height of the caption strip under a picture; it is lower than the caption of a tile without
  // one, which leaves the picture more room.
  const float band = px(6) + 0.82f * S;
  for (const PickerTile& tile : grid.tiles) {
    PickerEntry& entry = m_picker_entries[size_t(tile.entry)];
    const bool selected = tile.entry == m_picker_selected;
    const ImVec2 Q(O.x + tile.x, O.y + tile.y);
    const ImVec2 Q1(Q.x + w, Q.y + H);
    // Tiles up to one tile height outside the view are still built, so their pictures can load
    // before they scroll in. Those further away are skipped.
    if (Q1.y < top - H || Q.y > bottom + H) {
      // A skipped tile does not reach the scroll code below, so the request is served here. The
      // scroll centres the tile: at y = 1000 with a grid height of 612 and H = 219 it is 1000 -
      // 196.5 = 803.5, and the first rows stop at 0.
      if (selected && std::exchange(m_picker_scroll_request, false))
        ImGui::SetScrollY(std::max(tile.y - (grid_height - H) / 2, 0.0f));
      continue;
    }
    // State 0 marks artwork that is still to be loaded; poll_scraper puts an entry back to it when
    // new pictures arrive.
    if (entry.texture_state == 0 && m_picker_backend) entry.load_artwork(m_picker_backend, m_scraper, m_art_budget);

    // The buttons share one label, so the entry's index tells them apart. It also stays the same
    // when the filter moves the tile.
    ImGui::PushID(tile.entry);
    ImGui::SetCursorScreenPos(Q);
    const bool clicked = ImGui::InvisibleButton("##tile", ImVec2(w, H));
    const bool hovered = ImGui::IsItemHovered();
    if (clicked) {
      // selected was read before the click, so a first click selects and a click on the tile
      // already selected launches it.
      if (selected) {
        m_launch_request = entry.set;
      } else {
        select_picker_entry(tile.entry);
      }
    }
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) m_launch_request = entry.set;
    // The request is used up even when the tile is fully in view and no scroll is needed; left
    // standing, it would pull the grid back after the user scrolls away.
    if (selected && std::exchange(m_picker_scroll_request, false) && (Q.y < top || Q1.y > bottom))
      ImGui::SetScrollY(std::max(tile.y - (grid_height - H) / 2, 0.0f));

    // Read again because a click in this pass may just have selected the tile.
    const bool shown_selected = tile.entry == m_picker_selected;
    list->AddRectFilled(Q, Q1, hovered && !shown_selected ? lerp_colour(theme.control, theme.text, 0.06f) : theme.control,
                        px(6));
    const ImU32 caption = shown_selected ? theme.text : theme.text_secondary;
    if (entry.texture_state == 1 && !entry.textures.empty() && m_picker_backend) {
      const size_t count = entry.textures.size();
      // Only the selected tile goes through its pictures; the others stay on the first.
      const size_t pick = shown_selected && count >= 2 ? size_t(m_art_cycle_index) % count : 0;
      const PickerTexture& texture = entry.textures[pick];
      const ImVec2 a0(Q.x + px(1.5f), Q.y + px(1.5f));
      const ImVec2 a1(Q.x + w - px(1.5f), Q.y + H - band);
      // The smaller ratio fits the whole picture without distortion. An area of 153 x 200.8 and a
      // texture of 600 x 800 give 0.255 and 0.251, so the picture is drawn 150 x 200 and centred.
      const float scale = std::min((a1.y - a0.y) / texture.height, (a1.x - a0.x) / texture.width);
      const float dw = std::floor(texture.width * scale);
      const float dh = std::floor(texture.height * scale);
      const ImVec2 p0(std::floor(a0.x + (a1.x - a0.x - dw) / 2), std::floor(a0.y + (a1.y - a0.y - dh) / 2));
      list->AddImageRounded(static_cast<ImTextureID>(m_picker_backend->overlay_texture_id(texture.handle)), p0,
                            ImVec2(p0.x + dw, p0.y + dh), ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, px(4),
                            ImDrawFlags_RoundCornersAll);
      const float size = 0.82f * S;
      // ellipsize is not told the smaller caption size, so the limit is enlarged by F / size to
      // match text measured at the normal size.
      const std::string title = ellipsize(entry.title, (w - px(10)) * F / size);
      const float tw = text_width(size, title.c_str());
      list->PushClipRect(ImVec2(Q.x, Q1.y - band), Q1, true);
      draw_text(list, size, ImVec2(std::floor(Q.x + (w - tw) / 2), std::floor(Q1.y - band + (band - size) / 2)),
                caption, title);
      list->PopClipRect();
    } else {
      // Without a picture the title is shown twice: large in the box where the picture would be,
      // and in the caption below it. Both are clipped so that a long title stays inside its tile.
      const ImVec2 b0(Q.x + px(1.5f), Q.y + px(1.5f));
      const ImVec2 b1(Q.x + w - px(1.5f), Q.y + h);
      list->AddRectFilled(b0, b1, with_alpha(theme.text, 0.03f), px(3));
      list->PushClipRect(b0, b1, true);
      draw_text(list, std::round(1.15f * F), ImVec2(b0.x + px(10), b0.y + px(10)), theme.text_disabled, entry.title,
                b1.x - b0.x - px(20));
      list->PopClipRect();
      list->PushClipRect(ImVec2(Q.x, Q.y + h), Q1, true);
      draw_text(list, S, ImVec2(Q.x + px(8), Q.y + h + px(6)), caption, entry.title, w - px(16));
      list->PopClipRect();
    }
    if (shown_selected) {
      kit.draw_focus_ring(list, Q, Q1, px(6));
    } else {
      list->AddRect(Q, Q1, theme.outline, px(6), 0, unit);
    }
    ImGui::PopID();
  }
  // Skipped tiles submit no item, so this last one at the end of the content tells ImGui how far
  // the grid can scroll.
  ImGui::SetCursorScreenPos(ImVec2(O.x, O.y + grid.content_height));
  ImGui::Dummy(ImVec2(1, 1));
  ImGui::EndChild();

  picker_pane(kit, n > 0);
}

void Gui::picker_pane(Widgets& kit, bool selection) {
  const Theme& theme = *kit.m_theme;
  const float s = kit.m_scale;
  const auto px = [s](float v) { return v * s; };
  const auto [unit, F, S, L, R, T, B0, B1, P, G] = picker_frame(s);
  const float left = L + G + px(14);
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(ImVec2(left, B0), ImVec2(left + P, B1), theme.card, px(8));
  list->AddRect(ImVec2(left, B0), ImVec2(left + P, B1), theme.outline, px(8), 0, unit);
  // Without a match the pane stays as an empty card, and the list is not indexed.
  if (!selection) return;

  const PickerEntry& entry = m_picker_entries[size_t(m_picker_selected)];
  const float x = left + px(16);
  const float inner = P - px(32);
  float y = B0 + px(16);
  list->PushClipRect(ImVec2(left, B0), ImVec2(left + P, B1), true);
  const float t = std::round(1.3f * F);
  draw_text(list, t, ImVec2(x, y), theme.text, entry.title, inner);
  // A long title may wrap, so the next line starts below its measured height.
  y += text_size(t, entry.title.c_str(), inner).y + px(6);
  if (const std::string made = joined(entry.manufacturer, entry.year); !made.empty()) {
    draw_text(list, F, ImVec2(x, y), theme.text_secondary, made);
    y += F + px(2);
  }
  draw_text(list, S, ImVec2(x, y), theme.text_disabled, joined(entry.system, entry.set));
  y += S + px(10);
  list->AddLine(ImVec2(x, y), ImVec2(left + P - px(16), y), theme.separator, unit);
  y += px(10);
  list->PopClipRect();

  const char* play = i18n::tr("Play");
  // Placed from the bottom edge, so it does not move with the length of the title.
  const ImVec2 button(x, B1 - px(16) - px(24));
  if (kit.button(play, button, ImVec2(text_width(F, play) + px(24), px(24)), button_primary, true))
    m_launch_request = entry.set;
  draw_text(list, F, ImVec2(button.x + text_width(F, play) + px(24) + px(10), button.y + (px(24) - F) / 2),
            theme.text_disabled, i18n::tr("Enter"));

  ImGui::SetCursorScreenPos(ImVec2(x, y));
  // The description takes what is left between the rule and the button. With B1 = 684 and s = 1
  // the button is at 644, and from y = 160 that leaves 472. The minimum of one line matters
  // because BeginChild reads a height of zero or less as a request to fill the remaining space.
  const float visible = std::max(F, button.y - px(12) - y);
  ImGui::BeginChild("##desc", ImVec2(inner, visible), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground |
                        ImGuiWindowFlags_NoNav);
  ImDrawList* desc = ImGui::GetWindowDrawList();
  const ImVec2 origin = ImGui::GetWindowPos();
  if (!entry.description.empty()) {
    const float height = text_size(F, entry.description.c_str(), inner).y;
    // The timer lives in the Gui and select_picker_entry sets it to 0, which is what restarts the
    // scroll for another game.
    const float offset = description_offset(m_desc_scroll_time, ImGui::GetIO().DeltaTime, height, visible);
    draw_text(desc, F, ImVec2(origin.x, origin.y - offset), theme.text_secondary, entry.description, inner);
  } else {
    // "Fetching" only while the worker may still deliver: offline, a
    // failed query leaves no file and the set waits for the next start.
    const bool fetching = !entry.info_loaded && m_scraper && m_scraper->fetching();
    draw_text(desc, F, origin, theme.text_secondary,
              i18n::tr(fetching ? "Fetching description..." : "No description available."), inner);
  }
  ImGui::EndChild();
}

}  // namespace vrn::osd
