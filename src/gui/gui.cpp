/*
 * Runs the overlay's life and its frame: begin_frame feeds ImGui the window's size, pointer, scale
 * and fonts, draw lays out whatever the current mode shows, and render closes the frame. Work that
 * cannot happen inside a frame is put off: draw only notes a new language, and the next
 * begin_frame rebuilds the fonts for it. The style is kept unscaled in m_base_style and scaled
 * afresh from there. m_initialised guards the calls that need an ImGui context. The menu, picker
 * and popup flags decide together which parts are drawn, whether the cursor is hidden and what
 * Escape does.
 */
#include "gui/gui.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/config_file.h"
#include "app/log.h"
#include "app/window.h"
#include "gui/imgui_compat.h"
#include "gui/overlay_language.h"
#include "render/backend.h"
#include "render/viewport.h"

namespace vrn::osd {
namespace {

// For boxes that only show text: they take no input and no focus, so clicks reach what lies
// beneath them.
constexpr ImGuiWindowFlags box_flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                       ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoFocusOnAppearing;

// The value of m_page for the Hotkeys page, counted from 0; draw uses it to end a key capture.
constexpr int hotkeys_page = 6;

}  // namespace

Gui::~Gui() {
  if (m_initialised) shutdown();
}

bool Gui::init(Window& window, const std::string& language) {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
  // With null names ImGui writes no layout or log file of its own.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  ImGui::StyleColorsDark();
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowRounding = 6;
  style.PopupRounding = 6;
  style.FrameRounding = 4;
  style.GrabRounding = 4;
  style.WindowBorderSize = 1;
  style.PopupBorderSize = 1;
  style.FramePadding = ImVec2(8, 4);
  style.ItemSpacing = ImVec2(8, 6);
  // Kept at scale 1: update_scale starts from this copy each time the scale changes.
  m_base_style = style;

  // ImGui's SDL2 platform back end, set up for the renderer the window was
  // made for.
  auto* sdl = static_cast<SDL_Window*>(window.sdl_window);
  const bool vulkan = window.graphics_api == 0;
  const bool ok = sdl && (vulkan ? ImGui_ImplSDL2_InitForVulkan(sdl) : ImGui_ImplSDL2_InitForOpenGL(sdl, nullptr));
  if (!ok) {
    if (log::level() <= log::error)
      log::write(log::error, "gui: %s failed", vulkan ? "ImGui_ImplSDL2_InitForVulkan" : "ImGui_ImplSDL2_InitForOpenGL");
    // m_initialised is still false here, so shutdown would not destroy this context later.
    ImGui::DestroyContext();
    return false;
  }
  compat::reset_keys();
  m_language = language;
  m_language_pending = false;
  ::vrn::osd::apply_language(m_language, true);
  // A first atlas at scale 1, so that the renderer starts with a font texture.
  fonts_begin_frame(1.0f);
  // The three results are not used; the call is made because it builds the atlas picture.
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  m_window = window.sdl_window;
  m_initialised = true;
  if (log::level() <= log::info) log::write(log::info, "gui: initialised (ImGui %s)", ImGui::GetVersion());
  return true;
}

void Gui::shutdown() {
  // Pictures are released ahead of the guard, so they go even when ImGui was never set up.
  release_artwork();
  release_images();
  if (!m_initialised) return;
  // The SDL back end keeps its data in the ImGui context, so it must be shut down while that
  // context exists.
  ImGui_ImplSDL2_Shutdown();
  // The shaping state points into the atlas's font bytes: it goes first.
  shutdown_fonts();
  ImGui::DestroyContext();
  compat::reset_keys();
  m_initialised = false;
  // A zero scale and a null theme match no real value, so both are applied again after another
  // init.
  m_scale = 0;
  m_theme = nullptr;
}

void Gui::process_event(const platform::Event& event) {
  if (!m_initialised) return;
  ImGui_ImplSDL2_ProcessEvent(static_cast<const SDL_Event*>(event.sdl_event()));
  if (event.kind == platform::Event::key_down || event.kind == platform::Event::key_up)
    compat::key_event(event.scancode, event.kind == platform::Event::key_down);
  // A held key repeats its down event; only the first press counts as typed.
  if (event.kind == platform::Event::key_down && !event.repeat) compat::key_typed(event.keycode);
}

void Gui::apply_language() {
  ::vrn::osd::apply_language(m_language, false);
  m_language_pending = false;
}

void Gui::begin_frame() {
  if (!m_initialised) return;
  // Fonts may only be rebuilt outside an ImGui frame, so a change noticed in draw waits until
  // here, before NewFrame.
  if (m_language_pending) apply_language();
  ImGui_ImplSDL2_NewFrame();
  ImGuiIO& io = ImGui::GetIO();
  // ImGui 1.86's SDL back end reads the pointer from the desktop's global
  // state, which on X11 stops following the pointer while a drag holds it
  // captured; the window's own motion events always do.
  float mx = 0;
  float my = 0;
  // Must follow the back end's new frame, which would otherwise overwrite this position.
  if (platform::window_pointer(m_window, mx, my)) io.MousePos = ImVec2(mx, my);
  // A drawable 1984 pixels wide in a window 992 units wide gives a framebuffer scale of 2. Sizes
  // still at zero leave the back end's value alone.
  if (m_drawable_width != 0 && m_drawable_height != 0 && io.DisplaySize.x > 0 && io.DisplaySize.y > 0) {
    io.DisplayFramebufferScale =
        ImVec2(float(m_drawable_width) / io.DisplaySize.x, float(m_drawable_height) / io.DisplaySize.y);
  }
  update_scale();
  // The atlas follows the scale (ImGui 1.86 scales a font by rebuilding it)
  // before the renderer's new frame uploads it.
  fonts_begin_frame(m_scale);
  if (m_backend) m_backend->gui_new_frame();
  compat::keys_new_frame();
  ImGui::NewFrame();
}

// Fits the interface to a 992 x 768 layout by the tighter axis: 1920 x 1080 gives min(1.94, 1.41)
// = 1.41. The result is capped at 4 and has a floor that depends on pixel density: a 640 x 480
// window gives 0.625, which is raised to 1 at framebuffer scale 1 but stands at scale 2, where the
// floor is 0.5.
void Gui::update_scale() {
  const ImGuiIO& io = ImGui::GetIO();
  const float sx = io.DisplaySize.x > 0 ? io.DisplaySize.x / 992.0f : 1.0f;
  const float sy = io.DisplaySize.y > 0 ? io.DisplaySize.y / 768.0f : 1.0f;
  const float f = io.DisplayFramebufferScale.y > 0 ? 1.0f / io.DisplayFramebufferScale.y : 1.0f;
  const float floor = std::clamp(f, 0.5f, 1.0f);
  float scale = std::min(sx, sy);
  if (scale > 4) scale = 4;
  else if (scale < floor) scale = floor;
  if (scale == m_scale) return;
  m_scale = scale;
  ImGuiStyle& style = ImGui::GetStyle();
  // ScaleAllSizes multiplies the sizes it finds, so without this reset each change would compound
  // with the last.
  style = m_base_style;
  style.ScaleAllSizes(scale);
}

void Gui::apply_theme(const Config& config) {
  const Theme* theme = find_theme(config.theme).theme;
  if (theme == m_theme) return;
  m_theme = theme;
  // The base copy keeps the theme through later rescales; the live style shows it in this frame.
  theme->apply_to(m_base_style);
  theme->apply_to(ImGui::GetStyle());
}

bool Gui::draw(Config& config, const std::vector<std::string>& gpus, float fps, const std::string& renderer_label,
               Input* input) {
  if (!m_initialised) return true;
  apply_theme(config);
  update_scale();
  // An ImGui frame is open here, so the change is only noted for the next begin_frame.
  if (config.language != m_language) {
    m_language = config.language;
    m_language_pending = true;
  }
  m_aspect = m_aspect_request;
  m_scaling = i32(config.scaling_method);
  if (config.show_fps) draw_fps(fps, renderer_label);
  draw_notification(config);

  const ControlProfile* profile = current_controls();
  // A gun game turns gun mode on unless the setting is off; the "on" setting forces it for any
  // game, or none.
  const bool gun_game = profile && profile->gun && config.lightgun != mode_off;
  const bool gun_mode = gun_game || config.lightgun == mode_on;
  const bool free = !m_menu_open && !m_picker_mode && !m_load_error;
  const bool fullscreen = platform::window_fullscreen(m_window);
  update_cursor(config, gun_mode, free, fullscreen);

  // The game fills the whole window unless draw_bezel narrows this below, so it is reset each
  // frame. The gun border and crosshairs come after the bezel for that reason.
  m_game_rect[0] = m_game_rect[1] = 0;
  m_game_rect[2] = m_game_rect[3] = 1;
  if (config.bezel && fullscreen && !m_game.empty() && !m_picker_mode && (m_aspect == 0 || m_aspect == 1))
    draw_bezel(config);
  if (gun_mode && !m_picker_mode && !m_menu_open) {
    draw_sinden_border(config);
    if (config.lightgun_crosshair) draw_crosshairs(config, input);
    draw_calibration(input);
  }
  if (m_picker_mode && !m_menu_open) draw_picker(config);
  if (m_menu_open) {
    draw_settings(config, gpus, input, fps);
  } else if (!m_picker_mode) {
    // back() does not close the menu while this flag is set, so a flag left from a closed menu
    // would block Escape the next time.
    m_popup_open = false;
  }
  // A key capture belongs to the Hotkeys page: once the menu closes or
  // another page is in front, the next key press is no longer taken for it.
  if (m_hotkey_capture >= 0 && m_menu_was_open && (!m_menu_open || m_page != hotkeys_page)) m_hotkey_capture = -1;
  if (m_menu_was_open && !m_menu_open) m_menu_closed = true;
  if (m_menu_was_open != m_menu_open && log::level() <= log::debug)
    log::write(log::debug, "gui: menu %s (page %d)", m_menu_open ? "opened" : "closed", m_page);
  // Updated only after the tests above, which compare this frame's menu state with the last one's.
  m_menu_was_open = m_menu_open;
  autosave(config);
  if (m_load_error) draw_load_error();
  if (on_draw) on_draw(*this, config);
  return true;
}

void Gui::render() {
  if (m_initialised) ImGui::Render();
}

void Gui::draw_fps(float fps, const std::string& renderer_label) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f FPS  [%s]", double(fps), renderer_label.c_str());
  const ImVec2 size = ImGui::CalcTextSize(text);
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // The 16 is the padding of 8 on each side. Text 150.3 wide gives a box of 167, which on a work
  // area 1920 wide starts at 1920 - 167 - 10 = 1743.
  const float width = std::ceil(size.x) + 16;
  ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x - width - 10, viewport->WorkPos.y + 10),
                          ImGuiCond_Always, ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(width, size.y + 8));
  ImGui::SetNextWindowBgAlpha(0.55f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 4));
  // ImGui requires End whatever Begin returned, so only the text is conditional.
  if (ImGui::Begin("##FpsOverlay", nullptr, box_flags)) ImGui::TextUnformatted(text);
  ImGui::End();
  ImGui::PopStyleVar();
}

