/*
 * Loads the game list from games.xml into GameSpec records. load_games reads the file whole,
 * GameReader turns the <game> elements into specs and checks values as it goes, and link_clones
 * then fills gaps in games that name a parent. The first problem ends the load: inside the reader,
 * fail logs the message and throws, and read turns that into a false return. Many GameSpec fields
 * use their default value to mean "not given", so linking has to run before final defaults are put
 * in. find_games_xml picks the file to load, and find_game looks up a loaded spec by name.
 */
#include "rom/game_db.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unordered_map>

#include "app/log.h"
#include "base/file_util.h"
#include "rom/rom_set.h"

namespace vrn::rom {
namespace fs = std::filesystem;
namespace {

using xml_value::parse_boolean;
using xml_value::parse_integer;

// games.xml is a hand-written text file; anything near this size is not one.
constexpr u64 k_max_database_bytes = u64(256) << 20;

// Reader failures carry the line of the element at fault, so a long file can
// be mended without searching for the game by name.
struct ReadError {};

// Walks the parsed document for a single load. It holds references to the path and text passed in,
// so both must outlive the reader. After read succeeds, the two public sets tell link_clones what
// a finished GameSpec cannot show by itself.
class GameReader {
 public:
  GameReader(const std::string& path, const std::vector<u8>& text) : m_path(path), m_text(text) {}

  bool read(std::vector<GameSpec>& games);

