// The gettext .po format as the overlay reads it: a line reader that hands
// complete entries to a callback, and the loader that turns one language's
// file into the catalogue.
#include <algorithm>
#include <sstream>
#include <string>

#include "app/log.h"
#include "base/file_util.h"
#include "i18n/i18n.h"

namespace vrn::i18n {
namespace {

// Reads .po text and turns it into the shared Catalog. read_po gathers lines into one reused
// PoEntry and hands it to a callback at each entry's end, stopping when the callback returns
// false. load_catalog reads a size-limited file into memory and passes it to load_catalog_stream,
// which keeps the usable translations, parses the plural rule from the header and then replaces
// the catalogue's contents. A file that cannot be read leaves the catalogue as it was.
constexpr size_t max_form_index = 15;

// Also drops the carriage return that getline leaves on lines ending in CRLF.
std::string_view trim(std::string_view line) {
  while (!line.empty() && (line.back() == '\t' || line.back() == '\r' || line.back() == ' ')) {
    line.remove_suffix(1);
  }
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string unescape_po(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the end has nothing to escape and is kept.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    switch (c) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'a': out += '\a'; break;
      default: out += c; break;  // \" \\ and every other escape stand for the character
    }
  }
  return out;
}

// Takes the text between the first and last quote, so escaped quotes inside survive: "a \"b\""
// gives a "b". With fewer than two quotes it returns false and leaves out untouched.
bool quoted_string(std::string_view line, std::string& out) {
  const size_t first = line.find('"');
  const size_t last = line.rfind('"');
  if (first == std::string_view::npos || first == last) return false;
  out = unescape_po(line.substr(first + 1, last - first - 1));
  return true;
}

std::string header_field(std::string_view header, std::string_view key) {
  size_t start = 0;
  while (start <= header.size()) {
    const size_t end = std::min(header.find('\n', start), header.size());
    const std::string_view line = header.substr(start, end - start);
    // The colon check keeps "X-Language-Name" from matching the longer "X-Language-Name-English".
    // A missing field and an empty one both give an empty string.
    if (line.size() > key.size() && starts_with(line, key) && line[key.size()] == ':') {
      std::string_view value = line.substr(key.size() + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return std::string(value);
    }
    start = end + 1;
  }
  return {};
}

void read_po(std::istream& in, const PoCallback& callback) {
  PoEntry entry;
  bool begun = false;
  bool stopped = false;
  std::string* target = nullptr;  // the string continuation lines extend

  // Delivers the entry, if one has begun, and clears it for the next. target must be reset too,
  // because it points into the strings being cleared. keep_fuzzy carries the flag into an entry
  // that follows without a blank line.
  const auto finish = [&](bool keep_fuzzy) {
    if (begun && !stopped) stopped = !callback(entry);
    const bool fuzzy = keep_fuzzy && entry.fuzzy;
    entry.msgctxt.clear();
    entry.msgid.clear();
    entry.msgid_plural.clear();
    entry.msgstr.clear();
    entry.fuzzy = fuzzy;
    begun = false;
    target = nullptr;
  };

  std::string raw;
  std::string value;
  while (!stopped && std::getline(in, raw)) {
    const std::string_view line = trim(raw);
    if (line.empty()) {
      finish(false);
      continue;
    }
    if (line[0] == '#') {
      if (starts_with(line, "#,") && line.size() >= 5 && line.find("fuzzy") != line.npos) {
        // The flag comes before its entry, so the previous entry is closed first and does not
        // receive it.
        finish(false);
        entry.fuzzy = true;
      }
      continue;
    }
    if (line[0] == '"') {
      if (target && quoted_string(line, value)) *target += value;
      continue;
    }
    if (!quoted_string(line, value)) continue;
    if (starts_with(line, "msgctxt")) {
      if (begun) finish(true);
      begun = true;
      entry.msgctxt = value;
      target = &entry.msgctxt;
    } else if (starts_with(line, "msgid_plural")) {
      entry.msgid_plural = value;
      target = &entry.msgid_plural;
    } else if (starts_with(line, "msgid")) {
      // After msgctxt the entry has begun but holds no msgstr, so its msgid joins it instead of
      // starting another.
      if (begun && !entry.msgstr.empty()) finish(true);
      begun = true;
      entry.msgid = value;
      target = &entry.msgid;
    } else if (starts_with(line, "msgstr[")) {
      size_t n = 0;
      bool too_big = false;
      for (size_t i = 7; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        n = n * 10 + size_t(line[i] - '0');
        if (n > max_form_index) too_big = true;  // and stop growing, long digit runs included
        if (too_big) break;
      }
      if (too_big) continue;
      // Skipped indexes become empty forms: msgstr[2] alone gives three. Resizing may move the
      // strings, so target is set afterwards.
      if (entry.msgstr.size() < n + 1) entry.msgstr.resize(n + 1);
      entry.msgstr[n] = value;
      target = &entry.msgstr[n];
    } else if (starts_with(line, "msgstr")) {
      entry.msgstr.assign(1, value);
      target = &entry.msgstr[0];
    }
  }
  // Delivers the last entry when the file does not end in a blank line.
  finish(false);
}

void load_catalog_stream(const std::string& code, std::istream& in) {
  StringMap<std::vector<std::string>> entries;
  std::unique_ptr<PluralNode> rule;
  read_po(in, [&](PoEntry& entry) {
    if (entry.msgid.empty()) {
      const std::string header = entry.msgstr.empty() ? std::string() : entry.msgstr[0];
      const std::string value = header_field(header, "Plural-Forms");
      const size_t nplurals = value.find("nplurals=");
      // This cannot hit "nplurals=", where an s stands before the equals sign. From "nplurals=2;
      // plural=(n != 1);" the expression becomes "(n != 1)".
      const size_t plural = value.find("plural=");
      if (nplurals != value.npos && plural != value.npos) {
        // nplurals is read but plays no part: the rule and the forms present decide.
        std::string expression = value.substr(plural + 7);
        if (const size_t semicolon = expression.rfind(';'); semicolon != expression.npos) {
          expression.resize(semicolon);
        }
        rule = PluralParser::parse(expression);
        if (!rule && log::level() <= log::warn) {
          log::write(log::warn, "i18n: %s.po: cannot parse plural rule '%s'", code.c_str(),
                     expression.c_str());
        }
      }
      return true;
    }
    // The header is handled above this test, so its plural rule counts even when it is marked
    // fuzzy. An empty form 0 means untranslated, and the entry is left out.
    if (entry.fuzzy || entry.msgstr.empty() || entry.msgstr[0].empty()) return true;
    // Gettext's own separator between context and msgid, so equal texts in different contexts get
    // different keys.
    std::string key = entry.msgctxt.empty() ? entry.msgid : entry.msgctxt + '\x04' + entry.msgid;
    entries.try_emplace(std::move(key), std::move(entry.msgstr));  // the first entry of a key wins
    return true;
  });

  Catalog& cat = catalog();
  cat.entries = std::move(entries);
  cat.rule = std::move(rule);
  cat.current = code;
  std::u32string points;
  bool shaping = false;
  for (const auto& [key, forms] : cat.entries) {
    for (const auto& form : forms) {
      for (const char32_t c : utf8_to_u32(form)) {
        points += c;
        shaping = shaping || is_complex_script(c);
      }
    }
  }
  // Sorting brings duplicates together, as unique removes only neighbours: forms "ba" and "ab"
  // leave "ab".
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  cat.code_points = std::move(points);
  cat.needs_shaping = shaping;
  if (log::level() <= log::info) {
    log::write(log::info, "i18n: language %s, %zu strings", code.c_str(), cat.entries.size());
  }
}

std::optional<std::string> read_catalog_file(const std::filesystem::path& path, std::string& error) {
  const std::optional<std::vector<u8>> bytes = read_file(path.string(), max_catalog_bytes, &error);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// The code is used as the file name, so it must be spelled as the file is; set_language makes sure
// by accepting only listed codes.
bool load_catalog(const std::string& code) {
  std::string error;
  const std::optional<std::string> text = read_catalog_file(catalog().folder / (code + ".po"), error);
  if (!text) {
    if (log::level() <= log::warn)
      log::write(log::warn, "i18n: cannot open %s.po: %s", code.c_str(), error.c_str());
    return false;
  }
  std::istringstream in(*text);
  load_catalog_stream(code, in);
  return true;
}

}  // namespace vrn::i18n
