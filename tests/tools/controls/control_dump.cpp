// control_dump FILE.json
// Prints what the overlay calls each control of the cabinets described in
// FILE.json, and the cabinet model it builds, for a reference written from
// the rules to compare against. The file holds one object:
//   {"cases": [{"name": "...", "profile": {...} or null}, ...],
//    "touch": [[label or null, fallback], ...],
//    "pressed": [{"code": N, "axes": [six values]}, ...]}
// A profile's keys are the ControlProfile fields by name (family, gun,
// inputs, has_axis, steering, vr_buttons...); absent ones stay at their
// defaults. Output, tab-separated, "-" for a null label:
//   case NAME
//   label ROW LABEL                    (the 17 generic controls)
//   by_name NAME LABEL                 ("Shifter", an unknown name)
//   predicates TWIN TANK DRIVING
//   control I KIND LABEL B0 B1 B2 B3 AXIS_X AXIS_Y ROWS (comma-separated)
//   touch I TEXT
//   pressed I 0|1
// Exits 2 on a file it cannot read.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "gui/controls.h"
#include "osd/input.h"

namespace {

using vrn::osd::ControlProfile;

// Just enough JSON for the case files.
struct Json {
  enum Type { null, boolean, number, string, array, object } type = null;
  bool flag = false;
  double value = 0;
  std::string text;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> fields;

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
    if (word("null")) return true;
    char* end = nullptr;
    out.value = std::strtod(m_text.c_str() + m_at, &end);
    if (end == m_text.c_str() + m_at) return false;
    out.type = Json::number;
    m_at = size_t(end - m_text.c_str());
    return true;
  }

  std::string m_text;
  size_t m_at = 0;
};

ControlProfile profile_of(const Json& j) {
  ControlProfile p;
  const auto flag = [&j](const char* key, bool& out) {
    if (const Json* v = j.get(key)) out = v->flag;
  };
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

const char* shown(const char* label) { return label ? label : "-"; }

void dump_case(const std::string& name, const ControlProfile* p) {
  using namespace vrn::osd;
  std::printf("case\t%s\n", name.c_str());
  const CabinetControls cabinet = build_cabinet_controls(p);
  for (int r = 0; r < generic_control_count; ++r) std::printf("label\t%d\t%s\n", r, shown(cabinet.labels[size_t(r)]));
  if (p) {
    for (const char* other : {"Shifter", "Horn"})
      std::printf("by_name\t%s\t%s\n", other, shown(control_label_by_name(*p, other)));
  }
  std::printf("predicates\t%d\t%d\t%d\n", is_twin_stick(p), is_tank(p), uses_driving_layout(p));
  for (size_t i = 0; i < cabinet.controls.size(); ++i) {
    const CabinetControl& c = cabinet.controls[i];
    std::string rows;
    for (int r : generic_controls_of(c)) rows += (rows.empty() ? "" : ",") + std::to_string(r);
    std::printf("control\t%zu\t%d\t%s\t%d\t%d\t%d\t%d\t%d\t%d\t%s\n", i, c.kind, shown(c.label), c.buttons[0],
                c.buttons[1], c.buttons[2], c.buttons[3], c.axis_x, c.axis_y, rows.empty() ? "-" : rows.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: control_dump FILE.json\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  Json doc;
  if (!in || !Reader(std::string(std::istreambuf_iterator<char>(in), {})).document(doc) ||
      doc.type != Json::object) {
    std::fprintf(stderr, "control_dump: cannot read %s\n", argv[1]);
    return 2;
  }
  if (const Json* cases = doc.get("cases")) {
    for (const Json& c : cases->items) {
      const Json* name = c.get("name");
      const Json* profile = c.get("profile");
      if (profile && profile->type == Json::object) {
        const ControlProfile p = profile_of(*profile);
        dump_case(name ? name->text : "", &p);
      } else {
        dump_case(name ? name->text : "", nullptr);
      }
    }
  }
  if (const Json* touch = doc.get("touch")) {
    for (size_t i = 0; i < touch->items.size(); ++i) {
      const Json& pair = touch->items[i];
      if (pair.items.size() != 2) continue;
      const char* label = pair.items[0].type == Json::string ? pair.items[0].text.c_str() : nullptr;
      std::printf("touch\t%zu\t%s\n", i, vrn::osd::touch_label(label, pair.items[1].text.c_str()));
    }
  }
  if (const Json* pressed = doc.get("pressed")) {
    // An input object with no pads: button codes are never held.
    const vrn::osd::Input input;
    for (size_t i = 0; i < pressed->items.size(); ++i) {
      const Json& q = pressed->items[i];
      std::array<vrn::i16, 6> axes{};
      if (const Json* a = q.get("axes")) {
        for (size_t k = 0; k < axes.size() && k < a->items.size(); ++k) axes[k] = vrn::i16(a->items[k].value);
      }
      const Json* code = q.get("code");
      std::printf("pressed\t%zu\t%d\n", i,
                  vrn::osd::is_binding_pressed(&input, 0, code ? vrn::i32(code->value) : -1, axes));
    }
  }
  return 0;
}
