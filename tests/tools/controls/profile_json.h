/*
 * Turns a JSON text into a tree of Json values and copies named members of an object into a
 * ControlProfile. read_case_file loads the file and hands it to a Reader, whose value() calls
 * itself for nested arrays and objects while a single cursor moves forward through the text. A
 * step that fails returns false and its callers pass that up, so the first error ends the parse
 * with no message or position. The root Json owns the whole tree by value, so pointers from get()
 * last only as long as that tree stays unchanged.
 */
#pragma once
// The case files of the control tools: just enough JSON to read them, and
// a ControlProfile from an object whose keys are its fields by name
// (family, gun, inputs, has_axis, steering, vr_buttons...); absent keys
// keep their defaults.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/families.h"

namespace vrn::test {

using osd::ControlProfile;

// Just enough JSON for the case files.
struct Json {
  // Tells which member below was filled. The others keep their defaults, so code that skips the
  // type check reads false, 0 or an empty container.
  enum Type { null, boolean, number, string, array, object } type = null;
  bool flag = false;
  double value = 0;
  std::string text;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> fields;

  // The first match wins: {"a":1,"a":2} gives 1. A key whose value is null still gives a pointer,
  // unlike an absent key, and a value that is not an object has no fields and gives nullptr.
  const Json* get(const std::string& key) const {
    for (const auto& [name, field] : fields) {
      if (name == key) return &field;
    }
    return nullptr;
  }
};

class Reader {
 public:
  explicit Reader(std::string text) : m_text(std::move(text)) {}

  // Text left after the first value is an error, so "{} x" fails while trailing blanks pass.
  bool document(Json& out) {
    if (!value(out)) return false;
    space();
    return m_at == m_text.size();
  }

 private:
  void space() {
    while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\n' || m_text[m_at] == '\t' ||
                                     m_text[m_at] == '\r'))
      ++m_at;
  }
  // The cursor moves only on a match, which lets value() try one word after another from the same
  // place.
  bool word(const char* w) {
    const std::string s(w);
    if (m_text.compare(m_at, s.size(), s) != 0) return false;
    m_at += s.size();
    return true;
  }
  bool string(std::string& out) {
    if (m_at >= m_text.size() || m_text[m_at] != '"') return false;
    ++m_at;
    while (m_at < m_text.size() && m_text[m_at] != '"') {
      char c = m_text[m_at++];
      if (c == '\\') {
        if (m_at >= m_text.size()) return false;
        c = m_text[m_at++];
        if (c == 'n') c = '\n';
        else if (c != '"' && c != '\\' && c != '/') return false;
      }
      out += c;
    }
    if (m_at >= m_text.size()) return false;
    ++m_at;
    return true;
  }
  bool value(Json& out) {
    space();
    if (m_at >= m_text.size()) return false;
    const char c = m_text[m_at];
    if (c == '{') {
      out.type = Json::object;
      ++m_at;
      space();
      // The empty object is settled here because the loop insists on a key first. For the same
      // reason a comma before the closing brace fails.
      if (m_at < m_text.size() && m_text[m_at] == '}') return ++m_at, true;
      for (;;) {
        space();
        std::string key;
        if (!string(key)) return false;
        space();
        if (m_at >= m_text.size() || m_text[m_at++] != ':') return false;
        Json field;
        if (!value(field)) return false;
        out.fields.emplace_back(std::move(key), std::move(field));
        space();
        if (m_at >= m_text.size()) return false;
        if (m_text[m_at] == '}') return ++m_at, true;
        if (m_text[m_at++] != ',') return false;
      }
    }
    if (c == '[') {
      out.type = Json::array;
      ++m_at;
      space();
      if (m_at < m_text.size() && m_text[m_at] == ']') return ++m_at, true;
      for (;;) {
        Json item;
        if (!value(item)) return false;
        out.items.push_back(std::move(item));
        space();
        if (m_at >= m_text.size()) return false;
        if (m_text[m_at] == ']') return ++m_at, true;
        if (m_text[m_at++] != ',') return false;
      }
    }
    if (c == '"') {
      out.type = Json::string;
      return string(out.text);
    }
    if (word("true")) {
      out.type = Json::boolean;
      out.flag = true;
      return true;
    }
    if (word("false")) {
      out.type = Json::boolean;
      return true;
    }
    // Nothing is stored, so the result is null only because callers pass a newly made Json.
    if (word("null")) return true;
    char* end = nullptr;
    // strtod stops at the terminating NUL of c_str() at the latest, and `end` shows how far it
    // read; no progress means this is no value at all.
    out.value = std::strtod(m_text.c_str() + m_at, &end);
    if (end == m_text.c_str() + m_at) return false;
    out.type = Json::number;
    m_at = size_t(end - m_text.c_str());
    return true;
  }

  std::string m_text;
  size_t m_at = 0;
};

// A case file: a JSON object read whole from `path`.
inline bool read_case_file(const char* path, Json& doc) {
  std::ifstream in(path, std::ios::binary);
  return in && Reader(std::string(std::istreambuf_iterator<char>(in), {})).document(doc) && doc.type == Json::object;
}

// Starts from the defaults and overwrites only what the object names.
inline ControlProfile profile_of(const Json& j) {
  ControlProfile p;
  // A key that is present always overwrites: a null or a number such as 1 has flag false, so it
  // clears the field.
  const auto flag = [&j](const char* key, bool& out) {
    if (const Json* v = j.get(key)) out = v->flag;
  };
  // The double is cut to an integer, 2.9 giving 2, so values must lie within the range of u32.
  const auto number = [&j](const char* key, vrn::u32& out) {
    if (const Json* v = j.get(key)) out = vrn::u32(v->value);
  };
  if (const Json* v = j.get("family")) p.family = v->text;
  flag("gun", p.gun);
  flag("missile", p.missile);
  number("inputs", p.inputs);
  flag("has_axis", p.has_axis);
  flag("has_pedal", p.has_pedal);
  flag("has_brake", p.has_brake);
  flag("has_reel_axes", p.has_reel_axes);
  flag("has_gears", p.has_gears);
  number("steering", p.steering);
  flag("has_joystick", p.has_joystick);
  flag("has_bats", p.has_bats);
  flag("vertical_steering", p.vertical_steering);
  number("vr_buttons", p.vr_buttons);
  flag("gearbox", p.gearbox);
  flag("shift_buttons", p.shift_buttons);
  return p;
}

}  // namespace vrn::test
