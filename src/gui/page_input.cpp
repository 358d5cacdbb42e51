// Page 2, "Input": the device selector over the Gamepad, Wheel and Light
// gun pages, the captures they arm, the rows and the axis bar they share,
// and the Wheel and Light gun pages themselves.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/log.h"
#include "app/platform/input_devices.h"
#include "gui/gui.h"
#include "gui/input_pages.h"
#include "gui/text.h"
#include "i18n/i18n.h"
#include "osd/input.h"

namespace vrn::osd {
namespace {

using i18n::tr;

// Draws a switch bound straight to the Config field, so a click changes the setting at once and
// later lines of the same frame already see the new value. The pages rely on this when they grey
// dependent rows.
bool switch_key(Widgets& kit, const char* label, const char* hint, bool& key, bool disabled) {
  RowOptions options;
  options.disabled = disabled;
  return kit.switch_row(label, hint, &key, options);
}

// The wheel's axis j now: the live reading once it has moved (or past the
// eight recorded at opening), else the value recorded when it was opened.
i16 wheel_axis_now(const WheelState& wheel, int j) {
  // No open wheel, or an axis of -1 (none assigned), reads as 0, which is centre.
  if (!wheel.joystick || j < 0) return 0;
  // The j > 7 test comes first because only axes 0 to 7 have a recorded value to fall back on.
  // With live_axes at binary 100, axis 2 is read live while axis 1 still returns rest[1].
  if (j > 7 || (wheel.live_axes >> j & 1u) != 0) return platform::joystick_axis(wheel.joystick, j);
  return wheel.rest[size_t(j)];
}

// Pointers to Config members let one loop draw and calibrate each axis. A null invert or half
// means the axis has no such setting, as for steering, so both must be tested before use.
struct WheelAxisRow {
  const char* label;
  i32 Config::*axis;
  bool Config::*invert;
  bool Config::*half;
};
// The position in this table is what m_wheel_capture_axis stores while a capture is armed. The
// label serves twice: translated for display, and as it stands for the row's id.
constexpr std::array<WheelAxisRow, 3> wheel_axis_rows{{
    {"Steering", &Config::wheel_steer_axis, nullptr, nullptr},
    {"Accelerator", &Config::wheel_accel_axis, &Config::wheel_accel_invert, &Config::wheel_accel_half},
    {"Brake", &Config::wheel_brake_axis, &Config::wheel_brake_invert, &Config::wheel_brake_half},
}};

// One bindable wheel control: key points to the Config field holding the joystick button number,
// with -1 for unbound, and hint may be null.
struct WheelButtonRow {
  const char* label;
  i32 Config::*key;
  const char* hint;
};
// m_wheel_capture_button holds an index into this table, so the order decides both the layout and
// which field an armed capture writes.
constexpr std::array<WheelButtonRow, 16> wheel_button_rows{{
    {"Start", &Config::wheel_button_start, nullptr},
    {"Coin", &Config::wheel_button_coin, nullptr},
    {"Button 1", &Config::wheel_button_1, nullptr},
    {"Button 2", &Config::wheel_button_2, nullptr},
    {"Button 3", &Config::wheel_button_3, nullptr},
    {"Button 4", &Config::wheel_button_4, nullptr},
    {"Shift up", &Config::wheel_button_gear_up, nullptr},
    {"Shift down", &Config::wheel_button_gear_down, nullptr},
    {"Gear 1", &Config::wheel_button_gear_1, nullptr},
    {"Gear 2", &Config::wheel_button_gear_2, nullptr},
    {"Gear 3", &Config::wheel_button_gear_3, nullptr},
    {"Gear 4", &Config::wheel_button_gear_4, nullptr},
    {"Neutral", &Config::wheel_button_gear_neutral, nullptr},
    {"Test", &Config::wheel_button_test, nullptr},
    {"Service", &Config::wheel_button_service, nullptr},
    {"Menu", &Config::wheel_button_menu, "This menu."},
}};

// Indexed by gun slot, so the order must match that of config.gun_buttons and gun_button_names.
// The array's size is fixed by gun_button_count: a missing label would compile and leave a null
// pointer.
constexpr std::array<const char*, gun_button_count> gun_slot_labels{
    "Trigger", "Reload/Missile", "Coin", "Start", "Hat up", "Hat down", "Hat left", "Hat right"};

}  // namespace

// Puts an int slider over a u32 setting and returns true only when the user changed it. format
// must take exactly one int; a literal percent sign in it is doubled, so 150 with "%d%%" shows as
// 150%.
bool u32_slider(Widgets& kit, const char* label, const char* hint, u32& key, int min, int max, int step,
                const char* format, bool disabled) {
  // The cap keeps a huge stored value from turning negative in the cast: 4294967295 becomes
  // 2147483647 instead of -1.
  int value = int(std::min<u32>(key, u32(INT_MAX)));
  RowOptions options;
  options.disabled = disabled;
  const std::string text = i18n::format(format, value);
  if (!kit.slider_row(label, hint, &value, min, max, step, text.c_str(), options)) return false;
  // Written only after a change, so merely drawing the page leaves a stored value outside min and
  // max alone. The cast back relies on min not being negative.
  key = u32(value);
  return true;
}

// Draws a horizontal bar with its centre line, the deadzone shaded around it and a marker at the
// axis value. The width comes from the item width, so the caller sets that and the cursor first.
void draw_axis_meter(const char* id, i16 value, u32 deadzone_percent) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float w = std::max(ImGui::CalcItemWidth(), 1.0f);
  const float h = ImGui::GetFontSize() + 2 * style.FramePadding.y;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // The drawing below goes straight to the draw list and takes up no layout space, so this
  // invisible item reserves it. ImGui does not accept a zero size here, hence the minimum width of
  // 1 above.
  ImGui::InvisibleButton(id, ImVec2(w, h));
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(p, ImVec2(p.x + w, p.y + h), ImGui::GetColorU32(ImGuiCol_FrameBg), style.FrameRounding);
  // The deadzone is a share of each half of the bar: at 20 percent on a 200 pixel bar, the shading
  // reaches 20 pixels to either side of the centre.
  const float d = float(deadzone_percent) / 100.0f;
  const float c = p.x + w / 2;
  if (d > 0)
    list->AddRectFilled(ImVec2(c - d * w / 2, p.y), ImVec2(c + d * w / 2, p.y + h),
                        ImGui::GetColorU32(ImGuiCol_FrameBgHovered));
  list->AddLine(ImVec2(c, p.y), ImVec2(c, p.y + h), ImGui::GetColorU32(ImGuiCol_TextDisabled), 1.0f);
  // An i16 goes down to -32768, which divides to slightly below -1; the clamp keeps the marker's
  // centre on the bar. A value of 16384 gives about 0.5, three quarters of the way across.
  const float v = std::clamp(float(value) / 32767.0f, -1.0f, 1.0f);
  const float x = std::round(c + v * w / 2);
  // The marker is grey while the value lies inside the deadzone, edge included, and takes the
  // active colour outside it. At exact centre it is grey even with a deadzone of 0.
  list->AddRectFilled(ImVec2(x - 2, p.y), ImVec2(x + 2, p.y + h),
                      ImGui::GetColorU32(d >= std::fabs(v) ? ImGuiCol_TextDisabled : ImGuiCol_SliderGrabActive));
}

