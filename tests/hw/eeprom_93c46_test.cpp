/*
 * Drives Eeprom93c46 one bit at a time over its select, clock and data lines, and checks its
 * commands, its files and its saved state. Wire turns whole commands into clock edges: select, a
 * start bit, opcode and address, then data bits in or out, then deselect. Writes and erases take
 * effect only after an enable command, which is why many tests call ewen() first. Tests also set
 * or read the chip's members directly, to prepare words without the protocol or to look at its
 * state in the middle of a command. LogToFile captures the log for tests that check messages.
 */
#include "hw/eeprom_93c46.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "app/log.h"
#include "state/archive.h"

namespace vrn::hw {
namespace {

// Drives the chip the way a board's control-register writes do: data in
// first, then a rising clock edge.
struct Wire {
  Eeprom93c46& chip;

  void select() { chip.set_cs(1); }
  void deselect() { chip.set_cs(0); }
  void clock_bit(int bit) {
    chip.set_di(u8(bit));
    chip.set_clock(1);
    // Ends with the clock low, so the next bit has a rising edge to shift on; a clock that stays
    // high shifts nothing.
    chip.set_clock(0);
  }
  // Start bit, two opcode bits, six address bits.
  void command(int opcode, int address) {
    clock_bit(1);
    // Both fields go out highest bit first. For example command(2, 5) clocks 1, then 1 0, then 0 0
    // 0 1 0 1, nine bits in all.
    for (int i = 1; i >= 0; --i) clock_bit((opcode >> i) & 1);
    for (int i = 5; i >= 0; --i) clock_bit((address >> i) & 1);
  }
  void data(u16 value) {
    for (int i = 15; i >= 0; --i) clock_bit((value >> i) & 1);
  }
  void ewen() {
    select();
    // With opcode 0 the top two of the six address bits choose the operation. 0x30 is 11 0000,
    // which enables writes; 0x00 disables them, 0x20 is erase all and 0x10 is write all.
    command(0, 0x30);
    deselect();
  }
  // Returns count + 1 bits. The dummy zero is already on the output after the last address bit, so
  // it is sampled before any further clock, and each clock after that brings one more bit.
  std::vector<int> read_bits(int address, int count) {
    select();
    command(2, address);
    std::vector<int> bits{chip.do_line()};  // the dummy zero
    for (int i = 0; i < count; ++i) {
      clock_bit(0);
      bits.push_back(chip.do_line());
    }
    deselect();
    return bits;
  }
  u16 read(int address) {
    const std::vector<int> bits = read_bits(address, 16);
    u16 v = 0;
    // Starts at index 1 to skip the dummy zero, then shifts the sixteen data bits in from the top.
    for (size_t i = 1; i < bits.size(); ++i) v = u16((v << 1) | bits[i]);
    return v;
  }
  void write(int address, u16 value) {
    select();
    command(1, address);
    // The word is stored on the sixteenth data bit, not when the chip is deselected. Deselecting
    // only returns the chip to idle, ready for the next start bit.
    data(value);
    deselect();
  }
};

// Sends the log to a temporary file at trace level while it lives, then restores the former level
// and deletes the file. The process id in the name keeps test processes that run at the same time
// apart.
class LogToFile {
 public:
  LogToFile() : m_path(std::filesystem::temp_directory_path() /
                       ("eeprom_log." + std::to_string(::getpid()))) {
    // The level has to be read before it is changed, or the destructor would restore trace.
    m_level = log::level();
    log::set_level(log::trace);
    log::open_file(m_path.string());
  }
  ~LogToFile() {
    log::close_file();
    log::set_level(m_level);
    std::filesystem::remove(m_path);
  }
  std::string text() {
    // Closing the file first makes sure that buffered lines are on disk before they are read. It
    // is then opened again, so that logging can go on after the call.
    log::close_file();
    std::ifstream in(m_path);
    std::string s((std::istreambuf_iterator<char>(in)), {});
    log::open_file(m_path.string());
    return s;
  }

