// The overlay font for the current language: Noto Sans, built into the
// program, and whatever installed or bundled fonts draw the characters the
// translation uses that Noto Sans lacks.
#include <hb.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "app/log.h"
#include "gui/fonts.h"
#include "gui/imgui_compat.h"
#include "i18n/i18n.h"

// The embedded font and its licence, placed in the image by the assembler
// at build time (paths from the build).
asm(".section .rodata\n"
    ".balign 16\n"
    "vrn_noto_sans_data:\n"
    ".incbin \"" VRN_NOTO_SANS_TTF "\"\n"
    "vrn_noto_sans_end:\n"
    ".balign 16\n"
    "vrn_noto_sans_notice_data:\n"
    ".incbin \"" VRN_NOTO_SANS_NOTICE "\"\n"
    "vrn_noto_sans_notice_end:\n"
    ".previous\n");
// Both symbols of a pair are declared as arrays of unknown size because only their addresses
// matter: end minus start is the byte count. C linkage keeps the names unmangled, so that they
// match the assembler labels above.
extern "C" const unsigned char vrn_noto_sans_data[], vrn_noto_sans_end[];
extern "C" const unsigned char vrn_noto_sans_notice_data[], vrn_noto_sans_notice_end[];

namespace vrn::osd {
namespace {

// One GiB, which also keeps an accepted file's length within the i32 of ShapingFont::size.
constexpr std::uintmax_t max_font_bytes = std::uintmax_t(1) << 30;
constexpr int max_face_index = 127;

// Lower levels are the more verbose ones, so a message is dropped while the log's level is above
// its own.
template <typename... Args>
void log_line(int level, const char* format, Args... args) {
  if (log::level() <= level) log::write(level, format, args...);
}

// Font tables are big-endian: the bytes 0x03 0xE8 read as 1000.
u16 big_endian16(const unsigned char* p) { return u16((p[0] << 8) | p[1]); }

// Parsed once, on first use. The result keeps a pointer to the embedded bytes, which last as long
// as the program.
const stbtt_fontinfo& embedded_info() {
  static const stbtt_fontinfo info = [] {
    stbtt_fontinfo parsed{};
    stbtt_InitFont(&parsed, vrn_noto_sans_data, 0);
    return parsed;
  }();
  return info;
}

// Glyph index 0 is a font's "missing glyph", so it counts as not covered.
bool maps(const ShapingFont& font, char32_t c) { return stbtt_FindGlyphIndex(&font.info, int(c)) != 0; }

// Takes from `need` every code point the font draws; false when it draws none.
bool take_covered(const ShapingFont& font, std::u32string& need) {
  // If the font maps three of five needed code points, two remain and the next font is judged by
  // those two alone.
  const size_t before = need.size();
  need.erase(std::remove_if(need.begin(), need.end(), [&](char32_t c) { return maps(font, c); }), need.end());
  return need.size() != before;
}

// Separates the characters a language cannot do without from those it can. Letters, spacing and
// non-spacing marks and decimal digits count; punctuation and symbols do not, so a missing arrow
// U+2192 is tolerated while a missing letter U+0915 makes setup_fonts give up the fallback fonts.
bool must_draw(char32_t c) {
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), hb_codepoint_t(c))) {
    case HB_UNICODE_GENERAL_CATEGORY_UPPERCASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_LOWERCASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_TITLECASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_MODIFIER_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_DECIMAL_NUMBER: return true;
    default: return false;
  }
}

// Turns "pt_BR" into "pt-BR", the form of a BCP 47 language tag, on a copy of the catalogue's
// code.
std::string with_dashes(std::string code) {
  std::replace(code.begin(), code.end(), '_', '-');
  return code;
}

// Every translated form shaped once, so the first atlas already holds the
// glyphs the catalogue's lines are drawn with.
void shape_catalogue() {
  for (const auto& [key, forms] : i18n::catalog().entries) {
    for (const std::string& form : forms) i18n::display_text(form);
  }
  i18n::clear_caches();
}

}  // namespace

std::string_view embedded_font() {
  return {reinterpret_cast<const char*>(vrn_noto_sans_data), size_t(vrn_noto_sans_end - vrn_noto_sans_data)};
}

std::string_view embedded_font_notice() {
  return {reinterpret_cast<const char*>(vrn_noto_sans_notice_data),
          size_t(vrn_noto_sans_notice_end - vrn_noto_sans_notice_data)};
}

ShapedGlyphs& shaped_glyphs() {
  static ShapedGlyphs registry;
  return registry;
}

