#pragma once
// Small text functions of the overlay and its pages.
#include <cstddef>
#include <string>

#include "app/config.h"
#include "i18n/i18n.h"

namespace vrn::osd {

// Lines ('\n'-separated) as text items, each ending at the right edge of the
// widest.
void draw_text_right_aligned(const char* text, size_t length);
// A tooltip; right-to-left languages get their lines right-aligned.
void tooltip_text(const char* text);
// The key name held in hotkey `slot`, or "none" translated when unbound.
const char* hotkey_key_label(const Config& config, unsigned slot);
// What the language list shows for `language`.
std::string language_label(const i18n::Language& language);
// A slider's value text: "50%".
std::string percent_text(int value);
// `text` into `out` (capacity bytes, zero-terminated), cut to the longest
// prefix of whole UTF-8 characters that fits.
void copy_cut(char* out, size_t capacity, const std::string& text);

}  // namespace vrn::osd
