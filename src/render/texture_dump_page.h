#pragma once
// What both texture dumpers leave behind: a folder of PNG files, frame
// screenshots, and one self-contained index.html viewer with the JSON index
// of the textures embedded in it (there is no separate JSON file). The page
// is a constant of the program; the dumper builds the JSON.
#include <optional>
#include <string>
#include <string_view>

#include "base/types.h"

namespace vrn::render {

// The viewer page with the JSON document in place of its "/*DATA*/" marker.
std::string write_texture_dump_page(std::string_view json);

// Appends `text` as a JSON string literal that is also safe inside an HTML
// script element: "<", U+2028, U+2029 and control characters are escaped.
void append_json_string(std::string& out, std::string_view text);

// The orientation texts of the viewer ("as stored", "transposed", ...).
const char* orientation_text(unsigned code);

// Creates `directory`/frames with its missing parents and says in the log
// whether the dump collects there; false when the folder could not be made.
bool create_texture_dump_folder(const std::string& directory);

// Appends the keys every texture object of the index starts with, in order:
// "file", "w", "h", "orient", "cut", "area", "frames", "first". The caller
// adds its own keys and the closing brace.
void append_texture_object_head(std::string& json, std::string_view file, u32 width, u32 height,
                                std::string_view orient, bool cut, u64 area, u32 frames, u32 first);

// Writes the page around `json` to `directory`/index.html; a page that
// cannot be written is logged as a warning.
void write_texture_dump_index(const std::string& directory, std::string_view json);

// A set's dump folder: the NVRAM folder joined with "textures", the set name
// and "dump". Nothing for a set name that could leave that folder ("/",
// "\\", "..") or an empty one.
std::optional<std::string> texture_dump_folder(const std::string& nvram_dir, const std::string& set_name);

}  // namespace vrn::render
