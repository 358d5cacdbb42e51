// The 68000 digital sound board: the MPEG command port in both command
// sets, play windows and the queued window, levels, the timer, the
// resampler and the state.
#include "hw/sound/dsb2.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/log.h"
#include "state/archive.h"
#include "tests/hw/sound/board_fixtures.h"

namespace vrn::hw {
namespace {

using test::expect_refused_and_kept;
using test::saved;
using test::Tamper;
using test::tamper;

using test::make_stream;
using test::StreamSpec;

// The program and the ROM are members declared ahead of dsb, so they exist before it and outlast
// it. model3 picks both the extended commands and interpolation; without interpolation the tests
// can compare samples exactly with decode_all.
struct Board {
  std::vector<u8> program = test::load_program("dsb2_forward.bin");
  std::vector<u8> rom;
  Dsb2 dsb;
  explicit Board(std::vector<u8> mpeg = {}, bool model3 = false) : rom(std::move(mpeg)) {
    dsb.set_program(program);
    dsb.set_mpeg_rom(rom);
    dsb.set_extended_commands(model3);
    dsb.set_interpolate(model3);
    dsb.reset();
  }
  void port(std::initializer_list<u8> bytes) {
    for (u8 b : bytes) dsb.write8(0xE00003, b);
  }
  // 0x14 takes the start and 0x24 the end, three bytes each, highest first: window(0x1000, 0x2000)
  // sends 14 00 10 00 24 00 20 00. Only 24 bits go out, so places past 16 MB need the bank
  // register.
  void window(u32 start, u32 end) {
    port({0x14, u8(start >> 16), u8(start >> 8), u8(start), 0x24, u8(end >> 16), u8(end >> 8),
          u8(end)});
  }
  void play_all() {
    window(0, u32(rom.size()));
    port({0x74});
  }
  std::vector<i16> mix(u32 frames, u32 rate = 44100) {
    std::vector<i16> buf(2 * size_t(frames), 0);
    dsb.mix(buf.data(), frames, rate);
    return buf;
  }
};

// The reference for the board's output: the same stream decoded directly from byte `from`, with
// the position counted in bits. The result is left and right pairs, a mono sample going into both.
// Each call has a fresh decoder, so its first frame has no history.
std::vector<i16> decode_all(const std::vector<u8>& rom, size_t from = 0) {
  mpeg_audio decoder(rom);
  std::vector<i16> pairs;
  std::vector<i16> frame(2 * 1152);
  i32 pos = i32(from * 8), samples = 0, rate = 0, channels = 0;
  while (decoder.decode_frame(pos, i32(rom.size() * 8), frame, samples, rate, channels)) {
    for (int i = 0; i < samples; ++i) {
      pairs.push_back(frame[size_t(channels == 2 ? 2 * i : i)]);
      pairs.push_back(frame[size_t(channels == 2 ? 2 * i + 1 : i)]);
    }
  }
  return pairs;
}

// The Model 2 level path at volume 127 and unity levels.
i16 level(i16 s) { return i16(((i32(s) * 127) >> 7)); }

// Warnings go to a log file the test reads back.
class LogCapture {
 public:
  // One file per process: the cases run side by side.
  LogCapture()
      : m_path(std::string(::testing::TempDir()) + "dsb2_log_" + std::to_string(getpid()) + ".txt") {
    log::open_file(m_path);
  }
  ~LogCapture() {
    log::close_file();
    std::remove(m_path.c_str());
  }
  // Closes the log first so that the file is complete when read, then opens it again for later
  // warnings.
  std::string text() {
    log::close_file();
    std::ifstream in(m_path);
    std::stringstream s;
    s << in.rdbuf();
    log::open_file(m_path);
    return s.str();
  }

