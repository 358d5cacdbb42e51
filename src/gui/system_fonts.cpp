// Installed fonts for characters the embedded font lacks, from fontconfig:
// the locale's "sans-serif" first (the desktop's UI face, whatever the
// characters), then, walking the needed characters run by run, the first
// font of fontconfig's preference order for those characters that draws
// the run's first character, for as long as it draws the ones after.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "gui/fonts.h"

namespace vrn::osd {
namespace {

struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetDeleter {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct CharSetDeleter {
  void operator()(FcCharSet* s) const { FcCharSetDestroy(s); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// A font the atlas can use: a local TrueType or CFF file, and a face of it
// rather than a named instance of a variable font.
bool font_file_of(const FcPattern* font, FontFile& out) {
  FcChar8* file = nullptr;
  FcChar8* format = nullptr;
  int index = 0;
  if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file || !*file) return false;
  if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
  const char* kind = reinterpret_cast<const char*>(format);
  if (std::strcmp(kind, "TrueType") != 0 && std::strcmp(kind, "CFF") != 0) return false;
  if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
  if (index < 0 || (index >> 16) != 0) return false;  // the high half numbers a variable font's named instances
  out.path = reinterpret_cast<const char*>(file);
  out.face = index;
  return true;
}

void add_font_file(std::vector<FontFile>& files, const FcPattern* font) {
  FontFile file;
  if (!font || !font_file_of(font, file)) return;
  for (const FontFile& known : files) {
    if (known.path == file.path && known.face == file.face) return;
  }
  files.push_back(std::move(file));
}

// Regular weight, upright, normal width: fontconfig's defaults, which
// FcDefaultSubstitute puts in.
Pattern sans_serif(const std::string& locale) {
  Pattern pattern(FcPatternCreate());
  if (!pattern) return nullptr;
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  if (!locale.empty()) {
    // A language set, as fontconfig's own parser makes: only then does the
    // match weigh how well a font covers the language.
    FcLangSet* languages = FcLangSetCreate();
    FcLangSetAdd(languages, reinterpret_cast<const FcChar8*>(locale.c_str()));
    FcPatternAddLangSet(pattern.get(), FC_LANG, languages);
    FcLangSetDestroy(languages);
  }
  return pattern;
}

bool has_char(const FcPattern* font, char32_t c) {
  FcCharSet* chars = nullptr;
  return FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) == FcResultMatch && chars &&
         FcCharSetHasChar(chars, FcChar32(c));
}

}  // namespace

std::vector<FontFile> system_font_files(const std::string& locale, const std::u32string& code_points) {
  std::vector<FontFile> files;
  FcConfig* config = FcConfigGetCurrent();  // loads the configuration on first use
  if (!config) return files;

  // The desktop's sans-serif for the locale.
  if (Pattern pattern = sans_serif(locale)) {
    FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    if (Pattern match{FcFontMatch(config, pattern.get(), &result)}) add_font_file(files, match.get());
  }
  if (code_points.empty()) return files;

  // Fontconfig's preference order for the characters, sorted once.
  Pattern pattern = sans_serif(locale);
  std::unique_ptr<FcCharSet, CharSetDeleter> chars(FcCharSetCreate());
  if (!pattern || !chars) return files;
  for (const char32_t c : code_points) FcCharSetAddChar(chars.get(), FcChar32(c));
  FcPatternAddCharSet(pattern.get(), FC_CHARSET, chars.get());
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcFontSet, FontSetDeleter> sorted(FcFontSort(config, pattern.get(), FcFalse, nullptr, &result));
  if (!sorted) return files;

  size_t position = 0;
  while (position < code_points.size() && files.size() < max_system_fonts) {
    const FcPattern* chosen = nullptr;
    for (int i = 0; i < sorted->nfont && !chosen; ++i) {
      FontFile usable;
      if (has_char(sorted->fonts[i], code_points[position]) && font_file_of(sorted->fonts[i], usable)) {
        chosen = sorted->fonts[i];
      }
    }
    size_t mapped = 1;  // a character no font has is a run of its own, with no font
    if (chosen) {
      while (position + mapped < code_points.size() && has_char(chosen, code_points[position + mapped])) ++mapped;
      add_font_file(files, chosen);
    }
    position += mapped;
  }
  return files;
}

}  // namespace vrn::osd
