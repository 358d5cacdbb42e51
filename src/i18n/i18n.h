#pragma once
// Translations of the overlay's texts: one process-wide catalogue read from
// gettext .po files, the lookups every label goes through, and the choice of
// language. Log lines are never translated.
#include <cstdarg>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/types.h"

namespace vrn::i18n {

// Hash maps keyed by std::string that can be searched with a string_view or
// a C string without building a key, so a cached lookup never allocates.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
template <typename T>
using StringMap = std::unordered_map<std::string, T, StringHash, std::equal_to<>>;

// One catalogue of the language folder.
struct Language {
  std::string code;          // the file's stem, "pt_BR"
  std::string own_name;      // "X-Language-Name"
  std::string english_name;  // "X-Language-Name-English"
};

// A node of a parsed Plural-Forms expression.
struct PluralNode {
  enum Kind : i32 {
    variable = 0, constant = 1, logical_not = 2, multiply = 3, divide = 4, modulo = 5,
    add = 6, subtract = 7, less = 8, less_equal = 9, greater = 10, greater_equal = 11,
    equal = 12, not_equal = 13, logical_and = 14, logical_or = 15, conditional = 16
  };
  i32 kind = variable;
  i32 value = 0;  // the constant of kind 1
  std::unique_ptr<PluralNode> child[3];
};

// The line transformation for complex scripts (the shaper while the fonts
// have shaping on).
using DisplayHook = std::string (*)(std::string_view);

struct Catalog {
  std::filesystem::path folder;             // the language folder, empty when none
  std::vector<Language> languages;          // sorted by English name
  std::string current;                      // "en", a listed code, or empty before the first choice
  StringMap<std::vector<std::string>> entries;  // key -> msgstr forms (form 0 never empty)
  std::unique_ptr<PluralNode> rule;         // the catalogue's Plural-Forms, or none
  std::u32string code_points;               // every code point of every form, ascending
  bool needs_shaping = false;               // a form holds a complex-script code point
  DisplayHook display_hook = nullptr;
  StringMap<std::string> tr_cache;
  StringMap<std::string> tr_id_cache;
  StringMap<std::string> display_cache;     // at most display_cache_limit entries
};

inline constexpr size_t display_cache_limit = 1024;

// catalog.cpp: the catalogue and its lookups
Catalog& catalog();
// The text to show for an English text; the msgid pointer itself while no
// catalogue is loaded, else a pointer valid until the caches are emptied.
const char* tr(const char* msgid);
// tr's text, "###" and the English text: a widget label whose identity stays
// the same in every language.
const char* tr_id(const char* msgid);
// printf-style formatting of the translated format, used only when its
// conversions are those of the English one.
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string format_plural(const char* singular, const char* plural, int n, ...)
    __attribute__((format(printf, 2, 4)));
// The text as drawn: complex-script lines through the display hook.
std::string display_text(std::string_view text);
const std::vector<std::string>* find_entry(const char* key);
void clear_caches();
std::string vformat(const char* format, va_list args);
// The conversions of a printf format ("P%d: %s" -> "d s "), for equality tests.
std::string printf_signature(std::string_view format);
// Whether `translated` may stand for the English format `english`: the same
// conversions in the same order, and no field wider or more precise than
// 1,024 characters. format_plural also takes a form without conversions.
bool format_accepted(std::string_view english, std::string_view translated);
std::u32string utf8_to_u32(std::string_view text);
void append_utf8(std::string& out, char32_t code_point);
// Whether a code point belongs to a script that needs shaping or reordering.
bool is_complex_script(char32_t code_point);

// po_file.cpp: the .po reader and the catalogue loader
struct PoEntry {
  std::string msgctxt;
  std::string msgid;
  std::string msgid_plural;
  std::vector<std::string> msgstr;  // index = n of msgstr[n]
  bool fuzzy = false;
};
using PoCallback = std::function<bool(PoEntry&)>;
// Hands every complete entry of the stream to `callback` until it returns
// false or the stream ends.
void read_po(std::istream& in, const PoCallback& callback);
std::string unescape_po(std::string_view text);
bool quoted_string(std::string_view line, std::string& out);
std::string header_field(std::string_view header, std::string_view key);
// The most a catalogue file may hold: many times the largest translation.
inline constexpr u64 max_catalog_bytes = u64(4) << 20;
// A catalogue file's text: only a regular file of at most max_catalog_bytes
// is read (a pipe or a device in the folder must not hold the start-up up);
// nothing otherwise, with the reason in `error`.
std::optional<std::string> read_catalog_file(const std::filesystem::path& path, std::string& error);
// Replaces the catalogue's entries, rule, code points and shaping flag with
// those of the language folder's `code`.po.
bool load_catalog(const std::string& code);
// The same from an open stream (the loader's body, also used by the fuzzer).
void load_catalog_stream(const std::string& code, std::istream& in);

// plural.cpp: Plural-Forms expressions
class PluralParser {
 public:
  // The expression's tree, or null when it does not parse or nests deeper
  // than max_depth.
  static std::unique_ptr<PluralNode> parse(std::string_view text);
  static constexpr int max_depth = 64;

 private:
  explicit PluralParser(std::string_view text) : m_text(text) {}
  std::unique_ptr<PluralNode> expression();
  std::unique_ptr<PluralNode> or_expression();
  std::unique_ptr<PluralNode> and_expression();
  std::unique_ptr<PluralNode> equality();
  std::unique_ptr<PluralNode> relational();
  std::unique_ptr<PluralNode> additive();
  std::unique_ptr<PluralNode> multiplicative();
  std::unique_ptr<PluralNode> unary();
  std::unique_ptr<PluralNode> binary(i32 kind, std::unique_ptr<PluralNode> left,
                                     std::unique_ptr<PluralNode> right);
  void skip_space();
  bool take(std::string_view token);

  std::string_view m_text;
  size_t m_pos = 0;
  int m_nesting = 0;
};
// The form index the rule gives for n; values outside 0..2^32-1 give the
// largest index, which no catalogue holds.
u32 eval_plural(const PluralNode& rule, int n);

// languages.cpp: the language folder and the choice of language
void init();
// Switches to `wanted` ("en", a listed code, "auto" or empty for the
// system's choice) and returns the code now current.
std::string set_language(const std::string& wanted);
std::string system_language();
std::string match_language(std::string language, std::string region);
std::string find_language(const std::string& code);
bool is_rtl();

// The platform's answers the language choice uses; a query left empty is
// answered by the platform layer (SDL), tests put their own in.
struct Locale {
  std::string language;
  std::string country;
};
struct PlatformQueries {
  std::function<std::string()> base_path;              // the executable's folder, or empty
  std::function<std::vector<Locale>()> preferred_locales;
};
void set_platform_queries(PlatformQueries queries);

}  // namespace vrn::i18n
