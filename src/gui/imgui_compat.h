#pragma once
// Where the overlay meets ImGui 1.86 with what newer versions of ImGui give
// it: the font half (below) and the keys half (further down), and the names
// of the colour slots that changed.
//
// The overlay font on ImGui 1.86's atlas. That atlas is static: it holds
// the glyphs of the ranges it was built with, at one pixel size, and cannot
// grow during a frame. This layer keeps the font sources the set-up chose
// (it owns their bytes across rebuilds), the code points and shaped glyphs
// met so far, and the UI scale, and rebuilds the atlas between frames
// whenever one of them changed; each rebuild bumps a generation that the
// renderers compare to know when to upload the font texture again.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "base/types.h"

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

// Colour slots under the names the overlay gives them. ImGui 1.86 calls a
// selected tab "active" and a tab of an unfocused window "unfocused", and
// its navigation cursor a "highlight"; it has no tab overline, link or text
// cursor colours, which the themes therefore leave out. Links take the
// check mark's colour, the accent in every theme.
inline constexpr ImGuiCol col_tab_selected = ImGuiCol_TabActive;
inline constexpr ImGuiCol col_tab_dimmed = ImGuiCol_TabUnfocused;
inline constexpr ImGuiCol col_tab_dimmed_selected = ImGuiCol_TabUnfocusedActive;
inline constexpr ImGuiCol col_nav_cursor = ImGuiCol_NavHighlight;
inline constexpr ImGuiCol col_text_link = ImGuiCol_CheckMark;

// Links, which ImGui 1.86 lacks (imgui_compat_links.cpp): the text at the
// cursor in the link colour, underlined and with the hand cursor while
// hovered, focusable like a button; true when clicked or activated.
bool text_link(const char* label);
// The same, handing `url` to the desktop's browser or file manager when
// clicked; true when it was clicked.
bool text_link_open_url(const char* label, const char* url);

// The keys half. ImGui 1.86 keeps keys as a table of SDL scancodes (so
// letters are read by scancode) that its SDL back end writes as events
// arrive, and takes the gamepad through io.NavInputs, filled by the back
// end at its new frame; it has no key owners. The overlay reads its keys
// here instead:
// - a key that went down and up between two frames (a scripted key, or a
//   quick tap) counts as down for the frame that follows;
// - the pad's keys are read from io.NavInputs as the back end left them,
//   before ImGui mixes the keyboard in (so Escape is not pad B);
// - a caller that owns keys for a frame cancels ImGui's own navigation
//   move when that move came in on those keys.
enum class Key : int {
  up, down, left, right, page_up, page_down, enter, keypad_enter,
  pad_up, pad_down, pad_left, pad_right, pad_l1, pad_r1, pad_a, pad_b,
  count
};

// Every key event the window received (SDL scancode, down or up).
void key_event(i32 scancode, bool down);
// Every key press that is not a repeat, by its key code (the layout's
// letter or digit, as SDL names it), in the order typed.
void key_typed(i32 keycode);
// After the platform back end's new frame and before ImGui::NewFrame.
void keys_new_frame();
// Pressed this frame; with `repeat`, also the repeats of a held key at
// ImGui's key-repeat delay and rate.
bool key_pressed(Key key, bool repeat);
// The letter keys A to Z and the digit keys 0 to 9 pressed since the last
// frame (no repeats), in the order they were pressed, as 'a'..'z' ('A'..'Z'
// with `upper`) and '0'..'9'. Keys are taken by what the keyboard layout
// makes of them, and in their order, so that fast typing at a low frame
// rate still gives the word typed.
std::string typed_keys(bool upper);
// The caller acts on these keys this frame: a navigation move of ImGui's
// that they started is cancelled.
void own_keys(std::initializer_list<Key> keys);
// A gamepad is connected (the back end says so).
bool has_gamepad();
// Whether ImGui shows where the keyboard or gamepad focus is.
bool nav_cursor_visible();
void set_nav_cursor_visible(bool visible);
// Forgets every key (a new context, or tests).
void reset_keys();

}  // namespace vrn::osd::compat
