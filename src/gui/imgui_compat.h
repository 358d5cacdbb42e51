#pragma once
// The overlay font on ImGui 1.86's atlas. That atlas is static: it holds
// the glyphs of the ranges it was built with, at one pixel size, and cannot
// grow during a frame. This layer keeps the font sources the set-up chose
// (it owns their bytes across rebuilds), the code points and shaped glyphs
// met so far, and the UI scale, and rebuilds the atlas between frames
// whenever one of them changed; each rebuild bumps a generation that the
// renderers compare to know when to upload the font texture again.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"

struct ImFont;
struct ImFontAtlas;

namespace vrn::osd::compat {

// One font source of the overlay font, sized for scale 1.
struct FontSource {
  std::string name;
  const unsigned char* data = nullptr;
  i32 size = 0;
  bool owned = false;  // the bytes came from ImGui's allocator and are freed with the source
  bool merge = false;
  i32 face = 0;
  float pixels = 0;    // the source's size in pixels at scale 1
};

// Drops every source (freeing the owned bytes), the wanted code points and
// the atlas's fonts; the next build has nothing but what is added again.
void clear_sources();
// Adds a source; the first one is the overlay font itself.
void add_source(FontSource source);
// Turns the shaped-glyph source on or off (the registry's glyphs are added
// to the atlas as custom glyphs while it is on).
void set_shaped_text(bool on);
bool shaped_text();
// Code points the atlas must hold besides the default ranges.
void want_code_points(const std::u32string& code_points);
// The code points of a text that the atlas lacks and a source can draw are
// added and a rebuild is requested; cheap when nothing is new.
void want_text(std::string_view utf8);
// A shaped glyph was registered after the atlas was built.
void shaped_glyph_added();
// Builds the atlas now at 15 px x scale when anything changed since the
// last build (or the scale differs); true when it was rebuilt.
bool build_if_needed(float scale);
// The built overlay font (null before the first build).
ImFont* font();
float built_scale();
// Incremented by every rebuild; 0 before the first.
u64 generation();
// The rebuilt atlas into the ImGui OpenGL3 back end's texture, when its
// generation is newer than the one uploaded last (needs the GL context).
void upload_opengl3();
void forget_opengl3();

}  // namespace vrn::osd::compat
