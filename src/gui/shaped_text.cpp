// Complex-script lines made drawable by an atlas that lays out one code
// point after another, left to right: the bidirectional algorithm puts the
// line in visual order, HarfBuzz shapes each complex-script run of a font,
// and every positioned glyph becomes a private-use code point that the
// atlas holds as a custom glyph with that glyph's advance and offsets.
#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <cmath>

#include "gui/fonts.h"
#include "i18n/i18n.h"

namespace vrn::osd {
namespace {

// A stretch of logical indexes that one shape_run call can take; font -1 marks characters written
// out as they are.
struct FontRun {
  size_t first = 0;
  size_t count = 0;
  int font = -1;
};

// Fonts are tried in registry order, so an earlier one wins. Glyph index 0 is a font's missing
// glyph, hence the test against 0.
int font_for(char32_t c) {
  const auto& fonts = shaped_glyphs().fonts;
  for (size_t i = 0; i < fonts.size(); ++i) {
    if (stbtt_FindGlyphIndex(&fonts[i].info, int(c)) != 0) return int(i);
  }
  return -1;
}

// Marks, the two zero-width joiners and the dotted circle stay in the font run of what precedes
// them; a run of their own would part them from their base letter, and HarfBuzz could not place
// them on it.
bool joins_previous(char32_t c) {
  if (c == 0x200C || c == 0x200D || c == 0x25CC) return true;
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), hb_codepoint_t(c))) {
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK: return true;
    default: return false;
  }
}

// Use the pointer at once: shape_run appends to the list it points into.
const ShapedGlyph* record_of(char32_t c) {
  if (!has_shaped_glyph(c)) return nullptr;
  return &shaped_glyphs().glyphs[c - first_shaped_code_point];
}

}  // namespace

BidiLine bidi_line(const std::u32string& text, BaseDirection direction) {
  BidiLine line;
  size_t length = text.size();
  for (size_t i = 0; i < text.size(); ++i) {
    // The line ends with its first paragraph separator, which is counted in: "ab\ncd" gives length
    // 3. The caller reads line.length to learn how much was taken.
    if (fribidi_get_bidi_type(FriBidiChar(text[i])) == FRIBIDI_TYPE_BS) {
      length = i + 1;
      break;
    }
  }
  line.length = length;
  if (length == 0) return line;
  const std::vector<FriBidiChar> chars(text.begin(), text.begin() + std::ptrdiff_t(length));
  std::vector<FriBidiCharType> types(length);
  std::vector<FriBidiBracketType> brackets(length);
  std::vector<FriBidiLevel> levels(length);
  const auto n = FriBidiStrIndex(length);
  fribidi_get_bidi_types(chars.data(), n, types.data());
  fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
  // The weak form takes the direction of the first strong character and falls back to
  // left-to-right when there is none.
  FriBidiParType base = direction == BaseDirection::rtl   ? FRIBIDI_PAR_RTL
                        : direction == BaseDirection::ltr ? FRIBIDI_PAR_LTR
                                                          : FRIBIDI_PAR_WLTR;
  std::vector<FriBidiStrIndex> map(length);
  // fribidi_reorder_line permutes whatever the map holds, so it has to start as the identity.
  for (size_t i = 0; i < length; ++i) map[i] = FriBidiStrIndex(i);
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data()) == 0 ||
      fribidi_reorder_line(0, types.data(), n, 0, base, levels.data(), nullptr, map.data()) == 0) {
    // No memory for the algorithm: the line as it stands, in the base direction.
    std::fill(levels.begin(), levels.end(), FriBidiLevel(direction == BaseDirection::rtl));
    for (size_t i = 0; i < length; ++i) map[i] = FriBidiStrIndex(i);
  }
  // By now FriBidi has replaced a weak base with the direction it resolved.
  line.base_level = FRIBIDI_IS_RTL(base) ? 1 : 0;
  // Copied after the reordering, because that call also resets trailing white space to the base
  // level.
  line.levels.assign(levels.begin(), levels.end());
  line.visual.assign(map.begin(), map.end());

  // Level runs in visual order: neighbours on screen of one level whose
  // logical indexes step by one (up for even levels, down for odd ones).
  for (size_t v = 0; v < length; ++v) {
    const size_t logical = line.visual[v];
    const int level = line.levels[logical];
    if (!line.runs.empty()) {
      LevelRun& run = line.runs.back();
      const size_t previous = line.visual[v - 1];
      const bool odd = level & 1;
      if (run.level == level && ((!odd && logical == previous + 1) || (odd && logical + 1 == previous))) {
        run.count += 1;
        // A right-to-left run is met from its last character back, so first moves down with each
        // step. Visual order 0 1 4 3 2 with levels 0 0 1 1 1 gives the runs {0, 2, 0} and {2, 3,
        // 1}.
        if (odd) run.first = logical;
        continue;
      }
    }
    line.runs.push_back({logical, 1, level});
  }
  return line;
}

std::string shape_line(std::string_view utf8) {
  const std::u32string text = i18n::utf8_to_u32(utf8);
  std::string out;
  if (text.empty()) return out;
  const BidiLine line = bidi_line(text, i18n::is_rtl() ? BaseDirection::rtl : BaseDirection::auto_ltr);
  for (const LevelRun& run : line.runs) shape_level_run(text, run.first, run.count, run.level & 1, out);
  return out;
}

