/*
 * Turns database text into numbers and flags, and decides which names may become file names. The
 * parsers answer unacceptable text with nullopt and the name checks with false; none of them logs.
 */
#include <charconv>

#include "rom/game_db.h"

namespace vrn::rom {
namespace xml_value {

std::optional<u64> parse_integer(std::string_view text, u32 bits) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  int base = 10;
  // A bare "0x" stays decimal and is refused at its 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  u64 value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars accepts a leading '-' for signed types only, so any sign,
  // blank or stray letter leaves `end` short of the text's end.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Shifting a u64 by 64 is undefined, hence the guard. With bits = 8, 255 >> 8 is 0 and passes,
  // 256 >> 8 is 1 and fails.
  if (bits < 64 && value >> bits != 0) return std::nullopt;
  return value;
}

std::optional<bool> parse_boolean(std::string_view text) {
  if (text == "true" || text == "1" || text == "yes") return true;
  if (text == "false" || text == "0" || text == "no") return false;
  return std::nullopt;
}

}  // namespace xml_value

bool is_safe_file_name(std::string_view name) {
  if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
  for (const char c : name) {
    // Where char is signed, bytes from 0x80 up would compare below 0x20 and refuse UTF-8 names.
    const auto b = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || b < 0x20 || b == 0x7F) return false;
  }
  return true;
}

bool is_safe_region_name(std::string_view name) {
  // Checking the finished name also refuses a trailing dot: "snd." becomes "snd..bin".
  return is_safe_file_name(region_file_name(name));
}

std::string region_file_name(std::string_view name) {
  std::string file(name);
  for (char& c : file)
    if (c == ':') c = '_';
  return file + ".bin";
}

}  // namespace vrn::rom