 private:
  std::string m_path;
};

// ---- the command port -------------------------------------------------------------

TEST(Dsb2Port, AddressBytesGiveTheWindowAndPlayIt) {
  // The window counts bytes and the decoder's position bits: 0x010203 * 8 = 0x81018.
  Board b(std::vector<u8>(0x100000, 0));
  b.port({0x14, 0x01, 0x02, 0x03, 0x24, 0x01, 0x80, 0x00, 0x74});
  EXPECT_EQ(b.dsb.window_start(), 0x010203u);
  EXPECT_EQ(b.dsb.window_end(), 0x018000u);
  EXPECT_EQ(b.dsb.bit_position(), 0x010203u * 8);
  EXPECT_EQ(b.dsb.play_state(), Dsb2::playing);
  b.port({0x85});  // bit 0 ignored: stop
  EXPECT_EQ(b.dsb.play_state(), Dsb2::stopped);
}

struct Refusal {
  const char* name;
  u32 start, end;
};

class Dsb2Refused : public ::testing::TestWithParam<Refusal> {};

// Plays a good window first to show that the board can. It is stopped before the bad one is sent,
// because a window written during play would be queued instead.
TEST_P(Dsb2Refused, WarnsAndStops) {
  LogCapture capture;
  Board b(std::vector<u8>(0x100000, 0));
  b.window(0x1000, 0x2000);
  b.port({0x74});
  ASSERT_EQ(b.dsb.play_state(), Dsb2::playing);
  b.port({0x84});
  b.window(GetParam().start, GetParam().end);
  b.port({0x74});
  EXPECT_EQ(b.dsb.play_state(), Dsb2::stopped);
  char want[128];
  std::snprintf(want, sizeof want, "dsb2: refusing play window start=%07x end=%07x (romsz=0100000)",
                GetParam().start, GetParam().end);
  EXPECT_NE(capture.text().find(want), std::string::npos) << want;
}

// The ROM has 0x100000 bytes and the end is exclusive, so 0x100001 is the first end too far. A
// start at the ROM's size, or equal to the end, leaves nothing to play.
INSTANTIATE_TEST_SUITE_P(Windows, Dsb2Refused,
                         ::testing::Values(Refusal{"end_before_start", 0x8000, 0x4000},
                                           Refusal{"end_past_the_rom", 0x8000, 0x100001},
                                           Refusal{"start_at_the_rom_size", 0x100000, 0x100000},
                                           Refusal{"empty", 0x4000, 0x4000}),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                           return std::string(info.param.name);
                         });

// The bank is applied when play starts, not when the addresses are written: once bit 3 is set,
// 0x74 alone brings the start from 0x1001000 back to 0x1000.
TEST(Dsb2Port, TheUpperBankOfALargeRomShiftsTheWindow) {
  Board b(std::vector<u8>(0x2000000, 0));
  b.dsb.write8(0xD00001, 0x00);  // bit 3 clear: the upper 16 MB
  b.window(0x1000, 0x2000);
  b.port({0x74});
  EXPECT_EQ(b.dsb.window_start(), 0x1001000u);
  EXPECT_EQ(b.dsb.window_end(), 0x1002000u);
  b.port({0x84});
  b.dsb.write8(0xD00001, 0x08);
  b.port({0x74});
  EXPECT_EQ(b.dsb.window_start(), 0x1000u) << "bit 3 set: the lower 16 MB";
}

TEST(Dsb2Port, AStartWrittenWhilePlayingQueuesAWindowThatRepeats) {
  std::vector<u8> first = make_stream({.seconds = 0.15, .left_hz = 440, .right_hz = 440});
  std::vector<u8> second = make_stream({.seconds = 0.1, .left_hz = 880, .right_hz = 880});
  std::vector<u8> rom = first;
  rom.insert(rom.end(), second.begin(), second.end());
  Board b(rom);
  b.window(0, u32(first.size()));
  b.port({0x74});
  b.window(u32(first.size()), u32(rom.size()));
  EXPECT_EQ(b.dsb.play_state(), Dsb2::playing_queued);
  EXPECT_EQ(b.dsb.window_start(), 0u) << "the current window does not move";
  const std::vector<i16> a = decode_all(first), q = decode_all(rom, first.size());
  const size_t na = a.size() / 2, nq = q.size() / 2;
  // At 32000 Hz one output frame is one decoded sample, so positions can be counted directly. The
  // ten extra frames reach into a fourth pass of the queued window, so the state checked below is
  // that of a window still repeating.
  const auto out = b.mix(u32(na + 3 * nq + 10), 32000);
  for (size_t j = 0; j < na; ++j) ASSERT_EQ(out[2 * j], level(a[2 * j])) << j;
  // Then the queued window, again and again.
  // Past each pass's first frame, once the decoder's history is its own.
  for (size_t rep = 0; rep < 3; ++rep)
    for (size_t j = 1152; j < nq; j += 97)
      ASSERT_EQ(out[2 * (na + rep * nq + j)], level(q[2 * j])) << rep << " " << j;
  EXPECT_EQ(b.dsb.play_state(), Dsb2::playing_queued);
  EXPECT_EQ(b.dsb.window_start(), u32(first.size()));
}

TEST(Dsb2Port, WithoutAQueuedWindowTheEndStops) {
  Board b(make_stream({.seconds = 0.1}));
  b.play_all();
  const size_t n = decode_all(b.rom).size() / 2;
  b.mix(u32(n + 10), 32000);
  EXPECT_EQ(b.dsb.play_state(), Dsb2::stopped);
}

TEST(Dsb2Model3, ChannelModesAndVolumes) {
  const std::vector<u8> rom = make_stream({.seconds = 0.2, .left_hz = 440, .right_hz = 1000});
  struct Case {
    std::vector<u8> bytes;
    u8 mode;
  };
  // B1 01 puts the right channel on both sides (mode 2), A0 01 the left (mode 1), and B1 00 goes
  // back to mode 0. In the last case an end address sent afterwards brings the mode back to 0.
  for (const Case& c : {Case{{0xB1, 0x01}, 2}, Case{{0xA0, 0x01}, 1}, Case{{0xB1, 0x01, 0xB1, 0x00}, 0},
                        Case{{0xA0, 0x01, 0x24, 0x00, 0x10, 0x00}, 0}}) {
    Board b(rom, true);
    b.play_all();
    for (u8 v : c.bytes) b.dsb.write8(0xE00003, v);
    EXPECT_EQ(b.dsb.ext_mode(), c.mode);
  }
  Board b(rom, true);
  b.play_all();
  b.mix(2000);           // past the decoder's start
  b.port({0xB1, 0x01});  // the right channel on both speakers
  auto out = b.mix(3000);
  for (size_t j = 0; j < 3000; ++j) ASSERT_EQ(out[2 * j], out[2 * j + 1]);
  EXPECT_NEAR(test::crossing_hz(out, 0, 44100), 1000, 10);
  b.port({0xA0, 0x01});
  out = b.mix(3000);
  EXPECT_NEAR(test::crossing_hz(out, 1, 44100), 440, 10);
  b.port({0xB0, 0x00});  // left volume 0
  out = b.mix(2000);
  // Mode 1 still holds, so both sides come from the left channel and its volume silences both.
  for (i16 s : out) ASSERT_EQ(s, 0);
  EXPECT_EQ(b.dsb.left_volume(), 0);
}

// A4 and B4 each wait for a parameter: 75 after A4 plays, 96 after B4 stops. A 74 after A4 is used
// up as a parameter; on its own it would have been the simple play command.
TEST(Dsb2Model3, ExtendedPlayAndStopNeedTheirParameters) {
  Board b(std::vector<u8>(0x100000, 0), true);
  b.window(0x1000, 0x2000);
  b.port({0xA4, 0x74});
  EXPECT_EQ(b.dsb.play_state(), Dsb2::stopped);
  b.port({0xA4, 0x75});
  EXPECT_EQ(b.dsb.play_state(), Dsb2::playing);
  b.port({0xB4, 0x95});
  EXPECT_EQ(b.dsb.play_state(), Dsb2::playing);
  b.port({0xB4, 0x96});
  EXPECT_EQ(b.dsb.play_state(), Dsb2::stopped);
  b.port({0x75});
  EXPECT_EQ(b.dsb.play_state(), Dsb2::playing) << "the simple play byte works too";
}

// A level of 256 would be unity, so 64 is a quarter. The shift rounds down: a sample of -3 gives
// -192 >> 8 = -1. The energy sum is needed because a silent stream would meet both comparisons.
TEST(Dsb2Levels, MusicLevelZeroSilencesGameLevel64IsAQuarter) {
  const std::vector<u8> rom = make_stream({.seconds = 0.2});
  Board unity(rom), quarter(rom), silent(rom);
  quarter.dsb.set_game_level(64);
  silent.dsb.set_music_level(0);
  for (Board* b : {&unity, &quarter, &silent}) b->play_all();
  const auto u = unity.mix(4000), q = quarter.mix(4000), s = silent.mix(4000);
  double energy = 0;
  for (size_t i = 0; i < u.size(); ++i) {
    ASSERT_EQ(q[i], (i32(u[i]) * 64) >> 8) << i;
    ASSERT_EQ(s[i], 0) << i;
    energy += std::abs(u[i]);
  }
  EXPECT_GT(energy, 1e6);
}

// Stream and output both run at 32000 Hz, so each output sample is one decoded sample times 127 /
// 128, rounded down: 1000 becomes 127000 >> 7 = 992.
TEST(Dsb2Play, SamplesTakeTheModel2Levels) {
  Board b(make_stream({.seconds = 0.2, .left_hz = 440, .right_hz = 660}));
  const auto pcm = decode_all(b.rom);
  b.play_all();
  const auto out = b.mix(3000, 32000);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], level(pcm[i])) << i;
}