bool embedded_font_has_glyph(char32_t c) { return stbtt_FindGlyphIndex(&embedded_info(), int(c)) != 0; }

// Ranks the bundled fonts in setup_fonts; unlike take_covered it leaves the code points as they
// are.
size_t count_covered(const std::u32string& code_points, const ShapingFont& font) {
  return size_t(std::count_if(code_points.begin(), code_points.end(), [&](char32_t c) { return maps(font, c); }));
}

// The pointers are nulled, so a second call does nothing. The bytes go back through ImGui's
// allocator because load_font_file took them from it.
void free_font(ShapingFont& font) {
  if (font.hb_font) hb_font_destroy(font.hb_font);
  if (font.hb_face) hb_face_destroy(font.hb_face);
  font.hb_font = nullptr;
  font.hb_face = nullptr;
  if (font.data) ImGui::MemFree(font.data);
  font.data = nullptr;
  font.size = 0;
}

// `out` is written only after every check has passed, and each failure after the allocation frees
// the buffer, so the caller has nothing to release when this returns false.
bool load_font_file(const FontFile& file, ShapingFont& out) {
  if (file.face < 0 || file.face > max_face_index) return false;
  std::ifstream in(file.path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  // The stream was opened at its end, so this position is the file's length. An empty file (0) and
  // a failed query (-1) are both refused by the next test.
  const std::streamoff end = in.tellg();
  if (end < 1 || std::uintmax_t(end) > max_font_bytes) return false;
  auto* data = static_cast<unsigned char*>(ImGui::MemAlloc(size_t(end)));
  if (!data) return false;
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(data), end)) {
    ImGui::MemFree(data);
    return false;
  }
  // A single font, or a collection ("ttcf" 1.0 or 2.0) holding the face.
  const int offset = end >= 12 ? stbtt_GetFontOffsetForIndex(data, file.face) : -1;
  stbtt_fontinfo info{};
  // The units per em are bytes 18 and 19 of the "head" table, so 20 bytes of that table must lie
  // inside the file before they are read.
  if (offset < 0 || !stbtt_InitFont(&info, data, offset) || info.head <= 0 ||
      std::streamoff(info.head) + 20 > end) {
    ImGui::MemFree(data);
    return false;
  }
  const u16 units_per_em = big_endian16(data + info.head + 18);
  // Zero would be the divisor of em_scale below.
  if (units_per_em == 0) {
    ImGui::MemFree(data);
    return false;
  }
  int ascender = 0, descender = 0, line_gap = 0;
  stbtt_GetFontVMetrics(&info, &ascender, &descender, &line_gap);
  out = ShapingFont{};
  out.name = file.path.filename().string();
  out.data = data;
  out.size = i32(end);
  out.face = file.face;
  out.info = info;
  out.em_scale = fallback_em_ratio / float(units_per_em);
  out.ascender = ascender;
  out.descender = descender;
  return true;
}

void teardown_fonts() {
  i18n::Catalog& cat = i18n::catalog();
  // The hook goes first, so that no line is shaped through shape_line while the registry it works
  // with is being emptied.
  cat.display_hook = nullptr;
  i18n::clear_caches();
  ShapedGlyphs& registry = shaped_glyphs();
  for (ShapingFont& font : registry.fonts) {
    if (font.hb_font) hb_font_destroy(font.hb_font);
    if (font.hb_face) hb_face_destroy(font.hb_face);
  }
  registry.fonts.clear();  // their bytes belong to the atlas's sources
  // Each glyph entry holds an index into `fonts`, so none may outlive that list.
  registry.glyphs.clear();
  registry.glyph_map.clear();
  if (registry.buffer) hb_buffer_destroy(registry.buffer);
  registry.buffer = nullptr;
  compat::set_shaped_text(false);
}