// Names a button by its Linux input event code. Codes 256 to 265 are numbered from zero, so 258
// gives BTN_2; codes without a name here are shown in hex, as 0x120 for 288.
std::string gun_button_name(u32 code) {
  if (code >= 256 && code <= 265) return "BTN_" + std::to_string(code - 256);
  switch (code) {
    case 272: return "BTN_LEFT";
    case 273: return "BTN_RIGHT";
    case 274: return "BTN_MIDDLE";
    case 275: return "BTN_SIDE";
    case 276: return "BTN_EXTRA";
    default: break;
  }
  // Large enough for any u32: the prefix, eight hex digits and the terminator take 11 characters.
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", code);
  return text;
}

// The idle values differ: the wheel's capture is a mode where 0 is idle, while the others hold a
// player number, so player 0 is a real capture and -1 means none.
bool Gui::input_capture_armed() const {
  return m_wheel_capture != 0 || m_button_capture_player >= 0 || m_axis_capture_player >= 0 ||
         m_gun_capture_player >= 0;
}

// Returns each capture of the input pages to idle, along with the row, the map-all flag and the
// queue that go with them. It can be called with nothing armed, and then logs nothing.
void Gui::cancel_capture() {
  // This has to run before the resets, since it looks at the same fields to tell whether there was
  // anything to cancel.
  if (input_capture_armed() && log::level() <= log::debug) log::write(log::debug, "input page: capture cancelled");
  m_wheel_capture = 0;
  m_button_capture_player = -1;
  m_axis_capture_player = -1;
  m_gun_capture_player = -1;
  m_capture_row = -1;
  m_map_all = false;
  m_capture_queue.clear();
}