// A new text replaces the one on show and restarts its two seconds; there is no queue.
void Gui::notify(std::string text) {
  if (log::level() <= log::debug) log::write(log::debug, "gui: notification '%s'", text.c_str());
  m_notification = std::move(text);
  m_notification_time = 2.0f;
}

void Gui::draw_notification(const Config& config) {
  if (m_notification_time <= 0) return;
  // The time runs down even while notifications are switched off, so switching them on does not
  // bring up an old one.
  m_notification_time -= ImGui::GetIO().DeltaTime;
  if (!config.show_notifications) return;
  const ImVec2 size = ImGui::CalcTextSize(m_notification.c_str());
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const float width = std::ceil(size.x) + 16;
  // Steady until half a second is left, then a linear fade: at 0.25 s the background is 2 * 0.25 *
  // 0.55 = 0.275, and dividing by 0.55 below fades the text to 0.5 in step.
  const float a = m_notification_time >= 0.5f ? 0.55f : 2.0f * std::max(m_notification_time, 0.0f) * 0.55f;
  ImGui::SetNextWindowPos(
      ImVec2(viewport->WorkPos.x + (viewport->WorkSize.x - width) * 0.5f, viewport->WorkPos.y + 10), ImGuiCond_Always,
      ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(width, size.y + 8));
  ImGui::SetNextWindowBgAlpha(a);
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, a / 0.55f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 4));
  if (ImGui::Begin("##Notification", nullptr, box_flags)) ImGui::TextUnformatted(m_notification.c_str());
  ImGui::End();
  ImGui::PopStyleVar(2);
}

