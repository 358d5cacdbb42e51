#include "app/overlay_seam.h"

#include <imgui.h>

#include <algorithm>

#include "gui/overlay_language.h"
#include "render/backend.h"

namespace vrn::osd {

void Scraper::start(const std::string& cache_folder,
                    std::vector<std::pair<std::string, std::string>> work, bool enabled) {
  m_folder = cache_folder;
  m_work = std::move(work);
  m_enabled = enabled;
}

void Scraper::stop() { m_enabled = false; }

ArtworkInfo Scraper::read_info(const std::string&, const std::string& default_title) const {
  ArtworkInfo info;
  info.title = default_title;
  return info;
}

bool Gui::init(Window&, const std::string& language) {
  // The renderers draw the overlay through ImGui, so it has a context of
  // its own (with the font atlas built) even while it draws nothing.
  if (!m_imgui) m_imgui = ImGui::CreateContext();
  ImGui::SetCurrentContext(static_cast<ImGuiContext*>(m_imgui));
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  // The catalogue and the fonts for the language setting, and a first atlas
  // at scale 1 so that the renderer starts with a font texture.
  m_language = language;
  m_language_pending = false;
  apply_language(m_language, true);
  fonts_begin_frame(1.0f);
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  return pixels != nullptr;
}

void Gui::shutdown() {
  release_artwork();
  if (m_imgui) {
    ImGui::SetCurrentContext(static_cast<ImGuiContext*>(m_imgui));
    // The shaping state points into the atlas's font bytes: it goes first.
    shutdown_fonts();
    ImGui::DestroyContext(static_cast<ImGuiContext*>(m_imgui));
  }
  m_imgui = nullptr;
}

Gui::~Gui() { shutdown(); }

void Gui::begin_frame() {
  if (!m_imgui) return;
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(float(drawable_width > 0 ? drawable_width : 1),
                          float(drawable_height > 0 ? drawable_height : 1));
  io.DeltaTime = 1.0f / 60.0f;
  // A language chosen since the last frame, then the atlas for what the
  // frame needs, all before the renderer's and ImGui's new frame: the
  // renderer uploads a rebuilt atlas there, so a frame never mixes fonts.
  if (m_language_pending) {
    m_language_pending = false;
    apply_language(m_language, false);
  }
  update_scale();
  fonts_begin_frame(scale);
  if (backend) backend->gui_new_frame();
  ImGui::NewFrame();
  m_in_frame = true;
}

void Gui::update_scale() {
  // The overlay is laid out for 992 x 768 and scales with the window, from
  // 1 (the display size is the drawable's) up to 4.
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  const float sx = size.x > 0 ? size.x / 992.0f : 1.0f;
  const float sy = size.y > 0 ? size.y / 768.0f : 1.0f;
  scale = std::clamp(std::min(sx, sy), 1.0f, 4.0f);
}

void Gui::render() {
  if (!m_imgui || !m_in_frame) return;
  ImGui::Render();
  m_in_frame = false;
}

void Gui::process_event(const platform::Event&) {}

bool Gui::draw(Config& config, const std::vector<std::string>&, double, const std::string&,
               Input*) {
  // A changed language setting is applied by the next begin_frame.
  if (config.language != m_language) {
    m_language = config.language;
    m_language_pending = true;
  }
  if (on_draw) on_draw(*this, config);
  return false;
}

void Gui::set_state_slots(bool enabled, std::vector<StateSlot> slots) {
  m_slots_enabled = enabled;
  m_slots = std::move(slots);
}

const ControlProfile* Gui::current_controls() const {
  for (const ControlProfile& p : profiles) {
    if (!running_family.empty() && p.family == running_family) return &p;
  }
  return nullptr;
}

void Gui::release_artwork() {
  for (PickerEntry& entry : picker_entries) entry.textures.clear();
}

}  // namespace vrn::osd