 private:
  std::filesystem::path m_path;
  int m_level;
};

TEST(Eeprom93c46, read_shifts_out_a_dummy_zero_then_the_word_msb_first_then_ones) {
  Eeprom93c46 chip;
  chip.m_data[5] = 0x1234;
  Wire w{chip};
  // The first 0 is the dummy bit. Next come 0001 0010 0011 0100, which is 0x1234, and the last
  // three of the 19 clocks read 1 because the word has run out.
  const std::vector<int> expected = {0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 0, 1, 1, 1};
  EXPECT_EQ(w.read_bits(5, 19), expected);
  EXPECT_EQ(chip.m_address, 5u);  // no auto-increment
}

TEST(Eeprom93c46, write_needs_ewen_and_marks_dirty) {
  Eeprom93c46 chip;
  // Cleared by hand, so that the 1 expected later can only come from the enabled write. The
  // refused write must leave it at 0.
  chip.m_dirty = 0;
  Wire w{chip};
  LogToFile log;
  w.write(9, 0xBEEF);
  EXPECT_EQ(chip.m_data[9], 0xFFFF);
  EXPECT_EQ(chip.m_dirty, 0);
  EXPECT_NE(log.text().find("93c46: write to 09 ignored, writes are disabled"), std::string::npos);
  w.ewen();
  w.write(9, 0xBEEF);
  EXPECT_EQ(chip.m_data[9], 0xBEEF);
  EXPECT_EQ(chip.m_dirty, 1);
  EXPECT_EQ(w.read(9), 0xBEEF);
  EXPECT_EQ(chip.do_line(), 1);
}

// Opcode 3 erases the single word at the given address, so word 40 has to survive an erase of word
// 3. Erased words read 0xFFFF.
TEST(Eeprom93c46, erase_eral_and_ewds) {
  const struct {
    const char* what;
    bool enable;
    int opcode, address;
    u16 word3, word40;
  } cases[] = {
      {"erase with writes enabled clears one word", true, 3, 3, 0xFFFF, 0x4040},
      {"erase with writes disabled does nothing", false, 3, 3, 0x0303, 0x4040},
      {"eral with writes enabled clears every word", true, 0, 0x20, 0xFFFF, 0xFFFF},
      {"eral with writes disabled does nothing", false, 0, 0x20, 0x0303, 0x4040},
      {"wral writes nothing", true, 0, 0x10, 0x0303, 0x4040},
  };
  for (const auto& c : cases) {
    Eeprom93c46 chip;
    chip.m_data[3] = 0x0303;
    chip.m_data[40] = 0x4040;
    Wire w{chip};
    if (c.enable) w.ewen();
    w.select();
    w.command(c.opcode, c.address);
    // These commands carry no data bits here, so the last address bit already finishes them. The
    // chip reaches done even when writes are disabled and nothing was changed.
    EXPECT_EQ(chip.m_state, Eeprom93c46::done) << c.what;
    EXPECT_EQ(chip.do_line(), 1) << c.what;
    w.deselect();
    EXPECT_EQ(chip.m_data[3], c.word3) << c.what;
    EXPECT_EQ(chip.m_data[40], c.word40) << c.what;
  }
  Eeprom93c46 chip;
  Wire w{chip};
  w.ewen();
  EXPECT_EQ(chip.m_write_enable, 1);
  w.select();
  w.command(0, 0x00);  // EWDS
  w.deselect();
  EXPECT_EQ(chip.m_write_enable, 0);
}

TEST(Eeprom93c46, dropping_cs_mid_command_returns_to_idle) {
  Eeprom93c46 chip;
  chip.m_data[2] = 0xA5A5;
  Wire w{chip};
  w.select();
  // Clocks a start bit and the read opcode 1 0, then stops before any address bit. The deselect
  // must throw these three bits away, or the read below would take its own start bit as part of an
  // address.
  w.clock_bit(1);
  w.clock_bit(1);
  w.clock_bit(0);
  w.deselect();
  EXPECT_EQ(chip.m_state, Eeprom93c46::idle);
  EXPECT_EQ(chip.do_line(), 1);
  EXPECT_EQ(chip.m_bit_count, 0u);
  EXPECT_EQ(w.read(2), 0xA5A5);
}

TEST(Eeprom93c46, leading_zeros_and_falling_edges_shift_nothing) {
  Eeprom93c46 chip;
  chip.m_data[7] = 0x0F0F;
  Wire w{chip};
  w.select();
  w.clock_bit(0);
  w.clock_bit(0);
  // Zeros ahead of the start bit are not counted; counting begins with the first 1.
  EXPECT_EQ(chip.m_bit_count, 0u);
  chip.set_di(1);
  chip.set_clock(0);  // already low: nothing
  chip.set_clock(1);  // start bit
  chip.set_clock(1);  // held high: nothing
  EXPECT_EQ(chip.m_bit_count, 1u);
  chip.set_clock(0);
  EXPECT_EQ(chip.m_bit_count, 1u);
  // Opcode 2 and address 7 are clocked by hand, because command() would send a second start bit
  // and shift everything by one place.
  for (int i = 1; i >= 0; --i) w.clock_bit((2 >> i) & 1);
  for (int i = 5; i >= 0; --i) w.clock_bit((7 >> i) & 1);
  EXPECT_EQ(chip.m_state, Eeprom93c46::reading);
  w.deselect();
}

TEST(Eeprom93c46, files_load_exactly_128_bytes) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("eeprom_test." + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const struct {
    const char* what;
    size_t size;
    bool loads;
  } cases[] = {
      {"exact image", 128, true},
      {"longer image loads its first 128 bytes", 200, true},
      {"short image is refused and erases", 100, false},
      {"empty file is refused", 0, false},
  };
  LogToFile log;
  for (const auto& c : cases) {
    const auto path = (dir / "x.eeprom").string();
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      // Each byte holds its own offset, which makes the byte order visible. Bytes 0 and 1 give
      // word 0 as 0x0100, and bytes 126 and 127 give word 63 as 0x7F7E, both low byte first.
      for (size_t i = 0; i < c.size; ++i) out.put(char(i));
    }
    Eeprom93c46 chip;
    // A value found neither in the file nor in an erased chip, so both a load and a refusal have
    // to replace it.
    chip.m_data[0] = 0x1111;
    EXPECT_EQ(chip.load_file(path), c.loads) << c.what;
    if (c.loads) {
      EXPECT_EQ(chip.m_data[0], 0x0100) << c.what;
      EXPECT_EQ(chip.m_data[63], 0x7F7E) << c.what;
      EXPECT_EQ(chip.m_dirty, 0) << c.what;
    } else {
      // A file that is too short erases the whole chip, whereas a missing file, tested below,
      // leaves the words alone.
      for (u16 word : chip.m_data) ASSERT_EQ(word, 0xFFFF) << c.what;
    }
  }
  const std::string text = log.text();
  EXPECT_NE(text.find("eeprom '"), std::string::npos);
  EXPECT_NE(text.find("' is 100 bytes, expected 128; ignoring it"), std::string::npos);
  EXPECT_NE(text.find("loaded eeprom from "), std::string::npos);