TEST(Dsb2Play, AMonoStreamFeedsBothSides) {
  Board b(make_stream({.seconds = 0.3, .left_hz = 700, .mono = true, .kbps = 64}));
  const auto pcm = decode_all(b.rom);
  b.play_all();
  const auto out = b.mix(6000, 32000);
  for (size_t j = 0; j < 6000; ++j) {
    ASSERT_EQ(out[2 * j], out[2 * j + 1]) << j;
    ASSERT_EQ(out[2 * j], level(pcm[2 * j])) << j;
  }
  EXPECT_NEAR(test::crossing_hz(out, 0, 32000), 700, 5);
}

// A frame is 1152 samples at 32000 Hz, which makes 1152 * 44100 / 32000 = 1587.6 output frames.
TEST(Dsb2Play, AFrameLasts1587Or1588OutputFramesAt44100) {
  Board b(make_stream({.seconds = 1.0}));
  b.play_all();
  std::vector<u32> lengths;
  u64 decoded = 0;
  u32 run = 0;
  while (lengths.size() < 6) {
    b.mix(1);
    ++run;
    if (b.dsb.frames_decoded() != decoded) {
      // The output frame that brought the new decode belongs to the next MPEG frame, so it is left
      // out here and counted as the first of the new run. The first decode ends no earlier frame
      // and records nothing.
      if (decoded > 0) lengths.push_back(run - 1);
      decoded = b.dsb.frames_decoded();
      run = 1;
    }
  }
  for (u32 n : lengths) {
    EXPECT_GE(n, 1587u);
    EXPECT_LE(n, 1588u);
  }
}

