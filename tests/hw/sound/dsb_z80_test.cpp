// The Z80 digital sound board: its player ports, the serial link, the
// resampler and levels against our own decoder, looping and the state.
#include "hw/sound/dsb_z80.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

// A board on the test player program over an MPEG ROM.
struct Board {
  std::vector<u8> program = test::load_program("dsbz80_player.bin");
  std::vector<u8> rom;
  DsbZ80 dsb;
  // mpeg is moved into rom, so the body must use the member; the argument is empty by then.
  // Program, ROM and interpolation are set before the reset, so a test gets a stopped player with
  // its data in place.
  explicit Board(std::vector<u8> mpeg = {}, bool interpolate = false) : rom(std::move(mpeg)) {
    dsb.set_program(program);
    dsb.set_mpeg_rom(rom);
    dsb.set_interpolate(interpolate);
    dsb.reset();
  }
  // The Z80 drives a 16-bit address during an OUT. The register is chosen by the low byte, so the
  // 0x40 in the high byte must make no difference; the serial test writes its ports with a high
  // byte of zero.
  void out(u8 port, u8 value) { dsb.port_out(u16(0x4000 | port), value); }
  // Start 0 and end at the ROM's size, volume 127, then the mode.
  void play(u8 mode = 1) {
    for (auto [port, value] : {std::pair<u8, u8>{0xE2, 0}, {0xE3, 0}, {0xE4, 0}})
      out(port, value);
    // The end goes out as three bytes, high byte first: a size of 0x0ABCDE is written as 0x0A,
    // 0xBC, 0xDE.
    const u32 size = u32(rom.size());
    out(0xE5, u8(size >> 16));
    out(0xE6, u8(size >> 8));
    out(0xE7, u8(size));
    out(0xE8, 0);
    // The mode must be written last. It copies the start into the position, and once the player is
    // in mode 1 or 2 the address ports set the loop start and loop end instead.
    out(0xE0, mode);
  }
  std::vector<i16> mix(u32 frames, u32 rate = 44100) {
    // The board adds to what the buffer holds, so a zeroed buffer returns its music alone. Frames
    // are left and right pairs, hence two values a frame, and successive calls carry on from where
    // the last one stopped.
    std::vector<i16> buf(2 * size_t(frames), 0);
    dsb.mix(buf.data(), frames, rate);
    return buf;
  }
};

// Every pair of our own decode of the stream, mono spread over both sides.
std::vector<i16> decode_all(const std::vector<u8>& rom) {
  mpeg_audio decoder(rom);
  std::vector<i16> pairs;
  // Room for 1152 samples on both channels, the most one frame writes here.
  std::vector<i16> frame(2 * 1152);
  i32 pos = 0, samples = 0, rate = 0, channels = 0;
  // Both pos and the limit count bits, so the ROM size is multiplied by 8. decode_frame moves pos
  // on by itself, and its first failure, at the end of the stream or at data that is no frame,
  // ends the loop.
  while (decoder.decode_frame(pos, i32(rom.size() * 8), frame, samples, rate, channels)) {
    for (int i = 0; i < samples; ++i) {
      // Stereo frames are interleaved and mono frames packed singly, so the mono index is i for
      // both pushes. The result then always has left at 2 * j and right at 2 * j + 1, which the
      // tests below rely on.
      pairs.push_back(frame[size_t(channels == 2 ? 2 * i : i)]);
      pairs.push_back(frame[size_t(channels == 2 ? 2 * i + 1 : i)]);
    }
  }
  return pairs;
}

// The level at volume 127 is 127/128, not unity. The shift rounds down, so the sign matters: 1000
// gives 992 but -1000 gives -993. A division would round towards zero and miss negative samples by
// one.
i16 level127(i16 s) { return i16((i32(s) * 127) >> 7); }

// ---- the player's ports -----------------------------------------------------------

struct PortCase {
  const char* name;
  // Applied in this order to a freshly reset board; the order counts because the mode changes what
  // the address ports set.
  std::vector<std::pair<u8, u8>> writes;
  DsbZ80::Player expect;  // the fields compared below
};

class DsbZ80Ports : public ::testing::TestWithParam<PortCase> {};

