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
#include <string>
#include <utility>
#include <vector>

#include "gui/controls.h"
#include "osd/input.h"
#include "tests/tools/controls/profile_json.h"

namespace {

using vrn::osd::ControlProfile;
using vrn::test::Json;
using vrn::test::read_case_file;
using vrn::test::profile_of;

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
  Json doc;
  if (!read_case_file(argv[1], doc)) {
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
