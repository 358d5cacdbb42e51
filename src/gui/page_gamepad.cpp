// The Gamepad sub-page: the on-screen pad's rows, the layouts (the default
// one and each family's own), the capture of new bindings from the pad one
// row at a time or all in turn, and the stick and rumble rows.
//
// A family without a layout of its own is shown on a working copy of the
// layout it plays with; the copy reaches the settings only once it differs,
// so a family gets an entry by a real change and by nothing else.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <string>

#include "app/log.h"
#include "app/pad_bindings.h"
#include "gui/gui.h"
#include "gui/input_pages.h"
#include "gui/text.h"
#include "gui/virtual_gamepad.h"
#include "i18n/i18n.h"
#include "osd/input.h"

namespace vrn::osd {
namespace {

using i18n::tr;

// Whether generic row `row` of player p differs between two layouts.
bool row_differs(int row, const PadBindings& a, const PadBindings& b, int p) {
  // The control's kind decides which arrays of the layout hold its binding, and index is the slot
  // within them. A stick takes two neighbouring axis slots, k and k + 1, and a pedal has both an
  // axis and a button.
  const GenericControl& g = generic_controls[size_t(row)];
  const size_t k = size_t(g.index);
  const size_t q = size_t(p);
  switch (g.kind) {
    case generic_button: return a.buttons[q][k] != b.buttons[q][k];
    case generic_pedal: return a.axes[q][k] != b.axes[q][k] || a.axis_buttons[q][k] != b.axis_buttons[q][k];
    case generic_stick: return a.axes[q][k] != b.axes[q][k] || a.axes[q][k + 1] != b.axes[q][k + 1];
    default: return a.axes[q][k] != b.axes[q][k] || a.axis_invert[q][k] != b.axis_invert[q][k];
  }
}

const char* row_label(const PadPage& page, int row) {
  // A null label means the cabinet has no control for this row, so the generic name is used. The
  // same null decides in page_gamepad whether the row counts as unused.
  const char* label = page.cabinet.labels[size_t(row)];
  return tr(label ? label : generic_controls[size_t(row)].name);
}

}  // namespace

// Points page.edited at the bindings the rows will change, and sets page.reference to what they
// are compared with. It has to run again whenever m_layout_family changes, because profile,
// reference, edited and own_layout all depend on it.
void Gui::load_layout(Config& config, PadPage& page) {
  page.profile = nullptr;
  for (const ControlProfile& profile : m_control_profiles) {
    // If no profile has this family, profile stays null, and the code below passes 0 for its
    // inputs.
    if (!m_layout_family.empty() && profile.family == m_layout_family) page.profile = &profile;
  }
  page.reference = config.pad_bindings;
  page.own_layout = false;
  // The default layout is edited in place. Its reference is a copy taken now, so a row differs
  // from it only through changes made since this load.
  if (m_layout_family.empty()) {
    page.edited = &config.pad_bindings;
    return;
  }
  // The family's own entry is removed from a copy of the settings, so the lookup gives what the
  // family would play with if it had no layout of its own. Looking it up in config itself would
  // compare an own layout with itself.
  Config copy = config;
  copy.family_pad_bindings.erase(m_layout_family);
  page.reference = pad_bindings_for_game(copy, m_layout_family, page.profile ? page.profile->inputs : 0);
  const auto found = config.family_pad_bindings.find(m_layout_family);
  if (found != config.family_pad_bindings.end()) {
    // Points straight into the map, so edits reach the settings at once. The pointer is invalid
    // once the entry is erased and must then be set again.
    page.edited = &found->second;
    page.own_layout = true;
  } else {
    // edited now points into page itself, so a PadPage has to be passed by reference: a copy would
    // still point at the working layout of the first one.
    page.working = page.reference;
    page.edited = &page.working;
  }
}

// Does nothing for the default layout, for a family that already has an entry, or while the
// working copy equals the reference. Otherwise it creates the entry and moves edited onto it, so
// later edits go straight to the settings and a second call returns at the first test.
void Gui::store_layout(Config& config, PadPage& page) {
  if (page.edited != &page.working || m_layout_family.empty() || page.working == page.reference) return;
  config.family_pad_bindings[m_layout_family] = page.working;
  page.edited = &config.family_pad_bindings[m_layout_family];
  page.own_layout = true;
}

// Drawn twice on the page, under two labels. Both rows share m_layout_family and the filter text,
// so a pick in either one changes the layout for the whole page. The untranslated label serves as
// the row's id, which keeps it the same in every language.
void Gui::family_row(Widgets& kit, Config& config, PadPage& page, const char* label, const char* help) {
  std::vector<std::string> items;
  items.reserve(m_control_profiles.size() + 1);
  items.emplace_back(tr("Default"));
  // Item 0 is the default layout, so profile k is item k + 1. A family without a profile leaves
  // Default selected.
  int selected = 0;
  for (size_t k = 0; k < m_control_profiles.size(); ++k) {
    const ControlProfile& profile = m_control_profiles[k];
    std::string item = profile.title.empty() ? profile.family : profile.title;
    if (config.family_pad_bindings.count(profile.family) != 0) item += std::string("  \u00b7  ") + tr("custom");
    items.push_back(std::move(item));
    if (!m_layout_family.empty() && profile.family == m_layout_family) selected = int(k) + 1;
  }
  int index = selected;
  if (help) kit.m_next_help = help;
  RowOptions options;
  options.id = label;
  if (!kit.dropdown_row(tr(label), nullptr, items, &index, m_family_filter, sizeof m_family_filter, options)) return;
  if (index == selected || index < 0 || index > int(m_control_profiles.size())) return;
  // The order matters. store_layout files the working copy under m_layout_family, so it has to run
  // before the name changes, or the edits would land under the new family. load_layout comes last
  // because it overwrites the working copy.
  store_layout(config, page);
  m_layout_family = index == 0 ? std::string() : m_control_profiles[size_t(index) - 1].family;
  cancel_capture();
  load_layout(config, page);
}

// Starts listening for one row on behalf of m_pad_player. One of the two player members is set and
// the other becomes -1, and poll_capture reads this pair to see whether the capture still belongs
// to the player shown.
void Gui::arm_capture(int row, const Input* input) {
  if (row < 0 || row >= generic_control_count) return;
  const GenericControl& g = generic_controls[size_t(row)];
  m_capture_row = row;
  if (g.kind == generic_button) {
    m_axis_capture_player = -1;
    m_button_capture_player = m_pad_player;
    m_button_capture_slot = g.index;
  } else {
    m_button_capture_player = -1;
    m_axis_capture_player = m_pad_player;
    m_axis_capture_slot = g.index;
  }
  m_capture_time = 0;
  // Records where the axes are now, so that movement is judged from this position and not from
  // zero. It is taken again for each queued row, since the stick may still be held from the last
  // one.
  if (input) input->read_pad_axes(m_pad_player, m_capture_rest);
  if (log::level() <= log::debug)
    log::write(log::debug, "input page: capturing %s for player %d", g.name, m_pad_player + 1);
}

// A running capture is cancelled first, even when rows is empty. map_all turns on the time limit
// in poll_capture; without it the row waits until there is input or it is stopped.
void Gui::start_capture(const std::vector<int>& rows, bool map_all, const Input* input) {
  cancel_capture();
  if (rows.empty()) return;
  m_capture_queue.assign(rows.begin(), rows.end());
  m_capture_pos = 0;
  m_map_all = map_all;
  arm_capture(m_capture_queue.front(), input);
}

// Moves on whether or not the current row was bound. With three rows queued, the call that raises
// the position to 3 ends the capture. The player members are cleared first, so if arm_capture
// rejects a row, poll_capture finds no matching player and drops the rest.
void Gui::advance_capture(const Input* input) {
  m_button_capture_player = -1;
  m_axis_capture_player = -1;
  ++m_capture_pos;
  if (m_capture_pos < m_capture_queue.size()) {
    arm_capture(m_capture_queue[m_capture_pos], input);
    return;
  }
  m_capture_queue.clear();
  m_capture_row = -1;
  m_map_all = false;
}

// Runs after load_layout, because it writes the new binding through page.edited. The capture
// itself lives in members and so carries on from one pass to the next.
void Gui::poll_capture(PadPage& page, const Input* input) {
  page.capture_shown = false;
  if (m_capture_row < 0) return;
  // Neither member matches when the player was switched or when both were set to -1. The queue is
  // then dropped without binding anything.
  if (m_pad_player != m_button_capture_player && m_pad_player != m_axis_capture_player) {
    m_capture_queue.clear();
    m_capture_row = -1;
    m_map_all = false;
    m_button_capture_player = -1;
    m_axis_capture_player = -1;
    return;
  }
  m_capture_time += ImGui::GetIO().DeltaTime;
  const GenericControl& g = generic_controls[size_t(m_capture_row)];
  const size_t p = size_t(m_pad_player);
  const size_t slot = size_t(g.index);
  PadBindings& L = *page.edited;
  bool done = false;
  if (input) {
    bool positive = false;
    // Gives the axis that has left its resting position, or a negative number, and sets positive
    // to the direction of the movement.
    const int moved = input->moved_pad_axis(m_pad_player, m_capture_rest, &positive);
    switch (g.kind) {
      case generic_stick:
        // Axes 0 to 3 form two sticks, 0 with 1 and 2 with 3. Moving either axis binds the pair: a
        // push on axis 3 stores 2 and 3. Both inversions are cleared, so an earlier flip does not
        // carry over to the new stick.
        if (moved >= 0 && moved <= 3) {
          const i32 base = moved <= 1 ? 0 : 2;
          L.axes[p][slot] = base;
          L.axes[p][slot + 1] = base + 1;
          L.axis_invert[p][slot] = false;
          L.axis_invert[p][slot + 1] = false;
          done = true;
        }
        break;
      case generic_axis:
        if (moved >= 0 && moved <= 3) {
          L.axes[p][slot] = moved;
          // The user is asked to move the way that raises the control. A move towards the positive
          // end is stored as inverted, one towards the negative end as not inverted.
          L.axis_invert[p][slot] = positive;
          done = true;
        }
        break;
      case generic_pedal: {
        const int pressed = input->pressed_pad_button(m_pad_player);
        // An axis wins over a button seen in the same pass. Binding an axis removes the pedal's
        // button, while binding a button leaves its axis in place, so a pedal can have both. The
        // inversion is the opposite of the plain axis case: a positive pull is stored as not
        // inverted.
        if (moved >= 0) {
          L.axes[p][slot] = moved;
          L.axis_invert[p][slot] = !positive;
          L.axis_buttons[p][slot] = -1;
          done = true;
        } else if (pressed >= 0) {
          L.axis_buttons[p][slot] = pressed;
          done = true;
        }
        break;
      }
      default: {
        int code = input->pressed_pad_button(m_pad_player);
        // An axis can stand in for a button. It is stored as 100 plus the axis for the positive
        // direction and 200 plus the axis for the negative one, so axis 5 pushed negative becomes
        // 205. A real button pressed at the same time is preferred.
        if (code < 0 && moved >= 0) code = moved + (positive ? 100 : 200);
        if (code >= 0) {
          L.buttons[p][slot] = code;
          done = true;
        }
        break;
      }
    }
  }
  // A bound row moves on at once. During Map all, a row that gets no input for six seconds is
  // passed over and keeps the binding it had.
  if (done) {
    advance_capture(input);
  } else if (m_map_all && m_capture_time >= 6.0f) {
    advance_capture(input);
  }
  // Worked out again after the advance, which may have ended the capture or armed the next row.
  page.capture_shown = m_capture_row >= 0 &&
                       (m_pad_player == m_button_capture_player || m_pad_player == m_axis_capture_player);
}

// -1 marks a slot as unbound. A stick clears both of its axis slots, and pedals and plain axes
// also lose their button. The change goes to page.edited, so a family's working copy still needs
// store_layout to keep it.
void Gui::clear_row(PadPage& page, int row) {
  if (row < 0 || row >= generic_control_count) return;
  const GenericControl& g = generic_controls[size_t(row)];
  const size_t p = size_t(std::clamp(m_pad_player, 0, 1));
  const size_t slot = size_t(g.index);
  PadBindings& L = *page.edited;
  switch (g.kind) {
    case generic_stick:
      L.axes[p][slot] = -1;
      L.axes[p][slot + 1] = -1;
      L.axis_invert[p][slot] = false;
      L.axis_invert[p][slot + 1] = false;
      break;
    case generic_button: L.buttons[p][slot] = -1; break;
    default:
      L.axes[p][slot] = -1;
      L.axis_invert[p][slot] = false;
      L.axis_buttons[p][slot] = -1;
      break;
  }
}

// page is local and filled afresh on each call: load_layout first, then the rows that edit through
// page.edited, then store_layout near the end. What has to last between calls, such as the player,
// the family, the view and the capture, is kept in members.
void Gui::page_gamepad(Widgets& kit, Config& config, Input* input) {
  PadPage page;
  page.scale = m_scale > 0 ? m_scale : 1.0f;
  m_pad_player = std::clamp(m_pad_player, 0, 1);
  // The layout follows the running game only when that game changes. Between changes
  // m_layout_family is left alone, so a family picked by hand stays selected.
  if (m_current_family != m_followed_family) {
    m_followed_family = m_current_family;
    m_layout_family = m_current_family;
  }
  load_layout(config, page);

  kit.begin_section(tr("On-screen gamepad"));
  {
    const auto labels = i18n::tr_each<3>({"Automatic", "On", "Off"});
    int index = std::clamp(int(config.virtual_gamepad), 0, 2);
    kit.m_next_help = tr(
        "Shows multi-touch overlay controls tailored to each arcade cabinet (steering/pedals, twin stick, light gun, "
        "or buttons). Automatic enables it when no physical controller is connected.");
    if (kit.segments_row(tr("Virtual gamepad"), tr("Multi-touch overlay controls."), labels, &index, {}))
      config.virtual_gamepad = u32(index);
  }
  const bool off = config.virtual_gamepad == mode_off;
  u32_slider(kit, tr("Opacity"), tr("Transparency of the on-screen buttons."), config.virtual_gamepad_opacity, 15, 100,
             5, "%d%%", off);
  u32_slider(kit, tr("Button size"), tr("Scale of the on-screen sticks and buttons."), config.virtual_gamepad_scale, 60,
             150, 5, "%d%%", off);
  row_gun_touch_aim(kit, config, off);
  // The sensitivity matters just for aiming with the stick, so it is also disabled when the row
  // above picks another aim mode.
  row_stick_aim_sensitivity(kit, config, off || config.touch_gun_aim != touch_aim_stick);
  family_row(kit, config, page, "Buttons for",
             tr("Every game uses the default on-screen controls until you hide or customize buttons for it here."));
  {
    const size_t p = size_t(m_pad_player);
    // Fetched after family_row, which may have moved page.edited to another family's bindings. A
    // reference taken earlier could edit the wrong layout.
    PadBindings& L = *page.edited;
    const auto labels = i18n::tr_each<4>({"Off", "Horizontal", "Vertical", "Both"});
    // The index doubles as two bits, 1 for horizontal and 2 for vertical, so Both is 3. The labels
    // have to keep this order.
    int index = (L.axis_invert[p][pad_aim_x] ? 1 : 0) | (L.axis_invert[p][pad_aim_y] ? 2 : 0);
    kit.m_next_help = tr(
        "Invert left/right (Horizontal), up/down (Vertical), or both stick axes for this game. Applies to both the "
        "on-screen stick and physical gamepads.");
    if (kit.segments_row(tr("Invert stick"), tr("Flip horizontal (X), vertical (Y), or both directions."), labels,
                         &index, {})) {
      // Both flags are written on a pick: Vertical, index 2, clears the x inversion and sets the y
      // one.
      L.axis_invert[p][pad_aim_x] = (index & 1) != 0;
      L.axis_invert[p][pad_aim_y] = (index & 2) != 0;
    }
  }
  {
    PadBindings& L = *page.edited;
    const char* hint = m_layout_family.empty() ? tr("Applies to games using the default layout.")
                       : page.own_layout      ? tr("Custom visibility saved for this game.")
                                              : tr("Uses the default visibility until a control is hidden.");
    const std::array<const char*, 1> labels{tr("Show all")};
    // Show all can be pressed only while something is hidden and the on-screen pad is not off.
    const std::array<bool, 1> enabled{!off && L.touch_hidden != 0};
    kit.m_next_help = tr(
        "Toggle individual on-screen controls for this game. Menu and exit remain visible so you can always get back.");
    if (kit.buttons_row(tr("Visible buttons"), hint, labels, enabled, button_normal, {}) == 0) L.touch_hidden = 0;
    for (const auto& [bit, name] : touch_layout_names(config, page.profile)) {
      // The row's id comes from the control's bit, so it does not change with the translated name.
      const std::string id = i18n::format("touch_vis_%u", unsigned(bit));
      RowOptions options;
      options.disabled = off;
      options.id = id.c_str();
      // A set bit in touch_hidden means hidden, so the switch shows the inverse. Changing one
      // control leaves the other bits as they are.
      bool visible = (L.touch_hidden & u32(bit)) == 0;
      if (kit.switch_row(name.c_str(), nullptr, &visible, options)) {
        if (visible) {
          L.touch_hidden &= ~u32(bit);
        } else {
          L.touch_hidden |= u32(bit);
        }
      }
    }
  }
  kit.end_section();

  kit.begin_section(tr("Gamepad"));
  {
    const size_t pads = input ? input->slots().size() : 0;
    if (pads == 0) {
      kit.status_row(tr("No gamepad connected. Settings still apply once one is."), kit.m_theme->text_disabled);
    } else {
      std::string text;
      const std::vector<std::string> names = input->pad_names();
      for (size_t k = 0; k < names.size(); ++k) {
        // Empty names are skipped but keep their number: if only the second name is set, the text
        // reads P2. If no name is set, a plain count is shown instead, capped at 99.
        if (names[k].empty()) continue;
        if (!text.empty()) text += "  \u00b7  ";
        text += i18n::format("P%d: %s", int(k) + 1, names[k].c_str());
      }
      if (text.empty())
        text = i18n::format_plural("%d gamepad connected.", "%d gamepads connected.", int(std::min<size_t>(pads, 99)),
                                   int(std::min<size_t>(pads, 99)));
      kit.status_row(text.c_str(), kit.m_theme->positive);
    }
  }
  family_row(kit, config, page, "Layout for",
             tr("Every game uses the default layout until it is given one of its own. Pick a game, change a binding, "
                "and the game keeps the change. A game shows only the controls its cabinet has."));
  {
    static constexpr std::array<const char*, 2> players{"1", "2"};
    int index = m_pad_player;
    const char* hint = m_layout_family.empty() ? tr("Used by every game without its own layout.")
                       : page.own_layout      ? tr("This game has its own layout.")
                                              : tr("Uses the default layout until a binding is changed.");
    if (kit.segments_row(tr("Player"), hint, players, &index, {})) {
      m_pad_player = std::clamp(index, 0, 1);
      // A capture is armed for one player, so it cannot carry over to the other.
      cancel_capture();
    }
  }
  {
    const auto labels = i18n::tr_each<3>({"Gamepad", "Cabinet", "Shortcuts"});
    int index = std::clamp(m_pad_view, 0, 2);
    kit.m_next_help = tr(
        "Gamepad shows the pad with every binding. Cabinet shows the game's controls as the cabinet has them, each "
        "with what the pad does for it. Shortcuts lists what Guide held with another button does.");
    // Gives the row its own ImGui id scope, so it cannot clash with another widget of the same
    // label.
    ImGui::PushID("view");
    if (kit.segments_row(tr("View"), nullptr, labels, &index, {})) m_pad_view = index;
    ImGui::PopID();
  }

  // The cabinet's labels and the axis readings have to be in place before the steps below: the
  // visibility loop and row_label use the labels, and update_cabinet_state uses both the controls
  // and the axes.
  page.cabinet = build_cabinet_controls(page.profile);
  if (input) input->read_pad_axes(m_pad_player, page.axes);
  page.hidden = 0;
  for (int row = 0; row < generic_control_count; ++row) {
    // A row that was rebound stays visible even if the cabinet has no control for it, so a changed
    // binding is not hidden from the user. The number of hidden rows is used in the closing
    // paragraph.
    const bool shown = row_differs(row, *page.edited, page.reference, m_pad_player) ||
                       page.cabinet.labels[size_t(row)] != nullptr || m_show_unused;
    page.shown[size_t(row)] = shown;
    if (!shown) ++page.hidden;
  }
  update_cabinet_state(page.cabinet.controls, *page.edited, m_pad_player, page.axes, input);
  // Polled before the Layout row and the prompt are drawn, so both show the capture as it stands
  // after this pass's input.
  poll_capture(page, input);

  {
    const bool family = !m_layout_family.empty();
    const std::array<const char*, 3> labels{tr("Map all"), family ? tr("Use default layout") : tr("Reset to SDL defaults"),
                                            m_show_unused ? tr("Hide unused") : tr("Show unused")};
    // Map all waits until no capture is running. A family can go back to the default layout only
    // if it has one of its own, while the default layout can be reset at any time.
    const std::array<bool, 3> enabled{m_capture_row == -1, !family || page.own_layout, family};
    kit.m_next_help = tr(
        "Map all asks for each control of the cabinet in turn: press the pad input for it, or wait and it moves on. "
        "Show unused adds the slots this cabinet has no control for, to bind them anyway.");
    const int pressed = kit.buttons_row(tr("Layout"), nullptr, labels, enabled, button_primary, {});
    if (pressed == 0) {
      // Rows are asked for in the order of the cabinet's controls, leaving out hidden ones. A row
      // that serves two controls is queued once, so the user is not asked twice.
      std::vector<int> queue;
      for (const CabinetControl& control : page.cabinet.controls) {
        for (const int row : generic_controls_of(control)) {
          if (row < 0 || row >= generic_control_count || !page.shown[size_t(row)]) continue;
          if (std::find(queue.begin(), queue.end(), row) == queue.end()) queue.push_back(row);
        }
      }
      start_capture(queue, true, input);
      // poll_capture has already run in this pass, so the flag is set here to show the prompt
      // without waiting for the next one.
      page.capture_shown = m_capture_row >= 0;
    } else if (pressed == 1) {
      if (family) {
        // Erasing the entry invalidates page.edited, which is why it is moved to the working copy
        // right away. Setting that copy equal to the reference keeps store_layout from creating
        // the entry again.
        config.family_pad_bindings.erase(m_layout_family);
        page.working = page.reference;
        page.edited = &page.working;
        page.own_layout = false;
      } else {
        // Resets the bindings of the player shown. The other player's bindings and the hidden
        // on-screen controls are left as they are.
        const PadBindings defaults;
        const size_t p = size_t(m_pad_player);
        config.pad_bindings.buttons[p] = defaults.buttons[p];
        config.pad_bindings.axes[p] = defaults.axes[p];
        config.pad_bindings.axis_invert[p] = defaults.axis_invert[p];
        config.pad_bindings.axis_buttons[p] = defaults.axis_buttons[p];
      }
      cancel_capture();
      page.capture_shown = false;
    } else if (pressed == 2) {
      m_show_unused = !m_show_unused;
    }
  }

  draw_pad_views(kit, page, input);
  // Keeps the edits made in this pass by the rows, the capture and the pad views. A working copy
  // not stored here would be lost, since page ends with the function.
  store_layout(config, page);

  if (page.capture_shown && m_capture_row >= 0) {
    const GenericControl& g = generic_controls[size_t(m_capture_row)];
    const char* label = row_label(page, m_capture_row);
    std::string prompt;
    switch (g.kind) {
      case generic_button: prompt = i18n::format("Press the pad button for %s", label); break;
      case generic_stick: prompt = i18n::format("Push the stick for %s", label); break;
      case generic_axis: prompt = i18n::format("Move the stick the way that raises %s", label); break;
      default: prompt = i18n::format("Pull the trigger or push the stick for %s", label); break;
    }
    std::string hint;
    if (m_map_all) {
      // Rounded up, so 4.2 seconds in, with 1.8 left, the hint says 2. The lower bound of 0 keeps
      // a late frame from showing a negative time.
      const int seconds = int(std::ceil(std::max(0.0f, 6.0f - m_capture_time)));
      hint = i18n::format("%zu of %zu   \u00b7   %d s, then the next   \u00b7   Escape stops", m_capture_pos + 1,
                          m_capture_queue.size(), seconds);
    } else {
      hint = tr("Escape cancels");
    }
    const std::array<const char*, 2> labels{tr("Skip"), tr("Stop")};
    // Skip needs a next row to go to, so it is offered only during Map all.
    const std::array<bool, 2> enabled{m_map_all, true};
    RowOptions options;
    options.id = "mapping";
    const int pressed = kit.buttons_row(prompt.c_str(), hint.c_str(), labels, enabled, button_normal, options);
    if (pressed == 0) {
      // The skipped row keeps its old binding.
      advance_capture(input);
    } else if (pressed == 1) {
      // Ends the whole queue. Rows bound before Stop was pressed keep their new bindings.
      m_button_capture_player = -1;
      m_axis_capture_player = -1;
      m_capture_queue.clear();
      m_capture_row = -1;
      m_map_all = false;
    }
  } else if (m_pad_view == 2) {
    kit.paragraph(tr("Hold Guide, then press the other button; the game does not see them. Exit goes back to the games "
                     "when there are some. Service and Test always work."));
  } else if (page.hidden == 0) {
    kit.paragraph(tr("Click a control or press Enter on it, then press the pad input for it. Right-click, Delete or X "
                     "clears it. The left stick also moves; the shoulders also act as Button 3/4."));
  } else {
    kit.paragraph(i18n::format_plural(
                      "Click a control or press Enter on it, then press the pad input for it. Right-click, Delete or X "
                      "clears it. %d slot this cabinet has no control for is hidden: Show unused lists it.",
                      "Click a control or press Enter on it, then press the pad input for it. Right-click, Delete or X "
                      "clears it. %d slots this cabinet has no control for are hidden: Show unused lists them.",
                      page.hidden, page.hidden)
                      .c_str());
  }
  kit.end_section();

  kit.begin_section(tr("Sticks"));
  kit.m_next_help = tr(
      "Stick travel about centre that reads as centre. Let go of the stick and raise this until the marker below sits "
      "inside the shaded zone. Also applies to stick aiming.");
  u32_slider(kit, tr("Stick deadzone"), nullptr, config.pad_stick_deadzone, 0, 40, 1, "%d%%", false);
  {
    const float s = page.scale;
    const float frame = ImGui::GetFontSize() + 2 * ImGui::GetStyle().FramePadding.y;
    // The meter is placed by hand inside the row, so the left edge is remembered here and the
    // cursor is put back there, below the row, once the meter is drawn.
    const float x = ImGui::GetCursorScreenPos().x;
    const RowLayout row =
        kit.begin_row(tr("Stick position"), tr("The stick now, against the deadzone."), 220 * s, frame, {});
    i16 value = 0;
    if (input) {
      const size_t p = size_t(m_pad_player);
      // Reads the bindings that input is using now, not the layout being edited, so the meter can
      // follow another axis than the one shown above. An unbound or out-of-range axis falls back
      // to axis 0, which keeps the index inside the six readings.
      const i32 bound = input->bindings.axes[p][pad_aim_x];
      const int axis = bound >= 0 && bound < 6 ? bound : 0;
      std::array<i16, 6> axes{};
      input->read_pad_axes(m_pad_player, axes);
      value = axes[size_t(axis)];
      // Negating -32768 gives 32768, which does not fit in an i16, so that one value becomes
      // 32767.
      if (input->bindings.axis_invert[p][pad_aim_x]) value = value == -32768 ? i16(32767) : i16(-value);
    }
    ImGui::SetCursorScreenPos(row.control_pos);
    ImGui::SetNextItemWidth(220 * s);
    draw_axis_meter("stick_centre", value, config.pad_stick_deadzone);
    ImGui::SetCursorScreenPos(ImVec2(x, row.row_bottom));
    kit.publish_help(row, false);
  }
  kit.m_next_help = tr(
      "Response of a stick's travel past its deadzone. Full deflection is always full lock; under 100% the middle of "
      "the travel does less, over 100% it does more.");
  u32_slider(kit, tr("Stick sensitivity"), nullptr, config.pad_stick_sensitivity, 25, 300, 5, "%d%%", false);
  kit.end_section();

  kit.begin_section(tr("Rumble"));
  kit.m_next_help = tr("Vibrates on the game's impacts in driving games. Other games stay quiet.");
  kit.switch_row(tr("Rumble"), tr("The game's impacts, in driving games."), &config.pad_rumble, {});
  // Disabled while rumble is off, using the switch's value from this same pass. The stored
  // strength is kept.
  u32_slider(kit, tr("Rumble strength"), nullptr, config.pad_rumble_strength, 0, 100, 10, "%d%%", !config.pad_rumble);
  kit.m_next_help = tr(
      "An added vibration that grows as you steer. It is not from the game. Turn it off to feel only the game's "
      "impacts.");
  {
    RowOptions options;
    options.disabled = !config.pad_rumble;
    kit.switch_row(tr("Steering vibration"), tr("Grows as you steer; not from the game."), &config.pad_rumble_cornering,
                   options);
  }
  kit.end_section();
}

}  // namespace vrn::osd