TEST_P(DsbZ80Ports, SetTheirRegisters) {
  Board b;
  // Registers that a case leaves alone keep their reset values, so the comparison also catches a
  // write that lands in the wrong register.
  for (auto [port, value] : GetParam().writes) b.out(port, value);
  const DsbZ80::Player& got = b.dsb.player();
  const DsbZ80::Player& want = GetParam().expect;
  EXPECT_EQ(got.start, want.start);
  EXPECT_EQ(got.end, want.end);
  EXPECT_EQ(got.loop_start, want.loop_start);
  EXPECT_EQ(got.loop_end, want.loop_end);
  EXPECT_EQ(got.volume, want.volume);
  EXPECT_EQ(got.channel_mode, want.channel_mode);
  EXPECT_EQ(got.mode, want.mode);
  EXPECT_EQ(got.position, want.position);
}

// Arguments are positional and nearly all u32, so a swapped pair compiles without complaint. The
// position is in bits, eight times the byte address; fields not set here keep the defaults of
// Player and are not compared.
DsbZ80::Player player(u32 start, u32 end, u32 loop_start, u32 loop_end, u32 volume, u32 cm,
                      u32 mode, u32 position) {
  DsbZ80::Player p;
  p.start = start;
  p.end = end;
  p.loop_start = loop_start;
  p.loop_end = loop_end;
  p.volume = volume;
  p.channel_mode = cm;
  p.mode = mode;
  p.position = position;
  return p;
}

// Volume is 127 less the low seven bits: 0x85 loses bit 7, leaves 5 and gives 122, or 0x7A. The
// channel mode keeps two bits, so 6 becomes 2. Starting from byte 0x10 sets the position to bit
// 0x80, and stopping leaves it there, while mode 3 does not touch it.
INSTANTIATE_TEST_SUITE_P(
    Writes, DsbZ80Ports,
    ::testing::Values(
        PortCase{"start_while_stopped", {{0xE2, 0x01}, {0xE3, 0x23}, {0xE4, 0x45}},
                 player(0x012345, 0, 0, 0, 127, 0, 0, 0)},
        PortCase{"play_starts_at_the_start",
                 {{0xE2, 0x01}, {0xE3, 0x23}, {0xE4, 0x45}, {0xE0, 1}},
                 player(0x012345, 0, 0, 0, 127, 0, 1, 0x012345 * 8)},
        PortCase{"start_while_playing_is_the_loop_start",
                 {{0xE4, 0x10}, {0xE0, 2}, {0xE2, 0x00}, {0xE3, 0x20}, {0xE4, 0x00}},
                 player(0x10, 0, 0x2000, 0, 127, 0, 2, 0x10 * 8)},
        PortCase{"end_while_stopped", {{0xE5, 0x0A}, {0xE6, 0xBC}, {0xE7, 0xDE}},
                 player(0, 0x0ABCDE, 0, 0, 127, 0, 0, 0)},
        PortCase{"end_while_playing_is_the_loop_end",
                 {{0xE7, 0x40}, {0xE0, 1}, {0xE5, 0x00}, {0xE6, 0x01}, {0xE7, 0x00}},
                 player(0, 0x40, 0, 0x100, 127, 0, 1, 0)},
        PortCase{"volume_is_an_attenuation", {{0xE8, 0x00}}, player(0, 0, 0, 0, 127, 0, 0, 0)},
        PortCase{"volume_full_attenuation", {{0xE8, 0x7F}}, player(0, 0, 0, 0, 0, 0, 0, 0)},
        PortCase{"volume_ignores_bit_7", {{0xE8, 0x85}}, player(0, 0, 0, 0, 0x7A, 0, 0, 0)},
        PortCase{"channel_mode_two_bits", {{0xE9, 0x06}}, player(0, 0, 0, 0, 127, 2, 0, 0)},
        PortCase{"other_modes_are_only_stored", {{0xE4, 0x10}, {0xE0, 3}},
                 player(0x10, 0, 0, 0, 127, 0, 3, 0)},
        PortCase{"stop", {{0xE4, 0x10}, {0xE0, 1}, {0xE0, 0}},
                 player(0x10, 0, 0, 0, 127, 0, 0, 0x80)}),
    [](const ::testing::TestParamInfo<PortCase>& info) { return std::string(info.param.name); });

