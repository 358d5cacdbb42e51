/*
 * Turns English texts into what the overlay draws: find_entry looks a key up in the shared
 * Catalog, the format functions check a translation against the English before printf sees it, and
 * display_text sends complex-script lines through the hook. What tr, tr_id and a hooked
 * display_text produce is kept in the Catalog's caches, so clear_caches has to run after the
 * entries or the hook change, or old texts keep coming back. With no entries loaded, the English
 * is used as it stands.
 */
#include <cstdio>
#include <cstring>

#include "i18n/i18n.h"

namespace vrn::i18n {
namespace {

// Blocks of the scripts whose lines need shaping or reordering before they
// can be drawn one code point after another: Hebrew to the end of the
// Arabic extensions, the Indic scripts, Thai to Tibetan, Myanmar, the
// Philippine scripts to Tai Tham, Balinese to Lepcha, the smaller Brahmic
// and South-East Asian blocks, the Hebrew and Arabic presentation forms,
// and the historic right-to-left scripts of the supplementary planes.
constexpr struct { char32_t first, last; } complex_ranges[14] = {
    {0x0590, 0x08FF},   {0x0900, 0x0DFF},   {0x0E00, 0x0FFF}, {0x1000, 0x109F},
    {0x1700, 0x1AAF},   {0x1B00, 0x1C4F},   {0xA800, 0xA82F}, {0xA840, 0xA8FF},
    {0xA900, 0xAA7F},   {0xABC0, 0xABFF},   {0xFB1D, 0xFDFF}, {0xFE70, 0xFEFF},
    {0x10800, 0x11FFF}, {0x1E800, 0x1EFFF}};

// A translated format is trusted with the arguments only when it converts
// them as the English one does; a field wider or more precise than this is
// refused too, so a hostile catalogue cannot make one label a gigabyte.
constexpr unsigned long max_field_width = 1024;

// Walks the format once; the lambda shares i and consumes the digits of a width or a precision.
bool fields_are_small(std::string_view format) {
  size_t i = 0;
  const auto number_is_small = [&] {
    unsigned long value = 0;
    for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i) {
      value = value * 10 + unsigned(format[i] - '0');
      // Testing after each digit also keeps value from overflowing, however long the number: 1024
      // passes, 1025 is refused at its fourth digit.
      if (value > max_field_width) return false;
    }
    return true;
  };
  while (i < format.size()) {
    if (format[i++] != '%') continue;
    if (i < format.size() && format[i] == '%') {
      ++i;
      continue;
    }
    while (i < format.size() && format[i] != '\0' && std::strchr("-+ #0'", format[i])) ++i;
    // With no digits value stays 0 and passes, so a bare %d is accepted.
    if (!number_is_small()) return false;
    if (i < format.size() && format[i] == '.') {
      ++i;
      if (!number_is_small()) return false;
    }
  }
  return true;
}

// vformat reads through the list it is given; working on a copy leaves the caller's args where
// they were.
std::string vformat_copy(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  std::string text = vformat(format, copy);
  va_end(copy);
  return text;
}

}  // namespace

Catalog& catalog() {
  static Catalog instance;  // the language runtime makes the first call's construction safe
  return instance;
}