// Hides the pointer in gun mode or over a fullscreen game, but only while no menu, picker or error
// needs it. The platform is called only when the wanted state changes.
void Gui::update_cursor(const Config&, bool gun_mode, bool free, bool fullscreen) {
  const bool hide = free && (gun_mode || (fullscreen && !m_game.empty()));
  if (hide != m_cursor_hidden) {
    ImGuiIO& io = ImGui::GetIO();
    if (hide) {
      // Without this flag ImGui's SDL back end would set the cursor itself each frame and could
      // show it again.
      io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    } else {
      io.ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
    }
    platform::show_cursor(!hide);
    m_cursor_hidden = hide;
  }
  const bool grab = free && gun_mode && fullscreen;
  if (grab != m_mouse_grabbed) {
    platform::set_mouse_grab(m_window, grab);
    m_mouse_grabbed = grab;
  }
}

void Gui::draw_sinden_border(const Config& config) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  if (!config.sinden_border || display.x < 1 || display.y < 1) return;
  // The border follows the picture's fitted rectangle inside game_rect, not the window's edge.
  const render::ViewRect area{m_game_rect[0], m_game_rect[1], m_game_rect[2], m_game_rect[3]};
  const render::ViewRect r =
      render::fit_viewport(u32(display.x), u32(display.y), u32(m_aspect), u32(m_scaling), area);
  const u32 rgb = config.sinden_border_colour;
  // The setting is 0xRRGGBB: 0xFF8000 becomes red 255, green 128, blue 0, always opaque, so the
  // strips' overlap at the corners does not show.
  const ImU32 colour = IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 255);
  const float t = float(std::max<u32>(config.sinden_border_thickness, 1));
  const float x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
  ImDrawList* list = ImGui::GetForegroundDrawList();
  list->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y0 + t), colour);
  list->AddRectFilled(ImVec2(x0, y1 - t), ImVec2(x1, y1), colour);
  list->AddRectFilled(ImVec2(x0, y0), ImVec2(x0 + t, y1), colour);
  list->AddRectFilled(ImVec2(x1 - t, y0), ImVec2(x1, y1), colour);
}

