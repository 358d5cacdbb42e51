// The cabinet control pictures as draw-list vertices, the bezel and the
// crosshair pictures from PNG files the tests write, the crosshairs and the
// calibration targets from filled aim records, and the touch pad's short
// labels in a translation. (The labels and cabinet models are checked
// against tests/tools/controls/controls_ref.py through control_dump.)
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/log.h"
#include "app/platform/platform.h"
#include "gui/controls.h"
#include "gui/widgets.h"
#include "i18n/i18n.h"
#include "osd/input.h"
#include "render/png_writer.h"
#include "tests/gui/art_backend.h"
#include "tests/gui/fixture.h"

namespace vrn::osd {
namespace {

namespace fs = std::filesystem;

struct Box {
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  void add(ImVec2 p) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  float cx() const { return (x0 + x1) / 2; }
  float cy() const { return (y0 + y1) / 2; }
  bool empty() const { return x1 < x0; }
};

std::vector<ImDrawVert> vertices_of(const ImDrawList* list) {
  return std::vector<ImDrawVert>(list->VtxBuffer.begin(), list->VtxBuffer.end());
}

Box box_of(const std::vector<ImDrawVert>& vertices, ImU32 colour) {
  Box b;
  for (const ImDrawVert& v : vertices) {
    if (v.col == colour) b.add(v.pos);
  }
  return b;
}

// ---------------------------------------------------------------------------
// Pictures: drawn at (200, 200), size 40, UI scale 1 (line width 1.5),
// without anti-aliasing so that every vertex lies where the shape says.

constexpr float cx = 200, cy = 200, s = 40;

// Every role a colour of its own.
Theme picture_theme() {
  Theme t = *themes[0].theme;
  t.control = IM_COL32(10, 20, 30, 255);
  t.background = IM_COL32(40, 50, 60, 255);
  t.accent = IM_COL32(200, 100, 0, 255);
  t.text_on_accent = IM_COL32(250, 250, 250, 255);
  t.outline = IM_COL32(90, 90, 90, 255);
  t.text_secondary = IM_COL32(150, 160, 170, 255);
  return t;
}

class Pictures : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGuiStyle& style = ImGui::GetStyle();
    style.AntiAliasedLines = false;
    style.AntiAliasedFill = false;
  }
  // The vertices one picture adds to the window's draw list.
  std::vector<ImDrawVert> draw(const CabinetControl& control, const Theme& theme, float size = s,
                               bool highlighted = false) {
    std::vector<ImDrawVert> out;
    imgui.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(600, 600));
      ImGui::Begin("pictures");
      ImDrawList* list = ImGui::GetWindowDrawList();
      const int first = list->VtxBuffer.Size;
      PageFocus focus;
      const Widgets kit(&theme, 1.0f, &focus);
      draw_cabinet_diagram(kit, control, cx, cy, size, highlighted);
      out.assign(list->VtxBuffer.begin() + first, list->VtxBuffer.end());
      ImGui::End();
    });
    return out;
  }
  test::ImGuiFixture imgui;
  const Theme theme = picture_theme();
};

CabinetControl control_of(i32 kind, float vx = 0, float vy = 0) {
  CabinetControl c;
  c.kind = kind;
  c.label = "Test";
  c.value_x = vx;
  c.value_y = vy;
  return c;
}

// ImGui puts a line's ends on pixel centres, half a pixel right and down
// of the points it is given (filled shapes and circles stay where they are).
constexpr float line_shift = 0.5f;

// The given end of a line quad (four vertices) farther from `from`.
ImVec2 far_end(const ImDrawVert* quad, ImVec2 from) {
  std::array<ImVec2, 4> p{};
  for (int i = 0; i < 4; ++i) p[size_t(i)] = quad[i].pos;
  std::sort(p.begin(), p.end(), [from](ImVec2 a, ImVec2 b) {
    return std::hypot(a.x - from.x, a.y - from.y) > std::hypot(b.x - from.x, b.y - from.y);
  });
  return ImVec2((p[0].x + p[1].x) / 2 - line_shift, (p[0].y + p[1].y) / 2 - line_shift);
}

