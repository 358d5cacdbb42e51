// The Model 2 sound board: clocks and rendering, the 68000's map with its
// banks and wait charge, the SCSP's view of memory, MIDI in and out, the
// per-game tables, the output cap and the state.
#include "hw/sound/model2_sound.h"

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

// Owns the buffers around one Model2Sound, so each test gets a board that is already loaded and
// reset. program, samples and midi_out are declared before m2 and so outlive it. The MIDI callback
// captures the address of this Board, so a Board must stay where it was built.
struct Board {
  std::vector<u8> program = test::load_program("m2_tone.bin");
  std::vector<u8> samples;
  std::vector<u8> midi_out;
  Model2Sound m2;
  explicit Board(std::vector<u8> sample_rom = {}, const std::string& set = "") : samples(std::move(sample_rom)) {
    m2.m_program = program;
    m2.m_samples_rom = samples;
    // The per-game tables go in before reset(), and an empty name skips both calls, leaving the
    // board's default gains and mirror.
    if (!set.empty()) {
      m2.apply_game_levels(set);
      m2.apply_game_dsp_quirk(set);
    }
    m2.set_midi_out([this](u8 b) { midi_out.push_back(b); });
    m2.reset();
  }
};

// A sample ROM whose every byte tells its own offset.
std::vector<u8> patterned(size_t size) {
  std::vector<u8> rom(size);
  // The high nibble is the megabyte and the low nibble the last four address bits: offset 0x200000
  // holds 0x20, 0xA00000 holds 0xA0 and 0x100005 holds 0x15. Two windows on different megabytes
  // therefore can't read alike.
  for (size_t i = 0; i < size; ++i) rom[i] = u8((i >> 20) * 16 + (i & 15));
  return rom;
}

TEST(Model2SoundClock, TwentyFiveMillionUnitsInOddCallsGive44100Frames) {
  Board b;
  // Uneven call sizes leave a different fraction after each call. If run() dropped that fraction
  // instead of carrying it, the total below would fall short of 44100.
  const u32 calls[] = {1, 2, 3, 997, 1111, 12345, 7, 31};
  u64 units = 0, frames = 0;
  for (int i = 0; units < 25'000'000; ++i) {
    // The last call is cut to what remains, so the sum is exactly 25,000,000 units.
    const u32 n = u32(std::min<u64>(calls[i % 8], 25'000'000 - units));
    b.m2.run(n);
    units += n;
    frames += b.m2.samples().size() / 2;
    // Draining after each call keeps the buffer under its cap, so no frame is lost to the count.
    b.m2.clear_samples();
  }
  EXPECT_EQ(frames, 44100u);
  EXPECT_EQ(b.m2.sample_rate(), 44100u);
  const u64 ran = b.m2.cpu().total_cycles();
  // 25,000,000 * 7056 / 15625 = 11,289,600 cycles, and 256 cycles make one frame. The processor
  // may run past its budget, hence an upper margin where the lower bound has none.
  EXPECT_GE(ran, 11'289'600u);
  EXPECT_LE(ran, 11'289'600u + 1024);
}

TEST(Model2SoundClock, TheFirstFrameRendersBeforeThe68000Runs) {
  Board b;
  b.m2.run(2);  // 14,112 of 15,625: no cycle yet
  EXPECT_TRUE(b.m2.samples().empty());
  EXPECT_EQ(b.m2.cpu().instructions(), 0u);
  // 14,112 + 7,056 = 21,168, which pays for one cycle of 15,625 and leaves 5,543. That single
  // cycle is enough to render a frame and start one instruction.
  b.m2.run(1);  // the carried fraction makes one cycle
  EXPECT_EQ(b.m2.samples().size(), 2u);
  EXPECT_EQ(b.m2.cpu().instructions(), 1u);
}

TEST(Model2SoundMap, BanksOfALargeSampleRom) {
  // 16 MB against exactly 8 MB, the largest size that still has no bank switch.
  Board big(patterned(0x1000000)), small(patterned(0x800000));
  for (Board* b : {&big, &small}) {
    EXPECT_EQ(b->m2.read8(0xA00000), b->samples[0x200000]);
    EXPECT_EQ(b->m2.read8(0xE00000), b->samples[0x600000]);
  }
  // The bank register answers at the odd byte. Value 0x00 moves the windows from 0x200000 and
  // 0x600000 to 0x800000 and 0xA00000, so the pattern bytes change from 0x20 and 0x60 to 0x80 and
  // 0xA0.
  big.m2.write8(0x400001, 0x00);
  EXPECT_EQ(big.m2.read8(0xA00000), big.samples[0x800000]);
  EXPECT_EQ(big.m2.read8(0xE00000), big.samples[0xA00000]);
  big.m2.write16(0x400000, 0x0020);
  EXPECT_EQ(big.m2.read8(0xA00000), big.samples[0x200000]);
  small.m2.write8(0x400001, 0x00);
  EXPECT_EQ(small.m2.bank1(), 0x200000u) << "8 MB or less: no bank switch";
  // The write is counted even though the small ROM ignores its value.
  EXPECT_EQ(small.m2.counters().bank_writes, 1u);
  EXPECT_EQ(big.m2.read16(0x400000), 0);
  EXPECT_EQ(big.m2.counters().unmapped_reads, 0u) << "the bank register reads 0, uncounted";
}

