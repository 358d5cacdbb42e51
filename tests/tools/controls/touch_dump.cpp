// touch_dump FILE.json
// Prints the touch pad's layout for the cases in FILE.json as JSON, for a
// reference written from the rules (tests/tools/touch_ref.py) to compare
// against. The file holds {"cases": [case, ...]}; a case has
//   name, profile (ControlProfile fields by name, or null), width, height,
//   full, slot, scale, touch_gun_aim, show_fps, hidden (the default
//   bindings' touch-hidden mask) and, optionally, family_hidden (a family
//   section of the profile's family with that mask).
// Output: {"cases": [{"name", "layout": [control...], "visible": [type...],
// "names": [[bit, name]...]}]}: the layout as built for the case's slot,
// the types the pad itself shows once hidden controls are taken out, and
// the visible-buttons switches of the game.
// Exits 2 on a file it cannot read.
#include <cstdio>
#include <string>

#include "gui/virtual_gamepad.h"
#include "tests/tools/controls/profile_json.h"

namespace {

using vrn::osd::VirtualGamepad;
using vrn::test::Json;

std::string quoted(const char* text) {
  if (!text) return "null";
  std::string out = "\"";
  for (const char* c = text; *c; ++c) {
    const unsigned char b = static_cast<unsigned char>(*c);
    if (b == '"' || b == '\\') {
      out += '\\';
      out += char(b);
    } else if (b < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", b);
      out += escape;
    } else {
      out += char(b);
    }
  }
  return out + "\"";
}

double number(const Json& j, const char* key, double fallback) {
  const Json* v = j.get(key);
  return v && v->type == Json::number ? v->value : fallback;
}

bool flag(const Json& j, const char* key) {
  const Json* v = j.get(key);
  return v && v->flag;
}

void dump_control(const VirtualGamepad::Control& c) {
  std::printf("{\"type\": %u, \"x\": %.9g, \"y\": %.9g, \"w\": %.9g, \"h\": %.9g, \"label\": %s, \"caption\": %s, "
              "\"round\": %s, \"accent\": %s, \"exit\": %s, \"kind\": %d, \"index\": %d}",
              c.type, double(c.x), double(c.y), double(c.w), double(c.h), quoted(c.label).c_str(),
              quoted(c.caption).c_str(), c.round ? "true" : "false", c.accent ? "true" : "false",
              c.exit_style ? "true" : "false", int(c.bind_kind), int(c.bind_index));
}

void dump_case(const Json& c, bool first) {
  vrn::Config config;
  config.virtual_gamepad_scale = vrn::u32(number(c, "scale", 100));
  config.touch_gun_aim = vrn::u32(number(c, "touch_gun_aim", 0));
  config.show_fps = flag(c, "show_fps");
  config.pad_bindings.touch_hidden = vrn::u32(number(c, "hidden", 0));
  const Json* profile_json = c.get("profile");
  vrn::osd::ControlProfile profile;
  const bool has_profile = profile_json && profile_json->type == Json::object;
  if (has_profile) profile = vrn::test::profile_of(*profile_json);
  const vrn::osd::ControlProfile* p = has_profile ? &profile : nullptr;
  if (c.get("family_hidden")) {
    vrn::PadBindings own;
    own.touch_hidden = vrn::u32(number(c, "family_hidden", 0));
    config.family_pad_bindings[p ? p->family : std::string()] = own;
  }
  const bool full = flag(c, "full");
  const float width = float(number(c, "width", 0));
  const float height = float(number(c, "height", 0));
  const int slot = int(number(c, "slot", 1));

  const Json* name = c.get("name");
  std::printf("%s{\"name\": %s, \"layout\": [", first ? "" : ",\n", quoted(name ? name->text.c_str() : "").c_str());
  char slot_text[vrn::osd::touch_slot_text_size];
  const auto controls = vrn::osd::build_touch_layout(config, p, full, width, height, slot_text, slot);
  for (size_t i = 0; i < controls.size(); ++i) {
    if (i) std::printf(", ");
    dump_control(controls[i]);
  }
  std::printf("], \"visible\": [");
  VirtualGamepad pad;
  const auto shown = pad.layout(config, p, full, width, height);
  for (size_t i = 0; i < shown.size(); ++i) std::printf("%s%u", i ? ", " : "", shown[i].type);
  std::printf("], \"names\": [");
  const auto names = vrn::osd::touch_layout_names(config, p);
  for (size_t i = 0; i < names.size(); ++i)
    std::printf("%s[%d, %s]", i ? ", " : "", names[i].first, quoted(names[i].second.c_str()).c_str());
  std::printf("]}");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: touch_dump FILE.json\n");
    return 2;
  }
  Json doc;
  if (!vrn::test::read_case_file(argv[1], doc)) {
    std::fprintf(stderr, "touch_dump: cannot read %s\n", argv[1]);
    return 2;
  }
  std::printf("{\"cases\": [\n");
  if (const Json* cases = doc.get("cases")) {
    for (size_t i = 0; i < cases->items.size(); ++i) dump_case(cases->items[i], i == 0);
  }
  std::printf("\n]}\n");
  return 0;
}
