// The cabinet outputs' list and values, on backends that record what they
// are told.
#include <gtest/gtest.h>

#include <cstring>

#include "osd/outputs.h"

namespace vrn::osd {
namespace {

// Drives Outputs through its public calls and checks both the values it lists and the messages it
// sends to a backend. Recorder turns each backend call into a line of text in Log, so a test can
// compare the whole sequence in order, including calls that must not happen. Fixture joins the
// two, and each test sets a game first, because that builds the list which later updates fill in.
// Tests that care only about updates clear the log after set_game to drop the start line.
struct Log {
  std::vector<std::string> events;
};

class Recorder final : public Outputs::Backend {
 public:
  explicit Recorder(Log& log) : m_log(log) {}
  // Logs only the number of outputs; a test that needs their names reads them from Outputs itself.
  void start(const std::string& game, const std::vector<Outputs::Output>& outputs) override {
    m_log.events.push_back("start " + game + " " + std::to_string(outputs.size()));
  }
  void stop() override { m_log.events.push_back("stop"); }
  void update(size_t index, const Outputs::Output& o) override {
    m_log.events.push_back(o.name + "=" + std::to_string(o.value));
    (void)index;
  }
  void pause(bool paused) override { m_log.events.push_back(paused ? "pause 1" : "pause 0"); }
  void poll(const std::string&, const std::vector<Outputs::Output>&, bool) override {
    m_log.events.push_back("poll");
  }

 private:
  // A reference, not a copy: the log has to outlive the recorder.
  Log& m_log;
};

std::vector<u8> no_drive;
const Outputs::WorkRam no_ram{};
// Input bits are active low, so 0xFF in each port means nothing is pressed.
constexpr std::array<u8, 3> idle_inputs{0xFF, 0xFF, 0xFF};

struct Fixture {
  // One backend slot gets the recorder and the other stays empty, so each message is logged once.
  Fixture() { outputs.set_backends_for_test(std::make_unique<Recorder>(log), nullptr); }
  i32 value(const std::string& name) const {
    for (const Outputs::Output& o : outputs.outputs()) {
      if (o.name == name) return o.value;
    }
    // Marks the test failed but lets it go on, so a misspelt name gives this message as well as a
    // mismatch against -1.
    ADD_FAILURE() << "no output " << name;
    return -1;
  }
  // Declared before outputs and so destroyed after it; the recorder that outputs owns keeps a
  // reference to this log.
  Log log;
  Outputs outputs;
};

// Builds the definition of an output read from work RAM at an absolute address. The spec keeps
// kind and type as plain bytes, hence the casts; the remaining fields keep their defaults.
rom::OutputSpec value_def(const std::string& name, u32 address, rom::ValueType type) {
  rom::OutputSpec d;
  d.name = name;
  d.kind = u8(rom::OutputKind::value);
  d.address = address;
  d.type = u8(type);
  return d;
}

TEST(Outputs, list_of_a_game_and_its_lamps) {
  Fixture f;
  f.outputs.set_game("daytonat", "daytona", {value_def("Speed", 0x500000, rom::ValueType::u8)}, true);
  std::vector<std::string> names;
  for (const Outputs::Output& o : f.outputs.outputs()) names.push_back(o.name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "lamp0", "lamp1", "lamp2", "lamp3", "lamp4", "lamp5", "LampStart",
                       "LampView1", "LampView2", "LampView3", "LampView4", "LampLeader",
                       "RawLamps", "RawDrive", "Speed", "BillDigit1", "BillDigit2",
                       "BillDigit3", "BillDigit4", "BillDigit5"}));
  // 12 lamps, the 2 raw outputs, Speed and 5 billboard digits make 20.
  EXPECT_EQ(f.log.events, (std::vector<std::string>{"start daytonat 20"}));
  f.log.events.clear();