TEST(Dsb2Play, BelowThirtyTwoKilohertzNoStepPassesTheFrame) {
  Board b(make_stream({.seconds = 0.3}));
  const auto pcm = decode_all(b.rom);
  b.play_all();
  const auto out = b.mix(2000, 8000);  // four samples a step
  // Step j is at sample 4 * j, which is pcm[8 * j] in stereo pairs. A frame holds 1152 / 4 = 288
  // steps, so a frame boundary falls exactly on a step.
  for (size_t j = 0; j < 2000 && 8 * j + 1 < pcm.size(); ++j) ASSERT_EQ(out[2 * j], level(pcm[8 * j])) << j;
}

// ---- the program and the timer ---------------------------------------------------------

TEST(Dsb2Program, ForwardsSerialBytesAndCountsTheTimer) {
  Board b(std::vector<u8>(0x100000, 0));
  // Uneven slices check that the timer carries its rest from call to call. The loop ends after
  // seven rounds of the six, at 257747 units, so the program has counted 257747 / 25000 = 10
  // interrupts.
  const u32 units[] = {1, 7, 2503, 24999, 311, 9000};
  u64 total = 0;
  for (int k = 0; total < 250000; ++k) {
    const u32 n = units[k % 6];
    b.dsb.run(n);
    total += n;
  }
  EXPECT_EQ(b.dsb.read32(0xF00000), u32(total / 25000)) << "one interrupt a millisecond";
  for (u8 v : {0x14, 0x01, 0x02, 0x03, 0x24, 0x01, 0x80, 0x00, 0x74}) {
    b.dsb.receive_byte(v);
    // Lets the program take the byte before the next one arrives. The ten slices are a limit: a
    // byte left unread fails the test instead of hanging it.
    for (int i = 0; i < 10 && b.dsb.uart().m_rxrdy; ++i) b.dsb.run(1000);
    ASSERT_EQ(b.dsb.uart().m_rxrdy, 0);
  }
  EXPECT_EQ(b.dsb.read32(0xF00004), 9u);
  EXPECT_EQ(b.dsb.window_start(), 0x010203u);
  EXPECT_EQ(b.dsb.window_end(), 0x018000u);
  EXPECT_EQ(b.dsb.play_state(), Dsb2::playing);
}

