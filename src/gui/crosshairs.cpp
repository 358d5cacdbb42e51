// Where each player's gun points, over the game and every overlay window,
// and while a gun is calibrated the target it is to shoot.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "gui/gui.h"
#include "i18n/i18n.h"
#include "osd/input.h"
#include "render/backend.h"
#include "render/viewport.h"

namespace vrn::osd {
namespace {

// Indexed by the player number, 0 or 1, so its length must match the bound of the loop in
// draw_crosshairs.
constexpr ImU32 player_colours[2] = {IM_COL32(0, 255, 0, 220), IM_COL32(0, 200, 255, 220)};
// The guns cover the native 496 columns of the 662-column widescreen
// picture.
constexpr float native_columns = 496.0f;
constexpr float widescreen_columns = 662.0f;

// At least one pixel each way: a minimised window can report a zero size, which would leave no
// picture to fit or draw on.
bool display_usable(const ImVec2& display) { return display.x >= 1 && display.y >= 1; }

}  // namespace

// Fits the game picture into the window as r, narrows that to the columns the guns cover, then
// maps each player's 0 to 1 aim into it. The foreground draw list puts the marks above every ImGui
// window.
void Gui::draw_crosshairs(const Config& config, const Input* input) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  if (!input || !display_usable(display)) return;
  load_crosshairs(config);
  const render::ViewRect area{m_game_rect[0], m_game_rect[1], m_game_rect[2], m_game_rect[3]};
  const render::ViewRect r = render::fit_viewport(u32(display.x), u32(display.y), u32(m_aspect), u32(m_scaling), area);
  float span = r.width;
  float left = r.x;
  // Narrows the span to the native columns, centred: a picture 1324 pixels wide gives a span of
  // 992, starting 166 pixels in from its left edge.
  if (m_aspect == 2) {
    span = r.width * native_columns / widescreen_columns;
    left = r.x + (r.width - span) / 2;
  }
  // The drawn cross scales with the picture but stops shrinking below 400 pixels of height, where
  // 2% would be less than 8.
  const float o = std::max(0.02f * r.height, 8.0f);
  ImDrawList* list = ImGui::GetForegroundDrawList();
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  for (int player = 0; player < 2; ++player) {
    const CrosshairRecord& aim = input->crosshair(player);
    if (!aim.shown || aim.calibrating || aim.idle) continue;
    float ax = aim.x;
    float ay = aim.y;
    // Reads the mouse afresh and turns it into a fraction of the gun area, replacing the recorded
    // aim. The size tests guard the divisions, and the clamp holds the mark at the edge when the
    // mouse is outside.
    if (player == 0 && aim.follows_mouse && span > 0 && r.height > 0) {
      ax = std::clamp((mouse.x - left) / span, 0.0f, 1.0f);
      ay = std::clamp((mouse.y - r.y) / r.height, 0.0f, 1.0f);
    }
    const ImVec2 c(left + ax * span, r.y + ay * r.height);
    const CrosshairImage& image = m_crosshairs[size_t(player)];
    // Without a texture or a backend, control falls through to the drawn cross below.
    if (image.texture != 0 && m_backend) {
      // Drawn for a 1080-line picture, it keeps its share at every size.
      const float w = image.width * r.height / 1080.0f;
      const float h = image.height * r.height / 1080.0f;
      list->AddImage(m_backend->overlay_texture_id(image.texture), ImVec2(c.x - w / 2, c.y - h / 2),
                     ImVec2(c.x + w / 2, c.y + h / 2));
      continue;
    }
    const ImU32 colour = player_colours[player];
    // A ring of radius o with four ticks from 0.4 to 1.6 o, which cross the ring and leave the
    // aimed point itself uncovered.
    list->AddCircle(c, o, colour, 24, 2.0f);
    list->AddLine(ImVec2(c.x - 1.6f * o, c.y), ImVec2(c.x - 0.4f * o, c.y), colour, 2.0f);
    list->AddLine(ImVec2(c.x + 0.4f * o, c.y), ImVec2(c.x + 1.6f * o, c.y), colour, 2.0f);
    list->AddLine(ImVec2(c.x, c.y - 1.6f * o), ImVec2(c.x, c.y - 0.4f * o), colour, 2.0f);
    list->AddLine(ImVec2(c.x, c.y + 0.4f * o), ImVec2(c.x, c.y + 1.6f * o), colour, 2.0f);
  }
}

void draw_gun_calibration(const Input* input) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  if (!input || !display_usable(display)) return;
  const float r = std::max(0.03f * display.y, 12.0f);
  const ImU32 white = IM_COL32(255, 255, 255, 240);
  ImDrawList* list = ImGui::GetForegroundDrawList();
  bool drawn = false;
  for (int player = 0; player < 2; ++player) {
    const CrosshairRecord& aim = input->crosshair(player);
    // The counterpart of the test in draw_crosshairs: a calibrating gun gets a target here and no
    // crosshair there.
    if (!aim.shown || !aim.calibrating) continue;
    // Across the window, not the game picture: the gun is being taught
    // where the picture is.
    const ImVec2 t(std::clamp(aim.target_x, 0.0f, 1.0f) * display.x, std::clamp(aim.target_y, 0.0f, 1.0f) * display.y);
    list->AddCircle(t, r, white, 32, 3.0f);
    // Zero segments lets ImGui choose the count from the radius.
    list->AddCircleFilled(t, 0.2f * r, IM_COL32(255, 40, 40, 240), 0);
    list->AddLine(ImVec2(t.x - 1.8f * r, t.y), ImVec2(t.x + 1.8f * r, t.y), white, 2.0f);
    list->AddLine(ImVec2(t.x, t.y - 1.8f * r), ImVec2(t.x, t.y + 1.8f * r), white, 2.0f);
    drawn = true;
  }
  // The banner is shared, drawn once even when both guns are calibrating.
  if (!drawn) return;
  const char* banner = i18n::tr("CALIBRATING GUN - shoot each target");
  const ImVec2 size = ImGui::CalcTextSize(banner);
  const float bw = std::ceil(size.x);
  const float x = (display.x - bw) / 2;
  const float y = 0.08f * display.y;
  list->AddRectFilled(ImVec2(x - 12, y - 6), ImVec2(x + bw + 12, y + size.y + 6), IM_COL32(0, 0, 0, 160), 4.0f);
  list->AddText(ImVec2(x, y), IM_COL32(255, 255, 255, 255), banner);
}

void Gui::draw_calibration(Input* input) { draw_gun_calibration(input); }

}  // namespace vrn::osd
