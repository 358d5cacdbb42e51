/*
 * Builds the pieces of a texture dump: the folder name and its creation, the JSON text that
 * describes textures, and the HTML index with that JSON placed inside it. The JSON lands in the
 * page unescaped, so names have to go through the string escaper while it is being built.
 */
#include "render/texture_dump_page.h"

#include <cstdio>
#include <filesystem>

#include "app/log.h"
#include "base/file_util.h"

namespace vrn::render {

extern const char* const kTextureDumpPage;

std::string write_texture_dump_page(std::string_view json) {
  std::string page = kTextureDumpPage;
  // Only the first marker is replaced, and its 8 characters go with it; a page without one is
  // returned as it is, with no data.
  const size_t at = page.find("/*DATA*/");
  if (at != std::string::npos) page.replace(at, 8, json);
  return page;
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    char buf[8];
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      // "<" would let a "</script>" in a name end the page's script.
      case '<': out += "\\u003c"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
      continue;
    }
    // U+2028 and U+2029 end a line inside an older script literal.
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      // The loop's own increment takes the third byte, so the whole UTF-8 sequence is consumed.
      i += 2;
      continue;
    }
    out += char(c);
  }
  out += '"';
}

const char* orientation_text(unsigned code) {
  static const char* const texts[8] = {"as stored",          "transposed",   "flipped horizontally",
                                       "rotated 90\u00b0",   "flipped vertically", "rotated 270\u00b0",
                                       "rotated 180\u00b0",  "anti-transposed"};
  // Bit 0 transposes, bit 1 flips horizontally and bit 2 flips vertically, so code 3 reads as
  // rotated 90°; higher bits are ignored.
  return texts[code & 7];
}

bool create_texture_dump_folder(const std::string& directory) {
  std::error_code ec;
  // Creates the missing parents too, so the dump directory itself comes from this call; a folder
  // that already exists is no error.
  std::filesystem::create_directories(directory + "/frames", ec);
  if (ec) {
    if (log::level() <= log::error) log::write(log::error, "texture dump: could not create '%s'", directory.c_str());
    return false;
  }
  if (log::level() <= log::info) log::write(log::info, "texture dump: collecting into '%s'", directory.c_str());
  return true;
}

// Leaves the object open after "first", so the caller can append fields of its own and must add
// the closing brace.
void append_texture_object_head(std::string& json, std::string_view file, u32 width, u32 height,
                                std::string_view orient, bool cut, u64 area, u32 frames, u32 first) {
  char buf[96];
  json += "{\"file\":";
  append_json_string(json, file);
  std::snprintf(buf, sizeof buf, ",\"w\":%u,\"h\":%u,\"orient\":", width, height);
  json += buf;
  append_json_string(json, orient);
  std::snprintf(buf, sizeof buf, ",\"cut\":%s,\"area\":%llu,\"frames\":%u,\"first\":%u", cut ? "true" : "false",
                static_cast<unsigned long long>(area), frames, first);
  json += buf;
}

void write_texture_dump_index(const std::string& directory, std::string_view json) {
  const std::string path = directory + "/index.html";
  std::string error;
  // A failed write is only logged; the caller gets no result to check.
  if (!write_file_atomic(path, write_texture_dump_page(json), &error) && log::level() <= log::warn) {
    log::write(log::warn, "texture dump: could not write '%s': %s", path.c_str(), error.c_str());
  }
}

std::optional<std::string> texture_dump_folder(const std::string& nvram_dir, const std::string& set_name) {
  // The set name has to stay a single path component below the textures folder, so separators and
  // any ".." are refused. With "nv" and "abc" the result is "nv/textures/abc/dump".
  if (set_name.empty() || set_name.find('/') != std::string::npos ||
      set_name.find('\\') != std::string::npos || set_name.find("..") != std::string::npos) {
    return std::nullopt;
  }
  std::string folder = nvram_dir;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + "textures/" + set_name + "/dump";
}

}  // namespace vrn::render