// 25 units give 8 CPU cycles, so 1000 calls of 3001 units come to 24008000 / 25 = 960320. The
// slack on either side is 30 cycles a call.
TEST(Dsb2Program, TheSixtyEightThousandRunsAtEightTwentyFifths) {
  Board b;
  const u64 before = b.dsb.cpu().total_cycles();
  for (int i = 0; i < 1000; ++i) b.dsb.run(3001);
  const u64 want = 1000ull * 3001 * 8 / 25;
  EXPECT_GE(b.dsb.cpu().total_cycles() - before + 30 * 1000, want);
  EXPECT_LE(b.dsb.cpu().total_cycles() - before, want + 30 * 1000);
}

// One unit is worth 8 / 25 of a cycle, so run(1) completes the timer's period without running the
// CPU, and that interrupt never reaches the program. The timer has started over by then: 24000
// units give no tick, and 1000 more complete the next 25000.
TEST(Dsb2Program, ATickInACallWithoutACycleIsLost) {
  Board b;
  b.dsb.run(1000);
  std::vector<u8> image;
  Archive out(image);
  b.dsb.serialize(out);
  // Put the timer one unit short of its period with no carried cycle: the
  // accumulator and remainder lie after the RAM, the ten words and the two
  // state bytes, and before the fraction, the frame and the decoder.
  const size_t tail = 8 + 4608 + 1 + 29484;
  const size_t timer = image.size() - tail - 8, remainder = timer - 8;
  const u64 timer_value = 24999, remainder_value = 0;
  std::memcpy(&image[timer], &timer_value, 8);
  std::memcpy(&image[remainder], &remainder_value, 8);
  Archive in{std::span<const u8>(image)};
  b.dsb.serialize(in);
  ASSERT_FALSE(in.failed());
  const u32 before = b.dsb.read32(0xF00000);
  b.dsb.run(1);  // completes the period, but 8 units' worth is no cycle
  b.dsb.run(24000);
  EXPECT_EQ(b.dsb.read32(0xF00000), before);
  b.dsb.run(1000);
  EXPECT_EQ(b.dsb.read32(0xF00000), before + 1);
}

TEST(Dsb2Memory, TheMapAnswersAsTheBoardWires) {
  Board b;
  EXPECT_EQ(b.dsb.read8(0x000004), b.program[4]);
  EXPECT_EQ(b.dsb.read8(0x01FFFF), 0) << "past the program";
  EXPECT_EQ(b.dsb.read8(0xE80001), 1);
  EXPECT_EQ(b.dsb.read8(0xD00001), 0);
  EXPECT_EQ(b.dsb.read8(0xE00003), 0);
  b.dsb.write32(0xF1FFFC, 0x11223344);
  EXPECT_EQ(b.dsb.read32(0xF1FFFC), 0x11223344u);
  // The bits above 24 are dropped, so this reads 0xF1FFFE, the low half of the long word just
  // written.
  EXPECT_EQ(b.dsb.read16(0x1F1FFFE), 0x3344) << "24-bit addresses";
  b.dsb.write8(0x000004, 0xEE);
  EXPECT_EQ(b.dsb.read8(0x000004), b.program[4]);
}

