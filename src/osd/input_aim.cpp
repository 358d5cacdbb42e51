// Light-gun games: the aim of each player from a light gun, the mouse, a
// finger, a stick or the keyboard, written as the gun board's coordinates
// (digital guns) or as analog channels (analog guns), with the crosshair
// records the overlay draws.
#include <algorithm>
#include <cmath>

#include "osd/input_frame.h"
#include "render/viewport.h"

namespace vrn::osd {

namespace p = platform;
namespace sc = platform::scancode;

namespace {

// The four codes are consecutive and ordered player 1 x, y, player 2 x, y. map_light_guns relies
// on this: it subtracts control_p1x to get an index k, where k / 2 is the player and an even k is
// an x axis.
constexpr u8 control_p1x = 8, control_p1y = 9, control_p2x = 10, control_p2y = 11;

// The 496 native columns inside the rectangle the picture gets; in 16:9 the
// rectangle also holds the widescreen columns on both sides.
render::ViewRect picture_rect(float width, float height, const ViewParams& view) {
  const render::ViewRect area{view.game_x, view.game_y, view.game_width, view.game_height};
  // Sizes that are zero, negative or NaN become 0 here, because converting such a negative or NaN
  // float to unsigned is undefined.
  const u32 w = width > 0.0f ? u32(width) : 0;
  const u32 h = height > 0.0f ? u32(height) : 0;
  render::ViewRect r = render::fit_viewport(w, h, u32(view.aspect_mode), u32(view.scaling_method), area);
  if (view.aspect_mode == 2) {
    // 662 columns are the 496 native ones plus 83 on each side. A fitted rectangle 1324 pixels
    // wide at x 0 becomes 992 wide at x 166, so aim 0 to 1 spans the native columns and the wide
    // ones lie outside it.
    const float inner = r.width * 496.0f / 662.0f;
    r.x += (r.width - inner) * 0.5f;
    r.width = inner;
  }
  return r;
}

bool held(const GunView& gun, i32 code) { return gun.button(code); }

u8 to_byte(float value) {
  // The negated comparison also catches NaN, which would fail a plain "value <= 0" test and reach
  // the cast.
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  return u8(value);
}

// A channel's byte for a position through its curve points. Points at the
// same position give the lower point's value; beyond the first and last
// points the end segments go on in a straight line.
u8 curve_value(const rom::AnalogChannel& c, float v) {
  const size_t n = std::min<size_t>(c.point_count, rom::AnalogChannel::max_points);
  float value;
  if (n < 2) {
    // With fewer than two points the byte runs straight from min to max. A position outside 0 to
    // 1, as in the widescreen columns, goes past min or max and is limited only by the byte range
    // below.
    value = float(c.min) + float(c.max - c.min) * (c.reverse ? 1.0f - v : v);
  } else {
    // The last segment is the default for positions past every point. Otherwise the first segment
    // whose upper point is at or beyond v wins: with points at 0, 0.5 and 1, v = 0.5 takes segment
    // 0 with t = 1.
    size_t seg = n - 2;
    for (size_t i = 0; i + 1 < n; ++i) {
      if (c.points[i + 1].at >= v) {
        seg = i;
        break;
      }
    }
    const rom::CurvePoint& lo = c.points[seg];
    const rom::CurvePoint& hi = c.points[seg + 1];
    const float span = hi.at - lo.at;
    float t = span != 0.0f ? (v - lo.at) / span : 0.0f;
    // Only inner ends are clamped. The first segment may have t below 0 and the last t above 1,
    // which is what continues the line outwards; with just two points neither clamp applies.
    if (seg > 0) t = std::max(t, 0.0f);
    if (seg + 2 < n) t = std::min(t, 1.0f);
    if (!std::isfinite(t)) t = 0.0f;
    value = float(lo.value) + t * (float(hi.value) - float(lo.value));
  }
  // Adding a half rounds to nearest, so 127.6 gives 128. A value clamped to 255 becomes 255.5,
  // which to_byte caps.
  return to_byte(std::clamp(value, 0.0f, 255.0f) + 0.5f);
}

// A gun coordinate in the board's range: below 0 the range's minimum (off
// the left or top edge), above 1 its maximum.
u16 gun_coordinate(float w, int min, int max) {
  if (w < 0.0f) return u16(std::clamp(min, 0, 0xFFFF));
  if (w > 1.0f) return u16(std::clamp(max, 0, 0xFFFF));
  // On-screen positions stay strictly inside the range, leaving min and max themselves to mean off
  // the screen. For 100 to 300, w = 0 gives 101, w = 0.5 gives 200 and w = 1 gives 299.
  const float value = float(max - min - 2) * w + float(min) + 1.0f + 0.5f;
  return u16(std::clamp(value, 0.0f, 65535.0f));
}

}  // namespace

// Positions go from the gun's monitor to the window (scale and offset) and from there to the
// picture (origin and size). It uses nothing but its arguments, so the caller must have built the
// mapping for the current window.
AimRecord map_raw_gun(const GunView& gun, const GunWindowMapping& m,
                      const std::array<i32, gun_button_count>& codes, bool missile_game) {
  AimRecord r;
  r.raw_x = gun.x * m.scale_x + m.offset_x;
  r.raw_y = gun.y * m.scale_y + m.offset_y;
  r.x = m.width != 0.0f ? (r.raw_x - m.x0) / m.width : 0.5f;
  r.y = m.height != 0.0f ? (r.raw_y - m.y0) / m.height : 0.5f;
  // A gun at or past its monitor's edge points off the screen.
  if (gun.x <= 0.0f) r.x = -1.0f;
  // The edge tests use the gun's own reading, not the window position. The values -1 and 2 are
  // markers that fall outside every later edge test, while raw_x and raw_y keep the real position.
  if (gun.x >= 1.0f) r.x = 2.0f;
  if (gun.y <= 0.0f) r.y = -1.0f;
  if (gun.y >= 1.0f) r.y = 2.0f;
  // In a missile game the reload button fires the missile. Elsewhere it also pulls the trigger,
  // since a reload is played as a shot off the screen.
  if (missile_game) {
    r.trigger = held(gun, codes[gun_trigger]);
    r.missile = held(gun, codes[gun_reload]);
  } else {
    r.trigger = held(gun, codes[gun_trigger]) || held(gun, codes[gun_reload]);
    r.reload = held(gun, codes[gun_reload]);
  }
  r.coin = held(gun, codes[gun_coin]);
  r.start = held(gun, codes[gun_start]);
  r.hat_up = held(gun, codes[gun_hat_up]);
  r.hat_down = held(gun, codes[gun_hat_down]);
  r.hat_left = held(gun, codes[gun_hat_left]);
  r.hat_right = held(gun, codes[gun_hat_right]);
  return r;
}

// Builds one AimRecord per player in a fixed order: touch or mouse, then light guns over them,
// then stick_aim over those. Crosshairs, coordinates and buttons are all taken from the finished
// records, so a new aim source has to be added before the crosshair step.
void Input::map_light_guns(hw::InputBlock& block, const rom::GameSpec& game) {
  auto& bytes = block.bytes;
  // 1.
  int ch[4] = {-1, -1, -1, -1};  // p1x, p1y, p2x, p2y
  // Each entry holds the index of the channel in the game's list, or -1 when there is none. If two
  // channels carry the same control code, the later one is used.
  for (size_t i = 0; i < game.analog.size(); ++i) {
    const u8 c = game.analog[i].control;
    if (c >= control_p1x && c <= control_p2y) ch[c - control_p1x] = int(i);
  }
  const bool analog_gun = ch[0] >= 0 || ch[1] >= 0;
  const bool handheld = analog_gun && game.gun_handheld;
  // 2.
  if (!analog_gun && !game.has_lightgun) {
    // Only the visibility is cleared; the other crosshair fields and the stick's position keep
    // their values from the last gun game.
    m_crosshairs[0].shown = m_crosshairs[1].shown = false;
    return;
  }
  const float columns = float(view.widescreen_columns);
  const float side = columns / 496.0f;  // L: widescreen columns as a fraction of the picture

  // 3. The mouse.
  const p::PointerState mouse = p::pointer_state();
  float mx = mouse.x, my = mouse.y;
  const float pw = float(mouse.pixel_width), ph = float(mouse.pixel_height);
  // The pointer is in window units but the picture is laid out in pixels. On a window 800 units
  // and 1600 pixels wide, a pointer at 400 becomes 800.
  if (mouse.has_window && mouse.window_width > 0 && mouse.window_height > 0) {
    mx = mx * pw / float(mouse.window_width);
    my = my * ph / float(mouse.window_height);
  }
  float mouse_aim_x = 0.5f, mouse_aim_y = 0.5f;
  if (pw >= 2.0f && ph >= 2.0f) {
    const render::ViewRect r = picture_rect(pw, ph, view);
    if (r.width > 0.0f && r.height > 0.0f) {
      mouse_aim_x = (mx - r.x) / r.width;
      mouse_aim_y = (my - r.y) / r.height;
    }
  }
  // 4.
  size_t guns = 0;
  if (m_guns) {
    // One snapshot serves the whole call, so the count taken here matches the views read in the
    // light-gun step.
    m_guns->snapshot();
    guns = m_guns->views().size();
  }
  m_gun_count = guns;
  // 5.
  m_touch_aim = touch.aim_active && guns == 0;
  m_mouse_aims_player1 = guns == 0 && !m_touch_aim && !touch.active;
  const bool missile = game.gun_missile;
  m_gun_missile = missile;

  // 6.
  std::array<AimRecord, 2> records{};
  AimRecord& r1 = records[0];
  if (m_touch_aim) {
    r1.raw_x = std::clamp(touch.aim_x, 0.0f, 1.0f);
    r1.raw_y = std::clamp(touch.aim_y, 0.0f, 1.0f);
    r1.trigger = touch.aim_held;
    // Until the overlay has reported a layout size the picture position stays at the centre,
    // although the raw position already follows the finger.
    if (touch.layout_width > 1.0f && touch.layout_height > 1.0f) {
      const render::ViewRect r = picture_rect(touch.layout_width, touch.layout_height, view);
      if (r.width > 0.0f && r.height > 0.0f) {
        r1.x = (touch.aim_x * touch.layout_width - r.x) / r.width;
        r1.y = (touch.aim_y * touch.layout_height - r.y) / r.height;
      }
    }
  } else if (m_mouse_aims_player1) {
    r1.raw_x = pw >= 1.0f ? mx / pw : 0.5f;
    r1.raw_y = ph >= 1.0f ? my / ph : 0.5f;
    r1.x = mouse_aim_x;
    r1.y = mouse_aim_y;
    const bool left = mouse.buttons & 1, right = (mouse.buttons >> 2) & 1;
    if (missile) {
      r1.trigger = left;
      r1.missile = right;
    } else {
      r1.trigger = left || right;  // the right button fires off the screen: a reload
      r1.reload = right;
    }
    // While a finger is down the mouse buttons belong to the touch, so they must not fire here.
    if (touch.touching) r1.trigger = r1.reload = r1.missile = false;
  }
  // 7. A moved mouse takes the aim back from the stick.
  if (!touch.touching) {
    // The stick gives up a player's aim only when the mouse or a gun can take over. While a touch
    // is down the stored position is not updated, so a pointer that ends up elsewhere counts as
    // moved once it lifts.
    if (mx != m_last_mouse_x || my != m_last_mouse_y) {
      if (m_mouse_aims_player1 || guns >= 1) m_stick_owns[0] = false;
      if (guns >= 2) m_stick_owns[1] = false;
    }
    m_last_mouse_x = mx;
    m_last_mouse_y = my;
  }
  // 8, 9. Light guns.
  if (m_guns && guns > 0) {
    GunWindowMapping mapping;
    // Fallback mapping: the window is taken to be filled by the picture with its widescreen
    // columns. With 83 columns a side, x0 is 83 / 662, about 0.125, and the width about 0.75.
    mapping.x0 = columns / (496.0f + 2.0f * columns);
    mapping.width = 1.0f - 2.0f * mapping.x0;
    if (!view.sinden_border) {
      // A gun knows its monitor; the picture sits in a window somewhere on it.
      const p::WindowPlacement w = p::focus_window_placement();
      if (w.has_window && w.pixel_width > 0 && w.pixel_height > 0) {
        if (!w.fullscreen && w.placed && w.width >= 1 && w.height >= 1 && w.display_width >= 1 &&
            w.display_height >= 1) {
          // Example: a 960-wide window at x 480 on a 1920-wide display at x 0 gives scale 2 and
          // offset -0.5. A gun at 0.25 of the monitor then maps to 0, the window's left edge, and
          // 0.5 stays 0.5. In full screen the mapping stays the identity.
          mapping.scale_x = float(w.display_width) / float(w.width);
          mapping.scale_y = float(w.display_height) / float(w.height);
          mapping.offset_x = float(w.display_x - w.x) / float(w.width);
          mapping.offset_y = float(w.display_y - w.y) / float(w.height);
        }
        const render::ViewRect r = picture_rect(float(w.pixel_width), float(w.pixel_height), view);
        if (r.width > 0.0f && r.height > 0.0f) {
          mapping.x0 = r.x / float(w.pixel_width);
          mapping.y0 = r.y / float(w.pixel_height);
          mapping.width = r.width / float(w.pixel_width);
          mapping.height = r.height / float(w.pixel_height);
        }
      }
    }
    const auto& views = m_guns->views();
    // Gun g aims for player g with that player's button codes; guns after the second are ignored.
    // This replaces the whole record.
    for (size_t g = 0; g < std::min<size_t>(guns, 2); ++g) {
      records[g] = map_raw_gun(views[g], mapping, gun_buttons[g], missile);
    }
  }
  // 10.
  std::array<bool, 2> follows{m_mouse_aims_player1, false};
  for (int player = 0; player < 2; ++player) {
    // Must run after every other source has filled the record, since it may start from that aim,
    // and before the crosshairs, which need the final position and owner.
    stick_aim(player, records[size_t(player)]);
    if (m_stick_owns[size_t(player)]) follows[size_t(player)] = false;
  }
  // 11. Crosshairs.
  const bool second = guns >= 2 || player_pad(1) != nullptr;
  // Analog guns show a crosshair only when the game marks them as handheld.
  const bool shows = !analog_gun || handheld;
  const u64 now = m_clock ? m_clock() : 0;
  for (int player = 0; player < 2; ++player) {
    CrosshairRecord& c = m_crosshairs[size_t(player)];
    const AimRecord& r = records[size_t(player)];
    c.shown = shows && (player == 0 || second);
    c.follows_mouse = follows[size_t(player)];
    // Off-screen markers are pulled back to the edge for drawing. With 83 widescreen columns side
    // is about 0.167, so x may run from -0.167 to 1.167.
    c.x = std::clamp(r.x, -side, 1.0f + side);
    c.y = std::clamp(r.y, 0.0f, 1.0f);
    c.raw_x = r.raw_x;
    c.raw_y = r.raw_y;
    // 12. Idle after three seconds without movement or a shot.
    bool activity = false;
    // The clamped positions are compared, so movement beyond the edge does not count as activity.
    // Steps of up to 0.002 of the picture are ignored as jitter.
    if (c.has_previous &&
        (std::fabs(c.x - c.previous_x) > 0.002f || std::fabs(c.y - c.previous_y) > 0.002f)) {
      activity = true;
    } else if (r.trigger || r.reload || r.missile || (player == 0 && m_mouse_aims_player1)) {
      activity = true;
    }
    c.has_previous = true;
    c.previous_x = c.x;
    c.previous_y = c.y;
    if (activity) {
      c.last_activity_ms = now;
      c.seen_activity = true;
    }
    // A crosshair is idle until its first activity. Without a clock now stays 0, so after that it
    // never turns idle.
    c.idle = !c.seen_activity || now - c.last_activity_ms > 3000;
  }

  if (analog_gun) {
    // 13.
    for (int k = 0; k < 4; ++k) {
      if (ch[k] < 0) continue;
      const AimRecord& r = records[size_t(k / 2)];
      // x may enter the widescreen columns, where curve_value extends its end segments; y is held
      // to the picture.
      const float v = (k % 2 == 0) ? std::clamp(r.x, -side, 1.0f + side) : std::clamp(r.y, 0.0f, 1.0f);
      bytes[hw::InputBlock::analog + size_t(ch[k])] = curve_value(game.analog[size_t(ch[k])], v);
    }
    if (handheld) {
      for (int player = 0; player < 2; ++player) {
        const AimRecord& r = records[size_t(player)];
        // Aim within 1 % of the outer edge already counts as off the screen. The edge includes the
        // widescreen columns: with side 0.167 the left limit is about -0.157.
        const bool off = r.reload || r.x < 0.01f - side || r.x > 1.0f + side - 0.01f ||
                         r.y < 0.01f || r.y > 0.99f;
        if (off) clear_bits(bytes[size_t(1 + player)], 0x02);
      }
    }
  } else {
    // 14. The board's gun coordinates; widescreen columns widen the x range
    // by the same share of it.
    u8 status = 0;
    for (int player = 0; player < 2; ++player) {
      const AimRecord& r = records[size_t(player)];
      const rom::GunAxis& ax = game.lightgun[size_t(player * 2 + 1)];  // p1x / p2x
      const rom::GunAxis& ay = game.lightgun[size_t(player * 2)];      // p1y / p2y
      // Adding 248, half of 496, rounds to nearest. For a range of 150 to 650 and 83 columns, k is
      // 41748 / 496 = 84, so the range becomes 66 to 734.
      const int k = (int(view.widescreen_columns) * (int(ax.max) - int(ax.min)) + 248) / 496;
      const int xmin = std::max(int(ax.min) - k, 0);
      const int xmax = std::min(int(ax.max) + k, 1023);
      // Rescales -side to 1 + side into 0 to 1, matching the widened range. In the example above
      // the picture's left edge, x = 0, becomes w of about 0.125 and still lands near 150.
      float w = (side + r.x) / (2.0f * side + 1.0f);
      float y = r.y;
      if (w < 0.01f) w = -1.0f;
      if (w > 0.99f) w = 2.0f;
      if (y < 0.01f) y = -1.0f;
      if (y > 0.99f) y = 2.0f;
      // A reload forces both axes off the screen, wherever the gun points, and so also sets the
      // player's status bit below.
      if (r.reload) w = y = -1.0f;
      // The orders differ: the game's ranges list y before x for each player, while the gun words
      // take x before y.
      block.set_gun_word(size_t(player * 2), gun_coordinate(w, xmin, xmax));
      block.set_gun_word(size_t(player * 2 + 1), gun_coordinate(y, ay.min, ay.max));
      // Bit 0 is player 1 and bit 1 player 2, so 3 means both are aiming off the screen.
      if (w < 0.0f || w > 1.0f || y < 0.0f || y > 1.0f) status = u8(status | (1u << player));
    }
    bytes[hw::InputBlock::gun_status] = status;
  }

  // 15. Buttons.
  const AimRecord& a = records[0];
  const AimRecord& b = records[1];
  // A game that gives no start bit of its own uses 0x10. As with the other inputs here, a press
  // clears its bit.
  const u8 start = game.start1 == 0 ? 0x10 : game.start1;
  if (a.trigger) clear_bits(bytes[1], 0x01);
  if (b.trigger) {
    // Model 3 reads player 2's trigger from that player's own port; the other boards have it next
    // to player 1's trigger.
    if (game.board == rom::BoardKind::model3) {
      clear_bits(bytes[2], 0x01);
    } else {
      clear_bits(bytes[1], 0x02);
    }
  }
  if (a.missile) clear_bits(bytes[1], 0x10);
  if (b.missile) clear_bits(bytes[1], 0x20);
  if (a.coin) clear_bits(bytes[0], 0x01);
  if (a.start) clear_bits(bytes[0], start);
  if (b.coin) clear_bits(bytes[0], 0x02);
  if (b.start) clear_bits(bytes[0], 0x20);
  const AimRecord* players[2] = {&a, &b};
  for (int player = 0; player < 2; ++player) {
    const AimRecord& r = *players[player];
    u8& port = bytes[size_t(1 + player)];
    if (r.hat_up) clear_bits(port, 0x20);
    if (r.hat_down) clear_bits(port, 0x10);
    if (r.hat_left) clear_bits(port, 0x80);
    if (r.hat_right) clear_bits(port, 0x40);
  }
}

// Adds the player's pad and keys to a record already filled from other sources. Buttons are merged
// in, but the position is replaced only while the stick owns the aim. Ownership and position
// persist between frames in m_stick_owns, m_aim_x and m_aim_y.
void Input::stick_aim(int player, AimRecord& r) {
  const size_t pl = size_t(player & 1);
  bool& owns = m_stick_owns[pl];
  // 1, 2.
  const bool touch_aim = player == 0 && m_touch_aim;
  if (touch_aim && touch.aim_new) owns = false;
  const bool mouse_aim = player == 0 && m_mouse_aims_player1;
  const bool own_gun = m_gun_count > pl;
  // With no mouse, touch or gun for this player the stick has to own the aim, or the record would
  // keep its default centre.
  if (!mouse_aim && !touch_aim && !own_gun) owns = true;

  // 3. The player's pad, or the touch pad for player 1.
  const PadSlot* slot = player_pad(player);
  const bool has_pad = slot != nullptr || (player == 0 && touch.active);
  const p::PadHandle pad = slot ? slot->pad : nullptr;
  const float threshold = slot ? 8192.0f : 2500.0f;
  const float dead_zone = slot ? stick_dead_zone : 2500.0f;
  float ax = 0.0f, ay = 0.0f, dx = 0.0f, dy = 0.0f;
  bool moved = false;
  auto button2 = [&] {
    if (m_gun_missile) {
      r.missile = true;
    } else {
      r.trigger = r.reload = true;
    }
  };
  if (has_pad) {
    // 4. The right stick, then the left.
    for (int stick = 0; stick < 2; ++stick) {
      const int axis = stick == 0 ? 2 : 0;
      i32 x = pad_axis(player, pad, axis);
      i32 y = pad_axis(player, pad, axis + 1);
      // Negating -32768 gives 32768, which does not fit the i16 cast below and would wrap back to
      // full deflection the other way.
      if (bindings.axis_invert[pl][pad_aim_x]) x = x == -32768 ? 32767 : -x;
      if (bindings.axis_invert[pl][pad_aim_y]) y = y == -32768 ? 32767 : -y;
      if (lightgun_pad_centred) {
        ax += 2.0f * stick_curve(i16(x), dead_zone, 1.0f, stick_aim_speed) - 1.0f;
        ay += 2.0f * stick_curve(i16(y), dead_zone, 1.0f, stick_aim_speed) - 1.0f;
      } else if (std::fabs(float(x)) > threshold || std::fabs(float(y)) > threshold) {
        moved = true;
        dx += float(x) / 32767.0f;
        dy += float(y) / 32767.0f;
      }
    }
    ax = std::clamp(ax, -1.0f, 1.0f);
    ay = std::clamp(ay, -1.0f, 1.0f);
    dx = std::clamp(dx, -1.0f, 1.0f);
    dy = std::clamp(dy, -1.0f, 1.0f);
    // 5. Buttons.
    if (binding_down(player, pad, bindings.buttons[pl][pad_button1])) r.trigger = true;
    if (binding_down(player, pad, bindings.buttons[pl][pad_button2])) button2();
    // On a real pad, firing with a pedal also counts as movement and takes the aim over, even with
    // the sticks at rest. The two button bindings above fire without doing so.
    if (pedal_as_button(pad, player, pad_accel)) {
      r.trigger = true;
      if (slot) moved = true;
    }
    if (pedal_as_button(pad, player, pad_brake)) {
      button2();
      if (slot) moved = true;
    }
  }
  // 6. Keys, player 1 only.
  if (player == 0) {
    // Keys add to the stick's movement, hence the second clamp. Opposite keys cancel out but still
    // count as movement and claim the aim.
    if (key(sc::left)) { dx -= 1.0f; moved = true; }
    if (key(sc::right)) { dx += 1.0f; moved = true; }
    if (key(sc::up)) { dy -= 1.0f; moved = true; }
    if (key(sc::down)) { dy += 1.0f; moved = true; }
    if (key(sc::lctrl)) { r.trigger = true; moved = true; }
    if (key(sc::ralt)) { button2(); moved = true; }
    dx = std::clamp(dx, -1.0f, 1.0f);
    dy = std::clamp(dy, -1.0f, 1.0f);
  }
  // 7. Position.
  float& px = m_aim_x[pl];
  float& py = m_aim_y[pl];
  // In centred mode the deflection is the position: ax = 1 is the right edge, and a released stick
  // returns to the centre. While the sticks rest, arrow keys fall through to the relative step
  // below.
  if (lightgun_pad_centred && (ax != 0.0f || ay != 0.0f || (owns && dx == 0.0f && dy == 0.0f))) {
    owns = true;
    px = 0.5f + 0.5f * ax;
    py = 0.5f + 0.5f * ay;
  } else if (moved) {
    // Taking over starts from the current aim, so the crosshair does not jump; an off-screen
    // marker such as -1 starts from the edge.
    if (!owns) {
      owns = true;
      px = std::clamp(r.x, 0.0f, 1.0f);
      py = std::clamp(r.y, 0.0f, 1.0f);
    }
    // At speed 1 and full deflection a frame moves the aim 0.015 of the picture, so crossing it
    // takes about 67 frames.
    px = std::clamp(px + stick_aim_speed * 0.015f * dx, 0.0f, 1.0f);
    py = std::clamp(py + stick_aim_speed * 0.015f * dy, 0.0f, 1.0f);
  }
  // Only the picture position is replaced. The raw position and a reload set by another source
  // remain, so a reload still registers as off the screen.
  if (owns) {
    r.x = px;
    r.y = py;
  }
}

}  // namespace vrn::osd
