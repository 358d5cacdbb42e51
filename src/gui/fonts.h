#pragma once
// The overlay's font: the embedded Noto Sans, system and bundled fonts
// merged in for the characters a translation needs, and the shaping of
// complex-script lines into positioned glyphs the atlas draws one by one.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <stb/stb_truetype.h>

#include "base/types.h"

struct ImFont;
struct hb_face_t;
struct hb_font_t;
struct hb_buffer_t;
struct hb_language_impl_t;

namespace vrn::osd {

// A font file to load: a path and the face inside a collection.
struct FontFile {
  std::filesystem::path path;
  i32 face = 0;
};

// One loaded font file.
struct ShapingFont {
  std::string name;  // the file name, for log lines and the atlas
  unsigned char* data = nullptr;  // the whole file, from ImGui's allocator
  i32 size = 0;
  i32 face = 0;  // 0..127
  stbtt_fontinfo info{};
  float em_scale = 0;  // 0.95 / units per em: pixels per font unit at size 1
  i32 ascender = 0;    // hhea, font units
  i32 descender = 0;
  hb_face_t* hb_face = nullptr;  // only while shaping is on
  hb_font_t* hb_font = nullptr;
};

// One positioned glyph of a shaped run, drawn as private-use code point
// U+E000 + its position in the registry.
struct ShapedGlyph {
  i32 font = 0;    // index into the registry's fonts
  u32 glyph = 0;   // glyph id in that font
  i32 x_advance = 0;  // font units
  i32 x_offset = 0;
  i32 y_offset = 0;   // positive upwards
  bool operator==(const ShapedGlyph&) const = default;
};
struct ShapedGlyphHash {
  size_t operator()(const ShapedGlyph& g) const {
    u64 h = u64(u32(g.font));
    for (const u32 v : {g.glyph, u32(g.x_advance), u32(g.x_offset), u32(g.y_offset)}) h = h * 1000003u ^ v;
    return size_t(h);
  }
};
inline constexpr char32_t first_shaped_code_point = 0xE000;
inline constexpr char32_t last_shaped_code_point = 0xF8FF;

struct ShapedGlyphs {
  ImFont* main_font = nullptr;
  std::vector<ShapingFont> fonts;  // merged fallback fonts, while shaping is on
  std::vector<ShapedGlyph> glyphs;
  std::unordered_map<ShapedGlyph, char32_t, ShapedGlyphHash> glyph_map;
  hb_buffer_t* buffer = nullptr;
  const hb_language_impl_t* language = nullptr;
  std::vector<unsigned char> scratch;
};

// The overlay font's size at scale 1, and the em of every merged font and
// of the shaped glyphs relative to it.
inline constexpr float base_font_pixels = 15.0f;
inline constexpr float fallback_em_ratio = 0.95f;

// fonts.cpp: the font set-up
// Rebuilds the overlay font for the current language; true when every
// letter, mark and digit of it can be drawn. Needs a live ImGui context,
// outside a frame.
bool setup_fonts();
void teardown_fonts();
ShapedGlyphs& shaped_glyphs();
bool load_font_file(const FontFile& file, ShapingFont& out);
bool embedded_font_has_glyph(char32_t code_point);
size_t count_covered(const std::u32string& code_points, const ShapingFont& font);
// Frees a font's bytes and HarfBuzz objects (for fonts the atlas never took).
void free_font(ShapingFont& font);
// The embedded Noto Sans and its licence notice.
std::string_view embedded_font();
std::string_view embedded_font_notice();

// system_fonts.cpp: installed fonts that draw some characters
// The locale's UI font first, then the fonts chosen for the characters,
// local TrueType or CFF files only, at most 8, each (path, face) once.
std::vector<FontFile> system_font_files(const std::string& locale, const std::u32string& code_points);
inline constexpr size_t max_system_fonts = 8;

// shaped_text.cpp: bidi reordering and shaping
// The line (no '\n') in visual order, shaped runs as private-use code points.
std::string shape_line(std::string_view line);
void shape_level_run(const std::u32string& text, size_t first, size_t count, bool rtl, std::string& out);
bool shape_run(const std::u32string& text, size_t first, size_t count, int font, bool rtl, std::string& out);
bool has_shaped_glyph(char32_t code_point);

// The bidi algorithm's answer for one paragraph: levels per code point
// (after the line rules) and the level runs in visual order.
enum class BaseDirection { ltr, rtl, auto_ltr };
struct LevelRun {
  size_t first = 0;
  size_t count = 0;
  int level = 0;
};
struct BidiLine {
  size_t length = 0;  // code points of the paragraph (up to and with its separator)
  int base_level = 0;
  std::vector<int> levels;
  std::vector<size_t> visual;  // logical index of each visual position
  std::vector<LevelRun> runs;  // in visual order
};
BidiLine bidi_line(const std::u32string& text, BaseDirection direction);

// A shaped glyph's picture at `pixels` per font size (the atlas's font
// size), placed for a baseline `baseline` pixels below the line's top.
struct GlyphBitmap {
  int width = 0;
  int height = 0;
  float advance = 0;
  float x0 = 0, y0 = 0;  // offset of the picture's top-left from the pen
};
bool measure_shaped_glyph(char32_t code_point, float pixels, float baseline, GlyphBitmap& out);
// Draws the glyph into `pixels` (one byte a pixel, `pitch` bytes a row).
void render_shaped_glyph(char32_t code_point, float pixels, unsigned char* pixels_out, int pitch);

}  // namespace vrn::osd