// ---- state ---------------------------------------------------------------------------------

TEST(Dsb2State, ALoadedBoardGoesOnAsTheSavedOne) {
  // The first MPEG frame lasts about 1587.6 output frames, so a mix of 1800 ends inside the
  // second. The saved state thus has a partly used frame to bring back, and a loss there shows in
  // the samples that follow.
  for (bool model3 : {false, true}) {
    const std::vector<u8> rom = make_stream({.seconds = 0.5});
    Board a(rom, model3);
    a.dsb.run(30000);
    a.play_all();
    a.port({0xB6, 0x80});  // on Model 3 a left volume; ignored on Model 2
    a.mix(1800);
    std::vector<u8> image;
    Archive out(image);
    a.dsb.serialize(out);
    Board b(rom, model3);
    Archive in{std::span<const u8>(image)};
    b.dsb.serialize(in);
    ASSERT_FALSE(in.failed());
    EXPECT_EQ(in.remaining(), 0u);
    for (int k = 0; k < 8; ++k) {
      a.dsb.run(25000);
      b.dsb.run(25000);
      ASSERT_EQ(a.mix(441), b.mix(441)) << model3 << " block " << k;
    }
  }
}

class Dsb2BadState : public ::testing::TestWithParam<Tamper> {};

// Bytes from the end of the fraction to the end of the image: frame, flag and decoder. The crafted
// cases count their offsets from here.
constexpr size_t after_fraction = 4608 + 1 + 29484;

// Several values lie one past their range: the timer stays below 25000, the remainder below 25,
// the count at 1152 or less. For index_past_the_count the count becomes 100, while 700 output
// frames at 44100 Hz have taken the index to about 508.
TEST_P(Dsb2BadState, IsRefusedAndTheBoardStaysAsItWas) {
  const Tamper& t = GetParam();
  const std::vector<u8> rom = make_stream({.seconds = 0.3});
  Board a(rom);
  a.play_all();
  a.mix(700);
  std::vector<u8> image = saved(a.dsb);
  tamper(image, t);
  Board b(rom);
  b.play_all();
  // b has played less than a, so a refused load that changed part of it would show in the
  // comparison.
  b.mix(100);
  expect_refused_and_kept(b.dsb, image);
}

// Layout from the end of a Model 2 board's image with a decoder: decoder,
// flag, frame, fraction (8), timer (8), remainder (8), play and parse state
// (1 each), then the ten words whose last two are the frame index and count.
INSTANTIATE_TEST_SUITE_P(
    Crafted, Dsb2BadState,
    ::testing::Values(Tamper{"truncated", 1000, 0, 0},
                      Tamper{"fraction_65536", after_fraction + 8, 65536, 8},
                      Tamper{"timer_at_its_period", after_fraction + 16, 25000, 8},
                      Tamper{"remainder_25", after_fraction + 24, 25, 8},
                      Tamper{"parse_state_7", after_fraction + 25, 7, 1},
                      Tamper{"play_state_3", after_fraction + 26, 3, 1},
                      Tamper{"count_past_the_buffer", after_fraction + 30, 1153, 4},
                      Tamper{"index_past_the_count", after_fraction + 30, 100, 4}),
    [](const ::testing::TestParamInfo<Tamper>& info) { return std::string(info.param.name); });

// Without a program run gives the CPU no cycles and mix leaves the buffer alone: the 3s stay,
// where a cleared buffer would read 0.
TEST(Dsb2Inert, WithoutAProgramItDoesNothing) {
  Dsb2 dsb;
  dsb.reset();
  dsb.run(100000);
  EXPECT_EQ(dsb.cpu().total_cycles(), 0u);
  std::vector<i16> buf(100, 3);
  dsb.mix(buf.data(), 50, 44100);
  for (i16 s : buf) EXPECT_EQ(s, 3);
}

}  // namespace
}  // namespace vrn::hw
