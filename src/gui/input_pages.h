#pragma once
// What the Input page's three sub-pages and the Gamepad page's three views
// share: the live axis bar, the gun button names, the pad picture's anchors
// and the texts of a binding, and the cabinet panel of the Cabinet view.
//
// page_input.cpp: the device selector, the Wheel and Light gun pages
// page_gamepad.cpp: the Gamepad page, its layouts and the capture queue
// pad_views.cpp: the Gamepad and Shortcuts views on the pad picture, the
//                Cabinet view
#include <imgui.h>

#include <array>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/config.h"
#include "app/families.h"
#include "base/types.h"
#include "gui/controls.h"
#include "gui/theme.h"

namespace vrn::osd {

class Widgets;

// A slider row over a u32 key, its value shown through the printf
// `format` ("%d%%"); true when it changed the key.
bool u32_slider(Widgets& kit, const char* label, const char* hint, u32& key, int min, int max, int step,
                const char* format, bool disabled);

// The live bar of one axis against its deadzone (percent of the travel
// about the centre), at the cursor, as wide as the current item width and
// one frame tall. Not interactive.
void draw_axis_meter(const char* id, i16 value, u32 deadzone_percent);

// The Sinden-style border colour from red, green and blue in 0..1, each
// clamped, times 255 and rounded to nearest, as 0xRRGGBB.
u32 pack_border_colour(float red, float green, float blue);

// A gun button's Linux input-event code as its BTN_ name, else "0x%x".
std::string gun_button_name(u32 code);

// The pad picture, a 1452 x 940 RGBA PNG embedded in the program.
std::span<const u8> pad_picture_png();
// Normalised (x, y) on the picture of an SDL gamepad button or axis;
// (-1, -1) for one the picture does not show.
std::pair<float, float> pad_button_anchor(i32 button);
std::pair<float, float> pad_axis_anchor(i32 axis);
// The SDL axis a PadBindings axis slot uses when its binding is -1.
i32 pad_axis_slot(i32 slot);
// Where the pad views put the picture and size their boxes, for an area
// `W` wide from x0 whose content starts at `top`, at UI scale s; `aspect`
// is the picture's height over its width, 0 without a picture.
struct PadViewLayout {
  float bw = 0, bh = 0;  // box size
  float pw = 0, ph = 0;  // picture size
  float px = 0, py = 0;  // picture's top left
};
PadViewLayout pad_view_layout(float x0, float top, float W, float s, float aspect);
// The colour of the leader and dot of a binding code.
ImU32 input_colour(i32 code);

// What a generic row is bound to in layout `layout` for `player`.
std::string binding_label(int row, const PadBindings& layout, int player);
// The label and the right-aligned value of one box at (x, y).
void draw_slot_text(ImDrawList* list, ImVec2 pos, ImVec2 size, float font_size, float scale, const Theme& theme,
                    const char* label, const char* value, bool dim, bool capturing);

// The Cabinet view's panel.
struct CabinetCell {
  i32 control = -1;
  ImVec2 min, max;
  ImVec2 centre;
  float size = 0;
};
bool is_main_control_kind(i32 kind);
std::string describe_cabinet_control(const CabinetControl& control, const PadBindings& layout, int player);
std::vector<CabinetCell> draw_cabinet_panel(const Widgets& kit, const std::vector<CabinetControl>& controls,
                                            const std::vector<std::string>& descriptions, int highlighted,
                                            ImVec2 origin, float width, float* height_used);
// The live state of every control of `cabinet` from the layout and the
// pad's six axes (a pressed slot through is_binding_pressed).
void update_cabinet_state(std::vector<CabinetControl>& controls, const PadBindings& layout, int player,
                          const std::array<i16, 6>& axes, const Input* input);
// The reading of axis slot `slot` in the layout: -1 to 1 (pedals 0 to 1).
float read_axis_slot(const PadBindings& layout, int player, int slot, const std::array<i16, 6>& axes,
                     const Input* input);

// The Gamepad page's working state, built afresh every frame.
struct PadPage {
  float scale = 1;
  const ControlProfile* profile = nullptr;
  PadBindings reference;
  PadBindings working;
  PadBindings* edited = nullptr;
  bool own_layout = false;  // the shown family has its own entry
  CabinetControls cabinet;
  std::array<i16, 6> axes{};
  std::array<bool, generic_control_count> shown{};
  int hidden = 0;
  bool capture_shown = false;  // a capture is armed for the shown player this frame
};

}  // namespace vrn::osd
