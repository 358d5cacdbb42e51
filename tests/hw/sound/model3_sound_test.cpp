// The Model 3 sound board through its port, driven by a test owner that
// plays the Model 3 machine's part: it builds the port from the game's
// regions and its audio and digital-board settings, writes the sound window
// at offsets 0 and 4, runs the board in PowerPC cycles in several pieces a
// frame and saves it.
#include "hw/sound/model3_sound.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/log.h"
#include "state/archive.h"
#include "tests/hw/sound/board_fixtures.h"

namespace vrn::hw::model3 {
namespace {

// 1,100,000 cycles, which the board turns into 188,160 of its own cycles, or 735 audio frames.
constexpr u64 ppc_frame = 66'000'000 / 60;

// Owns the region bytes and the port built from them. The methods other than region() use port
// without a check, so they may be called only when a "sound_program" region was given, even an
// empty one.
class FakeModel3 {
 public:
  std::map<std::string, std::vector<u8>> regions;
  u8 control = 0;
  std::unique_ptr<SoundPort> port;

  FakeModel3(std::map<std::string, std::vector<u8>> r, u8 audio, u8 mpeg_board) : regions(std::move(r)) {
    // Only the presence of the region counts. An empty one still gets a port, which is how the
    // silent board is tested.
    if (!regions.count("sound_program")) return;  // no port without a program region
    Model3Sound::Setup s;
    s.program = region("sound_program");
    s.samples = region("sound_samples");
    s.mpeg_program = region("mpeg_program");
    s.mpeg_music = region("mpeg_music");
    s.mpeg_board = mpeg_board;
    s.audio = audio;
    port = std::make_unique<SoundBoardPort>(s);
    port->set_cpu_clock(66'000'000);
    port->reset();
  }
  std::span<const u8> region(const std::string& name) const {
    // find() rather than operator[], which would insert a missing name and can't be used in a
    // const method. A region that isn't there becomes an empty span, and a span returned here
    // points into the map's own vector.
    auto it = regions.find(name);
    return it == regions.end() ? std::span<const u8>{} : std::span<const u8>(it->second);
  }
  // A PowerPC byte write into the sound window.
  void window_write(u32 offset, u8 value) {
    // Only the low four address bits are decoded, so 0x10 acts as 0 and 0x14 as 4. Writes to other
    // offsets are dropped without reaching the port.
    if ((offset & 0xF) == 0) port->write_midi(value);
    else if ((offset & 0xF) == 4) {
      control = value;
      port->write_control(value);
    }
  }
  // One frame's cycles, run as the scheduler does during and at the end of
  // the frame.
  void run_frame(u64 cycles = ppc_frame, int pieces = 4) {
    // The first pieces take one extra cycle each until the division's remainder is used up, so the
    // sum is exact: 1,100,000 in 3 pieces is 366,667 + 366,667 + 366,666. pieces must not be 0.
    for (int i = 0; i < pieces; ++i) port->run(cycles / u64(pieces) + (i < int(cycles % u64(pieces)) ? 1 : 0));
  }
  std::vector<u8> save() {
    std::vector<u8> image;
    Archive ar(image);
    port->serialize(ar);
    return image;
  }
  bool load(const std::vector<u8>& image) {
    Archive ar{std::span<const u8>(image)};
    port->serialize(ar);
    // Bytes left over count as a failure too, since they mean that saving and loading disagree
    // about the layout.
    return !ar.failed() && ar.remaining() == 0;
  }
  // The unchecked downcast holds because the constructor only ever creates a SoundBoardPort.
  Model3Sound& board() { return static_cast<SoundBoardPort&>(*port).board(); }
};

FakeModel3 quad_machine(u8 audio = Model3Sound::quad_front_rear, u8 mpeg_board = 0,
                        std::vector<u8> mpeg_program = {}, std::vector<u8> mpeg_music = {}) {
  std::map<std::string, std::vector<u8>> regions{{"sound_program", test::load_program("m3_quad.bin")}};
  // Empty vectors add no region at all, so the default machine looks like a game without a digital
  // board.
  if (!mpeg_program.empty()) regions["mpeg_program"] = std::move(mpeg_program);
  if (!mpeg_music.empty()) regions["mpeg_music"] = std::move(mpeg_music);
  return FakeModel3(std::move(regions), audio, mpeg_board);
}

TEST(Model3SoundPort, TheClockDefaultsTo66MHz) {
  FakeModel3 m = quad_machine();
  // 0 selects the default, and the call returns the clock now in force.
  EXPECT_EQ(m.port->set_cpu_clock(0), 66'000'000u);
  EXPECT_EQ(m.port->set_cpu_clock(100'000'000), 100'000'000u);
  EXPECT_EQ(m.port->updates_per_frame(), 1u);
}

TEST(Model3SoundPort, TheStatusReadsReadyAtOffset4) {
  FakeModel3 m = quad_machine();
  EXPECT_EQ(m.port->read_status(4), 0x83);
  // Status reads decode the low four bits just as window writes do, so 0x14 matches 4 while 5 does
  // not.
  EXPECT_EQ(m.port->read_status(0x14), 0x83);
  EXPECT_EQ(m.port->read_status(0), 0);
  EXPECT_EQ(m.port->read_status(5), 0);
}

TEST(Model3SoundPort, NoProgramRegionNoPort) {
  FakeModel3 m({{"sound_samples", std::vector<u8>(16)}}, 0, 0);
  EXPECT_EQ(m.port, nullptr);
}

TEST(Model3SoundPort, AnEmptyProgramWarnsOnceAndStaysSilent) {
  const std::string path = std::string(::testing::TempDir()) + "m3_log_" + std::to_string(getpid()) + ".txt";
  log::open_file(path);
  // The region exists but has no bytes, so the port is built around a board that has no program.
  FakeModel3 m({{"sound_program", {}}}, 0, 0);
  m.run_frame();
  m.run_frame();
  log::close_file();
  EXPECT_FALSE(m.port->sound_board().has_program());
  EXPECT_TRUE(m.port->sound_board().samples().empty());
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str(), line = "model3 sound: no 'sound_program' region, the sound board will stay silent";
  ASSERT_NE(s.find(line), std::string::npos);
  EXPECT_EQ(s.find(line, s.find(line) + 1), std::string::npos);
  std::remove(path.c_str());
}

TEST(Model3SoundClock, A66MHzSecondGives11289600CyclesAnd44100Frames) {
  FakeModel3 m = quad_machine();
  u64 frames = 0;
  for (int f = 0; f < 60; ++f) {
    // Three to seven pieces a frame, so the calls end at varying points of the clock conversion.
    // The 60 frames still add up to exactly 66,000,000 cycles.
    m.run_frame(ppc_frame, 3 + f % 5);
    frames += m.port->sound_board().samples().size() / 2;
    // One video frame makes about 735 audio frames, so draining here stays far below the cap of
    // 3,200 and none is lost.
    m.port->sound_board().clear_samples();
  }
  EXPECT_EQ(frames, 44100u);
  const u64 ran = m.board().cpu().total_cycles();
  EXPECT_GE(ran, 11'289'600u);
  EXPECT_LE(ran, 11'289'600u + 1024);
}

TEST(Model3SoundFifo, TwentyBytesGiveSixteenToTheChipAndKeepFour) {
  FakeModel3 m = quad_machine();
  m.run_frame();  // the program is ready
  for (int i = 0; i < 20; ++i) m.window_write(0, u8(i));
  m.window_write(1, 0xEE);  // other offsets are ignored
  EXPECT_EQ(m.board().fifo1().count, 20u);
  EXPECT_EQ(m.board().fifo2().count, 0u) << "no digital board: fifo1 only";
  // A single step tops up the front chip's MIDI input to 16 bytes and leaves 20 - 16 = 4 in the
  // fifo for later steps.
  m.board().step_sample();
  EXPECT_EQ(m.board().scsp1().midi_in_unread(), 16u);
  EXPECT_EQ(m.board().fifo1().count, 4u);
  m.run_frame();
  EXPECT_EQ(m.board().fifo1().count, 0u);
  // The test program keeps its count of received bytes at this RAM address.
  EXPECT_EQ(m.board().read32(0x20000), 20u) << "the program took them all";
}

TEST(Model3SoundFifo, AFullFifoDropsAndCounts) {
  FakeModel3 m = quad_machine();
  // Nothing runs during the loop, so nothing drains: 1030 - 1024 = 6 bytes overflow. Offset 0x10
  // also shows that the window repeats.
  for (int i = 0; i < 1030; ++i) m.window_write(0x10, u8(i));
  EXPECT_EQ(m.board().fifo1().count, 1024u);
  EXPECT_EQ(m.board().counters().fifo_overflows, 6u);
}

TEST(Model3SoundFifo, TheDigitalBoardGetsOneByteABlockOnceItReadTheLast) {
  FakeModel3 m = quad_machine(Model3Sound::stereo, Model3Sound::dsb_68k_board,
                              test::load_program("dsb2_forward.bin"), std::vector<u8>(0x10000));
  ASSERT_EQ(m.board().dsb_kind(), Model3Sound::dsb_68k_board);
  m.run_frame();
  for (int i = 0; i < 6; ++i) m.window_write(0, 0x14);
  EXPECT_EQ(m.board().fifo2().count, 6u);
  // Blocks of eight frames: at most one byte each, and none while the
  // board's program has not read the last one.
  Dsb2& dsb = m.board().dsb_68k();
  u32 delivered = 0;
  // Six bytes at no more than one a block need at least six blocks, so ten leave room for up to
  // four in which the program is still reading.
  for (int block = 0; block < 10; ++block) {
    // Sampled before the steps, because the rule concerns a byte that was still unread when the
    // block began.
    const bool unread = dsb.uart().m_rxrdy;
    const u32 before = m.board().fifo2().count;
    for (int i = 0; i < 8; ++i) m.board().step_sample();
    // fifo2 can only shrink here, as nothing is written to the window during the loop, so the
    // unsigned difference can't wrap.
    const u32 taken = before - m.board().fifo2().count;
    EXPECT_LE(taken, 1u) << block;
    if (unread) {
      EXPECT_EQ(taken, 0u) << block;
    }
    delivered += taken;
  }
  EXPECT_EQ(delivered, 6u);
  EXPECT_EQ(dsb.bytes_received(), 6u);
}

TEST(Model3SoundFold, QuadMixAndFrontRear) {
  const i16 front[2] = {1000, 0}, rear[2] = {400, -400};
  i16 out[2];
  Model3Sound::fold_to_stereo(Model3Sound::quad_mix, front, rear, out);
  // A quarter of the front sum, 250, goes to both sides, and half of each rear sample, +200 or
  // -200, goes to its own side: 450 and 50.
  EXPECT_EQ(out[0], 450);
  EXPECT_EQ(out[1], 50);
  Model3Sound::fold_to_stereo(Model3Sound::quad_front_rear, front, rear, out);
  // Front and rear are averaged side by side: (1000 + 400) / 2 = 700 and (0 - 400) / 2 = -200.
  EXPECT_EQ(out[0], 700);
  EXPECT_EQ(out[1], -200);
  Model3Sound::fold_to_stereo(Model3Sound::stereo, front, rear, out);
  EXPECT_EQ(out[0], 700);
  // Integer halves and quarters truncate toward zero.
  const i16 f2[2] = {-3, -2}, r2[2] = {-3, 3};
  Model3Sound::fold_to_stereo(Model3Sound::quad_mix, f2, r2, out);
  // -5 / 4 gives -1 and -3 / 2 gives -1, so the left is -2. Rounding down instead would give -4.
  EXPECT_EQ(out[0], -2);
  EXPECT_EQ(out[1], 0);
  Model3Sound::fold_to_stereo(Model3Sound::quad_front_rear, f2, r2, out);
  // The sum is made before it is halved: (-3 - 3) / 2 = -3, where halving each part first would
  // give -2.
  EXPECT_EQ(out[0], -3);
  EXPECT_EQ(out[1], 0);
}

// Plays slot 0 of the front chip from a square wave in its RAM, at a level
// set by TL, and returns the front-left samples of the four-channel output.
std::vector<i16> front_left(bool dac18, u16 tl) {
  FakeModel3 m = quad_machine();
  // Four-channel output is off by default and has to be on before the frames that are to be read
  // from it.
  m.port->sound_board().set_quad_output(true);
  // The program does its own setup first, so that it can't overwrite the registers written below.
  m.run_frame();
  Model3Sound& b = m.board();
  // One period of 64 words, half at +12000 and half at -12000. It lies at 0x40000, where the start
  // address in the slot's registers points.
  for (u32 i = 0; i < 64; ++i) b.write16(0x40000 + 2 * i, i < 32 ? 12000 : u16(-12000));
  const u32 s = 0x100040;  // slot 2, unused by the program
  // Register 0 is written twice at the end: first with the loop mode and the top address bits,
  // then with the key-on bits 0x1800 added. Keying on earlier would start the voice with a
  // half-written setup. Register 6 ends the loop at 64, the length of the wave.
  for (auto [reg, value] : {std::pair<u32, u16>{2, 0x0000}, {4, 0}, {6, 64}, {8, 0x1F}, {10, 0x3C1F},
                            {12, tl}, {16, 0}, {22, 0xE000}, {0, 0x0024}, {0, 0x1824}})
    b.write16(s + reg, value);
  b.write16(0x10000C, 0x00FF);  // the program's own tones silent
  b.write16(0x30000C, 0x00FF);
  // Bit 8 selects the 18-bit output, and the low four bits hold the master level at its maximum in
  // both cases.
  b.write16(0x100400, u16(0x000F | (dac18 ? 0x100 : 0)));
  m.port->sound_board().clear_samples();
  m.run_frame();
  std::vector<i16> fl;
  const auto q = m.port->sound_board().quad_samples();
  // A frame is four values with front left first, hence the step of 4.
  for (size_t i = 0; i < q.size(); i += 4) fl.push_back(q[i]);
  return fl;
}

TEST(Model3SoundDac, TheEighteenBitDacPlaysFourTimesLouderClamped) {
  const auto quiet = front_left(false, 0x20), quiet18 = front_left(true, 0x20);
  i32 peak = 0, peak18 = 0;
  // Widened to 32 bits first, so that -32768 has a positive counterpart.
  for (i16 v : quiet) peak = std::max<i32>(peak, std::abs(i32(v)));
  for (i16 v : quiet18) peak18 = std::max<i32>(peak18, std::abs(i32(v)));
  // These bounds make the ratio meaningful. Above 500, rounding is small against the 0.05
  // tolerance, and below 6000 four times the peak stays under 24,000 and can't clamp.
  ASSERT_GT(peak, 500);
  ASSERT_LT(peak, 6000);
  EXPECT_NEAR(double(peak18) / peak, 4.0, 0.05);
  i32 loud = 0;
  // No absolute value here: a clamped negative peak would be 32768 and hide the positive limit
  // under test.
  for (i16 v : front_left(true, 0)) loud = std::max<i32>(loud, v);
  EXPECT_EQ(loud, 32767);
}

TEST(Model3SoundQuad, TurningItOffEmptiesTheBufferAndItIsCapped) {
  FakeModel3 m = quad_machine();
  SoundBoard& sb = m.port->sound_board();
  EXPECT_TRUE(sb.supports_quad());
  EXPECT_TRUE(sb.quad_samples().empty()) << "off until the consumer asks";
  sb.set_quad_output(true);
  m.run_frame();
  // Four values a frame here against two in the stereo buffer.
  EXPECT_EQ(sb.quad_samples().size(), 2 * sb.samples().size());
  sb.set_quad_output(false);
  EXPECT_TRUE(sb.quad_samples().empty());
  sb.set_quad_output(true);
  // Ten frames make about 7,350 audio frames, more than twice the 3,200 that are kept.
  for (int f = 0; f < 10; ++f) m.run_frame();
  EXPECT_EQ(sb.samples().size(), SoundBoard::output_capacity);
  EXPECT_EQ(sb.quad_samples().size(), 2 * SoundBoard::output_capacity) << "the newest 3200 frames";
  EXPECT_GT(m.board().counters().dropped_frames, 0u);
  FakeModel3 stereo = quad_machine(Model3Sound::stereo);
  EXPECT_FALSE(stereo.port->sound_board().supports_quad());
}

TEST(Model3SoundMap, ProgramMirrorSampleBankAndTheBankRegister) {
  std::vector<u8> samples(0x1000000);
  // Bit 7 tells which 8 MB half a byte is in: offset 1 holds 0x01 and offset 0x800001 holds 0x81,
  // so a bank change is visible in a single byte.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = u8((i >> 23) * 0x80 + (i & 0x7F));
  FakeModel3 m({{"sound_program", test::load_program("m3_quad.bin")}, {"sound_samples", samples}}, 0, 0);
  Model3Sound& b = m.board();
  EXPECT_EQ(b.read16(0x680000), b.read16(0x600000)) << "the 512 KB image repeats";
  EXPECT_EQ(b.read8(0x800001), samples[1]);
  b.write8(0x400000, 0x10);  // an even byte: not the bank register
  EXPECT_EQ(b.bank(), 0);
  b.write8(0x400001, 0x10);
  EXPECT_EQ(b.read8(0x800001), samples[0x800001]) << "bit 4: the upper 8 MB";
  b.write16(0x400000, 0x0000);
  EXPECT_EQ(b.read8(0x800001), samples[1]);
  EXPECT_EQ(b.counters().bank_writes, 2u);
  EXPECT_EQ(b.read16(0x500000), 0);
  EXPECT_EQ(b.counters().unmapped_reads, 1u);
  b.write16(0x600000, 1);  // ROM: counted and dropped
  // The first of the two is the even byte written to 0x400000 above. The word write to that
  // address went to the bank register and is not among them.
  EXPECT_EQ(b.counters().unmapped_writes, 2u);
  b.write16(0x2FFFFE, 0x1234);
  EXPECT_EQ(b.read16(0x2FFFFE), 0x1234);
  b.write8(0x100005, 0xCD);
  EXPECT_EQ(b.scsp1().read_register(0x004) & 0xFF, 0xCD);
  // 0x301004 AND 0xFFE is 0x004, so the second chip's registers repeat every 4 KB.
  b.write16(0x301004, 0x4321);  // register = address AND 0xFFE
  EXPECT_EQ(b.scsp2().read_register(0x004), 0x4321);
}

TEST(Model3SoundPort, TheMusicVolumeReachesBothDigitalBoards) {
  FakeModel3 m = quad_machine();
  m.port->set_music_volume(150);
  // Levels are in 256ths: 256 * 150 / 100 = 384. The 300 below is held to 200, which gives 512.
  EXPECT_EQ(m.board().dsb_z80().music_level(), 384u);
  EXPECT_EQ(m.board().dsb_68k().music_level(), 384u);
  m.port->set_music_volume(300);
  EXPECT_EQ(m.board().dsb_68k().music_level(), 512u) << "at most 200 %";
}

TEST(Model3SoundPort, ControlBytesAreKeptAndBytesGoToTheHook) {
  FakeModel3 m = quad_machine();
  int calls = 0;
  m.board().set_hook([&] { ++calls; });
  m.window_write(4, 0x11);
  m.window_write(4, 0x20);  // bit 5: no notification
  m.window_write(0, 0x01);
  EXPECT_EQ(m.board().control(), 0x20);
  EXPECT_EQ(m.control, 0x20);
  // The calls come from control byte 0x11, which has bit 5 clear, and from the MIDI byte. Control
  // byte 0x20 makes no call, yet it is still stored and counted.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(m.board().counters().control_writes, 2u);
}

// ---- state ----------------------------------------------------------------------------------

TEST(Model3SoundState, ALoadedBoardGoesOnAsTheSavedOne) {
  FakeModel3 a = quad_machine(Model3Sound::quad_mix);
  a.run_frame();
  a.window_write(0, 0x41);
  // One piece of 366,666 cycles doesn't convert to a whole number of board cycles, so the image
  // has to carry a fraction. The byte written just before went through the running board too.
  a.run_frame(ppc_frame / 3, 1);
  const std::vector<u8> image = a.save();
  // Built with the same program and audio setting as a, as the state is loaded into a machine that
  // already has its regions.
  FakeModel3 b = quad_machine(Model3Sound::quad_mix);
  ASSERT_TRUE(b.load(image));
  a.port->sound_board().clear_samples();
  b.port->sound_board().clear_samples();
  for (int f = 0; f < 5; ++f) {
    a.run_frame();
    b.run_frame();
    const auto sa = a.port->sound_board().samples(), sb = b.port->sound_board().samples();
    ASSERT_EQ(std::vector<i16>(sa.begin(), sa.end()), std::vector<i16>(sb.begin(), sb.end())) << f;
    // Clearing each frame keeps the comparison to one frame at a time, so a failure names the
    // first frame that differs.
    a.port->sound_board().clear_samples();
    b.port->sound_board().clear_samples();
  }
}

// The tail of the image: fifo1, fifo2 (1032 bytes each), four 8-byte counters.
using hw::test::Tamper;
// Each case spoils one field, found by its distance from the end. The four counters take 32 bytes,
// so fifo2's count is at 36 and its read index at 40, with fifo1's count 1032 bytes further back.
// The values sit just past their limits: a full fifo holds 1024, so 1025 is refused, and a read
// index must be below 1024. Remainders must stay below their divisors, 7056 and the PowerPC clock.
class Model3SoundBadState : public ::testing::TestWithParam<Tamper> {};

TEST_P(Model3SoundBadState, IsRefusedAndTheBoardStaysAsItWas) {
  const Tamper& t = GetParam();
  FakeModel3 a = quad_machine();
  a.run_frame();
  std::vector<u8> image = a.save();
  hw::test::tamper(image, t);
  FakeModel3 b = quad_machine();
  // Half a frame puts b in a different state from a, so a partly applied image couldn't go
  // unnoticed.
  b.run_frame(ppc_frame / 2, 1);
  const std::vector<u8> before = b.save();
  EXPECT_FALSE(b.load(image));
  // Comparing whole images proves that nothing was changed before the bad field was met, although
  // the spoiled fields come at the very end.
  EXPECT_EQ(b.save(), before);
  b.run_frame();
  EXPECT_GT(b.port->sound_board().samples().size(), 0u);
}

// From the end: dsb remainder, slice position, owed cycles, PowerPC
// remainder (8 each), then fifo2 and fifo1 (data, read index, count).
INSTANTIATE_TEST_SUITE_P(
    Crafted, Model3SoundBadState,
    ::testing::Values(Tamper{"truncated", 3, 0, 0},
                      Tamper{"dsb_remainder_7056", 8, 7056, 8},
                      Tamper{"slice_position_huge", 16, u64(1) << 40, 8},
                      Tamper{"owed_cycles_huge", 24, u64(1) << 40, 8},
                      Tamper{"ppc_remainder_past_the_clock", 32, 66'000'000, 8},
                      Tamper{"fifo2_count_1025", 36, 1025, 4},
                      Tamper{"fifo2_read_1024", 40, 1024, 4},
                      Tamper{"fifo1_count_1025", 36 + 1032, 1025, 4}),
    [](const ::testing::TestParamInfo<Tamper>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vrn::hw::model3
