#pragma once
// What the overlay object calls of the translations and fonts: at its set-up
// and whenever the language setting changes, at the start of each frame, and
// when it shuts down.
#include <string>

namespace vrn::osd {

// Finds the language folder (init) when asked, switches the catalogue to
// `language` ("auto" or empty for the system's choice) and builds the fonts
// for it; when they cannot draw the language, logs "gui: showing the overlay
// in English instead of ..." and sets up English instead. Returns the code
// now current. Needs a live ImGui context, outside a frame.
std::string apply_language(const std::string& language, bool discover);
// Before ImGui::NewFrame: rebuilds the font atlas at 15 px x `scale` when
// the scale, the characters met or the shaped glyphs changed since the last
// build; true when it did (the renderers then upload the font texture again).
bool fonts_begin_frame(float scale);
// Before the ImGui context goes: the shaping state, the translation hook and
// the font sources.
void shutdown_fonts();

}  // namespace vrn::osd
