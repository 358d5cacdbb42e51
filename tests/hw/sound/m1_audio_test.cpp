// The Model 1 sound board: its clocks and mixing, the 68000's map, the
// serial link to the main board and the digital board, the output cap and
// the state.
#include "hw/sound/m1_audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/log.h"
#include "state/archive.h"
#include "tests/hw/sound/board_fixtures.h"

namespace vrn::hw {
namespace {

// A MultiPCM ROM whose sample 0 is `wave` (8-bit), looped whole, with an
// instant attack and a full sustain.
std::vector<u8> pcm_rom(const std::vector<i8>& wave) {
  std::vector<u8> rom(0x2000 + wave.size(), 0);
  // The end is stored as the length subtracted from 0x10000, in two bytes: 4464 samples give
  // 0xEE90. A wave of 65536 samples or more does not fit.
  const u32 start = 0x2000, end = 0x10000 - u32(wave.size());
  const u8 header[12] = {u8(start >> 16), u8(start >> 8), u8(start), 0, 0, u8(end >> 8), u8(end),
                         0, 0xF0, 0x00, 0xFF, 0};
  std::copy(std::begin(header), std::end(header), rom.begin());
  for (size_t i = 0; i < wave.size(); ++i) rom[start + i] = u8(wave[i]);
  return rom;
}

std::vector<i8> sine_wave(int length, int cycles) {
  std::vector<i8> w(static_cast<size_t>(length));
  // A whole number of cycles lets the loop join without a step, even though 4464 / 100 is no whole
  // period. The peak of 120 stays inside i8.
  for (int i = 0; i < length; ++i) w[size_t(i)] = i8(std::lround(120 * std::sin(2 * M_PI * cycles * i / length)));
  return w;
}

struct Board {
  std::vector<u8> program = test::load_program("m1_tone.bin");
  std::vector<u8> pcm = pcm_rom(sine_wave(4464, 100));
  std::vector<u8> z80 = test::load_program("dsbz80_player.bin");
  std::vector<u8> sent;
  M1Audio m1;
  explicit Board(bool with_dsb = false) {
    m1.set_program(program);
    m1.set_pcm_roms(pcm, {});
    if (with_dsb) m1.digital_board().set_program(z80);
    // The callback holds this, so a Board must stay where it was built; a copy or a move would
    // leave it pointing at the old object.
    m1.set_serial_out([this](u8 b) { sent.push_back(b); });
    m1.reset();
  }
  // Sends a byte once the sound CPU has read the last one.
  void send(u8 b) {
    // Waits for the last byte to be read and for the receiver to be enabled, since a byte sent
    // earlier would overrun or be dropped. It gives up after 100000 units, 4 ms, and sends anyway.
    for (int i = 0; i < 100 && (m1.uart().m_rxrdy || !(m1.uart().m_command & I8251::command_rxe)); ++i)
      m1.run(1000);
    m1.receive_serial(b);
  }
};

TEST(M1AudioClock, OneFramePer560Units) {
  Board b;
  b.m1.run(559);
  EXPECT_EQ(b.m1.samples().size(), 0u);
  b.m1.run(1);
  EXPECT_EQ(b.m1.samples().size(), 2u);
  b.m1.clear_samples();
  EXPECT_TRUE(b.m1.samples().empty());
  size_t values = 0;
  for (int i = 0; i < 1000; ++i) {
    b.m1.run(25000);
    values += b.m1.samples().size();
    b.m1.clear_samples();
  }
  // A call yields 44.64 frames. Dropping the fraction would give 44000 in a second instead of
  // 44642. The loop starts on a frame boundary, as 559 + 1 units made exactly one frame.
  EXPECT_EQ(values, 2u * (25'000'000 / 560));
  EXPECT_EQ(b.m1.sample_rate(), 44642u);
}

TEST(M1AudioClock, The68000RunsAtTwoFifths) {
  Board fresh;
  fresh.m1.run(5);  // 2 cycles owed: the first instruction runs
  EXPECT_EQ(fresh.m1.cpu().instructions(), 1u);
  Board b;
  b.m1.run(2);  // 4/5 of a cycle: nothing yet
  EXPECT_EQ(b.m1.cpu().instructions(), 0u);
  // Two units left 4 fifths and this one adds 2, so one cycle is due and one fifth remains. A
  // single cycle is enough to start an instruction; what it takes beyond that is owed and delays
  // the next.
  b.m1.run(1);  // the sixth fifth makes one cycle
  EXPECT_EQ(b.m1.cpu().instructions(), 1u);
  Board c;
  for (int i = 0; i < 5000; ++i) c.m1.run(997);
  const u64 want = 5000ull * 997 * 2 / 5;
  EXPECT_GE(c.m1.cpu().total_cycles(), want);
  EXPECT_LE(c.m1.cpu().total_cycles(), want + 50) << "the debt repays every overshoot";
}

TEST(M1AudioMap, AByteAtAnOddAddressReachesTheMultiPcmPort) {
  Board b;
  const u64 keys = b.m1.pcm1().key_ons();
  // Voice and register have to be selected before the data byte at port 0, which acts on that
  // selection.
  b.m1.write8(0xC40003, 0);     // port 1: voice 0
  b.m1.write8(0xC40005, 4);     // port 2: register 4
  b.m1.write8(0xC40000, 0x80);  // an even byte: lost
  EXPECT_EQ(b.m1.pcm1().key_ons(), keys);
  b.m1.write8(0xC40001, 0x80);  // port 0: key on
  EXPECT_EQ(b.m1.pcm1().key_ons(), keys + 1);
  // The even byte is not counted either, which leaves the three odd ones.
  EXPECT_EQ(b.m1.counters().pcm1_writes, 3u);
  b.m1.write8(0xC60003, 0);
  b.m1.write8(0xC60005, 4);
  b.m1.write8(0xC60001, 0x80);
  EXPECT_EQ(b.m1.pcm2().key_ons(), 1u);
}

TEST(M1AudioMap, RamAndRomReadBigEndian) {
  Board b;
  for (u32 i = 0; i < 4; ++i) b.m1.write8(0xF00000 + i, u8(0x11 * (i + 1)));
  EXPECT_EQ(b.m1.read32(0xF00000), 0x11223344u);
  EXPECT_EQ(b.m1.read8(0xF00001), 0x22);
  EXPECT_EQ(b.m1.read16(0x000000), u16(b.program[0] << 8 | b.program[1]));
  EXPECT_EQ(b.m1.read8(0x080005), 0) << "ROM offset 0x20005 is past this program";
  // Reading past the end of the program counts as unmapped although the address belongs to the
  // ROM; the RAM and ROM reads before it left the counter at 0.
  EXPECT_EQ(b.m1.counters().unmapped_reads, 1u);
  b.m1.write16(0x123456, 1);
  EXPECT_EQ(b.m1.counters().unmapped_writes, 1u);
  b.m1.write16(0xC40012, 1);
  EXPECT_EQ(b.m1.counters().unmapped_writes, 1u) << "0xC40012 is ignored uncounted";
}

TEST(M1AudioMap, TheFmPortsAndTheirStatus) {
  Board b;
  b.m1.write8(0xD00001, 0x28);
  b.m1.write8(0xD00003, 0xF0);
  EXPECT_EQ(b.m1.counters().ym_writes, 2u);
  EXPECT_EQ(b.m1.read8(0xD00003), 0) << "ports 1-3 read 0";
  b.m1.read8(0xD00001);
  // The read of port 1 counts as a status read too, even though it returns 0.
  EXPECT_EQ(b.m1.counters().ym_status_reads, 2u);
}

TEST(M1AudioOutput, TheGameVolumeScalesAndClamps) {
  std::vector<i8> square(4464);
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 22) % 2 ? 127 : -127;
  for (u32 volume : {256u, 1024u}) {
    Board b;
    b.pcm = pcm_rom(square);
    // The constructor has already handed over the sine ROM, so the replaced vector must be set
    // again, and the reset follows it.
    b.m1.set_pcm_roms(b.pcm, {});
    b.m1.set_volume(volume);
    b.m1.reset();
    // 40 ms make 1785 frames, or 3570 values, which is below the output cap, so the peak is taken
    // over everything since the reset.
    for (int i = 0; i < 40; ++i) b.m1.run(25000);
    i32 peak = 0;
    for (i16 s : b.m1.samples()) peak = std::max<i32>(peak, std::abs(i32(s)));
    if (volume == 256) {
      EXPECT_GT(peak, 10000);
      EXPECT_LT(peak, 32767);
    } else {
      // 1024 is four times unity, which would carry a peak above 10000 past the i16 range. The
      // comparison allows 32768 because the negative limit is one larger.
      EXPECT_GE(peak, 32767);
    }
  }
}

TEST(M1AudioOutput, AnUndrainedBufferKeepsTheNewest6400Values) {
  Board b;
  for (int i = 0; i < 200; ++i) b.m1.run(25000);
  const auto s = b.m1.samples();
  EXPECT_EQ(s.size(), SoundBoard::output_capacity);
  // 5000000 units give 8928 frames, or 17856 values; with 6400 kept, 11456 are dropped.
  const u64 produced = 2 * (200ull * 25000 / 560);
  EXPECT_EQ(b.m1.counters().dropped_samples, produced - SoundBoard::output_capacity);
  const u64 dropped = b.m1.counters().dropped_samples;
  // One more frame on a full buffer must push out exactly one old pair.
  b.m1.run(560);
  EXPECT_EQ(b.m1.counters().dropped_samples, dropped + 2);
}

TEST(M1AudioSerial, BytesReachTheMainBoardAndTheDigitalBoard) {
  Board b(true);
  b.m1.run(50000);
  // Two pairs for the digital board and a lone 0x41 at the end, which sets nothing there but must
  // still be echoed and counted. The attenuation of 5 gives volume 122, or 0x7A.
  const std::vector<u8> bytes = {0xE8, 0x05, 0xE9, 0x02, 0x41};
  for (u8 v : bytes) b.send(v);
  // The last byte has only just arrived; this leaves time for its echo and for the digital board
  // to act on it.
  for (int i = 0; i < 20; ++i) b.m1.run(10000);
  EXPECT_EQ(b.sent, bytes) << "echoed to the main board";
  EXPECT_EQ(b.m1.read32(0xF00000), u32(bytes.size()));
  EXPECT_EQ(b.m1.counters().serial_in, bytes.size());
  EXPECT_EQ(b.m1.counters().serial_out, bytes.size());
  EXPECT_EQ(b.m1.digital_board().uart().m_bytes_received, bytes.size());
  EXPECT_EQ(b.m1.digital_board().player().volume, 0x7Au) << "the digital board's program took them";
  EXPECT_EQ(b.m1.digital_board().player().channel_mode, 2u);
}

TEST(M1AudioSerial, AnUnreadByteOverruns) {
  Board b;
  // Lets the program enable the receiver; before that the bytes would be dropped and no overrun
  // could occur.
  b.m1.run(20000);
  b.m1.set_serial_out(nullptr);
  // Two bytes back to back: the interrupt has had no time to read the first.
  b.m1.receive_serial(1);
  b.m1.receive_serial(2);
  EXPECT_EQ(b.m1.uart().m_error & I8251::error_overrun, I8251::error_overrun);
  EXPECT_EQ(b.m1.uart().m_overruns, 1u);
}

TEST(M1AudioMix, TheToneProgramPlaysBothChips) {
  Board b;
  // Lets the program set up the chips and the tone begin before anything is measured.
  for (int i = 0; i < 80; ++i) b.m1.run(25000);  // 80 ms
  b.m1.clear_samples();
  for (int i = 0; i < 200; ++i) b.m1.run(25000);
  EXPECT_EQ(b.m1.active_voices(), 1u);
  EXPECT_GT(b.m1.fm().samples_generated(), 0u);
  std::vector<i16> out(b.m1.samples().begin(), b.m1.samples().end());
  // 200 ms overfill the buffer, so this measures its newest 3200 frames, about 72 ms. Loudness
  // alone does not tell the chips apart, hence the two checks before it.
  EXPECT_GT(test::rms(out, 0), 3000);
}

TEST(M1AudioInert, WithoutAProgramItWarnsOnceAndStaysSilent) {
  // The process id keeps test processes that run side by side from sharing a log file.
  const std::string path = std::string(::testing::TempDir()) + "m1_log_" + std::to_string(getpid()) + ".txt";
  log::open_file(path);
  M1Audio m1;
  m1.reset();
  EXPECT_FALSE(m1.has_program());
  m1.run(100000);
  m1.run(100000);
  // Closed before it is read, so that no line is still waiting in a buffer.
  log::close_file();
  EXPECT_TRUE(m1.samples().empty());
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  const std::string line = "m1audio: no sound program ROM; the board is inert";
  ASSERT_NE(s.find(line), std::string::npos);
  EXPECT_EQ(s.find(line, s.find(line) + 1), std::string::npos) << "once";
  std::remove(path.c_str());
}

// ---- state ----------------------------------------------------------------------------

TEST(M1AudioState, ALoadedBoardGoesOnAsTheSavedOne) {
  Board a(true);
  // 370350 units are 661 frames and 190 units, so the image holds a frame in progress.
  for (int i = 0; i < 30; ++i) a.m1.run(12345);
  for (u8 v : {0xE9, 0x01}) a.send(v);
  std::vector<u8> image;
  Archive out(image);
  // send does not run the board after delivering a byte, so the 0x01 is saved while still unread
  // in the UART.
  a.m1.serialize(out);
  Board b(true);
  Archive in{std::span<const u8>(image)};
  b.m1.serialize(in);
  ASSERT_FALSE(in.failed());
  EXPECT_EQ(in.remaining(), 0u);
  // Both buffers are emptied, so the comparison covers just what the two boards produce after the
  // load.
  a.m1.clear_samples();
  b.m1.clear_samples();
  for (int i = 0; i < 20; ++i) {
    a.m1.run(9999);
    b.m1.run(9999);
  }
  const std::vector<i16> sa(a.m1.samples().begin(), a.m1.samples().end());
  const std::vector<i16> sb(b.m1.samples().begin(), b.m1.samples().end());
  EXPECT_EQ(sa, sb);
}

TEST(M1AudioState, ARemainderPastItsDivisorIsRefused) {
  Board a;
  a.m1.run(777);
  std::vector<u8> image;
  Archive out(image);
  a.m1.serialize(out);
  // Both fields are 8 bytes wide and counted from the end of the image, so a change to what is
  // saved last must be followed here.
  for (size_t from_end : {size_t(24), size_t(16)}) {  // the 68000 and mix remainders
    std::vector<u8> bad = image;
    const u64 huge = ~u64(0);
    std::memcpy(&bad[bad.size() - from_end], &huge, 8);
    Board b;
    b.m1.run(333);
    std::vector<u8> before;
    Archive keep(before);
    b.m1.serialize(keep);
    Archive in{std::span<const u8>(bad)};
    b.m1.serialize(in);
    EXPECT_TRUE(in.failed());
    std::vector<u8> after;
    Archive again(after);
    b.m1.serialize(again);
    // Comparing whole images shows that a refused load leaves nothing half applied, including the
    // fields that come before the bad one.
    EXPECT_EQ(after, before);
    b.m1.run(25000);  // and it still runs
  }
}

}  // namespace
}  // namespace vrn::hw
