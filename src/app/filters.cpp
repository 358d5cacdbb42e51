/*
 * Reads the picker's include and exclude lists from an INI-like text into six name sets.
 * load_filters walks the lines with a pointer to the set chosen by the latest section header, and
 * names go into that set until another header changes it. Headers and names pass through separate
 * normalizers, so spelling variants in the file meet one canonical form.
 */
#include "app/filters.h"

#include <filesystem>
#include <sstream>

#include "app/value_readers.h"
#include "base/file_util.h"

namespace vrn {
namespace {

using NameSet = std::unordered_set<std::string>;

// A pointer to member names the target set without tying the table to one PickerFilters object.
struct SectionName {
  const char* name;
  NameSet PickerFilters::*set;
};

// Names here must already be in the form normalize_section_name produces: "[Model-1 Includes]" is
// looked up as "model1includes".
const SectionName section_names[] = {
    {"model1includes", &PickerFilters::model1_includes},
    {"model1include", &PickerFilters::model1_includes},
    {"m1include", &PickerFilters::model1_includes},
    {"model1excludes", &PickerFilters::model1_excludes},
    {"model1exclude", &PickerFilters::model1_excludes},
    {"m1exclude", &PickerFilters::model1_excludes},
    {"model2includes", &PickerFilters::model2_includes},
    {"model2include", &PickerFilters::model2_includes},
    {"m2include", &PickerFilters::model2_includes},
    {"model2excludes", &PickerFilters::model2_excludes},
    {"model2exclude", &PickerFilters::model2_excludes},
    {"m2exclude", &PickerFilters::model2_excludes},
    {"model3includes", &PickerFilters::model3_includes},
    {"model3include", &PickerFilters::model3_includes},
    {"m3include", &PickerFilters::model3_includes},
    {"model3excludes", &PickerFilters::model3_excludes},
    {"model3exclude", &PickerFilters::model3_excludes},
    {"m3exclude", &PickerFilters::model3_excludes},
};

// The size test has to come first, or the unsigned subtraction would wrap for a short text.
bool ends_with(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::string filters_path_in(const std::string& folder) {
  return (std::filesystem::path(folder) / "filters.ini").string();
}

std::string drop_archive_extension(std::string name) {
  // At most one ending is cut, so "a.7z.zip" becomes "a.7z".
  if (name.size() > 4 && ends_with(name, ".zip")) {
    name.resize(name.size() - 4);
  } else if (name.size() > 3 && ends_with(name, ".7z")) {
    name.resize(name.size() - 3);
  }
  return name;
}

std::string normalize_filter_name(std::string_view item) {
  // Lower-casing comes before the extension test, which knows only lower case. The outer trim
  // removes blanks the extension was hiding: " Daytona .ZIP " ends as "daytona".
  return trim(drop_archive_extension(to_lower(trim(item))));
}

std::string normalize_section_name(std::string_view text) {
  std::string out;
  for (char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
    else if (c >= 'A' && c <= 'Z') out += char(c - 'A' + 'a');
  }
  return out;
}

bool load_filters(const std::string& path, PickerFilters& filters) {
  // Cleared before the read, so a failed load leaves empty sets rather than old entries.
  filters = PickerFilters{};
  const std::optional<std::vector<u8>> bytes = read_file(path, max_settings_file_bytes);
  if (!bytes) return false;
  std::istringstream in(std::string(bytes->begin(), bytes->end()));
  NameSet* current = nullptr;
  std::string raw;
  while (std::getline(in, raw)) {
    const std::string line = trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      // Without a closing bracket the rest of the line is the name. The opening bracket sits at
      // index 0, so a found position is at least 1 and close - 1 cannot wrap.
      const size_t close = line.find(']');
      const std::string name = normalize_section_name(
          std::string_view(line).substr(1, close == std::string::npos ? std::string::npos
                                                                      : close - 1));
      // An unknown header leaves this null, and its lines are skipped until a known header
      // follows.
      current = nullptr;
      for (const SectionName& s : section_names) {
        if (name == s.name) current = &(filters.*s.set);
      }
      continue;
    }
    if (!current) continue;
    std::string list = line.substr(0, line.find_first_of("#;"));
    const size_t eq = list.find('=');
    // Text up to the first '=' is dropped, so "sets = a, b" and a bare "a, b" give the same names.
    if (eq != std::string::npos) list = list.substr(eq + 1);
    size_t start = 0;
    // For "a,,b" the pieces are "a", an empty one that is skipped, and "b"; start then becomes 5,
    // past the size of 4, and the loop ends.
    while (start <= list.size()) {
      size_t comma = list.find(',', start);
      if (comma == std::string::npos) comma = list.size();
      const std::string name =
          normalize_filter_name(std::string_view(list).substr(start, comma - start));
      if (!name.empty()) current->insert(name);
      start = comma + 1;
    }
  }
  return true;
}

}  // namespace vrn
