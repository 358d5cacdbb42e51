// The output list of the running game and its values, frame by frame.
#include "osd/outputs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vrn::osd {

namespace {

// Where an output's value comes from: n >= 0 a bit of the lamp byte.
constexpr i32 source_drive = -1;
constexpr i32 source_lamp_byte = -2;
constexpr i32 source_definition = -3;
// Entries with this source match no branch in update, so only update_billboard changes them.
constexpr i32 source_billboard = -4;

struct SetLamp {
  const char* name;
  u8 bit;
};
struct SetLamps {
  const char* set;
  std::vector<SetLamp> lamps;
};

// The cabinets whose lamps have names of their own.
const std::vector<SetLamps>& set_lamps() {
  static const std::vector<SetLamps> table = {
      {"daytona",
       {{"LampView1", 3}, {"LampView2", 4}, {"LampView3", 5}, {"LampView4", 6}, {"LampLeader", 7}}},
      {"desert",
       {{"LampView3", 3}, {"LampView2", 4}, {"LampView1", 5}, {"MachineGunMotor", 6}, {"CannonMotor", 7}}},
      {"srallyc", {{"LampView1", 5}, {"LampLeader", 7}}},
      {"stcc", {{"LampRevMax", 3}, {"LampView1", 4}, {"LampView2", 5}}},
      {"indy500", {{"LampView1", 4}, {"LampView2", 5}, {"LampLeader", 7}}},
      {"overrev", {{"LampView1", 4}, {"LampView2", 5}}},
      {"sgt24h", {{"LampView1", 4}, {"LampView2", 5}}},
  };
  return table;
}

// Addresses outside the view read as 0, which lets callers pass a short or empty view. The lower
// bound is tested first because the subtraction would otherwise wrap.
u8 byte_at(const Outputs::WorkRam& ram, u32 address) {
  if (address < ram.first) return 0;
  const u64 offset = u64(address) - ram.first;
  return offset < ram.bytes.size() ? ram.bytes[size_t(offset)] : 0;
}

// `count` bytes from `address`, combined in the view's byte order.
u32 read_value(const Outputs::WorkRam& ram, u32 address, int count) {
  u32 v = 0;
  for (int i = 0; i < count; ++i) {
    const u32 b = byte_at(ram, u32(u64(address) + u64(i)));
    // Bytes 12 34 (hex) with count 2 give 0x1234 in a big-endian view and 0x3412 otherwise.
    v |= ram.big_endian ? b << (8 * (count - 1 - i)) : b << (8 * i);
  }
  return v;
}

// The result is never negative: a 16-bit 0xFFFE is -2 and publishes 0, larger u32 values stop at
// 0x7FFFFFFF, and floats are cut to whole numbers (3.9 gives 3).
i32 typed_value(const Outputs::WorkRam& ram, const rom::OutputSpec& spec) {
  switch (rom::ValueType(spec.type)) {
    case rom::ValueType::u8: return i32(read_value(ram, spec.address, 1));
    case rom::ValueType::u16: return i32(read_value(ram, spec.address, 2));
    case rom::ValueType::s16: return std::max(0, i32(i16(read_value(ram, spec.address, 2))));
    case rom::ValueType::u32: return i32(std::min<u32>(read_value(ram, spec.address, 4), 0x7FFFFFFF));
    case rom::ValueType::f32: {
      const u32 bits = read_value(ram, spec.address, 4);
      float f;
      std::memcpy(&f, &bits, sizeof f);
      // 2147483520 is the largest single below 2^31; NaN publishes 0.
      if (!(f > 0.0f)) return 0;
      return i32(std::min(f, 2147483520.0f));
    }
  }
  return 0;
}

}  // namespace

std::string format_output_line(const std::string& name, i32 value) {
  return name + " = " + std::to_string(value) + "\r";
}

// Clearing the game first lets the backends announce the stop while they still exist; with no game
// running that call returns at once.
Outputs::~Outputs() {
  set_game("", "", {}, false);
  m_windows.reset();
  m_network.reset();
}

