#pragma once
// What both texture dumpers leave behind: a folder of PNG files, frame
// screenshots, and one self-contained index.html viewer with the JSON index
// of the textures embedded in it (there is no separate JSON file). The page
// is a constant of the program; the dumper builds the JSON.
#include <optional>
#include <string>
#include <string_view>

namespace vrn::render {

// The viewer page with the JSON document in place of its "/*DATA*/" marker.
std::string write_texture_dump_page(std::string_view json);

// Appends `text` as a JSON string literal that is also safe inside an HTML
// script element: "<", U+2028, U+2029 and control characters are escaped.
void append_json_string(std::string& out, std::string_view text);

// The orientation texts of the viewer ("as stored", "transposed", ...).
const char* orientation_text(unsigned code);

// A set's dump folder: the NVRAM folder joined with "textures", the set name
// and "dump". Nothing for a set name that could leave that folder ("/",
// "\\", "..") or an empty one.
std::optional<std::string> texture_dump_folder(const std::string& nvram_dir, const std::string& set_name);

}  // namespace vrn::render