TEST(Model2SoundMap, WindowsAndUnmappedAccesses) {
  // One byte more than 1 MB, so the last word of the ROM is only half there: its high byte is 0x10
  // and the missing low byte reads as 0, giving 0x1000. That half word is not counted as unmapped,
  // but the next one is.
  Board b(patterned(0x100001));
  EXPECT_EQ(b.m2.read16(0x600000), u16(b.program[0] << 8 | b.program[1]));
  EXPECT_EQ(b.m2.read16(0x800000 + 0x100000), u16(b.samples[0x100000] << 8)) << "the ROM's last byte";
  EXPECT_EQ(b.m2.read16(0x800000 + 0x100002), 0);
  EXPECT_EQ(b.m2.counters().unmapped_reads, 1u);
  b.m2.write16(0x600000, 0x1234);  // ROM: ignored, not counted
  EXPECT_EQ(b.m2.counters().unmapped_writes, 0u);
  b.m2.write16(0x090000, 0x1234);
  b.m2.write8(0x200001, 0x12);
  EXPECT_EQ(b.m2.counters().unmapped_writes, 2u);
  // The last long word of RAM. Bytes are stored high first, so the final address holds 0xD4.
  b.m2.write32(0x07FFFC, 0xA1B2C3D4);
  EXPECT_EQ(b.m2.read32(0x07FFFC), 0xA1B2C3D4u);
  EXPECT_EQ(b.m2.read8(0x07FFFF), 0xD4);
}

TEST(Model2SoundMap, ByteWritesToTheScspChangeOnlyTheirByte) {
  Board b;
  b.m2.write16(0x100004, 0x1234);  // slot 0 LSA
  b.m2.write8(0x100004, 0xAB);
  EXPECT_EQ(b.m2.read16(0x100004), 0xAB34);
  b.m2.write8(0x100005, 0xCD);
  EXPECT_EQ(b.m2.read16(0x100004), 0xABCD);
  // The register number is the bus address less 0x100000, and the chip itself must hold the merged
  // word, not just the bus view of it.
  EXPECT_EQ(b.m2.scsp().read_register(0x004), 0xABCD);
}

TEST(Model2SoundMap, TheScspSeesRamThenTheStartOfTheSampleRom) {
  Board b(patterned(0x900000));
  b.m2.write16(0x000100, 0xBEEF);
  EXPECT_EQ(b.m2.scsp_read16(0x101), 0xBEEF) << "an odd address reads the word below";
  EXPECT_EQ(b.m2.scsp_read8(0x80005), b.samples[5]);
  // The top of the chip's 1 MB space is ROM offset 0x7FFFE, as the ROM starts at 0x80000. The
  // pattern gives 0x0E0F there.
  EXPECT_EQ(b.m2.scsp_read16(0xFFFFE), u16(b.samples[0x7FFFE] << 8 | b.samples[0x7FFFF]));
  // 0x1080002 AND 0xFFFFF is 0x80002, so this reads ROM offset 2, the word 0x0203.
  EXPECT_EQ(b.m2.scsp_read16(0x1080002), u16(b.samples[2] << 8 | b.samples[3])) << "20-bit addresses";
  b.m2.scsp_write16(0x80000, 0x1111);
  EXPECT_EQ(b.m2.scsp_read16(0x80000), u16(b.samples[0] << 8 | b.samples[1])) << "no writes past RAM";
  Board none;
  EXPECT_EQ(none.m2.scsp_read16(0x80000), 0);
}

// ---- the wait charge ----------------------------------------------------------------

TEST(Model2SoundWait, AccessesOutsideARunCostNothing) {
  Board b;
  b.m2.run(200000);  // the program sets up and idles
  // Taken after the setup run, so that any later change could come only from the two direct
  // accesses below.
  const u64 before = b.m2.cpu().total_cycles();
  b.m2.read16(0x000000);  // not running: free
  b.m2.write16(0x100004, 0);
  EXPECT_EQ(b.m2.cpu().total_cycles(), before);
  EXPECT_EQ(b.m2.active_voices(), 1u);
}