void Outputs::configure(bool network, u16 port, bool windows) {
  if (network) {
    // The port compared is the one asked for, not the one listened on, so asking for port 0 again
    // keeps the running backend and its clients.
    if (!m_network || port != m_port) {
      m_network.reset();  // its clients go without a stop line
      m_network = make_network_backend(port);
      m_port = port;
      // set_game has already run for this game, so a backend made in the middle of it must be
      // started here with the current list.
      if (!m_game.empty()) m_network->start(m_game, m_outputs);
    }
  } else if (m_network) {
    if (!m_game.empty()) {
      m_network->stop();
      m_network->poll(m_game, m_outputs, m_paused);  // flushes the stop line
    }
    m_network.reset();
  }
  if (windows && !m_windows) {
    m_windows = make_windows_backend();
    if (!m_game.empty()) m_windows->start(m_game, m_outputs);
  } else if (!windows && m_windows) {
    if (!m_game.empty()) m_windows->stop();
    m_windows.reset();
  }
}

void Outputs::set_backends_for_test(std::unique_ptr<Backend> network,
                                    std::unique_ptr<Backend> windows) {
  m_network = std::move(network);
  m_windows = std::move(windows);
}

u16 Outputs::network_port() const { return m_network ? network_backend_port(*m_network) : 0; }

void Outputs::start_backends() {
  if (m_network) m_network->start(m_game, m_outputs);
  if (m_windows) m_windows->start(m_game, m_outputs);
}

void Outputs::stop_backends() {
  if (m_network) m_network->stop();
  if (m_windows) m_windows->stop();
}

// Builds the list in a fixed order: common lamps, the set's own lamps, raw bytes, definitions,
// billboard digits. m_sources runs parallel to m_outputs, and backends refer to outputs by index.
// The same name again changes nothing, even if the definitions differ.
void Outputs::set_game(const std::string& name, const std::string& parent,
                       const std::vector<rom::OutputSpec>& definitions, bool billboard) {
  if (name == m_game) return;
  // Must come before the list is cleared: the windows backend holds a pointer to m_outputs from
  // start until stop.
  if (!m_game.empty()) stop_backends();
  m_game = name;
  m_outputs.clear();
  m_sources.clear();
  m_definitions.clear();
  // 0 stands for no billboard; a real first index is at least 9, since six lamps, LampStart and
  // the two raw outputs precede it.
  m_billboard_first = 0;
  m_first_definition = 0;
  if (name.empty()) {
    // The network backend only queues its stop line, so this poll sends it now.
    if (m_network) m_network->poll(m_game, m_outputs, m_paused);
    return;
  }
  auto add = [this](const std::string& output, i32 source) {
    m_outputs.push_back({output, 0});
    m_sources.push_back(source);
  };
  // lamp0 follows bit 2 and lamp5 bit 7; LampStart shares bit 2 with lamp0.
  for (int i = 0; i < 6; ++i) add("lamp" + std::to_string(i), 2 + i);
  add("LampStart", 2);
  // A set with a parent takes the lamp names listed for the parent.
  const std::string& family = parent.empty() ? name : parent;
  for (const SetLamps& set : set_lamps()) {
    if (family != set.set) continue;
    for (const SetLamp& lamp : set.lamps) add(lamp.name, lamp.bit);
  }
  add("RawLamps", source_lamp_byte);
  add("RawDrive", source_drive);
  // Definitions fill one unbroken run from here, so output i belongs to definition i -
  // m_first_definition.
  m_first_definition = m_outputs.size();
  for (const rom::OutputSpec& spec : definitions) {
    add(spec.name, source_definition);
    m_definitions.push_back({spec});
  }
  if (billboard) {
    m_billboard_first = m_outputs.size();
    for (int i = 1; i <= 5; ++i) add("BillDigit" + std::to_string(i), source_billboard);
  }
  start_backends();
}

void Outputs::set_paused(bool paused) {
  if (paused == m_paused) return;
  m_paused = paused;
  // The state is kept even without a game, and later polls hand it to the network backend for
  // newly accepted clients.
  if (m_game.empty()) return;
  if (m_network) m_network->pause(paused);
  if (m_windows) m_windows->pause(paused);
}

void Outputs::set_value(size_t index, i32 value) {
  Output& output = m_outputs[index];
  // Only changes reach the backends. Outputs begin at 0, so a first value of 0 sends nothing.
  if (output.value == value) return;
  output.value = value;
  if (m_network) m_network->update(index, output);
  if (m_windows) m_windows->update(index, output);
}