  Eeprom93c46 chip;
  chip.m_data[1] = 0x1234;
  chip.m_data[0] = 0xFFFF;
  EXPECT_FALSE(chip.load_file((dir / "missing.eeprom").string()));  // silent, unchanged
  EXPECT_EQ(chip.m_data[1], 0x1234);
  std::filesystem::remove_all(dir);
}

TEST(Eeprom93c46, save_writes_little_endian_words_and_keeps_dirty) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("eeprom_save." + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Eeprom93c46 chip;
  chip.m_data[0] = 0xABCD;
  chip.m_data[63] = 0x0102;
  const auto path = (dir / "g.eeprom").string();
  ASSERT_TRUE(chip.save_file(path));
  // Saving does not clear the flag, so a caller cannot take m_dirty as a sign that the file is out
  // of date.
  EXPECT_EQ(chip.m_dirty, 1);
  std::ifstream in(path, std::ios::binary);
  const std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(bytes.size(), 128u);
  // 0xABCD is stored as CD then AB. Word 63 starts at byte 63 × 2 = 126, so 0x0102 ends the file
  // as 02, 01.
  EXPECT_EQ(bytes[0], 0xCD);
  EXPECT_EQ(bytes[1], 0xAB);
  EXPECT_EQ(bytes[126], 0x02);
  EXPECT_EQ(bytes[127], 0x01);
  // A path that cannot be written (its folder is missing) reports failure.
  LogToFile log;
  EXPECT_FALSE(chip.save_file((dir / "no" / "such" / "g.eeprom").string()));
  EXPECT_NE(log.text().find("could not write eeprom to '"), std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST(Eeprom93c46, state_is_158_bytes_and_a_read_resumes_in_a_fresh_chip) {
  Eeprom93c46 chip;
  chip.m_data[12] = 0xC3A5;
  Wire w{chip};
  w.select();
  w.command(2, 12);
  // Stops after five of the sixteen data bits, so the image must carry the position within the
  // word as well as the words themselves.
  for (int i = 0; i < 5; ++i) w.clock_bit(0);
  std::vector<u8> state;
  {
    Archive ar(state);
    chip.serialize(ar);
  }
  // The 64 words take 128 of these bytes; the other 30 hold the state of the interface.
  EXPECT_EQ(state.size(), 158u);
  Eeprom93c46 fresh;
  Archive load{std::span<const u8>(state)};
  fresh.serialize(load);
  ASSERT_FALSE(load.failed());
  Wire f{fresh};
  // Fourteen clocks cover the 11 data bits that are left and three more, so the ones after the end
  // of the word are compared too.
  for (int i = 0; i < 14; ++i) {
    w.clock_bit(0);
    f.clock_bit(0);
    EXPECT_EQ(fresh.do_line(), chip.do_line()) << i;
  }
}

TEST(Eeprom93c46, a_write_saved_halfway_completes_in_a_fresh_chip) {
  Eeprom93c46 chip;
  Wire w{chip};
  w.ewen();
  w.select();
  w.command(1, 33);
  const u16 value = 0x6C39;
  // Sends the high byte, 0x6C, before the save. The low byte, 0x39, goes to both chips after the
  // load.
  for (int i = 15; i >= 8; --i) w.clock_bit((value >> i) & 1);
  std::vector<u8> state;
  {
    Archive ar(state);
    chip.serialize(ar);
  }
  Eeprom93c46 fresh;
  Archive load{std::span<const u8>(state)};
  // The fresh chip never receives an enable command, so its write can succeed only if the write
  // enable comes across in the image, along with the address and the bits shifted so far.
  fresh.serialize(load);
  ASSERT_FALSE(load.failed());
  Wire f{fresh};
  for (int i = 7; i >= 0; --i) {
    w.clock_bit((value >> i) & 1);
    f.clock_bit((value >> i) & 1);
  }
  EXPECT_EQ(fresh.m_data[33], value);
  EXPECT_EQ(fresh.m_data, chip.m_data);
  EXPECT_EQ(fresh.m_state, Eeprom93c46::done);
}

TEST(Eeprom93c46, restored_state_or_address_out_of_range_fails_the_load) {
  Eeprom93c46 chip;
  std::vector<u8> state;
  {
    Archive ar(state);
    chip.serialize(ar);
  }
  // The interface fields follow the 128 bytes of words: the state is at 128, the bit count at 140
  // and the address at 144. Each value is just past its limit: states go up to 4, addresses up to
  // 63, and a data word has 16 bits.
  const struct {
    const char* what;
    size_t offset;
    u8 value;
  } cases[] = {
      {"state 5", 128, 5},
      {"address 64", 128 + 4 + 4 + 8, 64},
      {"bit count 17", 128 + 4 + 4 + 4, 17},
  };
  for (const auto& c : cases) {
    std::vector<u8> bad = state;
    // Changes one byte of a good image, so the load can fail only because of that field.
    bad[c.offset] = c.value;
    Eeprom93c46 fresh;
    Archive load{std::span<const u8>(bad)};
    fresh.serialize(load);
    EXPECT_TRUE(load.failed()) << c.what;
    // Even after a refused load the chip must hold values in range, since the address is used to
    // index the 64 words.
    EXPECT_LT(fresh.m_address, Eeprom93c46::word_count) << c.what;
    EXPECT_LT(fresh.m_state, 5u) << c.what;
  }
}

}  // namespace
}  // namespace vrn::hw
