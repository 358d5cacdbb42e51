// The touch pad's layout: a frame of system buttons that follows the
// display only (its unit u is the display's short side over 720) and the
// game's controls, which also follow the size setting (k = u x scale),
// standing on a baseline that clears the bottom row when the two would
// collide. Which cabinet's controls are shown is decided by the control
// vocabulary's predicates over the family's profile.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gui/controls.h"
#include "gui/text.h"
#include "gui/virtual_gamepad.h"
#include "i18n/i18n.h"

namespace vrn::osd {
namespace {

using Control = VirtualGamepad::Control;
using B = TouchBinding;

// Input-type bits of the game list.
constexpr u32 in_viewchange = 1u << 11;
constexpr u32 in_handbrake = 1u << 12;
constexpr u32 in_analog_joystick = 1u << 15;
constexpr u32 in_fishing = 1u << 18;
constexpr u32 in_ski = 1u << 19;
constexpr u32 in_magtruck = 1u << 20;
constexpr u32 in_harley = 1u << 21;

// One control of a row or of the diamond before it is placed.
struct Item {
  // Besides tying a touch to the control, the number picks the hide bit. Its action depends on the
  // layout: 18 is M.GUN on a tank and GEAR- in a car.
  u32 type;
  const char* label;
  B kind;
  u8 index;
  bool accent = false;
  // Shown on round buttons only; add_row drops it.
  const char* caption = nullptr;
};

struct Point {
  float x;
  float y;
};

// The game controls' geometry, shared by the layouts.
struct Frame {
  // The display's size and the two units; the caller fills these four before game_controls works
  // out the rest.
  float W, H, u, k;
  float R;          // stick radius
  Point left;       // stick centres
  Point right;
  // y grows downwards, so the controls' lower edges lie on this line and rows above them subtract
  // from it.
  float baseline;   // Hb: where the game controls stand
  // The face diamond: centre, spot offset and button radius.
  Point diamond;
  float o, r;
};

Control rect(u32 type, float x, float y, float w, float h, const char* label) {
  Control c;
  c.type = type;
  c.x = x;
  c.y = y;
  c.w = w;
  c.h = h;
  c.label = label;
  return c;
}

Control circle(u32 type, Point at, float radius, const char* label) {
  Control c = rect(type, at.x, at.y, radius, 0, label);
  c.round = true;
  return c;
}

// Copies the binding and the looks but neither type nor label, which stay as `c` has them. Callers
// with a finished control can therefore pass a null label in the item.
Control bound(Control c, const Item& item) {
  c.bind_kind = item.kind;
  c.bind_index = item.index;
  c.accent = item.accent;
  c.caption = item.caption;
  return c;
}

// A cluster of small rectangles, left to right, centred on (cx, cy).
void add_row(std::vector<Control>& out, const Frame& f, float cx, float cy, float width, float height,
             const std::vector<Item>& items) {
  const size_t count = items.size();
  if (count == 0) return;
  const float n = float(count);
  // The gap narrows as the row fills. Two items in a width of 180 at k = 1 get a gap of 12 and
  // cells of 84, centred 48 to each side of cx.
  const float gap = (count >= 4 ? 6 : count == 3 ? 8 : 12) * f.k;
  const float cell = (width - (n - 1) * gap) / n;
  // Cells stay between 44k and 92k. The lower limit wins over `width`: four items in 180 would get
  // 40.5 each, are raised to 44 and make a row of 194, still centred on cx.
  const float m = cell > 92 * f.k ? 92 * f.k : std::max(cell, 44 * f.k);
  // The centre of the first cell: half the row's real length to the left of cx, then half a cell
  // back.
  float x = cx - (n * m + (n - 1) * gap) / 2 + m / 2;
  for (const Item& item : items) {
    Control c = bound(rect(item.type, x, cy, m, height, item.label), item);
    c.caption = nullptr;
    out.push_back(c);
    x += m + gap;
  }
}

enum Spot { bottom, right, left, top };

// `o` is the distance from the diamond's centre to each button's centre.
Point spot(const Frame& f, Spot s) {
  switch (s) {
    case bottom: return {f.diamond.x, f.diamond.y + f.o};
    case right: return {f.diamond.x + f.o, f.diamond.y};
    case left: return {f.diamond.x - f.o, f.diamond.y};
    case top: break;
  }
  return {f.diamond.x, f.diamond.y - f.o};
}

void add_face(std::vector<Control>& out, const Frame& f, Spot s, const Item& item) {
  out.push_back(bound(circle(item.type, spot(f, s), f.r, item.label), item));
}

// The row over the diamond.
void add_diamond_row(std::vector<Control>& out, const Frame& f, float height, const std::vector<Item>& items) {
  // The row is as wide as the diamond, and its centre lies 26k above the top button's upper edge.
  // A row 36k high thus leaves 8k free between them.
  add_row(out, f, f.diamond.x, f.diamond.y - f.o - f.r - 26 * f.k, 2 * (f.o + f.r), height, items);
}

void add_right_stick(std::vector<Control>& out, const Frame& f) {
  out.push_back(circle(touch_right_stick, f.right, f.R, ""));
}

// Rows over the sticks stand this far above the baseline.
float over_sticks(const Frame& f, float lift) { return f.baseline - 2 * f.R - lift * f.k; }

const char* tr(const char* text) { return i18n::tr(text); }

void twin_stick_layout(std::vector<Control>& out, const Frame& f) {
  // The left stick is already in `out`, as game_controls adds it before it chooses a layout.
  add_right_stick(out, f);
  const float y = over_sticks(f, 32);
  // The shots go through the pedals and the dashes through the gear buttons.
  add_row(out, f, f.left.x, y, 2 * f.R, 38 * f.k,
          {{20, "L SHOT", B::brake, 0}, {18, "L DASH", B::cabinet_button, pad_gear_down}});
  add_row(out, f, f.right.x, y, 2 * f.R, 38 * f.k,
          {{19, "R DASH", B::cabinet_button, pad_gear_up}, {21, "R SHOT", B::accelerator, 0, true}});
}

void tank_layout(std::vector<Control>& out, const Frame& f) {
  add_right_stick(out, f);
  const float item = 34 * f.k;
  add_row(out, f, f.left.x, over_sticks(f, 24), 2 * f.R, item,
          {{23, tr("REV"), B::cabinet_button, pad_gear_down}, {22, tr("FWD"), B::cabinet_button, pad_gear_up}});
  // Three buttons share this row, so it is a little wider than the stick: 2.1 R gives cells of
  // about 57.7k instead of 54.7k.
  add_row(out, f, f.right.x, over_sticks(f, 24), 2.1f * f.R, item,
          {{18, tr("M.GUN"), B::cabinet_button, pad_button1},
           {19, tr("CANNON"), B::cabinet_button, pad_button2},
           {21, tr("GAS"), B::accelerator, 0, true}});
  // This row's centre is 42k above the one below; with rows 34k high that leaves 8k between them.
  add_row(out, f, f.right.x, over_sticks(f, 66), 2.1f * f.R, item,
          {{14, "VR1", B::cabinet_button, pad_button3},
           {15, "VR2", B::cabinet_button, pad_button4},
           {16, "VR3", B::cabinet_button, pad_up}});
}

void fishing_layout(std::vector<Control>& out, const Frame& f) {
  add_right_stick(out, f);
  add_row(out, f, f.right.x, over_sticks(f, 24), 2 * f.R, 36 * f.k,
          {{20, tr("TENSION"), B::brake, 0}, {21, tr("REEL"), B::accelerator, 0, true}});
  add_row(out, f, f.right.x, over_sticks(f, 68), 2 * f.R, 36 * f.k,
          {{14, tr("CAST"), B::cabinet_button, pad_button1}, {15, tr("SELECT"), B::cabinet_button, pad_button2}});
}

void magtruck_layout(std::vector<Control>& out, const Frame& f) {
  add_right_stick(out, f);
  // A single item would fill the whole 180k, so the 92k limit sets its width.
  add_row(out, f, f.right.x, over_sticks(f, 26), 2 * f.R, 38 * f.k,
          {{14, tr("PEDAL"), B::cabinet_button, pad_button1, true}});
}

// Shared by the ski bit and by the board games labelled "Skis", which differ only in the two
// buttons of the row. The pad buttons 2, 3 and 1 are west, north and east in SDL's numbering and
// match the spots they stand on.
void ski_layout(std::vector<Control>& out, const Frame& f, const Item& row_left, const Item& row_right) {
  add_face(out, f, left, {16, "SEL 1", B::pad_button, 2, true});
  add_face(out, f, top, {17, "SEL 2", B::pad_button, 3});
  add_face(out, f, right, {15, "SEL 3", B::pad_button, 1});
  add_diamond_row(out, f, 36 * f.k, {row_left, row_right});
}

// The three variants share one steering kind and are told apart by the profile's label texts, so
// changing such a label also changes the layout chosen here.
void board_layout(std::vector<Control>& out, const Frame& f, const ControlProfile* p) {
  if (label_is(p, "Steer / Aim", "Skis")) {
    ski_layout(out, f, {23, "ZOOM-", B::pad_button, 12}, {22, "ZOOM+", B::pad_button, 11});
  } else if (label_is(p, "Gear Down", "Pitch Left")) {
    add_face(out, f, bottom, {14, "SET", B::pad_button, 0, true});
    add_face(out, f, left, {23, "SEL -", B::pad_button, 12});
    add_face(out, f, top, {22, "SEL +", B::pad_button, 11});
    add_diamond_row(out, f, 36 * f.k,
                    {{18, tr("PITCH L"), B::pad_button, 9}, {19, tr("PITCH R"), B::pad_button, 10}});
  } else {
    add_face(out, f, bottom, {14, tr("JUMP F"), B::pad_button, 0, true});
    add_face(out, f, right, {15, tr("JUMP T"), B::pad_button, 1});
    // The slides press the trigger axes 4 and 5, which a touch drives to full; there is no
    // half-way position.
    add_face(out, f, left, {20, tr("SLIDE L"), B::pad_axis, 4});
    add_face(out, f, top, {21, tr("SLIDE R"), B::pad_axis, 5});
    add_diamond_row(out, f, 36 * f.k, {{24, "SEL <", B::pad_button, 13}, {25, "SEL >", B::pad_button, 14}});
  }
}

// Stands over the left stick, because the diamond takes the right side.
void throttle_row(std::vector<Control>& out, const Frame& f) {
  add_row(out, f, f.left.x, over_sticks(f, 24), 2 * f.R, 36 * f.k,
          {{20, tr("THR-"), B::brake, 0}, {21, tr("THR+"), B::accelerator, 0}});
}

void stick_layout(std::vector<Control>& out, const Frame& f, const ControlProfile* p) {
  // The input bit is tested before the labels, so it wins when a profile also matches one of them.
  if (profile_has_flag(p, in_analog_joystick)) {
    add_face(out, f, bottom, {14, tr("TRIG 1"), B::cabinet_button, pad_up, true});
    add_face(out, f, right, {15, tr("TRIG 2"), B::cabinet_button, pad_down});
    add_face(out, f, left, {16, tr("EVT 1"), B::cabinet_button, pad_button1});
    add_face(out, f, top, {17, tr("EVT 2"), B::cabinet_button, pad_button2});
  } else if (label_is(p, "Steer / Aim", "Yoke")) {
    throttle_row(out, f);
    add_face(out, f, bottom, {14, tr("LASER"), B::cabinet_button, pad_button1, true});
    add_face(out, f, right, {15, tr("TORPEDO"), B::cabinet_button, pad_button2});
    add_face(out, f, left, {16, tr("VIEW"), B::cabinet_button, pad_button3});
  } else if (!label_is(p, "Button 3", "Smoke")) {
    // Reached by the remaining profiles without a "Smoke" button. These three act on the virtual
    // pad directly and not through the cabinet bindings, and there is no throttle row.
    add_face(out, f, bottom, {21, tr("M.GUN"), B::pad_axis, 5, true});
    add_face(out, f, right, {20, tr("MSL"), B::pad_axis, 4});
    add_face(out, f, top, {17, tr("VIEW"), B::pad_button, 3});
  } else {
    throttle_row(out, f);
    add_face(out, f, bottom, {14, tr("M.GUN"), B::cabinet_button, pad_button1, true});
    add_face(out, f, right, {15, tr("MSL"), B::cabinet_button, pad_button2});
    add_face(out, f, left, {16, tr("SMOKE"), B::cabinet_button, pad_button3});
    // These four types share one hide bit, so the player hides the VR buttons together.
    add_diamond_row(out, f, 36 * f.k,
                    {{22, "VR1", B::cabinet_button, pad_up},
                     {25, "VR2", B::cabinet_button, pad_right},
                     {23, "VR3", B::cabinet_button, pad_down},
                     {24, "VR4", B::cabinet_button, pad_left}});
  }
}

void driving_layout(std::vector<Control>& out, const Frame& f, const ControlProfile& p) {
  add_face(out, f, bottom, {21, "A", B::accelerator, 0, true, tr("GAS")});
  const ControlProfile* pp = &p;
  // Here the gear slots carry other functions, so the spots and the row are fixed and the gear and
  // extras logic below is passed over.
  if (label_is(pp, "Gear Down", "Cancel Error")) {
    add_face(out, f, right, {20, "B", B::brake, 0, false, tr("BRAKE")});
    add_face(out, f, left, {14, tr("ENTRY"), B::cabinet_button, pad_button1});
    add_face(out, f, top, {15, tr("CALL"), B::cabinet_button, pad_button2});
    add_diamond_row(out, f, 36 * f.k, {{18, tr("ERR"), B::pad_button, 9}, {19, tr("NET"), B::pad_button, 10}});
    return;
  }
  const bool brake = p.has_brake;
  if (brake) add_face(out, f, right, {20, "B", B::brake, 0, false, tr("BRAKE")});
  // On these games the shift buttons are the punch and the kick. They must not count as gears, or
  // the diamond would show GEAR- and GEAR+; the extras below send the same two slots under their
  // own names.
  const bool punching_rider = p.shift_buttons && !p.gearbox && label_is(pp, "Button 1", "Punch") &&
                              label_is(pp, "Button 2", "Kick");
  const bool gears = !punching_rider && (p.has_gears || p.shift_buttons || p.gearbox);
  if (gears) {
    add_face(out, f, left, {18, "X", B::cabinet_button, pad_gear_down, false, tr("GEAR-")});
    add_face(out, f, top, {19, "Y", B::cabinet_button, pad_gear_up, false, tr("GEAR+")});
  }
  std::vector<Item> extras;
  if (profile_has_flag(pp, in_harley)) {
    extras = {{14, tr("MUSIC"), B::cabinet_button, pad_button1}, {15, tr("VIEW"), B::cabinet_button, pad_button2}};
  } else if (punching_rider) {
    extras = {{14, tr("PUNCH"), B::cabinet_button, pad_gear_up}, {15, tr("KICK"), B::cabinet_button, pad_gear_down}};
  } else {
    // One view button, or none with the view-change bit set, becomes a single VIEW. From two on
    // they are numbered, up to four, and `i` is both the offset of the type and the button slot.
    const u32 n = p.vr_buttons;
    if (n == 1 || (n == 0 && profile_has_flag(pp, in_viewchange))) {
      extras.push_back({14, tr("VIEW"), B::cabinet_button, pad_button1});
    } else if (n >= 2) {
      static constexpr const char* views[] = {"VR1", "VR2", "VR3", "VR4"};
      for (u32 i = 0; i < std::min<u32>(n, 4); ++i) extras.push_back({14 + i, views[i], B::cabinet_button, u8(i)});
    }
    if (profile_has_flag(pp, in_handbrake)) extras.push_back({15, tr("H.BRAKE"), B::cabinet_button, pad_button2});
  }
  // The extras take the free spots first, then the row.
  std::vector<Spot> free;
  // The free spots in order of preference. With brake and gears none is free and the extras all go
  // to the row; without a brake but with gears, the first of four VR buttons goes right and three
  // stay in the row.
  if (!brake) free.push_back(right);
  if (!gears) {
    free.push_back(left);
    free.push_back(top);
  }
  size_t next = 0;
  for (; next < extras.size() && next < free.size(); ++next) {
    Item item = extras[next];
    item.accent = false;
    add_face(out, f, free[next], item);
  }
  // `next` is the number already placed. When none is left the vector is empty and add_row adds
  // nothing.
  add_diamond_row(out, f, 36 * f.k, std::vector<Item>(extras.begin() + long(next), extras.end()));
}

void buttons_layout(std::vector<Control>& out, const Frame& f, const ControlProfile* p) {
  static constexpr const char* names[] = {"Button 1", "Button 2", "Button 3", "Button 4"};
  static constexpr const char* letters[] = {"A", "B", "X", "Y"};
  static constexpr Spot spots[] = {bottom, right, left, top};
  // Counts placed buttons, not names, so a missing one leaves no hole: without Button 2, Button 3
  // moves to the right spot but keeps its type 16 and slot 2.
  size_t placed = 0;
  // Stays true only when all four buttons exist under their plain names, as with a null profile;
  // LB and RB are offered just then.
  bool generic = true;
  for (u32 i = 0; i < 4; ++i) {
    const char* label = p ? control_label_by_name(*p, names[i]) : names[i];
    if (!label) {
      generic = false;
      continue;
    }
    if (std::strcmp(label, names[i]) != 0) generic = false;
    add_face(out, f, spots[placed++], {14 + i, touch_label(label, letters[i]), B::cabinet_button, u8(i), i == 0});
  }
  if (p && p->has_bats) {
    add_diamond_row(out, f, 36 * f.k, {{21, tr("BAT"), B::accelerator, 0}});
  } else if (generic) {
    add_diamond_row(out, f, 32 * f.k,
                    {{18, "LB", B::cabinet_button, pad_gear_down}, {19, "RB", B::cabinet_button, pad_gear_up}});
  }
}

void game_controls(std::vector<Control>& out, const Config& config, const ControlProfile* p, Frame& f,
                   float mx, float my, float bottom_row_centre, float bottom_row_half, float bh2) {
  const float k = f.k;
  f.R = 90 * k;
  const float edge = std::max(mx, 38 * k);
  const bool direct_aim = p && p->gun && config.touch_gun_aim == touch_aim_direct;
  // The width the controls claim at each side: a direct-aim button's diameter, or 224k, which is
  // the driving diamond, 2 x (68 + 44), and covers the stick's 180k as well.
  const float side = direct_aim ? 84 * k : std::max(224 * k, 2 * f.R);
  const float c = bottom_row_centre;
  // At 1280 x 720 and 100% the row runs from about 318 to 962 while the sides need up to 283 and
  // from 997, so nothing collides. At 150% the left side needs 411 and reaches into the row.
  const bool collides =
      c - bottom_row_half < side + edge + 18 * f.u || f.W - edge - side - 18 * f.u < c + bottom_row_half;
  // In the 150% case the row's height, margin and gap add up to 65.25 + 20.16 + 14 = 99.4, more
  // than 44k = 66, so the baseline rises to about 620.6. At 100% it is 676.
  const float inset = collides ? std::max(44 * k, bh2 + my + 14 * f.u) : std::max(44 * k, my);
  f.baseline = f.H - inset;
  f.left = {edge + f.R, f.baseline - f.R};
  f.right = {f.W - edge - f.R, f.baseline - f.R};
  const bool driving = uses_driving_layout(p);
  f.r = (driving ? 44 : 40) * k;
  f.o = (driving ? 68 : 66) * k;
  // Placed so that the right button touches the side margin and the bottom button the baseline.
  f.diamond = {f.W - edge - f.o - f.r, f.baseline - f.o - f.r};

  // Two buttons in the lower corners and no stick. `p` is not null here, since direct_aim requires
  // a profile.
  if (direct_aim) {
    const float g = 42 * k;
    out.push_back(bound(circle(15, {edge + g, f.baseline - g}, g, tr(p->missile ? "MSL" : "RELOAD")),
                        {15, nullptr, B::cabinet_button, pad_button2}));
    out.push_back(bound(circle(14, {f.W - edge - g, f.baseline - g}, g, tr("FIRE")),
                        {14, nullptr, B::cabinet_button, pad_button1, true}));
    return;
  }
  out.push_back(circle(touch_left_stick, f.left, f.R, ""));
  // The first match wins, so the order matters: a ski bit is taken before steering kind 5, and
  // both before the plain stick and driving layouts.
  if (is_twin_stick(p)) {
    twin_stick_layout(out, f);
  } else if (is_tank(p)) {
    tank_layout(out, f);
  } else if (profile_has_flag(p, in_fishing)) {
    fishing_layout(out, f);
  } else if (profile_has_flag(p, in_magtruck)) {
    magtruck_layout(out, f);
  } else if (profile_has_flag(p, in_ski)) {
    ski_layout(out, f, {18, tr("POLE L"), B::pad_button, 9}, {19, tr("POLE R"), B::pad_button, 10});
  } else if (p && p->steering == 5) {
    board_layout(out, f, p);
  } else if (profile_has_flag(p, in_analog_joystick) || (p && p->steering == 3)) {
    stick_layout(out, f, p);
  } else if (driving) {
    // The profile is dereferenced, so uses_driving_layout must not hold for a null one.
    driving_layout(out, f, *p);
  } else {
    buttons_layout(out, f, p);
  }
}

}  // namespace

// SETTINGS and EXIT have no bit, so no mask can hide them. The masks are kept in the
// configuration; moving a bit would change what an existing mask hides.
u32 touch_hide_bit(int type) {
  switch (type) {
    case touch_fps: return 0x8000;
    case touch_service:
    case touch_test: return 0x4000;
    case touch_save:
    case touch_slot:
    case touch_load: return 0x2000;
    case touch_coin: return 0x800;
    case touch_start: return 0x1000;
    default: break;
  }
  // Types 12 to 21 take bits 0 to 9, so 14 gives 0x4; 22 to 25 share bit 10.
  if (type >= 12 && type <= 21) return 1u << (type - 12);
  if (type >= 22 && type <= 25) return 0x400;
  return 0;
}

std::vector<Control> build_touch_layout(const Config& config, const ControlProfile* profile, bool full,
                                        float width, float height, char (&slot_text)[touch_slot_text_size],
                                        int slot) {
  std::vector<Control> out;
  // Written as a negated comparison so that a NaN size gives an empty layout too.
  if (!(width > 0) || !(height > 0)) return out;
  const float W = width, H = height;
  // A setting outside the range is pulled in, so a 0 gives 0.6 and no control shrinks to nothing.
  const float s = float(std::clamp<u32>(config.virtual_gamepad_scale, 60, 150)) / 100.0f;
  const float u = std::min(W, H) / 720.0f;
  const float k = u * s;
  const float mx = std::max(0.032f * W, 34 * u);
  const float my = std::max(0.028f * H, 20 * u);
  // The pixel floors keep the buttons usable on small displays: with a short side of 360, u is 0.5
  // and 51 x 22 becomes 90 x 38.
  const float bw = std::max(102 * u, 90.0f);
  const float bh = std::max(44 * u, 38.0f);
  out.reserve(32);

  // The top system controls.
  Control fps = rect(touch_fps, mx + bw / 2, my + bh / 2, bw, bh, tr("FPS"));
  fps.accent = config.show_fps;
  out.push_back(fps);
  // The button is 1.22 bw wide, so moving its centre by 0.1 bw lines its left edge up with FPS to
  // within 0.01 bw.
  const Control settings = rect(touch_settings, fps.x + 0.1f * bw, fps.y + bh + 10 * u, 1.22f * bw, bh, tr("SETTINGS"));
  out.push_back(settings);
  Control exit = rect(touch_exit, W - mx - bw / 2, fps.y, bw, bh, tr("EXIT"));
  exit.exit_style = true;
  out.push_back(exit);
  // SERVICE and TEST between FPS and EXIT, or under them in the second row
  // when the gap is too narrow, shrunk only where there is some room.
  const float inner_left = mx + bw;
  const float inner_right = W - mx - bw;
  const float room = std::max(0.0f, inner_right - inner_left - 18 * u);
  float service_w = 1.12f * bw;
  float test_w = 0.96f * bw;
  const float need = service_w + test_w + 10 * u;
  float pair_y = fps.y;
  if (room < need) {
    pair_y = settings.y;
    // On 360 x 800 the room is 137 and the need 192.2, so the pair moves down and shrinks by 0.71,
    // to about 72 and 62. With 120 pixels or less it keeps its full widths.
    if (room > 120) {
      const float f = std::min(room / need, 1.0f);
      service_w *= f;
      test_w *= f;
    }
  }
  const float mid = (inner_left + inner_right) / 2;
  // Each centre is offset by half of the other button plus the gap, which centres the pair as a
  // whole although the widths differ.
  out.push_back(rect(touch_service, mid - (10 * u + test_w) / 2, pair_y, service_w, bh, tr("SERVICE")));
  out.push_back(rect(touch_test, mid + (10 * u + service_w) / 2, pair_y, test_w, bh, tr("TEST")));
  if (!full) return out;

  // The bottom row: COIN, SAVE, SLOT, LOAD, START.
  const float q = std::clamp(0.25f * s + 0.75f, 0.85f, 1.25f);
  const float avail = std::max(W - 2 * mx, 240.0f);
  const float bh2 = std::max(58 * u * q, 52.0f);
  // 9.8% of the available width, at least 94 pixels and at most 146u; 1280 x 720 gives about 117.
  const float bw2 = 0.098f * avail > 146 * u ? 146 * u : std::max(0.098f * avail, 94.0f);
  const float step = bw2 + 14 * u;
  const float c = mx + avail / 2;
  const float row_y = H - my - bh2 / 2;
  char text[64];
  std::snprintf(text, sizeof text, "%s %d", tr("SLOT"), slot);
  copy_cut(slot_text, touch_slot_text_size, text);
  // COIN and START carry cabinet bindings; SAVE, SLOT and LOAD have none and are known by their
  // type.
  out.push_back(bound(rect(touch_coin, c - 2 * step, row_y, bw2, bh2, tr("COIN")),
                      {touch_coin, nullptr, B::cabinet_button, pad_coin}));
  out.push_back(rect(touch_save, c - step, row_y, bw2, bh2, tr("SAVE")));
  // The control holds a pointer into the caller's buffer, so a later build into the same buffer
  // also changes the text of an earlier result.
  out.push_back(rect(touch_slot, c, row_y, bw2, bh2, slot_text));
  out.push_back(rect(touch_load, c + step, row_y, bw2, bh2, tr("LOAD")));
  out.push_back(bound(rect(touch_start, c + 2 * step, row_y, bw2, bh2, tr("START")),
                      {touch_start, nullptr, B::cabinet_button, pad_start}));

  Frame f{};
  f.W = W;
  f.H = H;
  f.u = u;
  f.k = k;
  // The row's half width is two steps to an outer button's centre plus half a button.
  game_controls(out, config, profile, f, mx, my, c, bw2 / 2 + 2 * step, bh2);
  return out;
}

std::vector<Control> VirtualGamepad::layout(const Config& config, const ControlProfile* profile, bool full,
                                            float width, float height) {
  std::vector<Control> controls =
      build_touch_layout(config, profile, full, width, height, m_slot_label, m_slot);
  const std::string family = profile ? profile->family : std::string();
  const auto own = config.family_pad_bindings.find(family);
  // A family's own bindings replace the general mask and are not added to it: an own mask of 0
  // shows the controls that the general one hides.
  const u32 mask = own != config.family_pad_bindings.end() ? own->second.touch_hidden : config.pad_bindings.touch_hidden;
  if (mask != 0) {
    // Removal comes after placing, so the remaining controls keep their positions and leave the
    // gaps open.
    std::erase_if(controls, [mask](const Control& c) { return (touch_hide_bit(int(c.type)) & mask) != 0; });
  }
  return controls;
}

std::vector<std::pair<int, std::string>> touch_layout_names(const Config& config, const ControlProfile* profile) {
  char slot_text[touch_slot_text_size] = "SLOT 1";
  // The size is only a stand-by for placing; the names are copied into strings, so the local slot
  // buffer need not outlive the call.
  const std::vector<Control> controls = build_touch_layout(config, profile, true, 1280, 720, slot_text, 1);
  std::vector<std::pair<int, std::string>> names;
  const auto merge = [&names](u32 bit, const std::string& name) {
    if (bit == 0 || name.empty()) return;
    for (auto& [entry_bit, text] : names) {
      if (entry_bit != int(bit)) continue;
      // Controls with one bit are joined in layout order, giving "VR1 / VR2 / VR3 / VR4". The
      // search keeps a repeated name, such as that of the save row, from being added again.
      if (text.find(name) == std::string::npos) text += " / " + name;
      return;
    }
    names.emplace_back(int(bit), name);
  };
  const auto own_name = [](const Control& c) -> std::string {
    // The caption comes first because the label of a driving button is only a letter: "A" with the
    // caption GAS is listed as GAS.
    if (c.caption && *c.caption) return c.caption;
    return c.label ? c.label : "";
  };
  // Needed before the loop, since the left stick precedes the right one in the list and its name
  // depends on it.
  const bool twin = std::any_of(controls.begin(), controls.end(),
                                [](const Control& c) { return c.type == touch_right_stick; });
  // SETTINGS and EXIT, types 1 and 5, are left out and reach the first loop, where merge drops
  // them for having no bit.
  const auto system = [](u32 type) { return (type >= 2 && type <= 4) || (type >= 7 && type <= 11); };
  for (const Control& c : controls) {
    if (system(c.type)) continue;
    std::string name;
    if (c.type == touch_left_stick) {
      name = tr(twin ? "Left stick" : "Analog stick");
    } else if (c.type == touch_right_stick) {
      name = tr("Right stick");
    } else {
      name = own_name(c);
    }
    merge(touch_hide_bit(int(c.type)), name);
  }
  // A second pass lists the system controls after the game's, although the layout holds the top
  // ones first.
  for (const Control& c : controls) {
    if (!system(c.type)) continue;
    std::string name;
    if (c.type >= touch_save && c.type <= touch_load) {
      name = tr("SAVE / SLOT / LOAD");
    } else if (c.type == touch_service || c.type == touch_test) {
      name = tr("SERVICE / TEST");
    } else {
      name = own_name(c);
    }
    merge(touch_hide_bit(int(c.type)), name);
  }
  return names;
}

}  // namespace vrn::osd
