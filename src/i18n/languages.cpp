// Where the catalogues live, which languages they hold, and which one the
// overlay speaks: the setting's, or the best match for the user's preferred
// locales.
#include <algorithm>
#include <array>
#include <optional>
#include <sstream>

#include "app/log.h"
#include "app/platform/platform.h"
#include "i18n/i18n.h"

namespace vrn::i18n {
namespace {

// Finds the folder of catalogues, lists the languages in it and settles which one is in use. init
// fills the shared Catalog with the folder and a sorted list; set_language looks codes up in that
// list, so init has to run first. An automatic choice goes through system_language and
// match_language to find_language, which answers with the code as the file name spells it, or an
// empty string for none. The base path and preferred locales come through one replaceable
// PlatformQueries.
PlatformQueries& queries() {
  static PlatformQueries instance;
  return instance;
}

// A query left empty is answered by the platform layer.
std::string base_path() { return queries().base_path ? queries().base_path() : platform::base_path(); }

std::vector<Locale> preferred_locales() {
  if (queries().preferred_locales) return queries().preferred_locales();
  std::vector<Locale> out;
  for (auto& locale : platform::preferred_locales()) {
    out.push_back({std::move(locale.language), std::move(locale.country)});
  }
  return out;
}

constexpr std::array<std::string_view, 10> rtl_codes = {"ar", "fa", "he", "ur", "yi",
                                                        "ps", "sd", "ug", "dv", "ckb"};

// ASCII only, so the result does not depend on the C locale and bytes of other scripts pass
// through unchanged.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return text;
}

bool is_folder(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// The working directory's data/lang wins over the folders relative to the base path; the first
// that exists is taken, and an empty path means none.
std::filesystem::path find_folder() {
  if (is_folder("data/lang")) return "data/lang";
  const std::string base = base_path();
  if (base.empty()) return {};
  const std::filesystem::path exe(base);
  for (const char* candidate : {"lang", "../share/tovrin/lang", "../../data/lang", "../Resources/lang"}) {
    if (is_folder(exe / candidate)) return exe / candidate;
  }
  return {};
}

// Nothing for a file that cannot be a catalogue (a pipe, a device, one far
// too large), with one warning.
std::optional<Language> read_language(const std::filesystem::path& file, std::string code) {
  std::string error;
  const std::optional<std::string> text = read_catalog_file(file, error);
  if (!text) {
    if (log::level() <= log::warn)
      log::write(log::warn, "i18n: ignoring '%s': %s", file.string().c_str(), error.c_str());
    return std::nullopt;
  }
  Language language;
  language.code = std::move(code);
  std::istringstream in(*text);
  // Returning false stops the reader after the first entry, so the names are found only when the
  // header comes first.
  read_po(in, [&](PoEntry& entry) {
    if (entry.msgid.empty() && !entry.msgstr.empty()) {
      language.own_name = header_field(entry.msgstr[0], "X-Language-Name");
      language.english_name = header_field(entry.msgstr[0], "X-Language-Name-English");
    }
    return false;
  });
  // The order matters: own_name falls back to an english_name that may itself have just become the
  // code.
  if (language.english_name.empty()) language.english_name = language.code;
  if (language.own_name.empty()) language.own_name = language.english_name;
  return language;
}

}  // namespace

// Replaces both queries at once, so one left empty in the replacement goes back to the platform
// layer.
void set_platform_queries(PlatformQueries replacement) { queries() = std::move(replacement); }

void init() {
  Catalog& cat = catalog();
  cat.languages.clear();
  cat.folder.clear();
  cat.folder = find_folder();
  if (cat.folder.empty()) {
    if (log::level() <= log::warn) {
      log::write(log::warn, "i18n: no lang directory found; the overlay stays in English");
    }
    return;
  }
  std::error_code ec;
  // The error_code forms do not throw; an error ends the scan and keeps the languages found so
  // far.
  for (std::filesystem::directory_iterator it(cat.folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    if (path.extension().string() != ".po") continue;
    if (std::optional<Language> language = read_language(path, path.stem().string()))
      cat.languages.push_back(std::move(*language));
  }
  // The order also decides which regional catalogue match_language picks when several share a
  // language.
  std::sort(cat.languages.begin(), cat.languages.end(),
            [](const Language& a, const Language& b) { return a.english_name < b.english_name; });
  if (log::level() <= log::info) {
    log::write(log::info, "i18n: %zu languages in %s", cat.languages.size(), cat.folder.string().c_str());
  }
}

std::string set_language(const std::string& wanted) {
  clear_caches();
  Catalog& cat = catalog();
  std::string code = wanted.empty() || wanted == "auto" ? system_language() : wanted;
  const bool listed = std::any_of(cat.languages.begin(), cat.languages.end(),
                                  [&](const Language& language) { return language.code == code; });
  if (!code.empty() && code != "en") {
    if (listed) {
      // A catalogue that cannot be read leaves the old entries in place, so control falls through
      // to the reset below.
      if (load_catalog(code)) return cat.current;
    } else if (log::level() <= log::warn) {
      log::write(log::warn, "i18n: no catalog for language '%s'", code.c_str());
    }
  }
  cat.entries.clear();
  cat.rule.reset();
  cat.code_points.clear();
  cat.needs_shaping = false;
  cat.current = "en";
  return cat.current;
}

// Takes the first locale that has a catalogue. With preferences de, en, fr and only fr.po present,
// de finds nothing and en ends the search, so the answer is empty and set_language uses English.
std::string system_language() {
  for (const Locale& locale : preferred_locales()) {
    if (locale.language.empty()) continue;
    const std::string language = lower(locale.language);
    if (language == "en") return {};  // English outranks every later locale
    std::string match = match_language(language, locale.country);
    if (!match.empty()) return match;
  }
  return {};
}

// Tries language and region, then the bare language, then any region of that language.
std::string match_language(std::string language, std::string region) {
  language = lower(std::move(language));
  region = lower(std::move(region));
  if (language == "no") language = "nb";
  if (language == "iw") language = "he";
  // Every Chinese region is folded into two: HK looks for zh_tw, while SG or no region looks for
  // zh_cn.
  if (language == "zh") region = region == "tw" || region == "hk" || region == "mo" ? "tw" : "cn";
  if (!region.empty()) {
    if (std::string found = find_language(language + "_" + region); !found.empty()) return found;
  }
  if (std::string found = find_language(language); !found.empty()) return found;
  // The underscore keeps "fi" from matching a code such as "fil".
  const std::string prefix = language + "_";
  for (const Language& entry : catalog().languages) {
    if (lower(entry.code).compare(0, prefix.size(), prefix) == 0) return entry.code;
  }
  return {};
}

// Only the listed code is lowered here, so the argument must already be lower case.
std::string find_language(const std::string& code) {
  for (const Language& entry : catalog().languages) {
    if (lower(entry.code) == code) return entry.code;
  }
  return {};
}

bool is_rtl() {
  const std::string& code = catalog().current;
  // "ar_eg" is cut to "ar"; with no underscore, find gives npos and the whole code is kept.
  const std::string_view base = std::string_view(code).substr(0, code.find('_'));
  return std::find(rtl_codes.begin(), rtl_codes.end(), base) != rtl_codes.end();
}

}  // namespace vrn::i18n