bool is_complex_script(char32_t c) {
  for (const auto& range : complex_ranges) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

// Null stands for no catalogue, no key or no entry alike, and callers then keep the English. The
// result points into entries and lasts only as long as that entry.
const std::vector<std::string>* find_entry(const char* key) {
  Catalog& cat = catalog();
  if (cat.entries.empty() || !key) return nullptr;
  const auto it = cat.entries.find(std::string_view(key));
  return it == cat.entries.end() ? nullptr : &it->second;
}

const char* tr(const char* msgid) {
  Catalog& cat = catalog();
  if (cat.entries.empty()) return msgid;
  const std::string_view key(msgid);
  if (const auto hit = cat.tr_cache.find(key); hit != cat.tr_cache.end()) return hit->second.c_str();
  const auto* forms = find_entry(msgid);
  std::string text = display_text(forms ? std::string_view((*forms)[0]) : key);
  // The map's nodes do not move when it grows, so pointers handed out earlier survive later
  // insertions. Untranslated texts are cached too.
  return cat.tr_cache.emplace(std::string(key), std::move(text)).first->second.c_str();
}

const char* tr_id(const char* msgid) {
  Catalog& cat = catalog();
  const std::string_view key(msgid);
  // There is no shortcut for an empty catalogue here: the joined label needs storage of its own,
  // so "Save###Save" is cached as well.
  if (const auto hit = cat.tr_id_cache.find(key); hit != cat.tr_id_cache.end()) {
    return hit->second.c_str();
  }
  std::string label = tr(msgid);
  label += "###";
  label += key;
  return cat.tr_id_cache.emplace(std::string(key), std::move(label)).first->second.c_str();
}

std::string format(const char* fmt, ...) {
  const char* chosen = fmt;
  if (const auto* forms = find_entry(fmt)) {
    // On a mismatch the English format stays chosen, because printf would read the arguments with
    // the wrong types.
    if (format_accepted(fmt, (*forms)[0])) chosen = (*forms)[0].c_str();
  }
  va_list args;
  va_start(args, fmt);
  std::string text = vformat_copy(chosen, args);
  va_end(args);
  // Runs after formatting, so complex script that came in through an argument reaches the hook
  // too.
  return catalog().entries.empty() ? text : display_text(text);
}

std::string format_plural(const char* singular, const char* plural, int n, ...) {
  const Catalog& cat = catalog();
  const char* chosen = n == 1 ? singular : plural;
  if (const auto* forms = find_entry(singular)) {
    // Without a rule the English split applies: 1 gives form 0, and every other n, 0 included,
    // gives form 1. An index past the last form leaves the English choice in place.
    const u32 index = cat.rule ? eval_plural(*cat.rule, n) : (n != 1 ? 1u : 0u);
    if (index < forms->size() && !(*forms)[index].empty()) {
      const std::string& form = (*forms)[index];
      const std::string signature = printf_signature(form);
      // A form without conversions may pass, since it can spell the number as a word and printf
      // ignores leftover arguments.
      if ((signature == printf_signature(plural) || signature.empty()) && fields_are_small(form)) {
        chosen = form.c_str();
      }
    }
  }
  va_list args;
  va_start(args, n);
  std::string text = vformat_copy(chosen, args);
  va_end(args);
  return cat.entries.empty() ? text : display_text(text);
}

std::string display_text(std::string_view text) {
  Catalog& cat = catalog();
  if (!cat.display_hook) return std::string(text);
  if (const auto hit = cat.display_cache.find(text); hit != cat.display_cache.end()) return hit->second;
  std::string result;
  result.reserve(text.size());
  size_t start = 0;
  while (true) {
    // Each line is judged alone, so one complex line does not send its neighbours to the hook. A
    // trailing newline yields an empty last piece, which keeps that newline in the result.
    const size_t end = text.find('\n', start);
    const std::string_view piece = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    bool complex = false;
    for (const char32_t c : utf8_to_u32(piece)) {
      if (is_complex_script(c)) {
        complex = true;
        break;
      }
    }
    if (complex) result += cat.display_hook(piece);
    else result += piece;
    if (end == std::string_view::npos) break;
    result += '\n';
    start = end + 1;
  }
  // A full cache is dropped whole; callers hold copies, so nothing points into it.
  if (cat.display_cache.size() >= display_cache_limit) cat.display_cache.clear();
  cat.display_cache.emplace(std::string(text), result);
  return result;
}

void clear_caches() {
  Catalog& cat = catalog();
  cat.tr_cache.clear();
  cat.tr_id_cache.clear();
  cat.display_cache.clear();
}

std::string vformat(const char* fmt, va_list args) {
  char first[256];
  va_list copy;
  // The first vsnprintf uses args up, so a second pass needs its own list.
  va_copy(copy, args);
  const int needed = std::vsnprintf(first, sizeof first, fmt, args);
  if (needed < 0) {
    va_end(copy);
    return {};
  }
  // The count leaves out the terminator: 255 characters fit the buffer, 256 take the second pass.
  if (size_t(needed) < sizeof first) {
    va_end(copy);
    return std::string(first, size_t(needed));
  }
  // The extra character is room for the terminator, cut off again by the resize.
  std::string text(size_t(needed) + 1, '\0');
  const int written = std::vsnprintf(text.data(), text.size(), fmt, copy);
  va_end(copy);
  if (written < 0) return {};
  text.resize(size_t(needed));
  return text;
}

bool format_accepted(std::string_view english, std::string_view translated) {
  return printf_signature(translated) == printf_signature(english) && fields_are_small(translated);
}

// Flags, digits and %% leave no trace, but each * does because it consumes an argument: "%-5d"
// gives "d ", "%.*f" gives "*f ". A lone % at the end adds a space, so it differs from a text
// without conversions.
std::string printf_signature(std::string_view fmt) {
  std::string signature;
  size_t i = 0;
  while (i < fmt.size()) {
    if (fmt[i] != '%') {
      ++i;
      continue;
    }
    if (i + 1 >= fmt.size()) {
      signature += ' ';
      break;
    }
    if (fmt[i + 1] == '%') {
      i += 2;
      continue;
    }
    ++i;
    // strchr also finds the terminator of its set, hence the test for a zero character.
    const auto in = [&](const char* set) { return i < fmt.size() && fmt[i] != '\0' && std::strchr(set, fmt[i]); };
    while (in("-+ #0'")) ++i;
    while (in("0123456789*")) {
      if (fmt[i] == '*') signature += '*';
      ++i;
    }
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      while (in("0123456789*")) {
        if (fmt[i] == '*') signature += '*';
        ++i;
      }
    }
    while (in("hlzjtL")) signature += fmt[i++];
    if (i < fmt.size()) signature += fmt[i++];
    signature += ' ';
  }
  return signature;
}

std::u32string utf8_to_u32(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const u8 lead = u8(text[i]);
    if (lead < 0x80) {
      out += char32_t(lead);
      ++i;
      continue;
    }
    int extra;
    char32_t value;
    if ((lead & 0xE0) == 0xC0) extra = 1, value = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0) extra = 2, value = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0) extra = 3, value = lead & 0x07;
    else {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    ++i;
    int taken = 0;
    // Stops at the first byte that is no continuation, which is then read as a new lead: E2 82 41
    // gives U+FFFD and "A". A whole sequence such as C3 A9 gives 3 << 6 | 0x29 = 0xE9.
    while (taken < extra && i < text.size() && (u8(text[i]) & 0xC0) == 0x80) {
      value = (value << 6) | (u8(text[i]) & 0x3F);
      ++i;
      ++taken;
    }
    out += taken == extra ? value : U'\uFFFD';
  }
  return out;
}

// The lead byte takes the top bits and each following byte six more: 0xE9 becomes C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c <= 0xFFFF) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | ((c >> 18) & 0x07));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

}  // namespace vrn::i18n