TEST_F(Pictures, moving_parts_follow_the_values_at_rest_and_at_both_ends) {
  const float pi = 3.14159265f;
  for (const float v : {-1.0f, 0.0f, 1.0f}) {
    SCOPED_TRACE(v);
    // Stick and lever: the knob (the control-coloured disc) at c + 0.5 s v.
    for (const i32 kind : {cabinet_joystick, cabinet_stick}) {
      const Box knob = box_of(draw(control_of(kind, v, -v), theme), theme.control);
      EXPECT_NEAR(knob.cx(), cx + 0.5f * s * v, 0.05f);
      EXPECT_NEAR(knob.cy(), cy - 0.5f * s * v, 0.05f);
      EXPECT_NEAR(knob.x1 - knob.x0, 2 * 0.32f * s, 0.05f);
    }
    // Wheel: three spokes 120 degrees apart, the first turned by 1.4 v
    // from straight down.
    {
      const auto vertices = draw(control_of(cabinet_wheel, v), theme);
      ASSERT_GE(vertices.size(), 12u);
      for (int j = 0; j < 3; ++j) {
        const float a = pi / 2 + 1.4f * v + 2 * pi / 3 * float(j);
        const ImVec2 end = far_end(&vertices[vertices.size() - 12 + size_t(4 * j)], ImVec2(cx, cy));
        EXPECT_NEAR(end.x, cx + s * std::cos(a), 0.05f) << j;
        EXPECT_NEAR(end.y, cy + s * std::sin(a), 0.05f) << j;
      }
    }
    // Handlebars: grips at both ends of a bar turned by v / 2.
    {
      const auto vertices = draw(control_of(cabinet_handlebars, v), theme);
      Box right, left;
      for (const ImDrawVert& p : vertices) {
        if (p.col != theme.text_secondary) continue;
        const float dx = p.pos.x - (cx + s * std::cos(v / 2));
        const float dy = p.pos.y - (cy + s * std::sin(v / 2));
        if (std::hypot(dx, dy) <= 0.14f * s + 0.01f) right.add(p.pos);
        const float ex = p.pos.x - (cx - s * std::cos(v / 2));
        const float ey = p.pos.y - (cy - s * std::sin(v / 2));
        if (std::hypot(ex, ey) <= 0.14f * s + 0.01f) left.add(p.pos);
      }
      EXPECT_NEAR(right.cx(), cx + s * std::cos(v / 2), 0.8f);
      EXPECT_NEAR(left.cy(), cy - s * std::sin(v / 2), 0.8f);
    }
    // Gun: the sight's cross (the last two lines) centred at
    // (3 + 6 v, -7 + 3 v) tenths of the size.
    {
      const auto vertices = draw(control_of(cabinet_gun, v, v), theme);
      Box cross;
      for (size_t i = vertices.size() - 8; i < vertices.size(); ++i) cross.add(vertices[i].pos);
      EXPECT_NEAR(cross.cx() - line_shift, cx + (3 + 6 * v) * s / 10, 0.05f);
      EXPECT_NEAR(cross.cy() - line_shift, cy + (-7 + 3 * v) * s / 10, 0.05f);
      EXPECT_NEAR(cross.x1 - cross.x0, 2 * 3.6f * s / 10, 0.05f);
    }
    // Board: the deck (the first line) tilted by 0.35 v, half as steep.
    {
      const auto vertices = draw(control_of(cabinet_board, v), theme);
      const float e = 0.35f * v;
      const ImVec2 end = far_end(&vertices[0], ImVec2(cx - s * std::cos(e), cy - 0.5f * s * std::sin(e)));
      EXPECT_NEAR(end.x, cx + s * std::cos(e), 0.05f);
      EXPECT_NEAR(end.y, cy + 0.5f * s * std::sin(e), 0.05f);
    }
    // Rod: from its grip at 0.4 v - 0.6 radians.
    {
      const auto vertices = draw(control_of(cabinet_rod, 0, v), theme);
      const ImVec2 grip(cx - 0.6f * s, cy + 0.7f * s);
      const float f = 0.4f * v - 0.6f;
      const ImVec2 end = far_end(&vertices[0], grip);
      EXPECT_NEAR(end.x, grip.x + 1.5f * s * std::cos(f), 0.05f);
      EXPECT_NEAR(end.y, grip.y + 1.5f * s * std::sin(f), 0.05f);
    }
    // Bat: swung from its grip at 1.6 v - 1.2 radians.
    {
      const auto vertices = draw(control_of(cabinet_bat, v), theme);
      ASSERT_EQ(vertices.size(), 4u);
      const ImVec2 grip(cx, cy + 0.8f * s);
      const float h = 1.6f * v - 1.2f;
      const ImVec2 end = far_end(&vertices[0], grip);
      EXPECT_NEAR(end.x, grip.x + 1.6f * s * std::cos(h), 0.05f);
      EXPECT_NEAR(end.y, grip.y + 1.6f * s * std::sin(h), 0.05f);
    }
    // Pedal: the level rises from the bottom by the clamped value.
    {
      const Box level = box_of(draw(control_of(cabinet_pedal, v), theme), with_alpha(theme.accent, 0.7f));
      if (v <= 0) {
        EXPECT_TRUE(level.empty());
      } else {
        EXPECT_NEAR(level.y0, cy - 0.85f * s, 0.05f);
        EXPECT_NEAR(level.y1, cy + 0.85f * s, 0.05f);
      }
    }
  }
}

TEST_F(Pictures, the_wheel_at_rest_has_a_spoke_straight_down) {
  const auto vertices = draw(control_of(cabinet_wheel), theme);
  ASSERT_GE(vertices.size(), 12u);
  const ImVec2 down = far_end(&vertices[vertices.size() - 12], ImVec2(cx, cy));
  EXPECT_NEAR(down.x, cx, 0.01f);
  EXPECT_NEAR(down.y, cy + s, 0.01f);
}