TEST(DsbZ80Ports, ReadBackTheByteAddressBeforeAnyFrame) {
  Board b;
  b.out(0xE2, 0x01);
  b.out(0xE3, 0x23);
  b.out(0xE4, 0x45);
  // No mix call follows, so no frame is decoded and the reads must give the start address
  // unchanged, high byte at 0xE2.
  b.out(0xE0, 1);
  EXPECT_EQ(b.dsb.port_in(0xE2), 0x01);
  EXPECT_EQ(b.dsb.port_in(0xE3), 0x23);
  EXPECT_EQ(b.dsb.port_in(0xE4), 0x45);
  EXPECT_EQ(b.dsb.port_in(0xE5), 0);
}

TEST(DsbZ80Memory, ProgramBelowRamAboveWritesOnlyToRam) {
  Board b;
  EXPECT_EQ(b.dsb.read8(0x0000), b.program[0]);
  // Holds as long as the test program is shorter than 32 KB; the rest of the ROM area reads as
  // zero.
  EXPECT_EQ(b.dsb.read8(0x7FFF), 0) << "past the program";
  b.dsb.write8(0x0000, 0x55);
  EXPECT_EQ(b.dsb.read8(0x0000), b.program[0]);
  // The first and the last byte of RAM, which fills the upper half of the address space.
  b.dsb.write8(0x8000, 0x55);
  b.dsb.write8(0xFFFF, 0xAA);
  EXPECT_EQ(b.dsb.read8(0x8000), 0x55);
  EXPECT_EQ(b.dsb.read8(0xFFFF), 0xAA);
}

// ---- the serial link ---------------------------------------------------------------

TEST(DsbZ80Serial, BytesWaitForTheReceiverAndOverrunWhenUnread) {
  DsbZ80 dsb;
  // 0x76 is the Z80's HALT. The test never calls run, so the port accesses are all its own and no
  // interrupt routine can fetch a byte in between.
  std::vector<u8> halt = {0x76};
  dsb.set_program(halt);
  dsb.reset();
  dsb.receive_byte(0x11);
  EXPECT_EQ(dsb.uart().m_rxrdy, 0) << "receiver still disabled: dropped";
  // After a reset an 8251 takes the first control write as its mode word and the next as a
  // command. The 0x04 is therefore a command, and its bit 2 enables the receiver.
  dsb.port_out(0xF1, 0x4E);
  dsb.port_out(0xF1, 0x04);
  dsb.receive_byte(0x22);
  EXPECT_TRUE(dsb.cpu().irq_line());
  // The first byte is still unread, so this one sets the overrun flag and replaces it: the read
  // below returns 0x33, and 0x22 is lost.
  dsb.receive_byte(0x33);
  EXPECT_EQ(dsb.uart().m_error & I8251::error_overrun, I8251::error_overrun);
  EXPECT_EQ(dsb.port_in(0xF0), 0x33);
  EXPECT_FALSE(dsb.cpu().irq_line()) << "reading the byte drops the line";
}

TEST(DsbZ80Serial, TheProgramWritesEachPairToItsPort) {
  Board b;
  b.dsb.run(25000);  // the program sets the serial port up
  // Pairs of port and value, as the program expects them. The 0x10 for port 0xE8 is an
  // attenuation, so the volume ends at 127 - 16 = 111, or 0x6F.
  const std::vector<u8> bytes = {0xE2, 0x01, 0xE3, 0x23, 0xE4, 0x45, 0xE8, 0x10, 0xE9, 0x01};
  for (u8 v : bytes) {
    b.dsb.receive_byte(v);
    // 2000 master clocks are 320 Z80 cycles, enough for the interrupt to fetch the byte. Without
    // this gap the next byte would overrun it.
    b.dsb.run(2000);
    ASSERT_EQ(b.dsb.uart().m_rxrdy, 0) << "the interrupt took the byte";
  }
  // Taking a byte and writing its port are separate steps, so the last pair gets another 1600
  // cycles before the registers are checked.
  b.dsb.run(10000);
  EXPECT_EQ(b.dsb.player().start, 0x012345u);
  EXPECT_EQ(b.dsb.player().volume, 0x6Fu);
  EXPECT_EQ(b.dsb.player().channel_mode, 1u);
}