// Runs in list order, so a definition that follows an earlier one sees that one's value for this
// frame.
void Outputs::evaluate_definitions(u8 lamps, const WorkRam& ram, std::array<u8, 3> inputs) {
  for (size_t i = 0; i < m_definitions.size(); ++i) {
    DefinitionState& d = m_definitions[i];
    const rom::OutputSpec& spec = d.spec;
    d.previous_value = d.value;
    d.previous_valid = d.valid;
    // The followed definition comes earlier in the list (games.xml checks
    // that); anything else follows nothing.
    const DefinitionState* source = spec.source < i ? &m_definitions[spec.source] : nullptr;
    switch (rom::OutputKind(spec.kind)) {
      case rom::OutputKind::lamp:
        d.valid = true;
        d.value = (lamps >> (spec.bit & 7)) & 1;
        break;
      case rom::OutputKind::flag:
        d.valid = true;
        d.value = source && source->value > 0 ? 1 : 0;
        break;
      case rom::OutputKind::pulse: {
        // Both frames must be valid; otherwise a value that merely becomes available, going from 0
        // to 5, would count as a rise.
        if (source && source->valid && source->previous_valid &&
            (spec.rise ? source->previous_value < source->value
                       : source->value < source->previous_value)) {
          d.pending = true;
        }
        // Edges during a pulse merge into one pending pulse, and the cooldown puts a frame of 0
        // between two pulses. With frames = 2 and an edge in frame 1, the value is 1 in frames 1
        // and 2 and 0 in frame 3; a pending pulse starts in frame 4.
        if (d.pending && d.pulse_left == 0 && d.cooldown == 0) {
          d.pending = false;
          d.pulse_left = i32(std::clamp<u32>(spec.frames, 1, 600));
        }
        d.valid = true;
        // Taken before the countdown below, so a pulse of one frame still shows as 1.
        d.value = d.pulse_left != 0 ? 1 : 0;
        if (d.pulse_left != 0) {
          if (--d.pulse_left == 0) d.cooldown = 1;
        } else if (d.cooldown != 0) {
          --d.cooldown;
        }
        break;
      }
      case rom::OutputKind::value:
      case rom::OutputKind::input: {
        // Without RAM every byte reads 0 and could satisfy a condition that equals 0, so
        // conditional definitions are invalid then.
        d.valid = !ram.bytes.empty() || spec.conditions.empty();
        for (const rom::OutputCondition& c : spec.conditions) {
          const u32 masked = byte_at(ram, c.address) & c.mask;
          // All conditions must hold. With mask 0x0F and equals 0x03, byte 0x53 passes; with
          // any_bit, 0x50 under that mask fails.
          d.valid = d.valid && (c.any_bit ? masked != 0 : masked == c.equals);
        }
        if (rom::OutputKind(spec.kind) == rom::OutputKind::input) {
          const u8 port = inputs[std::min<size_t>(spec.port, 2)];
          // A clear port bit publishes 1: port 0xFB with bit 2 gives 1, and 0xFF gives 0.
          d.value = d.valid && ((port >> (spec.bit & 7)) & 1) == 0 ? 1 : 0;
        } else {
          d.value = d.valid ? typed_value(ram, spec) : 0;
        }
        break;
      }
      default:
        d.valid = false;
        d.value = 0;
        break;
    }
  }
}

void Outputs::update(u8 lamps, std::span<const u8> drive, const WorkRam& ram,
                     std::array<u8, 3> inputs) {
  // Without a backend nothing is evaluated, so pulses and previous values stand still until one
  // exists.
  if (m_game.empty() || !has_backend()) return;
  evaluate_definitions(lamps, ram, inputs);
  for (size_t i = 0; i < m_outputs.size(); ++i) {
    const i32 source = m_sources[i];
    if (source >= 0) {
      set_value(i, (lamps >> source) & 1);
    } else if (source == source_lamp_byte) {
      set_value(i, lamps);
    } else if (source == source_definition) {
      set_value(i, m_definitions[i - m_first_definition].value);
    } else if (source == source_drive) {
      // Each command byte in turn, so every change of byte is reported.
      for (u8 b : drive) set_value(i, b);
    }
  }
}

void Outputs::update_billboard(std::span<const u8> digits) {
  if (m_game.empty() || m_billboard_first == 0 || !has_backend()) return;
  // Digits past the fifth are ignored; a shorter span leaves the remaining outputs as they were.
  for (size_t i = 0; i < std::min<size_t>(digits.size(), 5); ++i) {
    set_value(m_billboard_first + i, digits[i]);
  }
}

// Also runs without a game, so clients can connect or register before one starts.
void Outputs::poll() {
  if (m_network) m_network->poll(m_game, m_outputs, m_paused);
  if (m_windows) m_windows->poll(m_game, m_outputs, m_paused);
}

}  // namespace vrn::osd