TEST_F(Pictures, buttons_coin_and_shifters_show_their_state) {
  // A pressed button shrinks to 0.9 s and lights; a move button's arrow
  // points its way.
  CabinetControl button = control_of(cabinet_button);
  Box body = box_of(draw(button, theme), theme.control);
  EXPECT_NEAR(body.x1 - body.x0, 2 * s, 0.05f);
  button.active = true;
  body = box_of(draw(button, theme), theme.accent);  // the body and its ring of width 1.5
  EXPECT_GE(body.x1 - body.x0, 2 * 0.9f * s);
  EXPECT_LE(body.x1 - body.x0, 2 * 0.9f * s + 1.5f + 0.01f);
  button.label = "Move Up";
  const Box arrow = box_of(draw(button, theme), theme.text_on_accent);
  EXPECT_NEAR(arrow.y0, cy - 0.5f * 0.9f * s, 0.05f);  // the tip
  EXPECT_NEAR(arrow.y1 - line_shift, cy + 0.3f * 0.9f * s, 0.05f);  // the shaft's tail
  EXPECT_NEAR(arrow.cx(), cx, 0.05f);
  // The coin (found by its half-alpha inner ring) drops into the slot
  // while it is put in.
  CabinetControl coin = control_of(cabinet_coin);
  EXPECT_NEAR(box_of(draw(coin, theme), with_alpha(theme.text_secondary, 0.5f)).cy(), cy - 0.75f * s, 0.05f);
  coin.active = true;
  EXPECT_NEAR(box_of(draw(coin, theme), with_alpha(theme.accent, 0.5f)).cy(), cy + 0.075f * s, 0.05f);
  // Shift buttons: the held one filled, the other outlined.
  CabinetControl shift = control_of(cabinet_shift_buttons);
  shift.buttons[2] = 1;
  shift.buttons[3] = -1;
  auto vertices = draw(shift, theme);
  const Box up = box_of(vertices, theme.accent);
  EXPECT_NEAR(up.y0, cy - 0.98f * s, 0.05f);
  EXPECT_NEAR(up.y1, cy - 0.14f * s, 0.05f);
  EXPECT_FALSE(box_of(vertices, theme.text_secondary).empty());
  // Gear lever: the knob up, down or in the middle of the gate.
  for (const auto& [up_state, down_state, y] : {std::tuple{1, -1, cy - 0.72f * s}, std::tuple{-1, 1, cy + 0.72f * s},
                                                std::tuple{-1, -1, cy}}) {
    CabinetControl lever = control_of(cabinet_gear_lever);
    lever.buttons[2] = up_state;
    lever.buttons[3] = down_state;
    EXPECT_NEAR(box_of(draw(lever, theme), theme.control).cy(), y, 0.05f);
  }
}

TEST_F(Pictures, nothing_of_alpha_zero_and_no_disc_below_half_a_pixel) {
  Theme clear = theme;
  for (ImU32* c : {&clear.control, &clear.background, &clear.accent, &clear.text_on_accent, &clear.outline,
                   &clear.text_secondary})
    *c &= ~IM_COL32_A_MASK;
  for (i32 kind = cabinet_button; kind <= cabinet_gear_lever; ++kind) {
    for (const bool lit : {false, true}) {
      CabinetControl c = control_of(kind, 0.5f, 0.5f);
      c.active = lit;
      c.buttons[2] = 1;
      EXPECT_TRUE(draw(c, clear, s, lit).empty()) << kind;
    }
  }
  // The board's feet are discs of 0.1 s: gone at 4.9, there at 5.
  EXPECT_EQ(draw(control_of(cabinet_board), theme, 4.9f).size(), 4u);
  EXPECT_GT(draw(control_of(cabinet_board), theme, 5.0f).size(), 4u);
}

// ---------------------------------------------------------------------------
// The overlay with artwork: a recording backend, a folder of pictures, and
// the running game tv2o_io2 of family "tv2o".

using test::ArtBackend;
using test::OverlayFixture;

// RGBA pixels: opaque grey with transparent rectangles.
struct Rect {
  int x, y, w, h;
};
std::vector<u8> picture(int w, int h, std::initializer_list<Rect> holes, u8 grey = 80) {
  std::vector<u8> px(size_t(w) * size_t(h) * 4, grey);
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  for (const Rect& r : holes) {
    for (int y = r.y; y < r.y + r.h; ++y) {
      for (int x = r.x; x < r.x + r.w; ++x) px[(size_t(y) * size_t(w) + size_t(x)) * 4 + 3] = 0;
    }
  }
  return px;
}

void write_picture(const fs::path& path, int w, int h, std::initializer_list<Rect> holes = {}) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(render::write_png(path.string(), u32(w), u32(h), 4, picture(w, h, holes).data()));
}