TEST(DsbZ80Run, TheZ80RunsAtFourTwentyFifthsOfTheMasterClock) {
  Board b;
  const u64 before = b.dsb.cpu().total_cycles();
  // One call is worth 400.48 cycles. If the fraction were dropped at the end of a call, the
  // thousand calls would come to 400000 instead of 400480 and fail the lower bound.
  for (int i = 0; i < 1000; ++i) b.dsb.run(2503);  // odd-sized calls
  const u64 ran = b.dsb.cpu().total_cycles() - before;
  const u64 want = 1000ull * 2503 * 4 / 25;
  EXPECT_GE(ran, want - 1);
  // The overshoot of one call must be taken off the next; left to add up over a thousand calls it
  // would pass this bound.
  EXPECT_LE(ran, want + 24) << "at most one instruction over";
}

// ---- playing -------------------------------------------------------------------------

TEST(DsbZ80Play, ADecodedSampleIsAddedAtItsLevel) {
  Board b(make_stream({.seconds = 0.2, .left_hz = 440, .right_hz = 660}));
  const std::vector<i16> pcm = decode_all(b.rom);
  // Guards the comparison below, which reads three whole frames of the reference decode.
  ASSERT_GT(pcm.size(), 2u * 1152 * 3);
  b.play();
  // The stream runs at 32 kHz too, so the resampler moves exactly one sample per output frame and
  // the values can be compared exactly, across two frame boundaries.
  const auto out = b.mix(3 * 1152, 32000);  // one output frame per MPEG sample
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], level127(pcm[i])) << "at " << i;
}

TEST(DsbZ80Play, IsAddedToWhatTheBufferHolds) {
  Board b(make_stream({.seconds = 0.2}));
  b.play();
  // 32000 leaves a headroom of 767, so louder music must stop at 32767; an addition without a
  // clamp would wrap to negative values.
  std::vector<i16> buf(2 * 1000, 32000);
  b.dsb.mix(buf.data(), 1000, 44100);
  bool clamped = false;
  for (i16 s : buf) clamped |= s == 32767;
  EXPECT_TRUE(clamped);
  for (i16 s : buf) EXPECT_LE(s, 32767);
}

struct RateCase {
  u32 rate;
  // The bounds are 1152 * rate / 32000 rounded down and up. At 44100 that is 1587.6, so a frame
  // lasts 1587 or 1588 output frames; at 16000 it is exactly 576.
  u32 lo, hi;  // output frames one decoded frame lasts
};

class DsbZ80Rates : public ::testing::TestWithParam<RateCase> {};

TEST_P(DsbZ80Rates, OneFrameLasts) {
  const RateCase c = GetParam();
  Board b(make_stream({.seconds = 1.0}));
  b.play();
  // Frames decoded after each output frame: the second frame starts when
  // the first has been used.
  u32 n = 0;
  // The limit on n ends the loop should the board stop decoding. The call that raises the count to
  // 2 already plays from the second frame, so the first lasted n - 1 calls: at 32 kHz n is 1153.
  while (b.dsb.frames_decoded() < 2 && n < 10000) {
    b.mix(1, c.rate);
    ++n;
  }
  const u32 first = n - 1;
  while (b.dsb.frames_decoded() < 3 && n < 20000) {
    b.mix(1, c.rate);
    ++n;
  }
  // n - 1 calls came before the third frame, and first of them belonged to the first frame. A
  // phase thrown away at the frame boundary would show up here.
  const u32 second = n - 1 - first;
  EXPECT_GE(first, c.lo);
  EXPECT_LE(first, c.hi);
  EXPECT_GE(second, c.lo);
  EXPECT_LE(second, c.hi);
}

INSTANTIATE_TEST_SUITE_P(HostRates, DsbZ80Rates,
                         ::testing::Values(RateCase{32000, 1152, 1152}, RateCase{44642, 1607, 1608},
                                           RateCase{44100, 1587, 1588}, RateCase{16000, 576, 576},
                                           RateCase{22050, 793, 794}));

TEST(DsbZ80Play, BelowThirtyTwoKilohertzEveryStepTakesWholeSamples) {
  Board b(make_stream({.seconds = 0.3}));
  const std::vector<i16> pcm = decode_all(b.rom);
  b.play();
  // 1728 output frames at two samples a step use up 3456 samples, three whole frames. Output j
  // takes sample 2 * j, which sits at 4 * j in the interleaved reference.
  const auto out = b.mix(1152 * 3 / 2, 16000);  // every second sample
  for (size_t j = 0; j < out.size() / 2; ++j) {
    ASSERT_EQ(out[2 * j], level127(pcm[4 * j])) << j;
    ASSERT_EQ(out[2 * j + 1], level127(pcm[4 * j + 1])) << j;
  }
}