// Draws the device selector, then exactly one device page under it. input may be null: the wheel
// and light gun pages then show their settings with no device.
void Gui::page_input(Widgets& kit, Config& config, Input* input) {
  const float s = kit.m_scale;
  ImGui::Dummy(ImVec2(0, 14 * s));
  const auto labels = i18n::tr_each<3>({"Gamepad", "Wheel", "Light gun"});
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const ImVec2 size = kit.segmented_size(labels);
  int device = std::clamp(m_input_device, 0, 2);
  // A capture is completed by the row that armed it, and that row is no longer drawn once the page
  // changes. Without the cancel it would stay armed and take a press when the user came back.
  if (kit.segmented("device", start, labels, &device, true)) {
    m_input_device = device;
    cancel_capture();
  }
  // The selector is drawn at an explicit position, so the cursor returns to its start and a blank
  // item of the same size claims the space. The page below then begins under the selector.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(size);
  switch (m_input_device) {
    case 1: page_wheel(kit, config, input); break;
    case 2: page_lightgun(kit, config, input); break;
    default: page_gamepad(kit, config, input); break;
  }
}

void Gui::row_gun_touch_aim(Widgets& kit, Config& config, bool disabled) {
  const auto labels = i18n::tr_each<2>({"Direct touch", "Analog stick"});
  // A stored value other than touch_aim_stick shows as Direct touch, and the setting is rewritten
  // only when the user picks a segment.
  int index = config.touch_gun_aim == touch_aim_stick ? 1 : 0;
  RowOptions options;
  options.disabled = disabled;
  kit.m_next_help = tr(
      "Touch the screen directly to aim and fire, or move the sight from a fixed corner analog stick without "
      "fingers covering the game.");
  if (kit.segments_row(tr("Gun touch aim"), tr("Direct screen touch or fixed corner stick."), labels, &index, options))
    config.touch_gun_aim = index == 1 ? touch_aim_stick : touch_aim_direct;
}

// Stored as a percentage from 25 to 300 in steps of 5; the caller decides whether the row is
// greyed.
void Gui::row_stick_aim_sensitivity(Widgets& kit, Config& config, bool disabled) {
  kit.m_next_help = tr("Speed and response of analog-stick aiming in light-gun games (virtual stick or gamepad).");
  u32_slider(kit, tr("Stick aim sensitivity"), nullptr, config.lightgun_stick_sensitivity, 25, 300, 5, "%d%%",
             disabled);
}

