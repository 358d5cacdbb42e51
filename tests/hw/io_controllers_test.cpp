/*
 * Checks two I/O controllers that share a port scheme: a set bit in the direction register at 8
 * makes a port read its input function, a clear one its latch. Separate tests then cover what
 * differs, chiefly the command and data registers of the 5338a and the stepping analog multiplexer
 * of the 5649. The surrounding machine is stood in for by callbacks, and log messages are caught
 * by sending the log to a temporary file. The last test saves both chips and loads the result into
 * new ones.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "app/log.h"
#include "hw/io_315_5338a.h"
#include "hw/io_315_5649.h"
#include "state/archive.h"

namespace vrn::hw {
namespace {

// Runs the body with logging at trace level and returns what it wrote. The process id in the file
// name keeps test processes running side by side out of each other's logs.
std::string debug_log_of(const std::function<void()>& body) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("io_log." + std::to_string(::getpid()));
  const int level = log::level();
  log::set_level(log::trace);
  log::open_file(path.string());
  body();
  // The file is closed before it is read back, so that no line is still waiting in a buffer.
  log::close_file();
  log::set_level(level);
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(path);
  return text;
}

// Reads of ports 0-6 through the direction register, the same on both chips.
template <typename Chip>
void check_port_directions(u8 reset_direction) {
  Chip chip;
  EXPECT_EQ(chip.m_direction, reset_direction);
  chip.m_inputs[2] = [] { return u8(0x3C); };
  // On the chip that resets to all inputs this port is not an output yet, but the write must still
  // fill the latch for the read further down.
  chip.write(2, 0x99);       // the latch
  chip.write(8, 0x04);       // port 2 input
  EXPECT_EQ(chip.read(2), 0x3C);
  chip.write(8, 0x00);       // port 2 output: reads its latch, callback installed or not
  EXPECT_EQ(chip.read(2), 0x99);
  chip.write(8, 0x08);       // port 3 input without a function
  EXPECT_EQ(chip.read(3), 0xFF);
  EXPECT_EQ(chip.read(-1), 0xFF);
  EXPECT_EQ(chip.read(99), 0xFF);
  chip.write(99, 1);  // ignored
}

TEST(IoControllers, ports_read_inputs_or_latches_by_direction) {
  check_port_directions<Io5338a>(0x00);
  check_port_directions<Io5649>(0xFF);
}

TEST(Io5338a, port_turning_back_to_output_replays_its_latch) {
  Io5338a io;
  std::vector<u8> out3;
  io.set_output_callback(3, [&](u8 v) { out3.push_back(v); });
  io.write(3, 0x5A);
  // Drops anything the write itself sent, so that what follows comes from direction changes alone.
  out3.clear();
  io.write(8, 0x08);
  EXPECT_TRUE(out3.empty());
  io.write(8, 0x00);
  EXPECT_EQ(out3, (std::vector<u8>{0x5A}));
  io.write(8, 0x00);  // no change: no replay
  EXPECT_EQ(out3.size(), 1u);
}

TEST(Io5338a, special_registers) {
  Io5338a io;
  std::vector<u16> latch_seen;
  std::vector<std::pair<u16, u8>> commands;
  io.m_port12_read = [&](u16 latch) {
    latch_seen.push_back(latch);
    return u8(0x42);
  };
  io.m_command = [&](u16 arg, u8 data) { commands.push_back({arg, data}); };
  // Port 10 holds a data byte, and commands 0 and 1 on port 9 copy it into the low and high half
  // of the latch: 0x34, then 0x12, gives 0x1234.
  io.write(10, 0x34);
  io.write(9, 0x00);
  io.write(10, 0x12);
  io.write(9, 0x01);
  EXPECT_EQ(io.m_data_latch, 0x1234);
  EXPECT_EQ(io.read(12), 0x42);
  EXPECT_EQ(latch_seen, (std::vector<u16>{0x1234}));
  // Command 0x07 passes on the latch with the current data byte, still 0x12. Command 0x75 instead
  // passes its low three bits, 5, with the new byte 0x77.
  io.write(9, 0x07);
  io.write(10, 0x77);
  io.write(9, 0x75);
  EXPECT_EQ(commands, (std::vector<std::pair<u16, u8>>{{0x1234, 0x12}, {5, 0x77}}));
  // Ports 8, 10 and 11 read back the direction, the last data byte and the last command.
  const struct {
    int port;
    u8 value;
  } reads[] = {{8, 0x00}, {10, 0x77}, {11, 0x75}, {13, 0x08}, {7, 0xFF}, {9, 0xFF}, {14, 0xFF}};
  for (const auto& r : reads) EXPECT_EQ(io.read(r.port), r.value) << "port " << r.port;
  // The shared-memory commands are exactly 0x70 to 0x77.
  commands.clear();
  for (const u8 command : {u8(0x70), u8(0x77), u8(0x78)}) io.write(9, command);
  EXPECT_EQ(commands, (std::vector<std::pair<u16, u8>>{{0, 0x77}, {7, 0x77}}));
  Io5338a bare;
  EXPECT_EQ(bare.read(12), 0xFF);
}

TEST(Io5338a, unknown_commands_log_and_0x87_is_silent) {
  Io5338a io;
  const std::string text = debug_log_of([&] {
    io.write(9, 0x99);
    io.write(9, 0x87);
  });
  // Finding this message also shows that the capture works, which gives the missing 0x87 message
  // below its meaning.
  EXPECT_NE(text.find("315-5338a: unknown command 99"), std::string::npos);
  EXPECT_EQ(text.find("unknown command 87"), std::string::npos);
}

TEST(Io5649, multiplexer_steps_on_every_converter_read) {
  Io5649 io;
  // The channel number is captured by value, because the functions run after the loop has ended.
  for (u8 ch = 0; ch < 8; ++ch) io.m_analog[ch] = [ch] { return u8(0xA0 + ch); };
  io.m_analog[1] = nullptr;
  io.write(15, 0x0D);  // only the low three bits count: channel 5
  std::vector<u8> got;
  for (int i = 0; i < 8; ++i) got.push_back(io.read(15));
  // Each read returns the current channel and then steps: 5, 6, 7, then round to 0. Channel 1 has
  // no function and gives 0xFF.
  EXPECT_EQ(got, (std::vector<u8>{0xA5, 0xA6, 0xA7, 0xA0, 0xFF, 0xA2, 0xA3, 0xA4}));
  EXPECT_EQ(io.m_mux, 5);
}

TEST(Io5649, special_registers) {
  Io5649 io;
  std::vector<u8> port10;
  EXPECT_EQ(io.read(12), 0x00);  // no function: 0
  io.set_port12_10_callbacks([] { return u8(0x5E); }, [&](u8 v) { port10.push_back(v); });
  const struct {
    int port;
    u8 value;
  } reads[] = {{11, 0x00}, {12, 0x5E}, {13, 0x0C}, {7, 0xFF}, {8, 0xFF}, {10, 0xFF}, {14, 0xFF}};
  for (const auto& r : reads) EXPECT_EQ(io.read(r.port), r.value) << "port " << r.port;
  io.write(10, 0x21);
  EXPECT_EQ(port10, (std::vector<u8>{0x21}));
  std::vector<u8> out0;
  io.set_output_callback(0, [&](u8 v) { out0.push_back(v); });
  // Port 0 is still an input here, as the direction resets to 0xFF, yet the write reaches the
  // callback.
  io.write(0, 0x11);
  io.write(8, 0x00);  // no latch replay on this chip
  EXPECT_EQ(out0, (std::vector<u8>{0x11}));
  // The mode is stored whole, but only bits 0x30 of 0x31 are reported.
  const std::string text = debug_log_of([&] { io.write(14, 0x31); });
  EXPECT_EQ(io.m_mode, 0x31);
  EXPECT_NE(text.find("315-5649: unimplemented mode bits 30"), std::string::npos);
}

TEST(IoControllers, state_sizes_and_round_trips) {
  Io5338a a;
  a.write(1, 0x12);
  a.write(8, 0x40);
  a.write(10, 0xEE);
  a.write(9, 0x01);
  std::vector<u8> sa;
  {
    Archive ar(sa);
    a.serialize(ar);
  }
  EXPECT_EQ(sa.size(), 12u);
  Io5338a a2;
  Archive la{std::span<const u8>(sa)};
  a2.serialize(la);
  ASSERT_FALSE(la.failed());
  EXPECT_EQ(a2.m_latches, a.m_latches);
  // Only the high half was loaded, so 0xEE becomes 0xEE00.
  EXPECT_EQ(a2.m_data_latch, 0xEE00);
  EXPECT_EQ(a2.read(8), 0x40);

  Io5649 b;
  for (u8 ch = 0; ch < 8; ++ch) b.m_analog[ch] = [ch] { return ch; };
  b.write(15, 6);
  b.write(14, 0x03);
  b.write(4, 0x44);
  std::vector<u8> sb;
  {
    Archive ar(sb);
    b.serialize(ar);
  }
  EXPECT_EQ(sb.size(), 10u);
  Io5649 b2;
  for (u8 ch = 0; ch < 8; ++ch) b2.m_analog[ch] = [ch] { return ch; };
  Archive lb{std::span<const u8>(sb)};
  b2.serialize(lb);
  ASSERT_FALSE(lb.failed());
  // Starting from 6, four reads cover channels 6, 7, 0 and 1, so a position that was not restored
  // would show.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b2.read(15), b.read(15));
  EXPECT_EQ(b2.m_mode, 0x03);

  sb[9] = 8;  // multiplexer position beyond the eight channels
  Io5649 b3;
  Archive bad{std::span<const u8>(sb)};
  b3.serialize(bad);
  EXPECT_TRUE(bad.failed());
  // The refused position must not stay behind, since it would index past the last channel.
  EXPECT_LT(b3.m_mux, 8);
}

}  // namespace
}  // namespace vrn::hw