// ---- MIDI ------------------------------------------------------------------------------

TEST(Model2SoundMidi, ABurstKeeps31BytesAndCountsTheRest) {
  Board b;
  // Nothing runs between the writes, so the program can't make room: 40 - 31 = 9 bytes are
  // dropped. They are the newest ones, as the echo of 0 to 30 shows.
  for (int i = 0; i < 40; ++i) b.m2.write_midi(u8(i));
  EXPECT_EQ(b.m2.scsp().midi_in_unread(), 31u);
  EXPECT_EQ(b.m2.counters().midi_in_dropped, 9u);
  // The program echoes the 31 it got, in order.
  for (int i = 0; i < 40; ++i) b.m2.run(25000);
  ASSERT_EQ(b.midi_out.size(), 31u);
  for (u8 i = 0; i < 31; ++i) EXPECT_EQ(b.midi_out[i], i);
}

TEST(Model2SoundMidi, TheDigitalBoardsHearTheSameBytes) {
  Board b;
  std::vector<u8> dsb_program = test::load_program("dsb2_forward.bin");
  b.m2.m_dsb2.set_program(dsb_program);
  // The constructor's reset came before this board had its program, so a second one is needed to
  // start it.
  b.m2.reset();
  b.m2.run(100000);  // both programs set up their ports
  // No run follows the write, so the digital board's program has had no chance to read the byte
  // and its receiver still shows it as ready.
  b.m2.write_midi(0x84);
  EXPECT_EQ(b.m2.m_dsb2.bytes_received(), 1u);
  EXPECT_EQ(b.m2.m_dsb2.uart().m_rxrdy, 1);
  EXPECT_EQ(b.m2.m_dsb1.uart().m_rxrdy, 0) << "no program: its receiver is off";
}

// ---- per-game tables --------------------------------------------------------------------

TEST(Model2SoundGames, SlotGainsByName) {
  struct Case {
    const char* set;
    u16 gain;
    bool active;
  };
  // Gains are in 256ths: 384 is 1.5 times, and 256 is unity, for which the gain stage stays
  // inactive. An unlisted name and an empty one must give the same result.
  for (const Case& c : {Case{"stcc", 384, true}, Case{"overrevb", 4022, true}, Case{"daytona", 256, false},
                        Case{"", 256, false}}) {
    Board b({}, c.set);
    for (u16 g : b.m2.scsp().m_slot_gains) ASSERT_EQ(g, c.gain) << c.set;
    EXPECT_EQ(b.m2.scsp().m_gains_active, c.active) << c.set;
  }
  Board skate({}, "topskatr");
  // The digital board's level uses the same scale, so 64 is a quarter.
  EXPECT_EQ(skate.m2.m_dsb2.game_level(), 64u);
  Board other({}, "stcc");
  EXPECT_EQ(other.m2.m_dsb2.game_level(), 256u);
}

TEST(Model2SoundGames, TheDspMirrorIsOffForItsSets) {
  for (const char* set : {"doa", "vf2b", "stcc", "daytona"}) {
    Board b({}, set);
    // Two ways into the mirror word: a direct write to 0x1007C2, then a write 0x40 lower at
    // 0x100782 that must show up there too. With the mirror off, the word reads 0 after both.
    b.m2.write16(0x1007C2, 0x1234);
    const bool off = std::string(set) == "doa" || std::string(set) == "vf2b";
    EXPECT_EQ(b.m2.read16(0x1007C2), off ? 0 : 0x1234) << set;
    b.m2.write16(0x100782, 0x5678);
    EXPECT_EQ(b.m2.read16(0x1007C2), off ? 0 : 0x5678) << set;
  }
}

// ---- output ---------------------------------------------------------------------------------

TEST(Model2SoundOutput, AnUndrainedBufferKeepsTheNewestFrames) {
  Board b;
  for (int i = 0; i < 400; ++i) b.m2.run(25000);
  EXPECT_EQ(b.m2.samples().size(), SoundBoard::output_capacity);
  // 10,000,000 units give 4,515,840 cycles, which is 17,640 frames. With 3,200 kept, about 14,440
  // must be counted as dropped.
  const u64 produced = 400ull * 25000 * 7056 / 15625 / 256;
  EXPECT_NEAR(double(b.m2.counters().dropped_frames), double(produced - 3200), 2.0);
  EXPECT_TRUE(b.m2.quad_samples().empty());
}