TEST(DsbZ80Play, AnAbsurdlyLowRateKeepsThePhaseBounded) {
  Board b(make_stream({.seconds = 0.5}));
  b.play(2);
  // At a rate of 1 an output frame steps over 32000 samples, about twice the length of this
  // stream. Mode 2 keeps the player from stopping at the first end.
  b.mix(500, 1);
  std::vector<u8> image;
  Archive out(image);
  b.dsb.serialize(out);
  DsbZ80 copy;
  copy.set_program(b.program);
  copy.set_mpeg_rom(b.rom);
  copy.reset();
  Archive in{std::span<const u8>(image)};
  copy.serialize(in);
  // The load is the check: it refuses a phase of 65536, as DsbZ80BadState shows, so an accepted
  // image means the phase stayed within range.
  EXPECT_FALSE(in.failed());
}

TEST(DsbZ80Play, ChannelModesCopyOneSide) {
  for (u8 mode : {1, 2}) {
    Board b(make_stream({.seconds = 0.2, .left_hz = 440, .right_hz = 1000}));
    const std::vector<i16> pcm = decode_all(b.rom);
    b.play();
    // play does not write 0xE9, so the mode holds whichever comes first. The two sides carry
    // different tones, and a copy of the wrong side cannot match.
    b.out(0xE9, mode);
    const auto out = b.mix(2000, 32000);
    for (size_t j = 0; j < 2000; ++j) {
      const i16 want = level127(pcm[2 * j + (mode == 2 ? 1 : 0)]);
      ASSERT_EQ(out[2 * j], want) << int(mode) << " at " << j;
      ASSERT_EQ(out[2 * j + 1], want) << int(mode) << " at " << j;
    }
  }
}

TEST(DsbZ80Play, AMonoStreamFeedsBothSides) {
  Board b(make_stream({.seconds = 0.3, .left_hz = 523, .mono = true, .kbps = 96}));
  const std::vector<i16> pcm = decode_all(b.rom);
  b.play();
  const auto out = b.mix(5000, 44100);
  double energy = 0;
  for (size_t j = 0; j < 5000; ++j) {
    ASSERT_EQ(out[2 * j], out[2 * j + 1]) << j;
    energy += std::abs(out[2 * j]);
  }
  // Two silent sides would be equal as well. This asks for a mean level above 200 over the 5000
  // frames.
  EXPECT_GT(energy, 1e6);
  // And it is the mono decode, sample for sample, at 32 kHz.
  Board c(b.rom);
  // A second board starts the same ROM from its beginning, since b is already part of the way
  // through.
  c.play();
  const auto exact = c.mix(3000, 32000);
  for (size_t j = 0; j < 3000; ++j) ASSERT_EQ(exact[2 * j], level127(pcm[2 * j])) << j;
}

TEST(DsbZ80Play, TheStreamStopsAtItsEnd) {
  Board b(make_stream({.seconds = 0.2}));
  const size_t pairs = decode_all(b.rom).size() / 2;
  b.play(1);
  // 500 frames more than the stream holds: the mode must fall to 0 by itself, and the rest of the
  // buffer must stay untouched.
  const auto out = b.mix(u32(pairs + 500), 32000);
  EXPECT_EQ(b.dsb.player().mode, 0u);
  for (size_t j = pairs; j < pairs + 500; ++j) EXPECT_EQ(out[2 * j], 0);
}

TEST(DsbZ80Play, ModeTwoLoopsToTheLoopStart) {
  Board b(make_stream({.seconds = 0.2}));
  const std::vector<i16> pcm = decode_all(b.rom);
  const size_t pairs = pcm.size() / 2;
  b.play(2);
  // The loop start commits while playing; 0 loops the whole stream.
  b.out(0xE2, 0);
  b.out(0xE3, 0);
  b.out(0xE4, 0);
  // The frame that fails ends its call, the next call starts the loop.
  std::vector<i16> out;
  // The search below reads as far as pair 2 * pairs + 999, so the 1152 extra frames keep its index
  // inside out.
  while (out.size() < 2 * (2 * pairs + 1152)) {
    const auto block = b.mix(1000, 32000);
    out.insert(out.end(), block.begin(), block.end());
  }
  EXPECT_EQ(b.dsb.player().mode, 2u);
  // From its second frame on (the decoder's filter history has moved past
  // the end of the first pass by then) it is the stream again exactly; the
  // pass begins within the call after the one where the stream ended.
  bool found = false;
  // gap is the number of silent output frames between the passes. It depends on where in a
  // 1000-frame block the stream ended, so it is searched for rather than computed.
  for (size_t gap = 0; gap <= 1000 && !found; ++gap) {
    bool same = true;
    for (size_t j = 1152; j < pairs && same; ++j) same = out[2 * (pairs + gap + j)] == level127(pcm[2 * j]);
    found = same;
  }
  EXPECT_TRUE(found);
}

