// ImGui 1.86 holds only the glyphs its atlas was built with, at one size.
// The overlay's font grows instead: new characters, new shaped glyphs and
// a new UI scale all lead to a fresh build between two frames.
#include "gui/imgui_compat.h"

#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <bitset>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/log.h"
#include "gui/fonts.h"
#include "i18n/i18n.h"

namespace vrn::osd::compat {
namespace {

// Always in the atlas: Basic Latin, Latin-1, general punctuation and the
// replacement character.
constexpr ImWchar default_ranges[][2] = {{0x0020, 0x00FF}, {0x2000, 0x206F}, {0xFFFD, 0xFFFD}};

struct Source {
  FontSource font;
  stbtt_fontinfo info{};
  bool parsed = false;
};

struct State {
  std::vector<Source> sources;
  bool shaped = false;
  std::bitset<0x10000> wanted;   // beyond the default ranges
  std::bitset<0x10000> absent;   // known to be in no source
  std::vector<ImWchar> ranges;   // what the last build asked for; ImGui keeps a pointer
  bool dirty = true;
  float scale = 0;
  size_t shaped_built = 0;
  u64 generation = 0;
  u64 gl_generation = 0;
  bool gl_ready = false;
  ImFont* font = nullptr;
};

State& state() {
  static State instance;
  return instance;
}

bool in_defaults(char32_t c) {
  for (const auto& range : default_ranges) {
    if (c >= range[0] && c <= range[1]) return true;
  }
  return false;
}

bool some_source_has(char32_t c) {
  for (const Source& source : state().sources) {
    if (source.parsed && stbtt_FindGlyphIndex(&source.info, int(c)) != 0) return true;
  }
  return false;
}

void build_ranges(State& s) {
  s.ranges.clear();
  const auto add = [&](char32_t first, char32_t last) {
    if (!s.ranges.empty() && char32_t(s.ranges.back()) + 1 >= first) {
      s.ranges.back() = ImWchar(std::max<char32_t>(last, s.ranges.back()));
    } else {
      s.ranges.push_back(ImWchar(first));
      s.ranges.push_back(ImWchar(last));
    }
  };
  std::bitset<0x10000> all = s.wanted;
  for (const auto& range : default_ranges) {
    for (char32_t c = range[0]; c <= range[1]; ++c) all.set(c);
  }
  for (char32_t c = 1; c < 0x10000; ++c) {
    if (all.test(c)) add(c, c);
  }
  s.ranges.push_back(0);
}

}  // namespace

void clear_sources() {
  State& s = state();
  for (Source& source : s.sources) {
    if (source.font.owned && source.font.data) ImGui::MemFree(const_cast<unsigned char*>(source.font.data));
  }
  s.sources.clear();
  s.wanted.reset();
  s.absent.reset();
  s.shaped = false;
  s.dirty = true;
  if (ImGui::GetCurrentContext() && !ImGui::GetIO().Fonts->Locked) ImGui::GetIO().Fonts->Clear();
  s.font = nullptr;
}

void add_source(FontSource font) {
  State& s = state();
  Source source;
  source.font = std::move(font);
  const int offset = stbtt_GetFontOffsetForIndex(source.font.data, source.font.face);
  source.parsed = offset >= 0 && stbtt_InitFont(&source.info, source.font.data, offset);
  s.sources.push_back(std::move(source));
  s.absent.reset();
  s.dirty = true;
}

void set_shaped_text(bool on) {
  State& s = state();
  if (s.shaped != on) s.dirty = true;
  s.shaped = on;
}

bool shaped_text() { return state().shaped; }

void want_code_points(const std::u32string& code_points) {
  State& s = state();
  for (const char32_t c : code_points) {
    if (c < 0x10000 && !in_defaults(c) && !s.wanted.test(c)) {
      s.wanted.set(c);
      s.dirty = true;
    }
  }
}

void want_text(std::string_view utf8) {
  State& s = state();
  for (const char32_t c : i18n::utf8_to_u32(utf8)) {
    if (c >= 0x10000 || c < 0x20 || in_defaults(c) || s.wanted.test(c) || s.absent.test(c)) continue;
    if (c >= first_shaped_code_point && c <= last_shaped_code_point) continue;  // the shaper's own
    if (some_source_has(c)) {
      s.wanted.set(c);
      s.dirty = true;
    } else {
      s.absent.set(c);
    }
  }
}

bool build_if_needed(float scale) {
  State& s = state();
  ShapedGlyphs& registry = shaped_glyphs();
  const size_t shaped_count = s.shaped ? registry.glyphs.size() : 0;
  if (!s.dirty && scale == s.scale && shaped_count == s.shaped_built) return false;
  if (!ImGui::GetCurrentContext()) return false;
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  if (atlas->Locked) return false;  // inside a frame: the next begin_frame builds

  atlas->Clear();
  build_ranges(s);
  s.font = nullptr;
  for (const Source& source : s.sources) {
    ImFontConfig config;
    config.FontData = const_cast<unsigned char*>(source.font.data);
    config.FontDataSize = source.font.size;
    config.FontDataOwnedByAtlas = false;  // the sources outlive every rebuild
    config.FontNo = source.font.face;
    config.SizePixels = source.font.pixels * scale;
    config.MergeMode = s.font != nullptr && source.font.merge;
    config.GlyphRanges = s.ranges.data();
    std::snprintf(config.Name, sizeof config.Name, "%s", source.font.name.c_str());
    ImFont* added = atlas->AddFont(&config);
    if (!s.font) s.font = added;
  }
  if (!s.font) s.font = atlas->AddFontDefault();

  // The shaped glyphs, sized and placed as the stb_truetype builder places
  // the overlay font's own glyphs: from a baseline at the font's ascent.
  const float pixels = base_font_pixels * scale;
  std::vector<std::pair<int, char32_t>> rects;
  if (s.shaped && !s.sources.empty()) {
    int ascent = 0, descent = 0, gap = 0;
    const Source& main = s.sources.front();
    stbtt_GetFontVMetrics(&main.info, &ascent, &descent, &gap);
    const float main_scale = stbtt_ScaleForPixelHeight(&main.info, pixels);
    const float baseline = std::floor(float(ascent) * main_scale + 1.0f);
    for (size_t i = 0; i < registry.glyphs.size(); ++i) {
      const char32_t c = first_shaped_code_point + char32_t(i);
      GlyphBitmap box;
      if (!measure_shaped_glyph(c, pixels, baseline, box)) continue;
      // An empty glyph still needs its advance: one transparent pixel.
      const int id = atlas->AddCustomRectFontGlyph(s.font, ImWchar(c), std::max(box.width, 1),
                                                   std::max(box.height, 1), box.advance, ImVec2(box.x0, box.y0));
      if (box.width > 0) rects.emplace_back(id, c);
    }
  }
  if (!atlas->Build()) {
    if (log::level() <= log::warn) log::write(log::warn, "gui: the font atlas cannot be built");
  } else {
    for (const auto& [id, c] : rects) {
      const ImFontAtlasCustomRect* rect = atlas->GetCustomRectByIndex(id);
      if (!rect->IsPacked()) continue;
      render_shaped_glyph(c, pixels, atlas->TexPixelsAlpha8 + size_t(rect->Y) * size_t(atlas->TexWidth) + rect->X,
                          atlas->TexWidth);
    }
  }
  ImGui::GetIO().FontDefault = s.font;
  registry.main_font = s.font;
  s.scale = scale;
  s.shaped_built = shaped_count;
  s.dirty = false;
  s.generation += 1;
  return true;
}

ImFont* font() { return state().font; }

float built_scale() { return state().scale; }

u64 generation() { return state().generation; }

void upload_opengl3() {
  State& s = state();
  if (!s.gl_ready) {
    // The back end's first frame would make its own objects and font
    // texture; making them here once keeps it from making a second texture.
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    s.gl_ready = true;
    s.gl_generation = s.generation;
    return;
  }
  if (s.gl_generation == s.generation) return;
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
  s.gl_generation = s.generation;
}

void forget_opengl3() {
  state().gl_ready = false;
  state().gl_generation = 0;
}

}  // namespace vrn::osd::compat