// Works out which of the language's characters Noto Sans lacks, covers them from installed fonts
// and then from the language folder's own, and hands the chosen fonts to the atlas. Shaping is
// switched on last, when the language needs it and nothing essential is missing.
bool setup_fonts() {
  teardown_fonts();
  ShapedGlyphs& registry = shaped_glyphs();
  compat::clear_sources();  // the previous overlay font and its merged fonts go
  registry.main_font = nullptr;

  const i18n::Catalog& cat = i18n::catalog();
  std::u32string missing;
  for (const char32_t c : cat.code_points) {
    if (c > 0x20 && !embedded_font_has_glyph(c)) missing += c;
  }
  // `missing` stays whole for the system font search, while `need` shrinks with each font kept.
  std::u32string need = missing;
  std::vector<ShapingFont> fonts;

  if (!missing.empty()) {
    for (const FontFile& file : system_font_files(with_dashes(cat.current), missing)) {
      ShapingFont font;
      if (!load_font_file(file, font)) {
        log_line(log::warn, "gui: cannot load font %s", file.path.string().c_str());
        continue;
      }
      if (!need.empty() && take_covered(font, need)) {
        log_line(log::info, "gui: font %s (face %d)", font.name.c_str(), font.face);
        fonts.push_back(std::move(font));
      } else {
        free_font(font);
      }
    }
  }

  if (!cat.folder.empty() && !need.empty()) {
    std::vector<ShapingFont> bundled;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(cat.folder / "fonts", ec), end; !ec && it != end && !need.empty();
         it.increment(ec)) {
      if (it->path().extension().string() != ".ttf") continue;
      ShapingFont font;
      if (load_font_file({it->path(), 0}, font)) bundled.push_back(std::move(font));
    }
    // The font covering most goes first, so that fewer are merged: after one that draws 40 of the
    // missing characters, one that draws 10 is kept only if some of its 10 are still needed. Equal
    // counts keep the folder's order.
    std::stable_sort(bundled.begin(), bundled.end(), [&](const ShapingFont& a, const ShapingFont& b) {
      return count_covered(need, a) > count_covered(need, b);
    });
    for (ShapingFont& font : bundled) {
      if (!need.empty() && take_covered(font, need)) {
        log_line(log::info, "gui: font %s (bundled)", font.name.c_str());
        fonts.push_back(std::move(font));
      } else {
        free_font(font);
      }
    }
  }

  const size_t undrawable = size_t(std::count_if(need.begin(), need.end(), must_draw));
  if (undrawable > 0) {
    log_line(log::warn, "gui: no system font draws %zu characters of language %s", undrawable, cat.current.c_str());
    // It is all or nothing: with a letter, mark or digit still undrawable, the partial fallbacks
    // are dropped too. The atlas has not taken their bytes yet, so they are freed here.
    for (ShapingFont& font : fonts) free_font(font);
    fonts.clear();
  }

  const std::string_view embedded = embedded_font();
  compat::add_source({"Noto Sans", reinterpret_cast<const unsigned char*>(embedded.data()), i32(embedded.size()),
                      false, false, 0, base_font_pixels});
  const bool shaping = undrawable == 0 && cat.needs_shaping;
  compat::set_shaped_text(shaping);
  for (const ShapingFont& font : fonts) {
    // Sized so that the font's em square is 0.95 of the overlay font's
    // size, as the shaped glyphs of the same font are.
    const float pixels = base_font_pixels * font.em_scale * float(font.ascender - font.descender);
    // The em stays 14.25 pixels whatever the line metrics: with 1000 units per em, 800 and -200
    // give 15 * 0.00095 * 1000 = 14.25, and 1000 and -400 give 19.95 for the taller line.
    compat::add_source({font.name.substr(0, 39), font.data, font.size, true, true, font.face, pixels});
  }
  compat::want_code_points(cat.code_points);

  if (shaping) {
    for (ShapingFont& font : fonts) {
      // The blob refers to the font's bytes without copying them, so the HarfBuzz objects must be
      // destroyed before those bytes go. The face holds its own reference to the blob, so ours is
      // dropped below.
      hb_blob_t* blob = font.size > 0 ? hb_blob_create(reinterpret_cast<const char*>(font.data), unsigned(font.size),
                                                       HB_MEMORY_MODE_READONLY, nullptr, nullptr)
                                      : hb_blob_get_empty();
      font.hb_face = hb_face_create(blob, unsigned(font.face));
      font.hb_font = hb_font_create(font.hb_face);
      hb_blob_destroy(blob);
    }
    // The registry must be filled before the hook is installed, and the catalogue shaped before
    // the atlas is built at the end.
    registry.fonts = std::move(fonts);
    registry.buffer = hb_buffer_create();
    registry.language = hb_language_from_string(with_dashes(cat.current).c_str(), -1);
    i18n::catalog().display_hook = &shape_line;
    i18n::clear_caches();
    shape_catalogue();
  }
  // Otherwise the font entries simply go: their bytes now belong to the atlas.

  compat::build_if_needed(compat::built_scale() > 0 ? compat::built_scale() : 1.0f);
  return undrawable == 0;
}

}  // namespace vrn::osd
