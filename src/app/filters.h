#pragma once
// filters.ini: per board family, the sets the game picker offers (includes)
// or leaves out (excludes). The program reads it and never writes it.
#include <string>
#include <string_view>
#include <unordered_set>

namespace vrn {

struct PickerFilters {
  std::unordered_set<std::string> model1_includes;
  std::unordered_set<std::string> model1_excludes;
  std::unordered_set<std::string> model2_includes;
  std::unordered_set<std::string> model2_excludes;
  std::unordered_set<std::string> model3_includes;
  std::unordered_set<std::string> model3_excludes;
};

// `folder` joined with "filters.ini".
std::string filters_path_in(const std::string& folder);
// Empties the six sets, then reads the file; false when it cannot be opened.
bool load_filters(const std::string& path, PickerFilters& filters);
// `name` without a lower-case ".zip" or ".7z" ending; a name that is only
// the ending stays as it is.
std::string drop_archive_extension(std::string name);
// One list item to a set name: trimmed, lower case, without ".zip" / ".7z".
std::string normalize_filter_name(std::string_view item);
// The ASCII letters and digits of a text, lower-cased.
std::string normalize_section_name(std::string_view text);

}  // namespace vrn
