// Page 0: the renderer, the picture, the CRT filter, the enhancements the
// arcade boards never had, and the threads.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>

#include "gui/gui.h"
#include "gui/page_rows.h"
#include "gui/text.h"
#include "i18n/i18n.h"

namespace vrn::osd {
namespace {

using i18n::tr;

// A choice setting shown clamped to its choices; written only when the
// user picks one.
template <size_t N>
void choice_row(Widgets& kit, const char* label, const char* hint, const std::array<const char*, N>& english,
                u32& setting, const RowOptions& options = {}) {
  const auto labels = i18n::tr_each(english);
  // With four choices, a stored 7 shows as index 3 and stays 7 in the settings until a segment is
  // picked.
  int index = int(std::min<u32>(setting, u32(N - 1)));
  if (kit.segments_row(label, hint, labels, &index, options)) setting = u32(index);
}

}  // namespace

// The setting is a u32 and the slider works on an int, so edit_u32 hands the lambda an int to
// edit. The percent text is made inside the lambda, from that same int.
bool Gui::crt_slider_row(Widgets& kit, const char* label, u32& value) {
  return edit_u32(value, [&](int* v) { return kit.slider_row(label, nullptr, v, 0, 100, 5, percent_text(*v).c_str(), {}); });
}

// Rows take effect in order within one pass. A switch writes config at once and later rows read
// it, so turning on Fullscreen, the CRT filter or the second thread changes the dependent rows
// below in the same pass. Moving a dependent row above its switch would make it lag by a pass.
void Gui::page_display(Widgets& kit, Config& config, const std::vector<std::string>& gpus) {
  kit.begin_section(tr("Renderer"));
  if (!m_renderers.empty()) {
    std::vector<const char*> labels;
    int index = 0;
    // With no renderer configured, the first entry of m_renderers is shown as selected, and config
    // stays empty until the user picks one.
    const std::string& wanted = config.graphics_backend.empty() ? m_renderers.front() : config.graphics_backend;
    // A configured name that is not in the list matches nothing, so index stays 0 and the first
    // segment is highlighted without touching the setting.
    for (size_t k = 0; k < m_renderers.size(); ++k) {
      const std::string& name = m_renderers[k];
      // Names without a special label are shown as they are. The c_str pointers stay valid because
      // m_renderers is not changed while labels is in use.
      labels.push_back(name == "software" ? tr("Software") : name == "vulkan" ? "Vulkan"
                                                            : name == "opengl" ? "OpenGL"
                                                                               : name.c_str());
      if (name == wanted) index = int(k);
    }
    kit.m_next_help = tr(
        "Which renderer draws the game. The software renderer needs no GPU and suits small boards; Vulkan and OpenGL "
        "pull ahead on desktop graphics.");
    // Stores the renderer's own name from m_renderers, not the translated label, so the setting
    // does not depend on the language.
    if (kit.segments_row(tr("Renderer"), tr("What draws the game."), labels, &index, {}))
      config.graphics_backend = m_renderers[size_t(index)];
  }
  if (!gpus.empty()) {
    std::vector<std::string> items;
    // Automatic takes item 0, which shifts the real devices by one: gpus[0] is item 1.
    items.emplace_back(tr("Automatic (best)"));
    items.insert(items.end(), gpus.begin(), gpus.end());
    int index = 0;
    // A configured card that is not present is shown as Automatic, but its name stays in config
    // until another item is picked, so it is selected again once the card is back.
    const auto found = std::find(gpus.begin(), gpus.end(), config.gpu);
    if (found != gpus.end()) index = 1 + int(found - gpus.begin());
    // Undoes the shift: item 2 stores gpus[1], and item 0 stores an empty name.
    if (kit.dropdown_row(tr("Graphics card"), tr("The device the GPU renderers draw on."), items, &index, nullptr, 0,
                         {}))
      config.gpu = index == 0 ? std::string() : gpus[size_t(index - 1)];
  }
  kit.m_next_help = tr("Waits for the display before showing a frame. Stops tearing; adds up to a frame of delay.");
  kit.switch_row(tr("Vsync"), tr("Wait for vertical blank before presenting."), &config.vsync, {});
  kit.switch_row(tr("Fullscreen"), nullptr, &config.fullscreen, {});
  // Built after the Fullscreen switch so that it sees the new state, and shared by the two size
  // rows.
  RowOptions windowed;
  windowed.disabled = config.fullscreen;
  edit_u32(config.window_width, [&](int* v) {
    return kit.number_row(tr("Window width"), tr("In windowed mode."), v, 496, 7680, 16, windowed);
  });
  edit_u32(config.window_height,
           [&](int* v) { return kit.number_row(tr("Window height"), nullptr, v, 384, 4320, 16, windowed); });
  kit.end_section();

  kit.begin_section(tr("Picture"));
  {
    static constexpr std::array<const char*, 8> scales = {"1x", "2x", "3x", "4x", "5x", "6x", "7x", "8x"};
    // The setting counts from 1 and the segments from 0. A stored 0 shows as 1x and a stored 12 as
    // 8x. Picking 4x gives index 3 and stores 4.
    int index = int(std::clamp<u32>(config.render_scale, 1, 8)) - 1;
    kit.m_next_help = tr(
        "Internal 3D rendering resolution, times the native 496x384. Higher is crisper 3D; the 2D stays sharp either "
        "way. GPU renderers only.");
    if (kit.segments_row(tr("3D render scale"), tr("1x is the arcade's own. 8x suits a 4K display."), scales, &index,
                         {}))
      config.render_scale = u32(index + 1);
  }
  kit.m_next_help = tr(
      "How the finished frame is magnified to the window. Sharp keeps 2D text crisp without the shimmer Nearest shows "
      "at odd sizes. Integer snaps to a whole multiple, with black bars.");
  // The position in the list is the value stored, Nearest 0 to Integer 3. Reordering or inserting
  // labels would change the meaning of saved settings.
  choice_row<4>(kit, tr("Scaling"), tr("How the frame is magnified to the window."),
                {"Nearest", "Bilinear", "Sharp", "Integer"}, config.scaling_method);
  kit.m_next_help = tr(
      "4:3 is the arcade monitor's shape. Square pixels shows the raw 496x384, slightly narrow. 16:9 draws the 3D "
      "wider with the 2D in the middle (GPU renderers). Stretch fills the window.");
  // Stored by position as well, 4:3 as 0 up to Stretch as 3.
  choice_row<4>(kit, tr("Aspect"), tr("The shape the picture is shown at."),
                {"4:3", "Square pixels", "16:9", "Stretch"}, config.aspect_mode);
  kit.m_next_help = tr("Where the picture's black sits. 50% matches an arcade capture; lower is darker.");
  edit_u32(config.brightness,
           [&](int* v) { return kit.slider_row(tr("Brightness"), nullptr, v, 0, 100, 5, percent_text(*v).c_str(), {}); });
  kit.m_next_help = tr(
      "In fullscreen, frame the 4:3 picture with an image from that model's bezels folder: <game>.png, the parent "
      "set's, or default.png. The picture fills the image's transparent window.");
  kit.switch_row(tr("Bezel"), tr("Cabinet artwork around the picture in fullscreen."), &config.bezel, {});
  kit.end_section();

  kit.begin_section(tr("CRT filter"));
  kit.m_next_help = tr(
      "A cosmetic arcade-monitor look over the finished frame: scanlines, a shadow mask, glow and optional curvature. "
      "Purely visual.");
  kit.switch_row(tr("CRT filter"), tr("Scanlines, mask, glow and curvature."), &config.crt_enabled, {});
  // The strength sliders are drawn just while the filter is on. Their values stay in config when
  // it is off, so switching it back on restores the same look.
  if (config.crt_enabled) {
    crt_slider_row(kit, tr("Scanlines"), config.crt_scanline_strength);
    crt_slider_row(kit, tr("Mask"), config.crt_mask_strength);
    crt_slider_row(kit, tr("Glow"), config.crt_glow_strength);
    crt_slider_row(kit, tr("Curvature"), config.crt_curvature);
  }
  kit.end_section();

  kit.begin_section(tr("Enhancements beyond the original hardware"));
  // A choice another GPU allowed falls back here, in the settings file too.
  if (!m_gpu_anisotropic) config.texture_filter = texture_faithful;
  {
    RowOptions options;
    options.disabled = !m_gpu_anisotropic;
    // The help text and the row's hint both change with the GPU's support, so a disabled row says
    // why it is disabled.
    kit.m_next_help = m_gpu_anisotropic ? tr("Anisotropic filtering sharpens textures seen at a slant.")
                                        : tr("This GPU does not report anisotropic filtering.");
    choice_row<2>(kit, tr("3D texture filter"), m_gpu_anisotropic ? nullptr : tr("Not available on this GPU."),
                  {"Faithful", "Anisotropic"}, config.texture_filter, options);
  }
  // choice_row stores the position picked above, so texture_anisotropic has to match the place of
  // "Anisotropic" in that list. The row uses the value as updated in this pass.
  if (m_gpu_anisotropic && config.texture_filter == texture_anisotropic) {
    static constexpr std::array<const char*, 4> labels = {"2x", "4x", "8x", "16x"};
    static constexpr std::array<u32, 4> values = {2, 4, 8, 16};
    const int largest = int(m_gpu_max_anisotropy);
    // Offers the steps the GPU can reach. A limit of 8 gives three (2x, 4x, 8x), and a limit below
    // 4 leaves 2x alone.
    const size_t count = largest < 4 ? 1 : largest < 8 ? 2 : largest < 16 ? 3 : 4;
    int index = 0;
    for (size_t k = 0; k < count; ++k) {
      // Ends on the largest offered step that does not exceed the setting: 6 shows as 4x, and 16
      // on a GPU limited to 8 shows as 8x. The setting keeps its value until a step is picked.
      if (values[k] <= config.anisotropy) index = int(k);
    }
    // The span cuts the labels to the offered count, so the index that comes back stays inside
    // values.
    if (kit.segments_row(tr("Anisotropy"), nullptr, std::span<const char* const>(labels.data(), count), &index, {}))
      config.anisotropy = values[size_t(index)];
  }
  kit.m_next_help = tr(
      "Edge-smooth the 2D layers (HUD, text, menus). xBR and ScaleFX round diagonals; Faithful keeps crisp pixels.");
  choice_row<3>(kit, tr("2D upscale"), nullptr, {"Faithful", "xBR", "ScaleFX"}, config.upscale_2d);
  // As with the texture filter, an unsupported choice is overwritten whenever the page is drawn,
  // before the row below reads it.
  if (!m_gpu_blended_translucency) config.translucency = translucency_stipple;
  {
    RowOptions options;
    // A running Model 3 game disables the row but leaves the stored choice alone, so it applies
    // again to Model 1 and 2 games. Missing GPU support has already reset it above.
    options.disabled = !m_gpu_blended_translucency || m_model3_running;
    kit.m_next_help = tr(
        "The hardware draws see-through surfaces (lights, glass, shadows) as a checkerboard. Blended draws the 50% "
        "see-through surface it is trying to achieve.");
    choice_row<2>(kit, tr("Translucency"), m_model3_running ? tr("Model 1 & 2 only") : nullptr, {"Stipple", "Blended"},
                  config.translucency, options);
  }
  {
    RowOptions options;
    options.disabled = m_model3_running;
    kit.m_next_help = tr(
        "Draw the scenery to the edge of the course instead of the arcade's short range, so it no longer pops in. "
        "Daytona USA only.");
    kit.switch_row(tr("Extended draw distance"), m_model3_running ? tr("Model 1 & 2 only") : tr("Daytona USA."),
                   &config.extended_draw_distance, options);
  }
  kit.m_next_help = tr(
      "Replace the game's 3D textures with images saved in saves/textures/<game>/load, named as dumped. GPU renderers "
      "only.");
  kit.switch_row(tr("Custom textures"), tr("Replacement textures from the saves folder."), &config.custom_textures, {});
  if (config.custom_textures) {
    // The count is passed twice: capped to an int to choose between singular and plural, and in
    // full as the size_t that %zu prints.
    const std::string loaded = i18n::format_plural("%zu texture loaded", "%zu textures loaded",
                                                   int(std::min<u64>(m_custom_texture_count, INT_MAX)),
                                                   size_t(m_custom_texture_count));
    const auto reload = i18n::tr_each<1>({"Reload"});
    // buttons_row returns the index of the pressed button, and Reload is button 0. The press just
    // raises a flag here; the textures are not reloaded inside this page.
    if (kit.buttons_row(tr("Loaded textures"), loaded.c_str(), reload, {}, button_normal, {}) == 0)
      m_reload_textures = true;
  }
  kit.m_next_help = tr(
      "Collect every 3D texture the game draws and write them, with an index.html to browse, to "
      "saves/textures/<game>/dump when the game exits or this is turned off.");
  kit.switch_row(tr("Dump textures"), tr("Write every texture the game draws."), &config.dump_textures, {});
  kit.end_section();

  kit.begin_section(tr("Performance"));
  kit.m_next_help = tr("Hold the machine to its own 57.5 Hz. Off runs as fast as the host can, without sound sync.");
  kit.switch_row(tr("Limit speed"), tr("Run at the arcade's 57.5 Hz."), &config.throttle, {});
  kit.m_next_help = tr("The software renderer draws each frame on a second thread, one frame behind the emulation.");
  kit.switch_row(tr("Software renderer on a second thread"), tr("Faster; a frame of latency."), &config.software_async,
                 {});
  {
    RowOptions options;
    // Core placement concerns the renderer's own thread, so the row follows the switch above. Its
    // stored value is kept while it is disabled.
    options.disabled = !config.software_async;
    kit.m_next_help =
        tr("On a big.LITTLE chip, the drawing runs on the little cores and leaves the big ones to the emulation.");
    kit.switch_row(tr("Draw on the slow cores"), tr("big.LITTLE hosts, with the second thread."),
                   &config.software_slow_cores, options);
  }
  kit.m_next_help =
      tr("Model 3 builds each frame on a second thread while the next one is emulated; shown a frame later.");
  kit.switch_row(tr("Model 3 frame build on a second thread"), tr("Faster; a frame of latency."), &config.model3_async,
                 {});
  kit.end_section();
}

}  // namespace vrn::osd
