#pragma once
// A headless ImGui 1.86 for tests of the overlay: a context with a display
// size and no back ends, whose frames run on the CPU alone (the font atlas
// is built but never uploaded), and the test fonts of the build tree.
#include <imgui.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace vrn::test {

class ImGuiFixture {
 public:
  explicit ImGuiFixture(float width = 992, float height = 768) {
    IMGUI_CHECKVERSION();
    m_context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
  }
  ImGuiFixture(const ImGuiFixture&) = delete;
  ImGuiFixture& operator=(const ImGuiFixture&) = delete;
  ~ImGuiFixture() { ImGui::DestroyContext(m_context); }

  // One frame around `body`. The atlas needs a texture id before a frame
  // can start; any non-zero value does without a renderer.
  void frame(const std::function<void()>& body) {
    ImGuiIO& io = ImGui::GetIO();
    if (!io.Fonts->IsBuilt()) {
      unsigned char* pixels = nullptr;
      int w = 0, h = 0;
      io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(intptr_t(1)));
    ImGui::NewFrame();
    body();
    ImGui::Render();
  }

 private:
  ImGuiContext* m_context = nullptr;
};

// The fontconfig configuration over the test fonts (DejaVu and Noto Arabic,
// Hebrew, Devanagari and Thai copied into the build tree), or the same
// without Devanagari.
inline std::string test_font_conf(bool devanagari = true) {
  return std::string(VRN_BINARY_DIR) + (devanagari ? "/tests/gui/fonts.conf" : "/tests/gui/fonts-no-devanagari.conf");
}

}  // namespace vrn::test