 private:
  // The format positions are 3 and 4 because the implicit this pointer counts as argument 1 of a
  // member function.
  [[noreturn]] void fail(const pugi::xml_node& at, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  u32 line_of(const pugi::xml_node& node) const;

  u32 integer(const pugi::xml_node& n, const char* attr, u32 fallback);
  std::optional<u32> optional_integer(const pugi::xml_node& n, const char* attr);
  bool boolean(const pugi::xml_node& n, const char* attr, bool fallback);
  void check_file_name(const pugi::xml_node& n, const std::string& ctx, const std::string& name);

  void read_game(const pugi::xml_node& node, GameSpec& g);
  void read_model3(const pugi::xml_node& node, GameSpec& g);
  void read_hud(const pugi::xml_node& node, GameSpec& g);
  void read_vr_buttons(const pugi::xml_node& node, GameSpec& g);
  void read_analog(const pugi::xml_node& node, GameSpec& g);
  void read_lightgun(const pugi::xml_node& node, GameSpec& g);
  void read_outputs(const pugi::xml_node& node, GameSpec& g);
  void read_conditions(const pugi::xml_node& node, const GameSpec& g, OutputSpec& out);
  void read_region(const pugi::xml_node& node, RegionSpec& r);

  const std::string& m_path;
  // Kept after parsing so that line_of can count newlines in the same bytes the parser was given.
  const std::vector<u8>& m_text;
  std::string m_ctx;  // "path: game 'x'" and then ", region 'y'"
 public:
  // Names of games that have a parent but no board attribute. The board field holds some value
  // either way, so its absence has to be noted here for link_clones.
  std::unordered_set<std::string> without_board;
  // Names of games with their own <model3> element. For these, link_clones keeps the clone's block
  // instead of the parent's.
  std::unordered_set<std::string> with_model3;
};

u32 GameReader::line_of(const pugi::xml_node& node) const {
  const ptrdiff_t offset = node.offset_debug();
  if (offset < 0) return 0;
  const size_t end = std::min<size_t>(size_t(offset), m_text.size());
  return u32(1 + std::count(m_text.begin(), m_text.begin() + ptrdiff_t(end), u8('\n')));
}

// Does not return, so callers use a parsed value straight after their check without an else
// branch. The throw happens whether or not the log level lets the message out, and read catches
// it. Messages longer than the buffer are cut, not overrun.
void GameReader::fail(const pugi::xml_node& at, const char* format, ...) {
  if (vrn::log::level() <= vrn::log::error) {
    char message[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    vrn::log::write(vrn::log::error, "%s (line %u)", message, line_of(at));
  }
  throw ReadError{};
}

// Keeps "absent" apart from "present but zero", which matters to read_conditions. Text that is
// present but malformed is an error and does not fall back to a default.
std::optional<u32> GameReader::optional_integer(const pugi::xml_node& n, const char* attr) {
  const pugi::xml_attribute a = n.attribute(attr);
  if (!a) return std::nullopt;
  const auto v = parse_integer(a.value());
  if (!v) fail(n, "%s: attribute %s=\"%s\" is not a valid integer", m_ctx.c_str(), attr, a.value());
  return u32(*v);
}

// Callers make an attribute mandatory by passing a fallback that their own range check rejects,
// such as bit 8 where 0 to 7 is allowed. Changing such a fallback to a valid number would silently
// make the attribute optional.
u32 GameReader::integer(const pugi::xml_node& n, const char* attr, u32 fallback) {
  return optional_integer(n, attr).value_or(fallback);
}

bool GameReader::boolean(const pugi::xml_node& n, const char* attr, bool fallback) {
  const pugi::xml_attribute a = n.attribute(attr);
  if (!a) return fallback;
  const auto v = parse_boolean(a.value());
  if (!v) fail(n, "%s: attribute %s=\"%s\" is not a boolean", m_ctx.c_str(), attr, a.value());
  return *v;
}

// Takes the context as a parameter, though the callers here pass m_ctx. Game, parent and device
// names go through this check, while region names have their own in read_region.
void GameReader::check_file_name(const pugi::xml_node& n, const std::string& ctx,
                                 const std::string& name) {
  if (!is_safe_file_name(name))
    fail(n, "%s: name '%s' cannot be used as a file name (no path separators, \"..\" or drive)",
         ctx.c_str(), name.c_str());
}

// The position of the matching name becomes the enum or number, so "2.0" in k_step_names gives 2.
// Reordering a table therefore changes the stored values. An absent attribute reads as an empty
// string, which matches no entry in the tables defined below.
template <typename E, size_t N>
std::optional<E> from_table(const char* const (&names)[N], std::string_view text) {
  for (size_t i = 0; i < N; ++i)
    if (text == names[i]) return E(i);
  return std::nullopt;
}

constexpr const char* k_step_names[] = {"1.0", "1.5", "2.0", "2.1"};
constexpr const char* k_mpeg_names[] = {"none", "dsb1", "dsb2"};
constexpr const char* k_m3_drive_names[] = {"none", "wheel", "joystick", "billboard", "ski"};
constexpr const char* k_audio_names[] = {"stereo", "quad-front-rear", "quad-mix"};
constexpr const char* k_side_fill_names[] = {"mirror", "black", "menu", "pillarbox", "stretch"};
constexpr const char* k_value_type_names[] = {"u8", "u16", "s16", "u32", "float"};
// Byte widths, indexed in step with k_value_type_names: "s16" is entry 2 in both and takes 2
// bytes. Add or move entries in both tables together.
constexpr u32 k_value_type_width[] = {1, 2, 2, 4, 4};
// The position here is the index into GameSpec::lightgun, so "p2y" fills entry 2.
constexpr const char* k_gun_axis_names[] = {"p1y", "p1x", "p2y", "p2x"};

// Pairs text with a value instead of relying on position, because two spellings, "indy" and
// "stcc", select the same protocol.
struct DriveProtocolName {
  const char* text;
  DriveProtocol value;
};
constexpr DriveProtocolName k_drive_protocols[] = {
    {"daytona", DriveProtocol::daytona}, {"indy", DriveProtocol::indy},
    {"stcc", DriveProtocol::indy},       {"rally", DriveProtocol::rally},
    {"vr", DriveProtocol::vr},
};

// A range test, so it relies on the gun axes being the enumerators from p1x to p2y with nothing
// else between them.
bool is_gun_control(u8 control) {
  return control >= u8(AnalogControl::p1x) && control <= u8(AnalogControl::p2y);
}

bool rests_at_zero(u8 control) {
  // Pedals and bat switches rest released; sticks and wheels rest centred.
  return control == u8(AnalogControl::accel) || control == u8(AnalogControl::brake) ||
         control == u8(AnalogControl::bat1) || control == u8(AnalogControl::bat2);
}

// Adds games in file order. When it returns false, games read before the failure may still be in
// the vector, so callers must go by the return value and not by whether the vector is empty.
bool GameReader::read(std::vector<GameSpec>& games) {
  pugi::xml_document doc;
  // load_buffer parses a private copy, leaving m_text unchanged for line_of.
  const pugi::xml_parse_result parsed = doc.load_buffer(m_text.data(), m_text.size());
  if (!parsed) {
    if (vrn::log::level() <= vrn::log::error)
      vrn::log::write(vrn::log::error, "%s: %s at byte %lld", m_path.c_str(), parsed.description(),
                      static_cast<long long>(parsed.offset));
    return false;
  }
  const pugi::xml_node root = doc.document_element();
  if (std::string_view(root.name()) != "games") {
    if (vrn::log::level() <= vrn::log::error)
      vrn::log::write(vrn::log::error, "%s: no <games> root element", m_path.c_str());
    return false;
  }
  try {
    // Each game is built in a local and appended only once it has been read in full, so a failure
    // does not leave a half-filled entry behind.
    for (const pugi::xml_node node : root.children("game")) {
      GameSpec g;
      read_game(node, g);
      games.push_back(std::move(g));
    }
  } catch (const ReadError&) {
    return false;
  }
  return true;
}

// Reads one <game> element. The board is settled before the outputs, because their addresses are
// checked against that board's work RAM.
void GameReader::read_game(const pugi::xml_node& node, GameSpec& g) {
  // 1-2: names
  g.name = node.attribute("name").value();
  if (g.name.empty()) {
    // The context still holds the previous game's text at this point, and there is no name to
    // build a new one from.
    m_ctx = m_path;
    fail(node, "%s: a <game> element has no name attribute", m_path.c_str());
  }
  m_ctx = m_path + ": game '" + g.name + "'";
  check_file_name(node, m_ctx, g.name);
  g.parent = node.attribute("parent").value();
  if (!g.parent.empty()) check_file_name(node, m_ctx, g.parent);

  // 3: board
  if (const pugi::xml_attribute a = node.attribute("board")) {
    const auto kind = parse_board(a.value());
    if (!kind)
      fail(node,
           "%s: unrecognised board '%s' (expected model1, model2, model2a, model2b, model2c or "
           "model3)",
           m_ctx.c_str(), a.value());
    // An unknown board name is an error even for a clone; only leaving the attribute out leads to
    // inheritance.
    g.board = *kind;
  } else if (g.parent.empty()) {
    fail(node, "%s: no board attribute", m_ctx.c_str());
  } else {
    without_board.insert(g.name);
  }

  // 4: Model 3 options
  if (const pugi::xml_node m3 = node.child("model3")) read_model3(m3, g);

  // 5-6: texts and year
  g.title = node.child("title").child_value();
  g.version = node.child("version").child_value();
  g.manufacturer = node.child("manufacturer").child_value();
  // Without a <year> element the field keeps its default, and link_clones reads a year of 0 as not
  // given.
  if (const pugi::xml_node year = node.child("year")) {
    const auto v = parse_integer(year.child_value());
    if (!v) fail(year, "%s: year '%s' is not a number", m_ctx.c_str(), year.child_value());
    g.year = u32(*v);
  }

  // 7-11: flags and display
  g.preliminary = boolean(node, "preliminary", false);
  // Zero stands for "not given". load_games replaces it after linking, so that a clone can first
  // take its parent's value.
  g.start1 = u8(integer(node, "start1", 0));
  read_hud(node, g);
  if (const pugi::xml_attribute a = node.attribute("side_fill")) {
    const auto v = from_table<SideFill>(k_side_fill_names, a.value());
    if (!v) fail(node, "%s: unrecognised side_fill '%s'", m_ctx.c_str(), a.value());
    g.side_fill = *v;
  }
  if (const pugi::xml_attribute a = node.attribute("drive_protocol")) {
    const auto it = std::find_if(std::begin(k_drive_protocols), std::end(k_drive_protocols),
                                 [&](const auto& p) { return std::string_view(a.value()) == p.text; });
    if (it == std::end(k_drive_protocols))
      fail(node, "%s: unrecognised drive_protocol '%s'", m_ctx.c_str(), a.value());
    g.drive_protocol = it->value;
  }

  // 12: cabinet controls
  for (const pugi::xml_node input : node.child("inputs").children("input")) {
    const char* type = input.attribute("type").value();
    const auto bit = from_table<u32>(input_type_names, type);
    if (!bit) fail(input, "%s: unrecognised input type '%s'", m_ctx.c_str(), type);
    // Table position becomes bit position: the third name has index 2 and sets 1 << 2, which is 4.
    // Listing a type twice changes nothing. A mask of 0 is what lets a clone take its parent's
    // inputs.
    g.inputs |= 1u << *bit;
  }

  // 13: cabinet options
  g.gearbox = boolean(node, "gearbox", false);
  g.shift_buttons = boolean(node, "shift_buttons", false);
  g.drive_board = boolean(node, "drive_board", false);
  g.motion_base = boolean(node, "motion_base", false);
  g.gun_missile = boolean(node, "gun_missile", false);
  g.gun_handheld = boolean(node, "gun_handheld", false);
  // 1 is both the default and the value link_clones treats as not given, while 0 (neutral) is a
  // real setting that a clone keeps.
  g.start_gear = integer(node, "start_gear", 1);
  g.texture_wait = integer(node, "texture_wait", 0);
  if (g.start_gear >= 5)
    fail(node, "%s: start_gear %u is not a gate position (0 = N, 1..4)", m_ctx.c_str(),
         g.start_gear);

  // 14-17
  read_vr_buttons(node, g);
  for (const pugi::xml_node device : node.child("devices").children("device")) {
    const std::string name = device.attribute("name").value();
    if (name.empty()) fail(device, "%s: a <device> element has no name attribute", m_ctx.c_str());
    check_file_name(device, m_ctx, name);
    g.devices.push_back(name);
  }
  read_analog(node, g);
  read_lightgun(node, g);

  // 18-19
  read_outputs(node, g);
  // read_region appends the region name to m_ctx and leaves it there, so the game-level text is
  // saved here and put back after each region. Without that, the names would pile up from region
  // to region.
  const std::string game_ctx = m_ctx;
  // The sum is 64-bit because the sizes are read as 32-bit numbers: two regions of 0x80000000
  // bytes would add up to 0 in a u32 and pass the limit below.
  u64 declared = 0;
  for (const pugi::xml_node region : node.child("roms").children("region")) {
    RegionSpec r;
    read_region(region, r);
    declared += r.size;
    g.regions.push_back(std::move(r));
    m_ctx = game_ctx;
  }
  // Declared sizes are allocated even when no file fills them.
  if (declared > max_game_bytes)
    fail(node, "%s: its regions declare 0x%llx bytes, more than the 0x%llx-byte limit of a game",
         m_ctx.c_str(), static_cast<unsigned long long>(declared),
         static_cast<unsigned long long>(max_game_bytes));
}

// The step is mandatory, since a missing one reads as an empty string and matches no name. The
// other attributes are optional and keep their defaults.
void GameReader::read_model3(const pugi::xml_node& m3, GameSpec& g) {
  const char* step = m3.attribute("step").value();
  const auto s = from_table<u8>(k_step_names, step);
  if (!s) fail(m3, "%s: <model3> step '%s' is not 1.0, 1.5, 2.0 or 2.1", m_ctx.c_str(), step);
  g.model3.step = *s;
  // One row per optional attribute, with a pointer to the field it fills. Each message becomes the
  // format string for fail, so it must take exactly two strings: the context, then the bad value.
  struct Choice {
    const char* attr;
    u8* field;
    const char* const* names;
    size_t count;
    const char* message;
  };
  const Choice choices[] = {
      {"mpeg_board", &g.model3.mpeg_board, k_mpeg_names, std::size(k_mpeg_names),
       "%s: <model3> mpeg_board '%s' is not none, dsb1 or dsb2"},
      {"drive_board", &g.model3.drive_board, k_m3_drive_names, std::size(k_m3_drive_names),
       "%s: <model3> drive_board '%s' is not none, wheel, joystick, billboard or ski"},
      {"audio", &g.model3.audio, k_audio_names, std::size(k_audio_names),
       "%s: <model3> audio '%s' is not stereo, quad-front-rear or quad-mix"},
  };
  for (const Choice& c : choices) {
    const pugi::xml_attribute a = m3.attribute(c.attr);
    if (!a) continue;
    // Same rule as from_table, written out because the tables differ in length: "dsb2" is found at
    // index 2, and 2 is stored.
    const auto it = std::find(c.names, c.names + c.count, std::string_view(a.value()));
    if (it == c.names + c.count) fail(m3, c.message, m_ctx.c_str(), a.value());
    *c.field = u8(it - c.names);
  }
  g.model3.netboard = boolean(m3, "netboard", false);
  g.model3.centre_letterbox = boolean(m3, "centre_letterbox", false);
  // Merely having the element counts. The clone then keeps its whole block, with defaults for
  // whatever it left out, instead of a field-by-field mix with the parent.
  with_model3.insert(g.name);
}

// Both HUD attributes depend on hud_spread: without it hud_bands is not looked at, and with it
// eight bands are mandatory. A spread of "100,395,3" passes, being two ordered positions below 496
// and a layer value from 1 to 15.
void GameReader::read_hud(const pugi::xml_node& node, GameSpec& g) {
  const pugi::xml_attribute spread = node.attribute("hud_spread");
  if (!spread) return;
  unsigned left = 0, right = 0, layers = 0;
  const int got = std::sscanf(spread.value(), "%u,%u,%u", &left, &right, &layers);
  // Left is at least 1 and right is greater, so an accepted right edge is 2 or more. link_clones
  // depends on this when it reads a right edge of 0 as "no spread given".
  if (got != 3 || left < 1 || left >= right || right >= 496 || layers < 1 || layers > 15)
    fail(node, "%s: hud_spread '%s' is not left,right,layers", m_ctx.c_str(), spread.value());
  g.hud_spread_left = u16(left);
  g.hud_spread_right = u16(right);
  g.hud_spread_layers = u8(layers);
  // A missing attribute gives an empty string, not null, so the first sscanf fails to match and
  // the error below is raised.
  const char* p = node.attribute("hud_bands").value();
  for (u32 i = 0; i < 8; ++i) {
    unsigned l = 0, r = 0;
    int used = 0;
    // %n stores how many characters were consumed and is not counted in the result, hence the
    // comparison with 2. That count moves p to the next pair.
    if (std::sscanf(p, "%u:%u%n", &l, &r, &used) != 2 || l >= 496 || r >= 496)
      fail(node, "%s: hud_bands needs eight left:right pairs", m_ctx.c_str());
    p += used;
    if (*p == ',') ++p;
    // Packs half the right edge in the high byte and half the left edge in the low byte. For
    // "100:300" that is 150 << 8 | 50, or 0x9632. Halving is what makes it fit, since the largest
    // accepted edge, 495, becomes 247; odd edges lose their lowest bit.
    g.hud_bands[i] = u16((r / 2) << 8 | (l / 2));
  }
}

// Parses a comma-separated list such as "in1:0x10,in2:4", where the digit is the port and the
// number after the colon is the mask. That example gives port 1 with mask 16 and port 2 with mask
// 4. An empty attribute or a trailing comma produces an empty entry, which is rejected.
void GameReader::read_vr_buttons(const pugi::xml_node& node, GameSpec& g) {
  const pugi::xml_attribute a = node.attribute("vr_buttons");
  if (!a) return;
  const std::string text = a.value();
  u32 count = 0;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    // For the last entry npos is passed on as the length, and substr takes that as "to the end of
    // the string".
    const std::string entry = text.substr(start, comma == std::string::npos ? comma : comma - start);
    const size_t colon = entry.find(':');
    if (colon == std::string::npos || entry.rfind("in", 0) != 0)
      fail(node, "%s: bad vr_buttons entry '%s'", m_ctx.c_str(), entry.c_str());
    const char digit = entry.size() > 2 ? entry[2] : '\0';
    const std::string mask_text = entry.substr(colon + 1);
    char* end = nullptr;
    // Base 0 accepts decimal, 0x hex and leading-zero octal. Text without a number gives 0, which
    // the lower bound of the mask check rejects.
    const unsigned long mask = std::strtoul(mask_text.c_str(), &end, 0);
    if (digit < '0' || digit > '2' || mask < 1 || mask > 255)
      fail(node, "%s: bad vr_buttons port/bit '%s'", m_ctx.c_str(), entry.c_str());
    // Entries past the fourth are still checked for form but not stored, and the count saved below
    // is capped to match.
    if (count < 4) g.vr_buttons[count] = VrButton{u8(digit - '0'), u8(mask)};
    ++count;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  g.vr_buttons_count = u8(std::min<u32>(count, 4));
  g.vr_buttons_set = count > 0;
}

void GameReader::read_analog(const pugi::xml_node& node, GameSpec& g) {
  for (const pugi::xml_node ch : node.child("analog").children("channel")) {
    const u32 index = integer(ch, "index", 0);
    // Must come before g.analog[index] is touched, because the index is taken straight from the
    // file.
    if (index >= g.analog.size())
      fail(ch, "%s: analog channel %u is outside the mux's %zu channels", m_ctx.c_str(), index,
           g.analog.size());
    const char* control_text = ch.attribute("control").value();
    const auto control = from_table<u8>(analog_control_names, control_text);
    // Entry 0 of the name table is refused because a control of 0 marks an unused channel, which
    // is how link_clones tells whether a clone declared any.
    if (!control || *control == 0)
      fail(ch, "%s: unrecognised analog control '%s' on channel %u", m_ctx.c_str(), control_text,
           index);
    AnalogChannel& c = g.analog[index];
    c.control = *control;
    const u32 min = integer(ch, "min", 0);
    const u32 max = integer(ch, "max", 0xFF);
    // The default rest position depends on the control: 0 for accel, brake, bat1 and bat2, and
    // 0x80, about the middle of 0 to 0xFF, for the others.
    const u32 rest = integer(ch, "rest", rests_at_zero(*control) ? 0 : 0x80);
    const bool reverse = boolean(ch, "reverse", false);
    // This check and the next work as a pair: with min no greater than max and max no greater than
    // 0xFF, both narrowing casts below keep their value.
    if (max < min) fail(ch, "%s: min 0x%x is above max 0x%x", m_ctx.c_str(), min, max);
    if (max > 0xFF) fail(ch, "%s: max 0x%x does not fit the channel's width", m_ctx.c_str(), max);
    c.min = u8(min);
    c.max = u8(max);
    c.rest = u8(rest);
    c.reverse = reverse;
    for (const pugi::xml_node point : ch.children("point")) {
      const pugi::xml_attribute at_attr = point.attribute("at");
      const pugi::xml_attribute value_attr = point.attribute("value");
      // A missing position becomes -1.0 and a missing value becomes 256. Both lie outside the
      // accepted ranges, so the single check below also catches absent attributes.
      const double at = at_attr ? std::strtod(at_attr.value(), nullptr) : -1.0;
      const u32 value = integer(point, "value", 256);
      // Points must climb: after 0.2 and 0.5, a point at 0.4 is refused. The first point has
      // nothing to be compared with.
      const bool ordered = c.point_count == 0 || at > double(c.points[c.point_count - 1].at);
      // Curve points are accepted for gun controls only. The max_points test also guards the array
      // write that follows.
      if (!is_gun_control(c.control) || c.point_count >= AnalogChannel::max_points || at < 0.0 ||
          at > 1.0 || !ordered || value > 255)
        fail(point, "%s: analog channel %u has a bad point (at=\"%s\" value=\"%s\")",
             m_ctx.c_str(), index, at_attr.value(), value_attr.value());
      c.points[c.point_count++] = CurvePoint{float(at), u8(value)};
    }
    // A channel with no points is fine, but a single point does not describe a line.
    if (c.point_count == 1)
      fail(ch, "%s: analog channel %u needs at least two points", m_ctx.c_str(), index);
  }
}

// Axis limits are 10-bit, 0 to 0x3FF, with a default rest of 0x200. Axes that are not listed keep
// their defaults.
void GameReader::read_lightgun(const pugi::xml_node& node, GameSpec& g) {
  for (const pugi::xml_node axis : node.child("lightgun").children("axis")) {
    const char* name = axis.attribute("name").value();
    const auto which = from_table<u32>(k_gun_axis_names, name);
    if (!which) fail(axis, "%s: unrecognised lightgun axis '%s'", m_ctx.c_str(), name);
    const u32 min = integer(axis, "min", 0);
    const u32 max = integer(axis, "max", 0x3FF);
    const u32 rest = integer(axis, "rest", 0x200);
    boolean(axis, "reverse", false);  // validated; a gun axis has no direction flag
    if (max < min) fail(axis, "%s: min 0x%x is above max 0x%x", m_ctx.c_str(), min, max);
    if (max > 0x3FF) fail(axis, "%s: max 0x%x does not fit the channel's width", m_ctx.c_str(), max);
    g.lightgun[*which] = GunAxis{u16(min), u16(max), u16(rest)};
    // One declared axis is enough to set this, after which link_clones leaves the clone's whole
    // lightgun setup alone, including axes it did not list.
    g.has_lightgun = true;
  }
}

// Shared by <value> and <input> outputs. An address has to lie in the board's work RAM, with both
// ends of the range included.
void GameReader::read_conditions(const pugi::xml_node& node, const GameSpec& g, OutputSpec& out) {
  const WorkRam ram = work_ram_for(g.board);
  for (const pugi::xml_node when : node.children("when")) {
    OutputCondition c;
    c.address = integer(when, "address", 0);
    c.mask = integer(when, "mask", 0xFF);
    const auto equals = optional_integer(when, "equals");
    c.equals = equals.value_or(0);
    // Set when equals is absent. Testing the optional and not its value keeps equals="0" as a real
    // comparison with zero.
    c.any_bit = !equals;
    if (c.address < ram.first || c.address > ram.last)
      fail(when, "%s: output '%s' has a condition outside work RAM", m_ctx.c_str(),
           out.name.c_str());
    out.conditions.push_back(c);
  }
}

// Outputs are stored in file order, and that order matters: a flag or pulse refers to its source
// by position, so the source has to be stored first.
void GameReader::read_outputs(const pugi::xml_node& node, GameSpec& g) {
  const WorkRam ram = work_ram_for(g.board);
  for (const pugi::xml_node el : node.child("outputs").children()) {
    // Text between the elements can also appear as child nodes, so anything that is not an element
    // is skipped.
    if (el.type() != pugi::node_element) continue;
    OutputSpec out;
    out.name = el.attribute("name").value();
    if (!el.attribute("name")) fail(el, "%s: an output has no name attribute", m_ctx.c_str());
    const auto same_name = [&](const OutputSpec& o) { return o.name == out.name; };
    if (std::any_of(g.outputs.begin(), g.outputs.end(), same_name))
      fail(el, "%s: output '%s' is defined twice", m_ctx.c_str(), out.name.c_str());
    const std::string_view kind = el.name();
    const char* name = out.name.c_str();
    if (kind == "lamp") {
      out.kind = u8(OutputKind::lamp);
      // The fallback of 8 fails the next check, which makes bit mandatory for a lamp.
      const u32 bit = integer(el, "bit", 8);
      if (bit > 7) fail(el, "%s: output '%s' needs a bit from 0 to 7", m_ctx.c_str(), name);
      out.bit = u8(bit);
    } else if (kind == "value") {
      out.kind = u8(OutputKind::value);
      if (const pugi::xml_attribute t = el.attribute("type")) {
        const auto type = from_table<u8>(k_value_type_names, t.value());
        if (!type)
          fail(el,
               "%s: output '%s' has an unrecognised type '%s' (expected u8, u16, s16, u32 or "
               "float)",
               m_ctx.c_str(), name, t.value());
        out.type = *type;
      }
      out.address = integer(el, "address", 0);
      // Address of the last byte the value covers. The sum is 64-bit so that it cannot wrap: a
      // 4-byte value at 0xFFFFFFFE ends at 0x100000001, where 32-bit arithmetic would give 1.
      const u64 last = u64(out.address) + k_value_type_width[out.type] - 1;
      if (out.address < ram.first || last > ram.last)
        fail(el, "%s: output '%s' is not inside work RAM", m_ctx.c_str(), name);
      read_conditions(el, g, out);
    } else if (kind == "input") {
      out.kind = u8(OutputKind::input);
      // Port 3 and bit 8 are both out of range, so leaving out either attribute is reported by the
      // check below.
      const u32 port = integer(el, "port", 3);
      const u32 bit = integer(el, "bit", 8);
      if (port > 2 || bit > 7)
        fail(el, "%s: output '%s' needs a port from 0 to 2 and a bit from 0 to 7", m_ctx.c_str(),
             name);
      out.port = u8(port);
      out.bit = u8(bit);
      read_conditions(el, g, out);
    } else if (kind == "flag" || kind == "pulse") {
      out.kind = u8(kind == "flag" ? OutputKind::flag : OutputKind::pulse);
      const std::string source = el.attribute("source").value();
      // Searches the outputs stored so far. The current one is not among them yet, so it cannot
      // follow itself, and flags and pulses are not accepted as sources.
      const auto it = std::find_if(g.outputs.begin(), g.outputs.end(), [&](const OutputSpec& o) {
        return o.name == source &&
               (o.kind == u8(OutputKind::value) || o.kind == u8(OutputKind::input));
      });
      if (it == g.outputs.end())
        fail(el,
             "%s: output '%s' follows '%s', which is not a <value> or <input> defined before it",
             m_ctx.c_str(), name, source.c_str());
      // An index stays correct as the vector grows, where a pointer or iterator could be left
      // dangling by a later push_back.
      out.source = u32(it - g.outputs.begin());
      if (kind == "pulse") {
        const std::string edge = el.attribute("edge") ? el.attribute("edge").value() : "fall";
        if (edge != "fall" && edge != "rise")
          fail(el, "%s: output '%s' has an unrecognised edge '%s' (expected fall or rise)",
               m_ctx.c_str(), name, edge.c_str());
        out.rise = edge == "rise";
        out.frames = integer(el, "frames", 3);
        if (out.frames < 1 || out.frames > 600)
          fail(el, "%s: output '%s' needs a length of 1 to 600 frames", m_ctx.c_str(), name);
      }
    } else {
      fail(el, "%s: unrecognised output element <%s> (expected lamp, value, flag or pulse)",
           m_ctx.c_str(), el.name());
    }
    g.outputs.push_back(std::move(out));
  }
}

// Reads one <region> with its files, copies and patches. It extends m_ctx with the region name and
// relies on read_game to restore it.
void GameReader::read_region(const pugi::xml_node& node, RegionSpec& r) {
  r.name = node.attribute("name").value();
  if (r.name.empty()) fail(node, "%s: a <region> element has no name attribute", m_ctx.c_str());
  m_ctx += ", region '" + r.name + "'";
  if (!is_safe_region_name(r.name))
    fail(node, "%s: name '%s' cannot be used as a file name (no path separators, \"..\" or drive)",
         m_ctx.c_str(), r.name.c_str());
  // Points into m_ctx, so m_ctx must not be modified again in this function.
  const char* ctx = m_ctx.c_str();

  r.size = integer(node, "size", 0);
  r.stride = integer(node, "stride", 1);
  r.chunk = integer(node, "chunk", 1);
  // Read into a u32 first, so that a value such as 256 is reported instead of being cut to 0 by
  // the cast to u8.
  const u32 fill = integer(node, "fill", 0);
  r.byte_swap = boolean(node, "byte_swap", false);
  r.required = boolean(node, "required", true);
  if (fill > 255) fail(node, "%s: fill must be a byte value", ctx);
  r.fill = u8(fill);
  if (r.chunk == 0 || r.stride == 0) fail(node, "%s: stride and chunk must both be non-zero", ctx);
  // A chunk of 2 with a stride of 4 leaves a gap of 2 for other files, while a chunk of 4 with a
  // stride of 2 would run into the next step.
  if (r.chunk > r.stride)
    fail(node, "%s: chunk (%u) exceeds stride (%u), so files would overlap", ctx, r.chunk,
         r.stride);
  if (r.byte_swap && r.stride % 2 != 0) fail(node, "%s: byte_swap needs an even stride", ctx);

  for (const pugi::xml_node f : node.children("file")) {
    RomFile file;
    if (!f.attribute("name")) fail(f, "%s: a <file> element has no name attribute", ctx);
    file.name = f.attribute("name").value();
    file.offset = integer(f, "offset", 0);
    file.stride = integer(f, "stride", 0);
    file.chunk = integer(f, "chunk", 0);
    // Both zero means the file gives no layout of its own. One without the other is an error: a
    // stride of 4 with no chunk makes the two zero tests differ.
    if ((file.stride == 0) != (file.chunk == 0) || file.chunk > file.stride)
      fail(f, "%s: file '%s' needs both stride and chunk, chunk <= stride", ctx, file.name.c_str());
    if (const pugi::xml_attribute a = f.attribute("crc")) {
      const auto v = parse_integer(a.value());
      if (!v) fail(f, "%s: file '%s' has an invalid crc '%s'", ctx, file.name.c_str(), a.value());
      file.crc = u32(*v);
      // A separate flag is needed because 0 is itself a possible checksum. The same holds for
      // alt_crc.
      file.has_crc = true;
    }
    if (const pugi::xml_attribute a = f.attribute("alt_crc")) {
      const auto v = parse_integer(a.value());
      if (!v)
        fail(f, "%s: file '%s' has an invalid alt_crc '%s'", ctx, file.name.c_str(), a.value());
      file.alt_crc = u32(*v);
      file.has_alt_crc = true;
    }
    r.files.push_back(std::move(file));
  }
  for (const pugi::xml_node c : node.children("copy")) {
    // Braced initialisers are evaluated left to right, so a bad "from" is reported before a bad
    // "to" or "size".
    RegionCopy copy{integer(c, "from", 0), integer(c, "to", 0), integer(c, "size", 0)};
    if (copy.size == 0) fail(c, "%s: a <copy> element needs a non-zero size", ctx);
    r.copies.push_back(copy);
  }
  for (const pugi::xml_node p : node.children("patch")) {
    RegionPatch patch;
    patch.offset = integer(p, "offset", 0);
    if (const pugi::xml_attribute a = p.attribute("value")) {
      // Asks for a 64-bit parse, since a patch may be up to 64 bits wide, unlike the other
      // integers in the file.
      const auto v = parse_integer(a.value(), 64);
      if (!v) fail(p, "%s: attribute %s=\"%s\" is not a valid integer", ctx, "value", a.value());
      patch.value = *v;
    }
    const u32 bits = integer(p, "bits", 32);
    if (bits != 8 && bits != 16 && bits != 32 && bits != 64)
      fail(p, "%s: patch at 0x%x is %u bits wide (expected 8, 16, 32 or 64)", ctx, patch.offset,
           bits);
    patch.bits = u8(bits);
    // Whatever is left after shifting out the allowed bits does not fit: 0x1FF >> 8 is 1, so it is
    // refused as an 8-bit patch, while 0xFF leaves 0. The test for 64 comes first because shifting
    // a 64-bit value by 64 is undefined.
    if (bits < 64 && patch.value >> bits != 0)
      fail(p, "%s: patch value 0x%llx at 0x%x does not fit in %u bits", ctx,
           static_cast<unsigned long long>(patch.value), patch.offset, bits);
    const std::string endian = p.attribute("endian") ? p.attribute("endian").value() : "little";
    if (endian != "little" && endian != "big")
      fail(p, "%s: patch at 0x%x has endian '%s' (expected little or big)", ctx, patch.offset,
           endian.c_str());
    patch.big_endian = endian == "big";
    // Alignment equals the width in bytes but is capped at 4, so a 64-bit patch may sit at 0x104,
    // though not at 0x102.
    const u32 align = std::min<u32>(bits / 8, 4);
    if (patch.offset % align != 0)
      fail(p, "%s: patch offset 0x%x is not aligned to its width", ctx, patch.offset);
    r.patches.push_back(patch);
  }
}

// For errors raised outside GameReader, where there is no node to take a line number from. The
// arguments go to a printf-style call, so strings must be passed as c_str().
template <typename... Args>
void log_error(const char* format, Args... args) {
  if (vrn::log::level() <= vrn::log::error) vrn::log::write(vrn::log::error, format, args...);
}

}  // namespace

// Resolves the running program through Linux's /proc. Any failure gives an empty string, and
// find_games_xml then leaves out the places relative to the executable.
std::string executable_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return {};
  const fs::path canonical = fs::canonical(exe, ec);
  if (ec) return {};
  return canonical.parent_path().string();
}

// Returns the first candidate found, so the order of the list is the order of preference: the
// current directory wins over the places near the executable.
std::optional<std::string> find_games_xml() {
  std::vector<fs::path> candidates{"games.xml", fs::path("data") / "games.xml"};
  const std::string exe_dir = executable_dir();
  if (!exe_dir.empty()) {
    const fs::path dir(exe_dir);
    candidates.push_back(dir / "games.xml");
    candidates.push_back(dir / ".." / "share" / "tovrin" / "games.xml");
    candidates.push_back(dir / ".." / ".." / "data" / "games.xml");
    candidates.push_back(dir / ".." / "Resources" / "games.xml");
  }
  for (const fs::path& p : candidates) {
    std::error_code ec;
    // symlink_status examines the link itself and does not follow it. An error on one candidate
    // moves on to the next instead of ending the search.
    if (!fs::exists(fs::symlink_status(p, ec)) || ec) continue;
    const fs::path canonical = fs::weakly_canonical(fs::absolute(p, ec), ec);
    if (ec) continue;
    return canonical.string();
  }
  if (vrn::log::level() <= vrn::log::error)
    vrn::log::write(vrn::log::error,
                    "games.xml could not be found. Looked in the current directory, beside the "
                    "executable, in ../share/tovrin, and in the app bundle's Resources.");
  return std::nullopt;
}

// The result points into the vector, so it is valid only until that vector is changed, for example
// by another load_games. Returns null when no name matches.
const GameSpec* find_game(const std::vector<GameSpec>& games, std::string_view name) {
  for (const GameSpec& g : games)
    if (g.name == name) return &g;
  return nullptr;
}

// Fills each clone's gaps from its parent. Since a parent may not be a clone itself, parents are
// not altered here and the order of games in the file does not matter. The vector is not resized,
// so references into it stay valid. The version text and the outputs are not inherited.
bool link_clones(std::vector<GameSpec>& games, const std::unordered_set<std::string>& without_board,
                 const std::unordered_set<std::string>& with_model3) {
  std::unordered_map<std::string, size_t> by_name;
  for (size_t i = 0; i < games.size(); ++i) {
    // emplace does not replace an existing entry, so a false second member means the name was
    // already taken.
    if (!by_name.emplace(games[i].name, i).second) {
      log_error("duplicate game definition '%s'", games[i].name.c_str());
      return false;
    }
  }
  // Supplies the default button list for comparison, so the test below follows any change to the
  // defaults in GameSpec.
  const GameSpec defaults;
  for (GameSpec& clone : games) {
    if (clone.parent.empty()) continue;
    const auto it = by_name.find(clone.parent);
    if (it == by_name.end()) {
      log_error("game '%s' names parent '%s', which is not defined", clone.name.c_str(),
                clone.parent.c_str());
      return false;
    }
    const GameSpec& parent = games[it->second];
    // This also catches a game that names itself as parent, so clone and parent are different
    // objects from here on.
    if (!parent.parent.empty()) {
      log_error("game '%s' is a clone of '%s', which is itself a clone; only one level of "
                "parenting is supported",
                clone.name.c_str(), clone.parent.c_str());
      return false;
    }
    if (without_board.count(clone.name)) clone.board = parent.board;
    if (clone.title.empty()) clone.title = parent.title;
    if (clone.manufacturer.empty()) clone.manufacturer = parent.manufacturer;
    if (clone.year == 0) clone.year = parent.year;
    if (clone.inputs == 0) clone.inputs = parent.inputs;
    if (clone.start1 == 0) clone.start1 = parent.start1;
    if (!with_model3.count(clone.name)) clone.model3 = parent.model3;
    // Compares contents, so a written list that happens to equal the default is treated like an
    // absent one.
    const bool default_vr = std::equal(
        clone.vr_buttons.begin(), clone.vr_buttons.end(), defaults.vr_buttons.begin(),
        [](const VrButton& a, const VrButton& b) { return a.port == b.port && a.mask == b.mask; });
    if (default_vr) {
      clone.vr_buttons = parent.vr_buttons;
      if (!clone.vr_buttons_set) {
        clone.vr_buttons_set = parent.vr_buttons_set;
        clone.vr_buttons_count = parent.vr_buttons_count;
      }
    }
    // Analog channels are inherited as a set. A clone that declares even one channel gets none
    // from its parent and must list everything it needs.
    if (std::all_of(clone.analog.begin(), clone.analog.end(),
                    [](const AnalogChannel& c) { return c.control == 0; }))
      clone.analog = parent.analog;
    if (!clone.has_lightgun) {
      clone.has_lightgun = parent.has_lightgun;
      clone.lightgun = parent.lightgun;
    }
    // These flags are joined with OR, so a clone can switch an option on but cannot switch off one
    // that its parent has. The same goes for preliminary further down.
    clone.gearbox = clone.gearbox || parent.gearbox;
    clone.shift_buttons = clone.shift_buttons || parent.shift_buttons;
    clone.drive_board = clone.drive_board || parent.drive_board;
    clone.motion_base = clone.motion_base || parent.motion_base;
    clone.gun_missile = clone.gun_missile || parent.gun_missile;
    clone.gun_handheld = clone.gun_handheld || parent.gun_handheld;
    // From here to drive_protocol the default value means "not given". A clone that spells out the
    // default, such as start_gear="1", still takes the parent's value.
    if (clone.start_gear == 1) clone.start_gear = parent.start_gear;
    if (clone.texture_wait == 0) clone.texture_wait = parent.texture_wait;
    if (clone.side_fill == SideFill::mirror) clone.side_fill = parent.side_fill;
    if (clone.drive_protocol == DriveProtocol::daytona) clone.drive_protocol = parent.drive_protocol;
    // The spread and its bands are copied together because read_hud reads them as one unit, and
    // half of each would not match.
    if (clone.hud_spread_right == 0) {
      clone.hud_spread_left = parent.hud_spread_left;
      clone.hud_spread_right = parent.hud_spread_right;
      clone.hud_spread_layers = parent.hud_spread_layers;
      clone.hud_bands = parent.hud_bands;
    }
    if (clone.devices.empty()) clone.devices = parent.devices;
    clone.preliminary = clone.preliminary || parent.preliminary;
    // Regions are merged by name and not by content. If the parent has regions a and b and the
    // clone defines b, the clone ends up with its own b followed by the parent's a. Appending
    // cannot disturb this loop, since the clone and the parent are different games.
    for (const RegionSpec& region : parent.regions) {
      const auto has = [&](const RegionSpec& r) { return r.name == region.name; };
      if (std::none_of(clone.regions.begin(), clone.regions.end(), has))
        clone.regions.push_back(region);
    }
  }
  return true;
}

namespace {

// A function-local static is built on first use, so it does not depend on the initialisation order
// of other globals.
std::string& last_database() {
  static std::string path;
  return path;
}

}  // namespace

// Empty until a load succeeds. The reference is to the stored string itself, so its text changes
// with the next successful load.
const std::string& loaded_games_path() { return last_database(); }

// Replaces the contents of games. On failure the vector may be empty or partly filled, and the
// path from an earlier successful load stays recorded.
bool load_games(std::vector<GameSpec>& games, const std::string& path) {
  games.clear();
  std::error_code ec;
  // Remembered separately so that the error can tell a missing file from one that exists but could
  // not be read.
  const bool exists = fs::exists(path, ec);
  const std::optional<std::vector<u8>> text =
      exists ? vrn::read_file(path, k_max_database_bytes) : std::nullopt;
  if (!text) {
    if (vrn::log::level() <= vrn::log::error)
      vrn::log::write(vrn::log::error, "%s: %s at byte %lld", path.c_str(),
                      exists ? "Error reading from file/stream" : "File was not found", 0LL);
    return false;
  }
  GameReader reader(path, *text);
  if (!reader.read(games)) return false;
  // A well-formed file with an empty <games> root gets through the reader, so it is caught here.
  if (games.empty()) {
    log_error("%s: contains no games", path.c_str());
    return false;
  }
  if (!link_clones(games, reader.without_board, reader.with_model3)) return false;
  // Has to follow link_clones: were 0x10 filled in earlier, a clone would no longer look unset and
  // would miss its parent's value.
  for (GameSpec& g : games)
    if (g.start1 == 0) g.start1 = 0x10;
  if (vrn::log::level() <= vrn::log::info)
    vrn::log::write(vrn::log::info, "loaded %zu game definition(s) from %s", games.size(),
                    path.c_str());
  // Recorded last, so that loaded_games_path reports only files that loaded completely.
  last_database() = path;
  return true;
}

}  // namespace vrn::rom
