// The artwork service's reply read field by field, and the cache file's
// nine lines with their escapes. Nothing here touches a file or the
// network: the reply is outside input, read with bounded scans only.
#include <string>

#include "gui/scraper.h"

namespace vrn::osd {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Needs a byte is_hex has accepted: whatever is neither a digit nor a lower-case letter is
// computed as if it were A to F.
unsigned hex_value(char c) {
  if (c >= '0' && c <= '9') return unsigned(c - '0');
  if (c >= 'a' && c <= 'f') return unsigned(c - 'a' + 10);
  return unsigned(c - 'A' + 10);
}

// One code point below 0x10000 in UTF-8; surrogate halves are written as
// they come, never paired.
void append_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    // U+00E9 becomes C3 A9: the top bits give 3, the low six give 0x29.
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else {
    // U+20AC becomes E2 82 AC, split into 4, 6 and 6 bits.
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// The end of the text stands in for npos, so callers need one bound check before they index.
size_t skip(const std::string& text, size_t at, const char* blanks) {
  const size_t next = text.find_first_not_of(blanks, at);
  return next == std::string::npos ? text.size() : next;
}

}  // namespace

std::string json_string_field(const std::string& text, const std::string& key) {
  const std::string needle = "\"" + key + "\"";
  // The key is matched as plain text, without regard to nesting. A hit not followed by a colon and
  // an opening quote, such as a value that equals the key or a member holding a number, is passed
  // over and the search resumes one byte on.
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    size_t i = skip(text, at + needle.size(), " \t");
    if (i >= text.size() || text[i] != ':') continue;
    i = skip(text, i + 1, " \t");
    if (i >= text.size() || text[i] != '"') continue;
    const size_t start = i + 1;
    for (size_t j = start; j < text.size(); ++j) {
      if (text[j] == '\\') {
        ++j;  // the escaped byte, whatever it is
      } else if (text[j] == '"') {
        // Unescaping waits until the closing quote is found; done earlier, an escaped quote would
        // look like the end of the value.
        return json_unescape(text.substr(start, j - start));
      }
    }
    // A value cut before its closing quote is no value.
    return {};
  }
  return {};
}

// Line breaks are escaped too, which keeps each value on its own line of the cache file. Bytes
// from 0x80 up pass unchanged, so UTF-8 text survives.
std::string json_escape(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (const char ch : value) {
    // Where char is signed, a UTF-8 byte is negative and would pass the test for control bytes
    // below.
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20) {
          static const char digits[] = "0123456789abcdef";
          out += "\\u00";
          out += digits[c >> 4];
          out += digits[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  return out;
}

std::string json_unescape(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  const size_t n = value.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = value[i];
    // A backslash that ends the text has nothing to escape and is kept; the same test keeps the
    // ++i below in range.
    if (c != '\\' || i + 1 == n) {
      out += c;
      continue;
    }
    const char d = value[++i];
    switch (d) {
      case 'b': out += '\x08'; break;
      case 'f': out += '\x0C'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        // i stands on the u, so the last digit is at i + 4 and must lie inside the text.
        if (i + 4 < n && is_hex(value[i + 1]) && is_hex(value[i + 2]) && is_hex(value[i + 3]) &&
            is_hex(value[i + 4])) {
          unsigned cp = 0;
          for (size_t k = 1; k <= 4; ++k) cp = cp << 4 | hex_value(value[i + k]);
          append_utf8(out, cp);
          // Stops on the last digit; the loop's own step moves past it.
          i += 4;
        } else {
          // What follows the u is read again as plain text.
          out += '?';
        }
        break;
      }
      default: out += d; break;  // '"', '/', '\\' and any other: the byte itself
    }
  }
  return out;
}

// Each field is searched in the whole body, so with several results a field comes from the first
// place its key holds a string.
ArcadeReply read_arcade_reply(const std::string& body) {
  ArcadeReply reply;
  const size_t result = body.size() >= 8 ? body.find("\"result\"") : std::string::npos;
  if (result == std::string::npos) return reply;
  // Only a list that closes at once means not found; a reply with no bracket after the key counts
  // as found.
  const size_t bracket = body.find('[', result + 8);
  if (bracket != std::string::npos) {
    const size_t first = skip(body, bracket + 1, " \t\r\n");
    if (first < body.size() && body[first] == ']') return reply;
  }
  reply.found = true;
  reply.title = json_string_field(body, "short_title");
  if (reply.title.empty()) reply.title = json_string_field(body, "title");
  reply.year = json_string_field(body, "year");
  reply.manufacturer = json_string_field(body, "manufacturer");
  reply.genre = json_string_field(body, "genre");
  reply.description = json_string_field(body, "history");
  for (size_t k = 0; k < 4; ++k) {
    std::string url = json_string_field(body, std::string("url_image_") + artwork_kinds[k]);
    if (url.size() > 7) {
      if (const size_t at = url.find("resize=0"); at != std::string::npos) url.replace(at, 8, "resize=400");
    }
    reply.image_urls[k] = std::move(url);
  }
  return reply;
}

std::string artwork_cache_text(bool found, const ArcadeReply& fields, const std::string& images) {
  const std::pair<const char*, const std::string*> lines[] = {
      {"title", &fields.title}, {"year", &fields.year}, {"manufacturer", &fields.manufacturer},
      {"genre", &fields.genre}, {"images", &images},    {"description", &fields.description},
  };
  std::string text = "{\n  \"found\": \"";
  text += found ? "true" : "false";
  text += "\",\n";
  for (const auto& [key, value] : lines) {
    text += "  \"";
    text += key;
    text += "\": \"";
    text += json_escape(*value);
    // Compares pointers, not text: key is the array's own pointer, so only the sixth entry matches
    // and goes without a comma.
    text += key == lines[5].first ? "\"\n" : "\",\n";
  }
  text += "}\n";
  return text;
}

// Refusing a leading dot also rules out "." and "..", which would name folders.
bool plain_set_name(const std::string& set) {
  // Room for ".marquee.png" and a temporary's suffix within a file name.
  if (set.empty() || set.size() > 200 || set.front() == '.') return false;
  for (const char ch : set) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace vrn::osd