TEST(DsbZ80Play, AnUndecodableLoopStartStops) {
  std::vector<u8> rom = make_stream({.seconds = 0.1});
  const u32 stream = u32(rom.size());
  rom.resize(rom.size() + 4096, 0);  // silence with no frame in it
  Board b(rom);
  // play sets the end to the whole ROM, silence included. The writes after it come while playing
  // and so set the loop registers, both to the first byte after the stream.
  b.play(2);
  b.out(0xE5, u8(stream >> 16));
  b.out(0xE6, u8(stream >> 8));
  b.out(0xE7, u8(stream));
  b.out(0xE2, u8(stream >> 16));  // the loop start: the silence
  b.out(0xE3, u8(stream >> 8));
  b.out(0xE4, u8(stream));
  // A failing frame ends its call, so the stop may take more than one; the limit of 20 keeps a
  // player that never stops from hanging the test.
  for (int call = 0; call < 20 && b.dsb.player().mode != 0; ++call) b.mix(4000, 44100);
  EXPECT_EQ(b.dsb.player().mode, 0u);
}

TEST(DsbZ80Play, AStartPastTheRomPlaysNothing) {
  Board b(make_stream({.seconds = 0.1}));
  // The registers are written by hand because play would set the start to 0. Start 0xFFFFF0 and
  // end 0xFFFFFF form a proper range that lies wholly outside the ROM.
  b.out(0xE2, 0xFF);
  b.out(0xE3, 0xFF);
  b.out(0xE4, 0xF0);
  b.out(0xE5, 0xFF);
  b.out(0xE6, 0xFF);
  b.out(0xE7, 0xFF);
  b.out(0xE0, 1);
  const auto out = b.mix(1000);
  for (i16 s : out) ASSERT_EQ(s, 0);
  EXPECT_EQ(b.dsb.player().mode, 0u);
}

TEST(DsbZ80Play, LevelsScaleTheMusic) {
  const std::vector<u8> rom = make_stream({.seconds = 0.2});
  Board unity(rom), quiet(rom), muted(rom);
  quiet.dsb.set_game_level(64);
  muted.dsb.set_music_level(0);
  for (Board* b : {&unity, &quiet, &muted}) b->play();
  const auto u = unity.mix(2000, 32000), q = quiet.mix(2000, 32000), m = muted.mix(2000, 32000);
  for (size_t i = 0; i < u.size(); ++i) {
    // A level of 256 is unity, so 64 is a quarter. It applies to the value already scaled by the
    // volume, and rounds down a second time: -5 becomes -2.
    ASSERT_EQ(q[i], (i32(u[i]) * 64) >> 8) << i;
    ASSERT_EQ(m[i], 0) << i;
  }
}

TEST(DsbZ80Play, InterpolationMovesBetweenNeighbours) {
  const std::vector<u8> rom = make_stream({.seconds = 0.2, .left_hz = 3000, .right_hz = 3000});
  Board b(rom, true);
  const std::vector<i16> pcm = decode_all(rom);
  b.play();
  const auto out = b.mix(1000, 44100);
  // Each output lies between the two MPEG samples around it.
  u64 phase = 0;
  size_t index = 0;
  i16 prev = 0;
  for (size_t j = 0; j < 1000; ++j) {
    // prev starts at 0, so the output trails the stream by one sample: the first value is 0, the
    // second 32000/44100 of the first sample, and the third lies between the first two samples.
    const i16 cur = pcm[2 * index];
    // The product needs 64 bits: a phase near 44100 times a difference near 65535 passes the range
    // of i32.
    const i32 want = prev + i32(i64(phase) * (cur - prev) / 44100);
    ASSERT_EQ(out[2 * j], (want * 127) >> 7) << j;
    phase += 32000;
    while (phase >= 44100) {
      phase -= 44100;
      prev = pcm[2 * index];
      ++index;
    }
  }
}

