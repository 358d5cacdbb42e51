#pragma once
// Readers of the values of settings texts, shared by the settings file, the
// binding sections and the command line. Each takes the value text and the
// field to write; it returns true and writes on success and leaves the field
// unchanged on failure. Words are compared after lower-casing the value.
#include <string>
#include <string_view>

#include "base/types.h"

namespace vrn {

// Removes leading and trailing space, tab, line feed, vertical tab, form feed
// and carriage return.
std::string trim(std::string_view text);
// ASCII lower case.
std::string to_lower(std::string_view text);

// "true", "yes", "on", "1" / "false", "no", "off", "0".
bool parse_bool(std::string_view text, bool& out);
// A decimal number that uses up the whole value, with an optional sign. A
// value outside the field's range is clamped to it ("-1" reads as 0, a
// number past 32 bits as the largest u32) rather than wrapped.
bool parse_uint(std::string_view text, u32& out);
bool parse_int(std::string_view text, i32& out);

bool parse_scaling_method(std::string_view text, u32& out);
bool parse_aspect_mode(std::string_view text, u32& out);
bool parse_texture_filter(std::string_view text, u32& out);
bool parse_upscale_2d(std::string_view text, u32& out);
bool parse_translucency(std::string_view text, u32& out);

// A run of decimal digits at the start of `text` (after `pos`), clamped to
// the u32 range; `pos` moves past the digits. No digits read as 0 with
// `pos` unchanged.
u32 read_decimal_prefix(std::string_view text, size_t& pos);

}  // namespace vrn