// Draws the wheel settings and runs the axis and button captures as part of drawing their rows,
// once per frame. Settings stay editable with no wheel, but the binding rows are disabled, since
// they need a device to read.
void Gui::page_wheel(Widgets& kit, Config& config, Input* input) {
  const float s = kit.m_scale;
  // Non-null only when a joystick is actually open, so later code can use connected as its one
  // test before touching wheel->joystick.
  const WheelState* wheel = input && input->wheel().joystick ? &input->wheel() : nullptr;
  const bool connected = wheel != nullptr;

  kit.begin_section(tr("Wheel"));
  if (connected) {
    kit.status_row(tr("Wheel connected."), kit.m_theme->positive);
  } else {
    kit.status_row(tr("No wheel connected. Settings still apply once one is."), kit.m_theme->text_disabled);
  }
  kit.m_next_help = tr(
      "Wheel force on driving games: centring and cornering forces decoded from the game's own drive-board commands, "
      "plus an impact jolt when you hit something.");
  switch_key(kit, tr("Force feedback"), tr("The drive board's forces, on a wheel that can make them."), config.wheel_ffb,
             false);
  // Read after the switch is drawn, so turning force feedback off greys the rows below in the same
  // frame.
  const bool ffb_off = !config.wheel_ffb;
  kit.m_next_help = tr(
      "A gain on every force of the drive board. At 100%, the board's full power (63) gives the wheel's full force, "
      "every force in proportion. 200% doubles every force: those above half the board's power (32, Sega Rally's "
      "strongest torque) then saturate.");
  u32_slider(kit, tr("Resistance"), nullptr, config.wheel_ffb_strength, 0, 200, 10, "%d%%", ffb_off);
  kit.m_next_help = tr(
      "The centring spring of the Sega Rally Championship and Daytona USA cabinets: very light, it brings the wheel "
      "back and is barely felt when held against. A share of the resistance above. The other games' cabinets drive "
      "the wheel with no spring, and ignore this setting.");
  u32_slider(kit, tr("Panel spring"), tr("Sega Rally Championship and Daytona USA only, all versions."),
             config.wheel_panel_spring, 0, 100, 5, "%d%%", ffb_off);
  kit.m_next_help = tr(
      "The motor strength set on the drive board's DIP switches, the switches ON counted in binary: 0 = all OFF. "
      "Sega Rally: switches 1-3, 0 to 7 added to every torque. Daytona USA: switches 1-3, 4 times that. Indy 500, "
      "Touring Car, Over Rev, Super GT 24h: switches 1-1 to 1-3, 0 to 7 added to every force.");
  u32_slider(kit, tr("Drive board DIP strength"), tr("The operator's setting, 0 to 7."), config.wheel_drive_dip, 0, 7,
             1, "%d", ffb_off);
  kit.m_next_help = tr(
      "For a wheel whose driver pushes the wrong way: it pulls away from the centre instead of bringing it back, and "
      "the game's forces go the opposite way.");
  switch_key(kit, tr("Invert force feedback"), nullptr, config.wheel_ffb_invert, ffb_off);
  kit.m_next_help = tr(
      "Vibrates on the game's impacts, for wheels without force feedback. It never runs alongside force feedback.");
  switch_key(kit, tr("Rumble"), tr("For wheels without force feedback."), config.wheel_rumble, false);
  // Rumble has its own switch, so its strength and the engine vibration are greyed independently
  // of force feedback.
  const bool rumble_off = !config.wheel_rumble;
  u32_slider(kit, tr("Rumble strength"), nullptr, config.wheel_rumble_strength, 0, 100, 10, "%d%%", rumble_off);
  kit.m_next_help = tr(
      "An added vibration that grows with the throttle. It is not from the game. Turn it off to feel only the game's "
      "force feedback.");
  switch_key(kit, tr("Engine vibration"), tr("Grows with the throttle; not from the game."), config.wheel_rumble_engine,
             rumble_off);
  kit.end_section();

  kit.begin_section(tr("Steering"));
  {
    static constexpr std::array<const char*, 9> ranges{"200", "240", "270", "360", "400",
                                                       "540", "720", "900", "1080"};
    // Must stay in step with the labels above: the chosen segment's index is used directly to look
    // up the degrees, so segment 5 stores 540.
    static constexpr std::array<u32, 9> values{200, 240, 270, 360, 400, 540, 720, 900, 1080};
    // Index 2, 270 degrees, is what the row shows when the stored value matches none of the
    // choices. Config keeps its own value until the user picks a segment.
    int index = 2;
    for (size_t k = 0; k < values.size(); ++k) {
      if (values[k] == config.wheel_steer_degrees) index = int(k);
    }
    kit.m_next_help = tr(
        "Set this to your wheel's own rotation range. The lock angle below is mapped onto it, so matching your wheel "
        "gives arcade-like response.");
    if (kit.segments_row(tr("Steering range"), tr("Your wheel's own rotation, in degrees."), ranges, &index, {}))
      config.wheel_steer_degrees = values[size_t(std::clamp(index, 0, 8))];
  }
  kit.m_next_help = tr(
      "How far to physically turn for full game lock (total, so half each side of centre). Lower is more sensitive.");
  u32_slider(kit, tr("Lock angle"), tr("Rotation to full lock, both sides together."), config.wheel_lock_degrees, 180,
             270, 5, "%d deg", false);
  kit.m_next_help = tr(
      "Wheel travel about centre that reads as centre. Most wheels want none; a little covers one whose centre "
      "wanders. The bar below shows the wheel now against the shaded zone.");
  u32_slider(kit, tr("Centre deadzone"), nullptr, config.wheel_steer_deadzone, 0, 20, 1, "%d%%", false);
  {
    // Same height formula as draw_axis_meter, so the row reserves exactly what the bar will take.
    const float frame = ImGui::GetFontSize() + 2 * ImGui::GetStyle().FramePadding.y;
    const float x = ImGui::GetCursorScreenPos().x;
    const RowLayout row = kit.begin_row(tr("Wheel position"), tr("The wheel now, against the deadzone."), 220 * s,
                                        frame, {});
    // Uses the axis the open wheel is really steering with, not config.wheel_steer_axis, which is
    // -1 while set to auto. With no wheel or no steering axis the marker rests at centre.
    const i16 value = wheel && wheel->steer_axis >= 0 ? wheel_axis_now(*wheel, wheel->steer_axis) : i16(0);
    ImGui::SetCursorScreenPos(row.control_pos);
    ImGui::SetNextItemWidth(220 * s);
    draw_axis_meter("wheel_centre", value, config.wheel_steer_deadzone);
    // The bar was placed by hand at the control position, so the cursor goes back to the left edge
    // and below the row; otherwise the next row would start in the wrong place.
    ImGui::SetCursorScreenPos(ImVec2(x, row.row_bottom));
    kit.publish_help(row, false);
  }
  kit.end_section();

  // The cap bounds every index used with m_wheel_rest below. With no wheel the count is 0, and the
  // capture loops have nothing to read.
  const int axis_count = connected ? std::min(platform::joystick_axis_count(wheel->joystick), 16) : 0;
  kit.begin_section(tr("Axes"));
  kit.paragraph(tr("Auto-detected. Calibrate one if steering or a pedal is wrong: click its value, then operate that "
                   "control."));
  for (size_t r = 0; r < wheel_axis_rows.size(); ++r) {
    const WheelAxisRow& axis_row = wheel_axis_rows[r];
    // m_wheel_capture is 0 when idle, 1 for a button and 2 for an axis. Both kinds share it, so
    // arming one row disarms any other on this page. The value is taken before the row is drawn,
    // so a row armed by this frame's click starts looking on the next.
    const bool capturing = m_wheel_capture == 2 && m_wheel_capture_axis == int(r);
    i32& axis = config.*axis_row.axis;
    // The member pointer is tested before it is followed, because steering has none; its row then
    // shows a plain axis number.
    const bool inverted = axis_row.invert && config.*axis_row.invert;
    const bool half = axis_row.half && config.*axis_row.half;
    std::string value;
    if (capturing) {
      value = tr("operate it...");
    } else if (axis == -1) {
      value = tr("auto");
    } else if (half) {
      // The sign tells which half of the travel is used: axis 2 with both flags set reads "axis 2
      // (half, -)".
      value = i18n::format(inverted ? "axis %d (half, -)" : "axis %d (half, +)", axis);
    } else {
      value = i18n::format(inverted ? "axis %d (inverted)" : "axis %d", axis);
    }
    RowOptions options;
    options.disabled = !connected;
    // The untranslated label keeps the row's id the same in every language.
    options.id = axis_row.label;
    const std::array<const char*, 1> extra{tr("Auto")};
    const int result = kit.capture_row(tr(axis_row.label), nullptr, value.c_str(), capturing, extra, options);
    // Auto also resets the direction and half flags, as they describe the axis that was calibrated
    // and would be wrong for another one.
    if (result == 1) {
      axis = -1;
      if (axis_row.invert) config.*axis_row.invert = false;
      if (axis_row.half) config.*axis_row.half = false;
    } else if (result == 0) {
      if (capturing) {
        m_wheel_capture = 0;
      } else {
        m_wheel_capture = 2;
        m_wheel_capture_axis = int(r);
        // Records where every axis stands at the moment of arming. Detection measures movement
        // from here, so a pedal that rests at one end of its range is not mistaken for one being
        // pressed.
        for (int j = 0; j < axis_count; ++j) m_wheel_rest[size_t(j)] = wheel_axis_now(*wheel, j);
      }
    }
    if (capturing && connected && axis_count > 0) {
      int found = -1;
      // A change must exceed 12000, over a third of the way from centre to full, so jitter or a
      // small knock is ignored. Among the axes past it the largest mover wins, and on a tie the
      // lowest number.
      int largest = 12000;
      for (int j = 0; j < axis_count; ++j) {
        const int diff = std::abs(int(wheel_axis_now(*wheel, j)) - int(m_wheel_rest[size_t(j)]));
        if (diff > largest) {
          largest = diff;
          found = j;
        }
      }
      if (found >= 0) {
        const i16 rest = m_wheel_rest[size_t(found)];
        axis = found;
        // Direction and range follow from the resting value. Rest 32767 and now 10000: the value
        // fell, so inverted, and rest is far from centre, so full travel. Rest 0 and now 20000:
        // not inverted, and since 0 is below 16385 the pedal uses only half of its axis.
        if (axis_row.invert) config.*axis_row.invert = wheel_axis_now(*wheel, found) < rest;
        if (axis_row.half) config.*axis_row.half = std::abs(int(rest)) < 16385;
        m_wheel_capture = 0;
      }
    }
  }
  kit.end_section();

  const int button_count = connected ? platform::joystick_button_count(wheel->joystick) : 0;
  kit.begin_section(tr("Buttons"));
  kit.paragraph(tr("Click a value, then press the wheel button for that control."));
  for (size_t r = 0; r < wheel_button_rows.size(); ++r) {
    const WheelButtonRow& button_row = wheel_button_rows[r];
    // The button rows follow the axis rows' pattern, with mode 1: a click on the value arms the
    // row, and a second click disarms it.
    const bool capturing = m_wheel_capture == 1 && m_wheel_capture_button == int(r);
    i32& key = config.*button_row.key;
    const std::string value = capturing ? std::string(tr("press a button..."))
                              : key == -1 ? std::string(tr("unbound"))
                                          : i18n::format("button %d", key);
    RowOptions options;
    options.disabled = !connected;
    options.id = button_row.label;
    const std::array<const char*, 1> extra{tr("Clear")};
    const int result = kit.capture_row(tr(button_row.label), button_row.hint ? tr(button_row.hint) : nullptr,
                                       value.c_str(), capturing, extra, options);
    if (result == 0) {
      if (capturing) {
        m_wheel_capture = 0;
      } else {
        // The row index is stored along with the mode, because the capture is recognised on the
        // next frame by both matching.
        m_wheel_capture_button = int(r);
        m_wheel_capture = 1;
      }
    } else if (result == 1) {
      key = -1;
    }
    // Scans from button 0 and stops at the first one down, so with 3 and 7 held together 3 is
    // bound. Binding disarms at once, so later rows and frames do not take the same press.
    if (capturing && connected) {
      for (int b = 0; b < button_count; ++b) {
        if (platform::joystick_button(wheel->joystick, b)) {
          key = b;
          m_wheel_capture = 0;
          break;
        }
      }
    }
  }
  kit.end_section();

  kit.begin_section(tr("Gear shifter"));
  kit.m_next_help = tr(
      "With an H shifter bound to Gear 1..4: its lever in none of the gears is in neutral, as on the cabinet. Off, "
      "the last gear stays engaged until another is selected or Neutral is pressed.");
  switch_key(kit, tr("Neutral when no gear is engaged"), tr("Daytona USA and Sega Rally Championship, all versions."),
             config.wheel_shifter_neutral, false);
  kit.m_next_help = tr(
      "Shift up / Shift down (and a gamepad's RB / LB) from one gear to another pass through neutral this long, as a "
      "lever crosses the gate's centre. 0 shifts straight.");
  // Stored in milliseconds, 0 to 500 in steps of 10.
  u32_slider(kit, tr("Neutral between gears"), nullptr, config.wheel_shift_neutral_ms, 0, 500, 10, "%d ms", false);
  kit.end_section();
}