u32 crc32(const u8* data, size_t size) {
  u32 crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A small PNG whose header claims another size (its CRC made to match).
void write_claiming(const fs::path& path, u32 w, u32 h) {
  write_picture(path, 4, 4);
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  std::vector<u8> ihdr(17);
  f.seekg(12);
  f.read(reinterpret_cast<char*>(ihdr.data()), 17);
  for (int i = 0; i < 4; ++i) {
    ihdr[size_t(4 + i)] = u8(w >> (24 - 8 * i));
    ihdr[size_t(8 + i)] = u8(h >> (24 - 8 * i));
  }
  const u32 crc = crc32(ihdr.data(), ihdr.size());
  const u8 crc_bytes[4] = {u8(crc >> 24), u8(crc >> 16), u8(crc >> 8), u8(crc)};
  f.seekp(12);
  f.write(reinterpret_cast<const char*>(ihdr.data()), 17);
  f.write(reinterpret_cast<const char*>(crc_bytes), 4);
}

class Artwork : public ::testing::Test {
 protected:
  explicit Artwork(int w = 1280, int h = 1024) : f(w, h) {
    log::set_level(log::info);
    char pattern[] = "/tmp/controls_art_XXXXXX";
    folder = mkdtemp(pattern) ? pattern : "/tmp/controls_art";
    f.config.bezel_dir = (folder / "bezels").string();
    f.config.crosshair_dir = (folder / "crosshairs").string();
    f.gui.set_backend(&backend);
    ControlProfile gun;
    gun.family = "tv2o";
    gun.title = "I/O Board Test";
    gun.gun = true;
    f.gui.set_control_profiles({gun});
    f.gui.set_running_game("tv2o_io2", "tv2o", "Model 2", false);
    f.input = &input;
  }
  ~Artwork() override {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  fs::path bezel(const std::string& name) const { return folder / "bezels" / (name + ".png"); }

  // A frame in which the bezel is drawn as for a full-screen game: its
  // game_rect, and what the frame logged.
  std::array<float, 4> bezel_frame(std::string* log = nullptr) {
    std::array<float, 4> rect{};
    ::testing::internal::CaptureStderr();
    f.frame(1.0f / 60, [&] {
      f.gui.draw_bezel(f.config);
      rect = f.gui.game_rect();
    });
    const std::string text = ::testing::internal::GetCapturedStderr();
    if (log) *log = text;
    return rect;
  }
  // The background list's image quad (after a frame).
  Box bezel_quad() const {
    Box b;
    for (const ImDrawVert& v : vertices_of(ImGui::GetBackgroundDrawList())) b.add(v.pos);
    return b;
  }

  ArtBackend backend;  // outlives the overlay, which hands its textures back
  Input input;
  OverlayFixture f;
  fs::path folder;
};

TEST_F(Artwork, the_window_is_the_cross_of_transparent_pixels_through_the_centre) {
  struct Case {
    const char* what;
    std::vector<Rect> holes;
    std::array<i32, 4> window;
  } cases[] = {
      {"a centred hole", {{20, 10, 60, 60}}, {20, 10, 60, 60}},
      // An L: the foot (right of the upright, lower down) is off the cross.
      {"an L", {{40, 10, 20, 60}, {40, 50, 50, 20}}, {40, 10, 20, 60}},
      {"the whole picture", {{0, 0, 100, 80}}, {0, 0, 100, 80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<u8> px = picture(100, 80, {});
    for (const Rect& r : c.holes) {
      for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) px[(size_t(y) * 100 + size_t(x)) * 4 + 3] = 0;
    }
    fs::create_directories(bezel("x").parent_path());
    ASSERT_TRUE(render::write_png(bezel("tv2o_io2").string(), 100, 80, 4, px.data()));
    f.gui.load_bezel(bezel("tv2o_io2").string());
    EXPECT_EQ(f.gui.bezel_window(), c.window);
    ASSERT_FALSE(backend.textures.empty());
    EXPECT_EQ(backend.textures.back().width, 100u);
    EXPECT_EQ(backend.textures.back().pixels, px);  // the whole picture goes up
  }
}

TEST_F(Artwork, a_bezel_larger_than_the_display_shrinks_and_the_game_follows_its_window) {
  // 1920 x 1080 with a 4:3 hole of 1440 x 1080, on 1280 x 1024: k = 2/3,
  // the picture 1280 x 720 with bands of 152 above and below.
  write_picture(bezel("tv2o_io2"), 1920, 1080, {{240, 0, 1440, 1080}});
  std::string log;
  const std::array<float, 4> rect = bezel_frame(&log);
  EXPECT_NE(log.find("bezel: " + bezel("tv2o_io2").string() + " (1920x1080, window 1440x1080 at 240,0)"),
            std::string::npos)
      << log;
  EXPECT_FLOAT_EQ(rect[0], 160.0f / 1280);
  EXPECT_FLOAT_EQ(rect[1], 152.0f / 1024);
  EXPECT_FLOAT_EQ(rect[2], 960.0f / 1280);
  EXPECT_FLOAT_EQ(rect[3], 720.0f / 1024);
  const Box quad = bezel_quad();
  EXPECT_FLOAT_EQ(quad.x0, 0);
  EXPECT_FLOAT_EQ(quad.y0, 152);
  EXPECT_FLOAT_EQ(quad.x1, 1280);
  EXPECT_FLOAT_EQ(quad.y1, 872);
  ASSERT_GT(ImGui::GetBackgroundDrawList()->CmdBuffer.Size, 0);
  EXPECT_EQ(ImGui::GetBackgroundDrawList()->CmdBuffer[0].TextureId, reinterpret_cast<void*>(uintptr_t(1)));
}

TEST_F(Artwork, files_that_cannot_serve_are_warned_about_and_leave_the_game_the_whole_window) {
  const std::string no_window = "' has no transparent window in its centre";
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    bool read;  // read, but without a window
  } cases[] = {
      {"a hole off the centre", [](const std::string& p) { write_picture(p, 100, 80, {{0, 0, 30, 30}}); }, true},
      {"no alpha",
       [](const std::string& p) {
         ASSERT_TRUE(render::write_png(p, 100, 80, 3, std::vector<u8>(100 * 80 * 3).data()));
       },
       true},
      {"a 20000 x 20000 header", [](const std::string& p) { write_claiming(p, 20000, 20000); }, false},
      {"wider than 16384", [](const std::string& p) { write_claiming(p, 16385, 1); }, false},
      {"more than 16 M pixels", [](const std::string& p) { write_claiming(p, 8192, 2049); }, false},
      {"cut short",
       [](const std::string& p) {
         write_picture(p, 100, 80, {{20, 10, 60, 60}});
         fs::resize_file(p, fs::file_size(p) / 2);
       },
       false},
      {"not a picture", [](const std::string& p) { std::ofstream(p) << "no picture here"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = bezel(c.what).string();
    fs::create_directories(bezel(c.what).parent_path());
    c.make(path);
    f.gui.set_running_game(c.what, "tv2o", "Model 2", false);
    std::string log;
    const std::array<float, 4> rect = bezel_frame(&log);
    const std::string warning = c.read ? "bezel: '" + path + no_window : "bezel: could not read '" + path + "'";
    EXPECT_NE(log.find("[WARN ] " + warning), std::string::npos) << log;
    EXPECT_EQ(rect, (std::array<float, 4>{0, 0, 1, 1}));
    EXPECT_TRUE(backend.textures.empty());
    EXPECT_EQ(ImGui::GetBackgroundDrawList()->VtxBuffer.Size, 0);
    // Said once: the same key looks nothing up again.
    bezel_frame(&log);
    EXPECT_EQ(log.find("bezel:"), std::string::npos) << log;
  }
}

TEST_F(Artwork, a_bezel_at_the_size_limit_is_taken) {
  // 16384 x 1 with a transparent middle: wide, but within the limits.
  write_picture(bezel("tv2o_io2"), 16384, 1, {{8000, 0, 384, 1}});
  bezel_frame();
  ASSERT_EQ(backend.textures.size(), 1u);
  EXPECT_EQ(f.gui.bezel_window(), (std::array<i32, 4>{8000, 0, 384, 1}));
}

TEST_F(Artwork, the_game_its_family_then_default_and_one_load_per_change_of_key) {
  // Each candidate a size of its own, to tell which was loaded.
  write_picture(bezel("tv2o_io2"), 40, 30, {{10, 10, 20, 10}});
  write_picture(bezel("tv2o"), 44, 33, {{10, 10, 20, 10}});
  write_picture(bezel("default"), 48, 36, {{10, 10, 20, 10}});
  struct Case {
    const char* game;
    const char* family;
    u32 width;  // 0: no new load
  } cases[] = {
      {"tv2o_io2", "tv2o", 40},  // its own
      {"tv2o_io2", "tv2o", 0},   // the same key: nothing looked up again
      {"tv2o_io", "tv2o", 44},   // a clone: its family's
      {"tv2a_play", "tv2a_play", 48},
      {"tv2a_keys", "tv2a_keys", 0},  // another key, the same file: kept
  };
  size_t loads = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game);
    f.gui.set_running_game(c.game, c.family, "Model 2", false);
    bezel_frame();
    bezel_frame();
    if (c.width != 0) {
      ++loads;
      ASSERT_EQ(backend.textures.size(), loads);
      EXPECT_EQ(backend.textures.back().width, c.width);
    }
    EXPECT_EQ(backend.textures.size(), loads);
    EXPECT_EQ(backend.alive(), 1u);  // the one before was handed back
  }
  // The board picks the folder: Model 3's own, with none there.
  f.config.model3_bezel_dir = (folder / "m3").string();
  f.gui.set_running_game("tv2o_io2", "tv2o", "Model 3", false);
  EXPECT_EQ(bezel_frame(), (std::array<float, 4>{0, 0, 1, 1}));
  f.gui.set_running_game("tv2o_io2", "tv2o", "Model 2", false);
  bezel_frame();
  EXPECT_EQ(backend.alive(), 1u);
  // Shutting down hands every texture back.
  f.gui.shutdown();
  EXPECT_EQ(backend.alive(), 0u);
}

TEST_F(Artwork, the_frame_shows_the_bezel_only_full_screen_over_a_game_at_4_3_or_native) {
  write_picture(bezel("tv2o_io2"), 400, 300, {{50, 0, 300, 300}});
  auto* window = static_cast<SDL_Window*>(f.window.sdl_window);
  SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  f.frame();
  if (!platform::window_fullscreen(window)) GTEST_SKIP() << "SDL's dummy driver made no full-screen window";
  struct Case {
    const char* what;
    std::function<void()> change;
    bool shown;
  } cases[] = {
      {"4:3", [] {}, true},
      {"native", [this] { f.gui.set_aspect_request(1); }, true},
      {"16:9", [this] { f.gui.set_aspect_request(2); }, false},
      {"stretched", [this] { f.gui.set_aspect_request(3); }, false},
      {"bezels off", [this] { f.config.bezel = false; }, false},
      {"no game", [this] { f.gui.set_running_game("", "", "", false); }, false},
      {"the picker", [this] { f.gui.set_picker_mode(true); }, false},
      {"in a window", [window] { SDL_SetWindowFullscreen(window, 0); }, false},
  };
  for (const Case& c : cases) {
    f.config.bezel = true;
    f.gui.set_aspect_request(0);
    f.gui.set_picker_mode(false);
    f.gui.set_running_game("tv2o_io2", "tv2o", "Model 2", false);
    SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    c.change();
    f.frames(2);
    const std::array<float, 4> rect = f.gui.game_rect();
    EXPECT_EQ(rect[2] < 1, c.shown) << c.what;
    EXPECT_EQ(ImGui::GetBackgroundDrawList()->VtxBuffer.Size > 0, c.shown) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Crosshairs and calibration targets, through the overlay's frame with the
// aim records filled.

constexpr ImU32 player1 = IM_COL32(0, 255, 0, 220);
constexpr ImU32 player2 = IM_COL32(0, 200, 255, 220);

CrosshairRecord aim_at(float x, float y) {
  CrosshairRecord r;
  r.shown = true;
  r.idle = false;
  r.x = x;
  r.y = y;
  return r;
}

class Crosshairs : public Artwork {
 protected:
  explicit Crosshairs(int w = 1280, int h = 720) : Artwork(w, h) {
    f.frame();
    ImGuiStyle& style = ImGui::GetStyle();
    style.AntiAliasedLines = false;
    style.AntiAliasedFill = false;
  }
  std::vector<ImDrawVert> frame(std::string* log = nullptr) {
    ::testing::internal::CaptureStderr();
    f.frame();
    const std::string text = ::testing::internal::GetCapturedStderr();
    if (log) *log = text;
    return vertices_of(ImGui::GetForegroundDrawList());
  }
  // A crosshair file in a folder of its own, which the settings then name:
  // a new key, so the lookup runs again.
  fs::path own_folder(const std::string& file) {
    const fs::path path = folder / "picked" / file;
    f.config.crosshair_dir = path.parent_path().string();
    return path;
  }
};

// The ring's radius: its vertices off the four arms lie 1 px either side
// of the circle ImGui strokes, which it puts half a pixel inside the radius
// it is given.
float ring_radius(const std::vector<ImDrawVert>& vertices, ImU32 colour, ImVec2 centre) {
  float lo = 1e9f, hi = 0;
  for (const ImDrawVert& v : vertices) {
    const float dx = v.pos.x - centre.x, dy = v.pos.y - centre.y;
    if (v.col != colour || std::fabs(dx) < 2 || std::fabs(dy) < 2) continue;
    lo = std::min(lo, std::hypot(dx, dy));
    hi = std::max(hi, std::hypot(dx, dy));
  }
  return (lo + hi) / 2 + 0.5f;
}

TEST_F(Crosshairs, each_player_in_his_colour_where_his_gun_points) {
  input.set_crosshair(0, aim_at(0.25f, 0.5f));
  input.set_crosshair(1, aim_at(0.75f, 0.25f));
  const auto vertices = frame();
  // 1280 x 720 at 4:3: the picture is 960 x 720 from x 160; o = 14.4.
  const Box one = box_of(vertices, player1);
  EXPECT_NEAR(one.cx() - line_shift, 160 + 240, 0.01f);
  EXPECT_NEAR(one.cy() - line_shift, 360, 0.01f);
  EXPECT_NEAR(one.x1 - one.x0, 2 * 1.6f * 14.4f, 0.01f);
  EXPECT_NEAR(ring_radius(vertices, player1, ImVec2(400, 360)), 14.4f, 0.01f);
  const Box two = box_of(vertices, player2);
  EXPECT_NEAR(two.cx() - line_shift, 160 + 720, 0.01f);
  EXPECT_NEAR(two.cy() - line_shift, 180, 0.01f);
}

TEST_F(Crosshairs, nothing_for_a_hidden_idle_or_absent_aim_nor_over_the_menu) {
  struct Case {
    const char* what;
    std::function<void(CrosshairRecord&)> change;
  } cases[] = {
      {"not shown", [](CrosshairRecord& r) { r.shown = false; }},
      {"idle", [](CrosshairRecord& r) { r.idle = true; }},
  };
  for (const Case& c : cases) {
    CrosshairRecord r = aim_at(0.5f, 0.5f);
    c.change(r);
    input.set_crosshair(0, r);
    EXPECT_TRUE(box_of(frame(), player1).empty()) << c.what;
  }
  input.set_crosshair(0, aim_at(0.5f, 0.5f));
  EXPECT_FALSE(box_of(frame(), player1).empty());
  f.gui.open_menu();
  EXPECT_TRUE(box_of(frame(), player1).empty()) << "menu";
  f.gui.toggle_menu();
  f.config.lightgun_crosshair = false;
  EXPECT_TRUE(box_of(frame(), player1).empty()) << "crosshairs off";
  f.config.lightgun_crosshair = true;
  f.input = nullptr;
  EXPECT_TRUE(box_of(frame(), player1).empty()) << "no input object";
}

TEST_F(Crosshairs, in_16_9_the_gun_spans_the_native_columns_only) {
  f.gui.set_aspect_request(2);
  input.set_crosshair(0, aim_at(0, 0.5f));
  input.set_crosshair(1, aim_at(1, 0.5f));
  const auto vertices = frame();
  EXPECT_NEAR(box_of(vertices, player1).cx() - line_shift, 1280.0f * 83 / 662, 0.01f);
  EXPECT_NEAR(box_of(vertices, player2).cx() - line_shift, 1280.0f * (83 + 496) / 662, 0.01f);
}

TEST_F(Crosshairs, player_one_follows_the_mouse_inside_the_picture) {
  CrosshairRecord r = aim_at(0.9f, 0.9f);
  r.follows_mouse = true;
  input.set_crosshair(0, r);
  for (const auto& [mx, my, x, y] : {std::tuple{400.0f, 300.0f, 400.0f, 300.0f},
                                     std::tuple{20.0f, 800.0f, 160.0f, 720.0f}}) {
    f.frame(1.0f / 60, [mx = mx, my = my] { ImGui::GetIO().MousePos = ImVec2(mx, my); });
    const Box one = box_of(vertices_of(ImGui::GetForegroundDrawList()), player1);
    EXPECT_NEAR(one.cx() - line_shift, x, 0.01f) << mx;
    EXPECT_NEAR(one.cy() - line_shift, y, 0.01f) << my;
  }
}

template <int W, int H>
class CrosshairsAt : public Crosshairs {
 protected:
  CrosshairsAt() : Crosshairs(W, H) {}
};
using Crosshairs300 = CrosshairsAt<400, 300>;
using Crosshairs540 = CrosshairsAt<720, 540>;
using Crosshairs1080 = CrosshairsAt<1440, 1080>;

TEST_F(Crosshairs300, the_ring_is_never_below_8_pixels) {
  input.set_crosshair(0, aim_at(0.5f, 0.5f));
  EXPECT_NEAR(ring_radius(frame(), player1, ImVec2(200, 150)), 8.0f, 0.01f);
}

TEST_F(Crosshairs1080, the_ring_is_2_percent_of_the_picture_height) {
  input.set_crosshair(0, aim_at(0.5f, 0.5f));
  EXPECT_NEAR(ring_radius(frame(), player1, ImVec2(720, 540)), 21.6f, 0.01f);
}

TEST_F(Crosshairs540, a_picture_keeps_its_share_of_a_1080_line_picture) {
  const fs::path picked = own_folder("tv2o_io2-p1.png");
  write_picture(picked, 64, 64);
  input.set_crosshair(0, aim_at(0.5f, 0.25f));
  std::string log;
  const auto vertices = frame(&log);
  EXPECT_NE(log.find("crosshair: player 1 " + picked.string() + " (64x64)"), std::string::npos)
      << log;
  Box image;
  for (const ImDrawVert& v : vertices) image.add(v.pos);
  EXPECT_FLOAT_EQ(image.x1 - image.x0, 32);
  EXPECT_FLOAT_EQ(image.y1 - image.y0, 32);
  EXPECT_FLOAT_EQ(image.cx(), 360);
  EXPECT_FLOAT_EQ(image.cy(), 135);
  EXPECT_TRUE(box_of(vertices, player1).empty());
}

TEST_F(Crosshairs, pictures_by_player_then_name_game_family_default) {
  // For player 2, in order of preference.
  const char* order[] = {"tv2o_io2-p2", "tv2o_io2", "tv2o-p2", "tv2o", "default-p2", "default"};
  for (size_t first = 0; first <= std::size(order); ++first) {
    const fs::path dir = folder / ("set" + std::to_string(first));
    for (size_t k = first; k < std::size(order); ++k) {
      fs::create_directories(dir);
      write_picture(dir / (std::string(order[k]) + ".png"), 8, 8);
    }
    f.config.crosshair_dir = dir.string();
    f.gui.load_crosshairs(f.config);
    const std::string want = first < std::size(order) ? (dir / (std::string(order[first]) + ".png")).string() : "";
    EXPECT_EQ(f.gui.crosshair_image(1).path, want) << first;
    EXPECT_EQ(f.gui.crosshair_image(1).texture != 0, !want.empty()) << first;
  }
  // Player 1 passes over the "-p2" files.
  f.config.crosshair_dir = (folder / "set1").string();
  f.gui.load_crosshairs(f.config);
  EXPECT_EQ(f.gui.crosshair_image(0).path, (folder / "set1" / "tv2o_io2.png").string());
  EXPECT_EQ(backend.alive(), 2u);
}

TEST_F(Crosshairs, an_unreadable_picture_leaves_the_ring) {
  const fs::path picked = own_folder("tv2o_io2.png");
  write_claiming(picked, 20000, 20000);
  input.set_crosshair(0, aim_at(0.5f, 0.5f));
  std::string log;
  const auto vertices = frame(&log);
  EXPECT_NE(log.find("crosshair: could not read '" + picked.string() + "'"), std::string::npos) << log;
  EXPECT_FALSE(box_of(vertices, player1).empty());
  // Once per change of key, not every frame.
  frame(&log);
  EXPECT_EQ(log.find("crosshair:"), std::string::npos) << log;
}

TEST_F(Crosshairs, a_calibrating_gun_shows_its_target_instead_of_its_crosshair) {
  CrosshairRecord one = aim_at(0.5f, 0.5f);
  one.calibrating = true;
  one.target_x = 1.3f;  // past the edge: drawn on it
  one.target_y = 0.5f;
  input.set_crosshair(0, one);
  input.set_crosshair(1, aim_at(0.25f, 0.25f));
  const auto vertices = frame();
  EXPECT_TRUE(box_of(vertices, player1).empty());
  EXPECT_FALSE(box_of(vertices, player2).empty());
  // The target: r = max(0.03 H, 12) = 21.6, its red disc 0.2 r on the
  // window's right edge, the white cross 1.8 r each way.
  const Box disc = box_of(vertices, IM_COL32(255, 40, 40, 240));
  EXPECT_NEAR(disc.cx(), 1280, 0.01f);
  EXPECT_NEAR(disc.cy(), 360, 0.01f);
  EXPECT_NEAR(disc.y1 - disc.y0, 2 * 0.2f * 21.6f, 0.05f);
  const Box white = box_of(vertices, IM_COL32(255, 255, 255, 240));
  EXPECT_NEAR(white.y0 - line_shift, 360 - 1.8f * 21.6f, 0.01f);
  // The banner's box: centred, 0.08 H down less its 6-pixel margin.
  const Box banner = box_of(vertices, IM_COL32(0, 0, 0, 160));
  EXPECT_NEAR(banner.cx(), 640, 0.5f);
  EXPECT_NEAR(banner.y0, 0.08f * 720 - 6, 0.01f);
  // A gun that is not shown has no target.
  one.shown = false;
  input.set_crosshair(0, one);
  EXPECT_TRUE(box_of(frame(), IM_COL32(255, 40, 40, 240)).empty());
}

// ---------------------------------------------------------------------------

TEST(TouchLabels, short_forms_are_translated_and_the_fallback_is_not) {
  const fs::path dir = fs::path(testing::TempDir()) / ("controls_lang_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "de.po") << "msgid \"\"\nmsgstr \"\"\n\"Plural-Forms: nplurals=2; plural=n != 1;\\n\"\n\n"
                                  "msgid \"RELOAD\"\nmsgstr \"NACHLADEN\"\n\nmsgid \"B\"\nmsgstr \"X\"\n";
  i18n::Catalog& cat = i18n::catalog();
  cat.languages = {{"de", "Deutsch", "German"}};
  cat.folder = dir;
  i18n::set_language("de");
  EXPECT_STREQ(touch_label("Gun Reload", "B"), "NACHLADEN");
  EXPECT_STREQ(touch_label("Cannon", "B"), "B");
  EXPECT_STREQ(touch_label(nullptr, "B"), "B");
  i18n::set_language("en");
  cat.folder.clear();
  cat.languages.clear();
  fs::remove_all(dir);
  EXPECT_STREQ(touch_label("Gun Reload", "B"), "RELOAD");
}

}  // namespace
}  // namespace vrn::osd