// Escape undoes one thing at a time: an armed input capture is cancelled first, an open popup
// keeps the menu open, and otherwise the menu closes.
void Gui::back() {
  if (input_capture_armed()) {
    cancel_capture();
    return;
  }
  if (!m_popup_open) m_menu_open = false;
}

void Gui::capture_hotkey(Config& config, i32 key) {
  const int slot = m_hotkey_capture;
  // Disarmed before the checks, so Escape or a key without a name ends the capture and leaves the
  // hotkeys unchanged.
  m_hotkey_capture = -1;
  if (slot < 0 || slot >= int(config.hotkeys.size()) || key == platform::key::escape) return;
  const std::string name = platform::key_name(key);
  if (name.empty()) return;
  for (size_t other = 0; other < config.hotkeys.size(); ++other) {
    if (int(other) == slot || config.hotkeys[other].empty()) continue;
    // A key already in use is swapped, not shared: if slot 0 holds F1, slot 3 holds F5 and F5 is
    // pressed for slot 0, slot 3 gets F1. This must run before the slot takes its new name.
    if (platform::key_from_name(config.hotkeys[other]) == key) config.hotkeys[other] = config.hotkeys[size_t(slot)];
  }
  config.hotkeys[size_t(slot)] = name;
}

std::string Gui::settings_path() const {
  return m_settings_path.empty() ? default_config_path() : m_settings_path;
}

// If several profiles share the family, the last one is returned. The pointer leads into
// m_control_profiles, so it is good only until that list is replaced.
const ControlProfile* Gui::current_controls() const {
  if (m_game.empty()) return nullptr;
  const ControlProfile* found = nullptr;
  for (const ControlProfile& profile : m_control_profiles) {
    if (profile.family == m_current_family) found = &profile;
  }
  return found;
}

void Gui::set_drawable_size(int width, int height) {
  // Negative sizes become 0, which begin_frame takes as "not known".
  m_drawable_width = u32(std::max(width, 0));
  m_drawable_height = u32(std::max(height, 0));
}

void Gui::set_running_game(std::string set_name, std::string family, std::string board_label, bool model3) {
  m_game = std::move(set_name);
  m_current_family = std::move(family);
  m_board_label = std::move(board_label);
  m_model3_running = model3;
}

void Gui::set_gpu_capabilities(bool anisotropic, float max_anisotropy, bool blended_translucency) {
  m_gpu_anisotropic = anisotropic;
  m_gpu_max_anisotropy = max_anisotropy;
  m_gpu_blended_translucency = blended_translucency;
}

void Gui::set_state_slots(bool enabled, std::vector<StateSlot> slots) {
  m_state_slots_enabled = enabled;
  m_state_slots = std::move(slots);
}

// GetIO needs a live context, so 0 is returned before init and after shutdown.
float Gui::display_width() const { return m_initialised ? ImGui::GetIO().DisplaySize.x : 0.0f; }
float Gui::display_height() const { return m_initialised ? ImGui::GetIO().DisplaySize.y : 0.0f; }

}  // namespace vrn::osd