// Draws the light gun settings, the list of guns and the button bindings for two players. guns is
// null without an Input; a capture can still finish then with a mouse button.
void Gui::page_lightgun(Widgets& kit, Config& config, Input* input) {
  const float frame = ImGui::GetFontSize() + 2 * ImGui::GetStyle().FramePadding.y;
  LightGuns* guns = input ? input->light_guns() : nullptr;
  // The game is not running under the menu, so nothing else takes the
  // guns' state meanwhile: the list is brought up to date here.
  if (guns) guns->snapshot();
  const size_t gun_count = guns ? guns->views().size() : 0;

  kit.begin_section(tr("Light gun"));
  {
    const auto labels = i18n::tr_each<3>({"Auto", "On", "Off"});
    // Read as signed, so a stored -1 is Auto and anything past 2 is Off.
    int index = std::clamp(int(config.lightgun), 0, 2);
    kit.m_next_help = tr(
        "The aiming crosshair, with the mouse pointer hidden. Auto turns it on in a gun game; On hides the pointer in "
        "every game; Off never shows a crosshair.");
    if (kit.segments_row(tr("Gun mode"), tr("Crosshair and hidden pointer: in gun games, always, or never."), labels,
                         &index, {}))
      config.lightgun = u32(std::clamp(index, 0, 2));
  }
  kit.m_next_help = tr(
      "Draw Tovrin's own crosshair. Turn off if the gun has its own sight. Positional-gun titles always draw their "
      "own regardless.");
  switch_key(kit, tr("Show crosshair"), tr("Tovrin's own sight."), config.lightgun_crosshair, false);
  kit.m_next_help = tr(
      "A gamepad's stick points at the screen: the crosshair sits in the centre at rest and reaches the edge at full "
      "tilt. Off, the stick moves the crosshair like a mouse.");
  switch_key(kit, tr("Centred stick aim"), tr("A stick points at the screen instead of moving the sight."),
             config.lightgun_pad_centred, false);
  // Greyed while the virtual gamepad is off; the setting itself is kept.
  row_gun_touch_aim(kit, config, config.virtual_gamepad == mode_off);
  row_stick_aim_sensitivity(kit, config, false);
  kit.m_next_help = tr("Hide the white flash Virtua Cop, Virtua Cop 2 and House of the Dead show on each shot.");
  switch_key(kit, tr("Hide shot flash"), tr("The white flash of the gun games."), config.lightgun_hide_flash, false);
  kit.end_section();

  kit.begin_section(tr("Recoil"));
  kit.m_next_help = tr(
      "Kick the gun's rumble motor on each shot, for guns that have one. No effect on a gun without a motor.");
  switch_key(kit, tr("Recoil"), tr("The gun's motor kicks on each shot."), config.lightgun_recoil, false);
  // Follows the Recoil switch just above within the same frame, and the strength is kept while
  // recoil is off.
  u32_slider(kit, tr("Strength"), nullptr, config.lightgun_recoil_strength, 0, 100, 5, "%d%%",
             !config.lightgun_recoil);
  kit.end_section();

  kit.begin_section(tr("Devices"));
  if (gun_count > 0) {
    for (size_t k = 0; k < gun_count; ++k) {
      // The string must outlive the value_row call, as options.id points into it rather than
      // holding a copy. Numbering starts at 1 on screen and at 0 in views().
      const std::string label = i18n::format("Gun %zu", k + 1);
      const std::string hint = i18n::format("Player %zu", k + 1);
      RowOptions options;
      options.id = label.c_str();
      kit.value_row(label.c_str(), hint.c_str(), guns->views()[k].product.c_str(), options);
    }
  } else {
    kit.paragraph(tr("No dedicated light guns detected. Player 1 aims with the mouse; the left button fires and the "
                     "right button reloads (shoot off screen). Plug in guns in absolute mouse mode for independent "
                     "per-player aiming."));
  }
  kit.end_section();

  // Both players' sections are drawn even with fewer guns attached, so bindings can be seen and
  // cleared without the hardware.
  for (int player = 0; player < 2; ++player) {
    kit.begin_section(i18n::format("Gun buttons, player %d", player + 1).c_str());
    if (player == 0)
      kit.paragraph(tr("Click a value, then press the button on that player's gun. With no gun, a mouse button binds "
                       "too."));
    for (int slot = 0; slot < gun_button_count; ++slot) {
      // Player and slot must both match, since the two sections have the same slots.
      const bool capturing = m_gun_capture_player == player && m_gun_capture_button == slot;
      // Here 0 means unbound, unlike the wheel's -1, because the setting holds an unsigned event
      // code.
      u32& code = config.gun_buttons[size_t(player)][size_t(slot)];
      const std::string value = capturing ? std::string(tr("press a button..."))
                                : code == 0 ? std::string(tr("unbound"))
                                            : gun_button_name(code);
      RowOptions options;
      options.id = gun_slot_labels[size_t(slot)];
      const std::array<const char*, 1> extra{tr("Clear")};
      // The rows of both players use the same slot labels as ids. Pushing the player number keeps
      // them apart; without it ImGui would treat the two Trigger rows as one item. It must be
      // popped before the loop can continue.
      ImGui::PushID(player);
      const int result =
          kit.capture_row(tr(gun_slot_labels[size_t(slot)]), nullptr, value.c_str(), capturing, extra, options);
      ImGui::PopID();
      if (result == 0) {
        if (capturing) {
          m_gun_capture_player = -1;
        } else {
          m_gun_capture_button = slot;
          m_gun_capture_player = player;
          if (log::level() <= log::debug)
            log::write(log::debug, "input page: capturing gun %d %s", player + 1, gun_button_names[size_t(slot)]);
          // A press from before the capture (the game's last shot) is not
          // the answer to it.
          if (size_t(player) < gun_count) guns->take_last_pressed(size_t(player));
        }
      } else if (result == 1) {
        code = 0;
      }
      // Only the row that was already armed when this frame began looks for a press. The click
      // that arms a row therefore stops here and is not itself bound as the left button.
      if (!capturing) continue;
      u32 taken = 0;
      // The bounds check comes first because a player may have no gun. A gun's press has priority
      // over the mouse below.
      if (size_t(player) < gun_count) taken = guns->take_last_pressed(size_t(player));
      // The mouse counts only when the row itself was not clicked. Otherwise the click on the
      // value that cancels the capture, or the one on Clear, would be bound as the left button.
      if (taken == 0 && result == -1) {
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
          // The Linux codes for the left, right and middle mouse buttons, the same numbering
          // gun_button_name reads, so a left click shows as BTN_LEFT on the next frame.
          taken = 272;
        } else if (ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
          taken = 273;
        } else if (ImGui::IsMouseClicked(ImGuiMouseButton_Middle)) {
          taken = 274;
        }
      }
      if (taken != 0) {
        code = taken;
        m_gun_capture_player = -1;
        if (log::level() <= log::debug)
          log::write(log::debug, "input page: gun %d %s = %u", player + 1, gun_button_names[size_t(slot)], taken);
      }
    }
    kit.end_section();
  }

  kit.begin_section(tr("Gun border"));
  kit.m_next_help = tr(
      "A bright frame around the game image that a camera-based gun tracks for aiming. Only shown in light-gun mode.");
  switch_key(kit, tr("Show border"), tr("The frame a camera gun tracks."), config.sinden_border, false);
  // Taken once after the switch, so the colour and thickness rows agree, and the BeginDisabled and
  // EndDisabled calls below stay paired.
  const bool border_off = !config.sinden_border;
  {
    RowOptions options;
    options.disabled = border_off;
    const float x = ImGui::GetCursorScreenPos().x;
    const RowLayout row = kit.begin_row(tr("Colour"), nullptr, frame, frame, options);
    ImGui::SetCursorScreenPos(row.control_pos);
    const u32 rgb = config.sinden_border_colour;
    // Splits the packed colour, red in the high byte, into the 0 to 1 floats ImGui edits: 0xFF8000
    // gives 1.0, about 0.502 and 0.
    float colour[3] = {float((rgb >> 16) & 0xFF) / 255.0f, float((rgb >> 8) & 0xFF) / 255.0f,
                       float(rgb & 0xFF) / 255.0f};
    if (border_off) ImGui::BeginDisabled();
    if (ImGui::ColorEdit3("##sinden_colour", colour,
                          ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel))
      config.sinden_border_colour = pack_border_colour(colour[0], colour[1], colour[2]);
    if (border_off) ImGui::EndDisabled();
    // The colour button was placed by hand, so the cursor moves to the left edge below the row
    // before the next one is drawn.
    ImGui::SetCursorScreenPos(ImVec2(x, row.row_bottom));
    kit.publish_help(row, false);
  }
  u32_slider(kit, tr("Thickness"), tr("In game-image pixels."), config.sinden_border_thickness, 1, 64, 1, "%d px",
             border_off);
  kit.end_section();
}

// The reverse of the split in page_lightgun: packs three channels as 0xRRGGBB with the top byte
// zero.
u32 pack_border_colour(float red, float green, float blue) {
  // Clamping keeps a channel within 8 bits, so it cannot spill into its neighbour. Adding 0.5
  // rounds to nearest, where plain truncation could lose a step each time: 0.5 becomes 128, and
  // 128 / 255 packs back to 128.
  const auto byte = [](float v) { return u32(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return byte(red) << 16 | byte(green) << 8 | byte(blue);
}

}  // namespace vrn::osd