// Takes one level run by logical range and appends it to out in screen order, split wherever the
// font changes.
void shape_level_run(const std::u32string& text, size_t first, size_t count, bool rtl, std::string& out) {
  std::vector<FontRun> runs;
  for (size_t i = first; i < first + count; ++i) {
    const char32_t c = text[i];
    int font = -1;
    if (i18n::is_complex_script(c)) font = font_for(c);
    else if (joins_previous(c) && !runs.empty()) font = runs.back().font;
    // Neighbours without a font share a run as well, since -1 equals -1.
    if (!runs.empty() && runs.back().font == font) runs.back().count += 1;
    else runs.push_back({i, 1, font});
  }
  // Output goes left to right, so the font run that is last in logical order comes first.
  if (rtl) std::reverse(runs.begin(), runs.end());
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  for (const FontRun& run : runs) {
    // A failed shape_run has appended nothing, so the plain copy below cannot double any text.
    if (run.font >= 0 && shape_run(text, run.first, run.count, run.font, rtl, out)) continue;
    if (!rtl) {
      for (size_t i = run.first; i < run.first + run.count; ++i) i18n::append_utf8(out, text[i]);
    } else {
      // Walks from the last index down to first without the unsigned index wrapping. Brackets are
      // mirrored by hand here, "(" to ")"; HarfBuzz does that itself for the runs it shapes.
      for (size_t i = run.first + run.count; i-- > run.first;) {
        i18n::append_utf8(out, hb_unicode_mirroring(unicode, hb_codepoint_t(text[i])));
      }
    }
  }
}

bool shape_run(const std::u32string& text, size_t first, size_t count, int font_index, bool rtl, std::string& out) {
  ShapedGlyphs& registry = shaped_glyphs();
  if (!registry.buffer || font_index < 0 || size_t(font_index) >= registry.fonts.size()) return false;
  hb_buffer_t* buffer = registry.buffer;
  hb_buffer_clear_contents(buffer);
  // The whole text goes in with the run as a window on it, so that letters at the run's edges take
  // the joining forms their neighbours call for.
  hb_buffer_add_codepoints(buffer, reinterpret_cast<const hb_codepoint_t*>(text.data()), int(text.size()),
                           unsigned(first), int(count));
  hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_language(buffer, registry.language);
  // Fills in just what is still unset, which here is the script; clearing the buffer dropped the
  // previous run's.
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(registry.fonts[size_t(font_index)].hb_font, buffer, nullptr, 0);

  unsigned glyph_count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &glyph_count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &glyph_count);
  // Gathered apart from out, so that running out of code points midway leaves out untouched.
  std::u32string code_points;
  code_points.reserve(glyph_count);
  for (unsigned i = 0; i < glyph_count; ++i) {
    // After shaping, codepoint holds a glyph index, not a character.
    const ShapedGlyph glyph{font_index, infos[i].codepoint, positions[i].x_advance, positions[i].x_offset,
                            positions[i].y_offset};
    auto found = registry.glyph_map.find(glyph);
    if (found == registry.glyph_map.end()) {
      // The code point encodes the index in glyphs: with 3 recorded, the next gets
      // first_shaped_code_point + 3, and record_of subtracts to find it. Entries must therefore
      // keep their places.
      const char32_t c = first_shaped_code_point + char32_t(registry.glyphs.size());
      if (c > last_shaped_code_point) return false;
      registry.glyphs.push_back(glyph);
      found = registry.glyph_map.emplace(glyph, c).first;
    }
    code_points += found->second;
  }
  for (const char32_t c : code_points) i18n::append_utf8(out, c);
  return true;
}

bool has_shaped_glyph(char32_t c) {
  // The lower bound is tested first because the unsigned subtraction would wrap.
  return c >= first_shaped_code_point && c - first_shaped_code_point < shaped_glyphs().glyphs.size();
}

// False means no record, with out unchanged; a blank glyph returns true with its advance and zero
// size.
bool measure_shaped_glyph(char32_t c, float pixels, float baseline, GlyphBitmap& out) {
  const ShapedGlyph* record = record_of(c);
  if (!record) return false;
  const ShapingFont& font = shaped_glyphs().fonts[size_t(record->font)];
  const float scale = font.em_scale * pixels;
  out = GlyphBitmap{};
  out.advance = float(record->x_advance) * scale;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (!stbtt_GetGlyphBox(&font.info, int(record->glyph), &x0, &y0, &x1, &y1)) return true;
  // Rounds outward and flips y, which points up in the font and down in the bitmap. At scale 0.02
  // a box of x 30..480, y -110..705 becomes 0..10 by -15..3, or 10 by 18 pixels. stb_truetype
  // rounds its own bitmap box the same way, so render_shaped_glyph fills exactly this size.
  const int left = int(std::floor(float(x0) * scale));
  const int top = int(std::floor(float(-y1) * scale));
  const int right = int(std::ceil(float(x1) * scale));
  const int bottom = int(std::ceil(float(-y0) * scale));
  if (left >= right || top >= bottom) return true;  // an advance and nothing to draw
  out.width = right - left;
  out.height = bottom - top;
  out.x0 = float(left) + float(record->x_offset) * scale;
  out.y0 = float(top) + baseline - float(record->y_offset) * scale;
  return true;
}

void render_shaped_glyph(char32_t c, float pixels, unsigned char* bitmap, int pitch) {
  const ShapedGlyph* record = record_of(c);
  if (!record) return;
  const ShapingFont& font = shaped_glyphs().fonts[size_t(record->font)];
  GlyphBitmap box;
  // Baseline 0 will do, as just the size is used.
  if (!measure_shaped_glyph(c, pixels, 0, box) || box.width == 0) return;
  const float scale = font.em_scale * pixels;
  // No subpixel shift: HarfBuzz's offsets already move the quad through x0 and y0. The bitmap
  // needs room for the size measured at the same pixels.
  stbtt_MakeGlyphBitmapSubpixel(&font.info, bitmap, box.width, box.height, pitch, scale, scale, 0, 0,
                                int(record->glyph));
}

}  // namespace vrn::osd