// ---- state ----------------------------------------------------------------------------

TEST(DsbZ80State, ALoadedBoardGoesOnAsTheSavedOne) {
  const std::vector<u8> rom = make_stream({.seconds = 0.5});
  Board a(rom, true);
  a.dsb.run(25000);
  a.play(2);
  a.mix(1700, 44100);  // inside the second frame
  // 1700 output frames use about 1233 samples, so the save falls inside the second frame. On a
  // frame boundary the saved PCM buffer and read index would go untested.
  ASSERT_GT(a.dsb.player().read_index, 0u);
  ASSERT_LT(a.dsb.player().read_index, a.dsb.player().decoded);
  std::vector<u8> image;
  Archive out(image);
  a.dsb.serialize(out);

  Board b(rom, true);
  Archive in{std::span<const u8>(image)};
  // b was never played or run, so whatever it plays from here on came out of the image; only
  // program, ROM and interpolation are its own.
  b.dsb.serialize(in);
  ASSERT_FALSE(in.failed());
  EXPECT_EQ(in.remaining(), 0u);
  // Ten blocks last about 3200 samples, which takes the player over further frame boundaries, so
  // the restored decoder has to match as well as the buffered samples.
  for (int k = 0; k < 10; ++k) {
    a.dsb.run(25000);
    b.dsb.run(25000);
    ASSERT_EQ(a.mix(441), b.mix(441)) << "block " << k;
  }
}

class DsbZ80BadState : public ::testing::TestWithParam<Tamper> {};

// Offsets counted back from the end of the image of an interpolating board
// with a decoder: previous (4), decoder (29484), flag (1), PCM buffer
// (4608), phase (8), remainder (8), the registers (48).
constexpr size_t decoder_bytes = 29484;
// A field is addressed by the distance of its first byte from the end, so the 8-byte phase starts
// at tail + 8 and the remainder at tail + 16. A change to the saved layout must be carried over
// here, or the cases will tamper with other fields.
constexpr size_t tail = 4 + decoder_bytes + 1 + 4608;  // after the phase

TEST_P(DsbZ80BadState, IsRefusedAndTheBoardStaysAsItWas) {
  const Tamper& t = GetParam();
  const std::vector<u8> rom = make_stream({.seconds = 0.3});
  Board a(rom, true);
  a.play();
  a.mix(600);
  std::vector<u8> image = saved(a.dsb);
  tamper(image, t);

  Board b(rom, true);
  b.play();
  // b stands at another point than the saved board, so a load that changed some fields before
  // refusing would be noticed.
  b.mix(300);
  expect_refused_and_kept(b.dsb, image);
}

// The values sit just past their limits where these are tight: the remainder must be below 25, the
// divisor of the clock ratio, and the sample count at most 1152, the size of the buffer.
INSTANTIATE_TEST_SUITE_P(
    Crafted, DsbZ80BadState,
    ::testing::Values(Tamper{"truncated", 100, 0, 0},
                      Tamper{"phase_65536", tail + 8, 65536, 8},
                      Tamper{"remainder_25", tail + 16, 25, 8},
                      Tamper{"decoded_past_the_buffer", tail + 16 + 4, 1153, 4},
                      Tamper{"index_past_the_count", tail + 16 + 8, 1153, 4},
                      Tamper{"volume_above_127", tail + 16 + 40, 200, 4}),
    [](const ::testing::TestParamInfo<Tamper>& info) { return std::string(info.param.name); });

TEST(DsbZ80Inert, WithoutAProgramNothingRunsOrMixes) {
  DsbZ80 dsb;
  dsb.reset();
  EXPECT_FALSE(dsb.has_program());
  EXPECT_FALSE(dsb.has_decoder());
  dsb.run(100000);
  EXPECT_EQ(dsb.cpu().total_cycles(), 0u);
  // 7 rather than 0, so that a mix which clears the buffer is told apart from one that leaves it
  // alone.
  std::vector<i16> buf(200, 7);
  dsb.mix(buf.data(), 100, 44100);
  for (i16 s : buf) EXPECT_EQ(s, 7);
}

}  // namespace
}  // namespace vrn::hw