  // 0x84 is 132, with bits 2 and 7 set. Two bits raise four lamp outputs because the numbered and
  // the named lamps report the same bits.
  f.outputs.update(0x84, no_drive, no_ram, idle_inputs);
  EXPECT_EQ(f.value("lamp0"), 1);
  EXPECT_EQ(f.value("LampStart"), 1);
  EXPECT_EQ(f.value("lamp5"), 1);
  EXPECT_EQ(f.value("LampLeader"), 1);
  EXPECT_EQ(f.value("RawLamps"), 132);
  EXPECT_EQ(f.value("lamp1"), 0);
  // Only what differs from 0 was sent.
  EXPECT_EQ(f.log.events, (std::vector<std::string>{"lamp0=1", "lamp5=1", "LampStart=1",
                                                    "LampLeader=1", "RawLamps=132"}));
  f.log.events.clear();
  // Seven bytes go in but there are only five digit outputs, so 6 and 7 produce no event. All the
  // values differ from 0, so each digit is sent once.
  f.outputs.update_billboard(std::array<u8, 7>{1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(f.value("BillDigit5"), 5);
  EXPECT_EQ(f.log.events.size(), 5u);

  // The same game again changes nothing; clearing it stops once.
  f.log.events.clear();
  f.outputs.set_game("daytonat", "daytona", {}, false);
  EXPECT_TRUE(f.log.events.empty());
  f.outputs.set_game("", "", {}, false);
  f.outputs.set_game("", "", {}, false);
  EXPECT_EQ(f.log.events, (std::vector<std::string>{"stop", "poll"}));
  EXPECT_TRUE(f.outputs.outputs().empty());
}

TEST(Outputs, raw_drive_reports_each_changed_byte) {
  Fixture f;
  f.outputs.set_game("desert", "", {}, false);
  f.log.events.clear();
  // Within one update each byte is compared with the one before it: 0x10 differs from the initial
  // 0 and is sent as 16, its repeat is dropped, and 0x25 is sent as 37.
  const std::vector<u8> drive{0x10, 0x10, 0x25};
  f.outputs.update(0, drive, no_ram, idle_inputs);
  EXPECT_EQ(f.log.events, (std::vector<std::string>{"RawDrive=16", "RawDrive=37"}));
  f.log.events.clear();
  // The last byte is remembered between updates, so a new batch that starts with the same 0x25
  // sends nothing.
  const std::vector<u8> again{0x25};
  f.outputs.update(0, again, no_ram, idle_inputs);
  EXPECT_TRUE(f.log.events.empty());
}

TEST(Outputs, pulse_lasts_its_frames_then_cools_down) {
  // Edges at frames 2, 6 and 7; the last waits out the pulse and its
  // cooldown frame. A value that stays where it is fires nothing.
  struct Case {
    const char* what;
    bool rise;
    std::vector<u8> gear;
    int in_gear;
  } cases[] = {
      {"falling", false, {4, 4, 2, 2, 2, 2, 1, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"rising", true, {0, 0, 2, 2, 2, 2, 3, 4, 4, 4, 4, 4, 4, 4}, 1},
  };
  for (const Case& c : cases) {
    // A new fixture for each case, so no previous gear value or running pulse carries over.
    Fixture f;
    rom::OutputSpec source = value_def("Gear", 0x500010, rom::ValueType::u8);
    rom::OutputSpec pulse;
    pulse.name = "Shift";
    pulse.kind = u8(rom::OutputKind::pulse);
    // An index into the definitions given to set_game, not into the full list, where entry 0 would
    // be a lamp. Here it means Gear.
    pulse.source = 0;
    pulse.frames = 3;
    pulse.rise = c.rise;
    rom::OutputSpec flag;
    flag.name = "InGear";
    flag.kind = u8(rom::OutputKind::flag);
    flag.source = 0;
    f.outputs.set_game("test", "", {source, pulse, flag}, false);
    std::vector<u8> ram(0x100);
    // Made once, before the loop, yet it must show each later write to ram. Gear at 0x500010 is
    // byte 0x10 from the base 0x500000.
    const Outputs::WorkRam view{ram, 0x500000, false};
    std::vector<int> shift;
    for (u8 g : c.gear) {
      ram[0x10] = g;
      f.outputs.update(0, no_drive, view, idle_inputs);
      shift.push_back(f.value("Shift"));
    }
    // The edge at frame 2 gives 1 for frames 2 to 4 and a 0 at frame 5. The edge at 6 runs to
    // frame 8; the one at 7 is held until the cooldown at 9 has passed and then fills frames 10 to
    // 12.
    EXPECT_EQ(shift, (std::vector<int>{0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0})) << c.what;
    EXPECT_EQ(f.value("InGear"), c.in_gear) << c.what;
  }
}

// Values end up in 0..2147483647: negatives and NaN give 0, and fractions are cut off. Floats that
// are too large stop at 2147483520, the largest float below 2^31, while integers stop at
// 2147483647 itself.
TEST(Outputs, typed_values_and_conditions) {
  struct Case {
    const char* what;
    rom::ValueType type;
    bool big_endian;
    std::vector<u8> bytes;
    i32 expected;
  } cases[] = {
      {"s16 FF FE is negative", rom::ValueType::s16, true, {0xFF, 0xFE}, 0},
      {"s16 positive", rom::ValueType::s16, false, {0x34, 0x12}, 0x1234},
      {"u16 big-endian", rom::ValueType::u16, true, {0x12, 0x34}, 0x1234},
      {"u32 80000000 saturates", rom::ValueType::u32, true, {0x80, 0, 0, 0}, 2147483647},
      {"u32 little-endian", rom::ValueType::u32, false, {1, 2, 3, 4}, 0x04030201},
      {"float 100.75", rom::ValueType::f32, true, {0x42, 0xC9, 0x80, 0x00}, 100},
      {"float negative", rom::ValueType::f32, true, {0xC2, 0xC9, 0x80, 0x00}, 0},
      {"float NaN", rom::ValueType::f32, true, {0x7F, 0xC0, 0x00, 0x00}, 0},
      {"float infinity", rom::ValueType::f32, true, {0x7F, 0x80, 0x00, 0x00}, 2147483520},
      {"float 3e9", rom::ValueType::f32, false, {0x5E, 0xD0, 0x32, 0x4F}, 2147483520},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.outputs.set_game("test", "", {value_def("V", 0x500040, c.type)}, false);
    std::vector<u8> ram(0x80);
    // Offset 0x40 matches the address 0x500040 under the base 0x500000; the bytes are stored as
    // given and the view's flag decides how they are read.
    std::memcpy(ram.data() + 0x40, c.bytes.data(), c.bytes.size());
    f.outputs.update(0, no_drive, {ram, 0x500000, c.big_endian}, idle_inputs);
    EXPECT_EQ(f.value("V"), c.expected);
  }

  // Conditions and bytes outside the view.
  Fixture f;
  rom::OutputSpec guarded = value_def("Guarded", 0x500000, rom::ValueType::u8);
  // Address, mask, wanted value and negation. With 0x13 in that byte, 0x13 & 0x0F is 3, so the
  // condition holds.
  guarded.conditions.push_back({0x500001, 0x0F, 0x03, false});
  // Far beyond the two bytes of the view, so it must read as 0.
  rom::OutputSpec outside = value_def("Outside", 0x5FFFFF, rom::ValueType::u16);
  rom::OutputSpec button;
  button.name = "Button";
  button.kind = u8(rom::OutputKind::input);
  button.port = 1;
  button.bit = 4;
  // Negated: it holds while the high four bits are not 0. 0x13 leaves 0x10 and passes; 0x04 leaves
  // 0 and fails.
  button.conditions.push_back({0x500001, 0xF0, 0, true});
  f.outputs.set_game("test", "", {guarded, outside, button}, false);
  std::vector<u8> ram{0x55, 0x13};
  // 0xEF in port 1 has bit 4 clear, which counts as pressed.
  f.outputs.update(0, no_drive, {ram, 0x500000, false}, {0xFF, 0xEF, 0xFF});
  EXPECT_EQ(f.value("Guarded"), 0x55);
  EXPECT_EQ(f.value("Outside"), 0);
  EXPECT_EQ(f.value("Button"), 1);
  ram[1] = 0x04;  // neither condition holds
  f.outputs.update(0, no_drive, {ram, 0x500000, false}, {0xFF, 0xEF, 0xFF});
  EXPECT_EQ(f.value("Guarded"), 0);
  EXPECT_EQ(f.value("Button"), 0);
}

TEST(Outputs, pause_and_no_backend) {
  Fixture f;
  f.outputs.set_paused(true);  // no game: kept, not sent
  f.outputs.set_game("test", "", {}, false);
  f.outputs.set_paused(true);
  f.outputs.set_paused(false);
  // The second set_paused(true) sends nothing because the state was already paused before the game
  // started; only the change back to false is reported.
  EXPECT_EQ(f.log.events, (std::vector<std::string>{"start test 9", "pause 0"}));

  Outputs bare;
  bare.set_game("test", "", {}, false);
  bare.update(0xFF, no_drive, no_ram, idle_inputs);
  EXPECT_EQ(bare.outputs()[0].value, 0);  // nothing tracked without a backend
  // Each line ends in a carriage return alone, and negative values keep their sign.
  EXPECT_EQ(format_output_line("RawDrive", -5), "RawDrive = -5\r");
}

}  // namespace
}  // namespace vrn::osd