TEST(Model2SoundInert, WithoutAProgramItWarnsOnceAndStaysSilent) {
  // The process id keeps test processes that run side by side from sharing a log.
  const std::string path = std::string(::testing::TempDir()) + "m2_log_" + std::to_string(getpid()) + ".txt";
  log::open_file(path);
  Model2Sound m2;
  m2.reset();
  m2.run(100000);
  m2.run(100000);
  log::close_file();
  EXPECT_FALSE(m2.has_program());
  EXPECT_TRUE(m2.samples().empty());
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str(), line = "sound: no 'audiocpu' region, the sound board will stay silent";
  ASSERT_NE(s.find(line), std::string::npos);
  // The second search starts one character after the first match, so finding nothing means the
  // line was logged once, despite a reset and two runs.
  EXPECT_EQ(s.find(line, s.find(line) + 1), std::string::npos);
  std::remove(path.c_str());
}

// ---- state ------------------------------------------------------------------------------------

TEST(Model2SoundState, ALoadedBoardGoesOnAsTheSavedOne) {
  Board a;
  for (int i = 0; i < 20; ++i) a.m2.run(12347);
  a.m2.write_midi(0x55);
  // 333 units are about 150 cycles, less than the 256 of a frame, so the image is taken partway
  // through a frame with a fraction still carried.
  a.m2.run(333);
  std::vector<u8> image;
  Archive out(image);
  a.m2.serialize(out);
  Board b;
  // Braces are needed: with parentheses this line would declare a function. The span of const
  // bytes selects loading, where the vector above selected saving.
  Archive in{std::span<const u8>(image)};
  b.m2.serialize(in);
  ASSERT_FALSE(in.failed());
  EXPECT_EQ(in.remaining(), 0u);
  // Both buffers start empty here, so the comparison covers only frames rendered after the load.
  // The 30 runs make about 529 frames, well under the cap.
  a.m2.clear_samples();
  b.m2.clear_samples();
  for (int i = 0; i < 30; ++i) {
    a.m2.run(9999);
    b.m2.run(9999);
  }
  EXPECT_EQ(std::vector<i16>(a.m2.samples().begin(), a.m2.samples().end()),
            std::vector<i16>(b.m2.samples().begin(), b.m2.samples().end()));
  // b's list holds only what b itself sent. The lists match only if the echo of 0x55 was still to
  // come when the image was made.
  EXPECT_EQ(a.midi_out, b.midi_out);
}

// The last fields of the image: remainder, owed cycles, slice position.
using test::Tamper;
// Each Tamper gives a name, a distance from the end of the image, a value and its width in bytes.
// The remainder must stay below 15625, because at that value it would already have become a whole
// cycle.
class Model2SoundBadState : public ::testing::TestWithParam<Tamper> {};

TEST_P(Model2SoundBadState, IsRefusedAndTheBoardStaysAsItWas) {
  const Tamper& t = GetParam();
  Board a;
  a.m2.run(54321);
  std::vector<u8> image = test::saved(a.m2);
  test::tamper(image, t);
  Board b;
  // A different run length from a's, so anything taken over from the refused image would show as a
  // change in b.
  b.m2.run(1234);
  test::expect_refused_and_kept(b.m2, image);
  b.m2.run(25000);  // and it runs on
  EXPECT_GT(b.m2.samples().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Crafted, Model2SoundBadState,
    ::testing::Values(Tamper{"truncated", 5, 0, 0},
                      Tamper{"remainder_15625", 24, 15625, 8},
                      Tamper{"owed_cycles_huge", 16, u64(1) << 40, 8},
                      Tamper{"owed_cycles_very_negative", 16, u64(-100000), 8},
                      Tamper{"slice_position_huge", 8, u64(1) << 33, 8}),
    [](const ::testing::TestParamInfo<Tamper>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vrn::hw

namespace vrn::hw {
namespace {

// Each board's 68000 is its own processor: two boards run in turns play
// exactly what one board plays alone.
TEST(Model2SoundInstances, TwoBoardsInTurnsKeepTheirOwnProcessors) {
  // alone and first get identical calls. second differs in both its input and its run length, so
  // any processor state shared with first would make first drift away from alone.
  Board alone, first, second;
  second.m2.write_midi(0x7F);  // a different life for the second
  std::vector<i16> a, b;
  for (int i = 0; i < 40; ++i) {
    alone.m2.run(10007);
    first.m2.run(10007);
    second.m2.run(5003);
    a.insert(a.end(), alone.m2.samples().begin(), alone.m2.samples().end());
    b.insert(b.end(), first.m2.samples().begin(), first.m2.samples().end());
    // Clearing every turn makes each frame enter a and b once and keeps the buffers below their
    // cap.
    for (Board* x : {&alone, &first, &second}) x->m2.clear_samples();
  }
  EXPECT_EQ(a, b);
  EXPECT_EQ(second.midi_out, std::vector<u8>{0x7F});
  EXPECT_TRUE(first.midi_out.empty());
}

}  // namespace
}  // namespace vrn::hw
