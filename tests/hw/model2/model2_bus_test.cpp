// The 2A-CRX board's main-CPU bus: a table of accesses with the values they
// return and the unmapped accesses they leave counted.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "model2_fixture.h"

namespace vrn::hw {
namespace {

using test::Board;

using Op = test::BusOp;
using Access = test::BusAccess;

// Drives the board's bus one access at a time, without running a program on the i960. Each BusCase
// row gets a new board; run_bus_case clears the unmapped counts, calls setup, makes the accesses
// in order, compares both count maps and calls verify last. Accesses within a row build on each
// other, but nothing carries over to the next row. The Model2BusTiming tests share a fixture
// instead and check what a row does not hold: cycle costs, the wait on an empty FIFO and the log
// lines.
struct BusCase {
  const char* name;
  std::vector<Access> accesses;
  // Keyed by the first address of the megabyte, with the number of accesses there. The whole map
  // is compared, so an empty one demands that no read was unmapped.
  std::map<u32, u64> unmapped_reads;
  std::map<u32, u64> unmapped_writes;
  std::function<void(Model2&)> setup = nullptr;
  // Runs after the counts are compared, so bus reads made here cannot upset them.
  std::function<void(Model2&)> verify = nullptr;
};

// GoogleTest finds this by its name and prints the row's name instead of the struct's raw bytes.
void PrintTo(const BusCase& c, std::ostream* os) { *os << c.name; }

std::vector<u8> pattern(size_t size, u8 seed) {
  std::vector<u8> v(size);
  // The step of 7 is odd, so 256 bytes in a row take every value once, and i >> 8 shifts the next
  // 256 by one. Seed 3 starts with 3, 10, 17, 24; the sequence repeats after 64 KiB.
  for (size_t i = 0; i < size; ++i) v[i] = u8(seed + i * 7 + (i >> 8));
  return v;
}

// In the first row the 32-bit read at 0x1FFFFE needs two bytes past the program's end, so it is
// counted under 0x00100000, the megabyte it starts in. The 16-bit read at the same address still
// fits.
const BusCase bus_cases[] = {
    {"program_read_across_its_end_is_unmapped",
     {{Op::r32, 0x1FFFFC, 0x00000000}, {Op::r32, 0x1FFFFE, 0}, {Op::r16, 0x1FFFFE, 0}},
     {{0x00100000, 1}}, {}},
    {"program_writes_are_dropped_inside_and_unmapped_past_the_region",
     {{Op::w32, 0x000100, 0xDEADBEEF}, {Op::r32, 0x000100, 0x00000000}, {Op::w8, 0x200000 - 1, 1}},
     {}, {}},
    {"odd_io_addresses_read_all_ones_and_ignore_writes",
     {{Op::w16, 0x1C00011, 0x00}, {Op::r16, 0x1C00011, 0xFFFF}, {Op::r8, 0x1C00013, 0xFF},
      {Op::w16, 0x1C00010, 0x0F}, {Op::r16, 0x1C00010, 0xFF}},
     {}, {},
     nullptr,
     [](Model2& m) { EXPECT_EQ(m.m_io.m_direction, 0x0F); }},
    {"request_register_ands_the_value_in",
     {{Op::w32, 0xE80000, 0xFFFFFFFF}, {Op::r32, 0xE80000, 0x405}, {Op::w32, 0xE80000, 0xFFFFFBFF},
      {Op::r32, 0xE80000, 0x005}, {Op::w32, 0xE80000, 0}, {Op::r32, 0xE80000, 0}},
     {}, {},
     [](Model2& m) { m.m_intreq = 0x405; }},
    {"enable_register_takes_its_value_later",
     {{Op::w32, 0xE80004, 0x405}, {Op::r32, 0xE80004, 0x001}},
     {}, {},
     [](Model2& m) { m.m_intena = 1; },
     [](Model2& m) {
       // The write parks 0x405 as pending while the register still reads 1, opens a deadline and
       // sets the CPU's stop flag.
       EXPECT_EQ(m.m_pending_intena, 0x405u);
       EXPECT_EQ(m.m_intena_pending, 1);
       EXPECT_EQ(m.m_deadline_open, 1);
       EXPECT_EQ(m.m_cpu.m_stop, 1);
     }},
    {"geometry_command_port_drops_unaligned_words_without_bit_31",
     {{Op::w32, 0x800004, 0x00001234}, {Op::w32, 0x800008, 0x00001234},
      {Op::r32, 0x802008, 0}, {Op::w32, 0x800004, 0x80001234}, {Op::w32, 0x800018, 0x80345678},
      {Op::w32, 0x800010, 0x00000055}, {Op::w32, 0x800C10, 0x00000066}, {Op::r32, 0x802008, 16}},
     {}, {},
     nullptr,
     [](Model2& m) {
       // The two writes of 0x1234 before this one left nothing: their addresses are off a 16-byte
       // boundary and bit 31 is clear.
       EXPECT_EQ(m.m_display_list[0], 0x80001234u);
       // The port's offset goes into the word: 0x18 rounds down to 0x10, and 0x10 << 19 is
       // 0x800000. Bits 20 and 21 of the data are lost, which gives 0x80845678.
       EXPECT_EQ(m.m_display_list[1], (0x10u << 19) | 0x80045678u);
       EXPECT_EQ(m.m_display_list[2], (0x10u << 19) | 0x55u);
       EXPECT_EQ(m.m_display_list[3], (0xC10u << 19) | 0x66u);
       EXPECT_EQ(m.m_display_list[4], Model2::display_list_fill);
     }},
    {"display_list_pointer_start_and_data_port",
     {{Op::w32, 0x801008, 0xFFF00010}, {Op::r32, 0x801008, 0}, {Op::r32, 0x802008, 0x10},
      {Op::w32, 0x804000, 0xAABBCCDD}, {Op::r32, 0x804000, 0xFFFFFFFF},
      {Op::w32, 0x803008, 0x12345678}, {Op::r32, 0x803008, 0x45678},
      {Op::r32, 0x900010, 0xAABBCCDD}, {Op::r32, 0x920010, 0xAABBCCDD},
      {Op::w32, 0x960014, 0x01020304}, {Op::r32, 0x900014, 0x01020304}},
     {}, {}},
    {"geometrizer_upload_counts_data_words_without_storing_them",
     {{Op::w32, 0x980008, 0x80000000}, {Op::w32, 0x804000, 1}, {Op::w32, 0x804000, 2},
      {Op::w32, 0x980008, 0}, {Op::r32, 0x980008, 0}, {Op::r32, 0x802008, 0}},
     {}, {},
     nullptr,
     [](Model2& m) {
       // While bit 31 of 0x980008 is set, words written to the data port are counted and leave the
       // list and its pointer alone.
       EXPECT_EQ(m.m_geo_upload_count, 2u);
       EXPECT_EQ(m.m_display_list[0], Model2::display_list_fill);
     }},
    {"texture_writes_replace_one_texel_reads_see_both",
     {{Op::w16, 0x12000004, 0xBEEF}, {Op::r32, 0x12000000, 0xBEEF1111},
      {Op::w32, 0x12200008, 0x12345678}, {Op::r32, 0x12000004, 0x22225678},
      {Op::w16, 0x1240000C, 0x7777}, {Op::r32, 0x12400004, 0x77770000}},
     {}, {},
     [](Model2& m) {
       // A word holds two texels, and writes space the words twice as far apart as reads: a write
       // at offset 4 changes the upper half of word 0, while a read at offset 4 returns word 1.
       // Storing here directly leaves the generation to count only the three bus writes, from 1 to
       // 4.
       m.m_texture[0][0] = 0x22221111;
       m.m_texture[0][1] = 0x22221111;
     },
     [](Model2& m) { EXPECT_EQ(m.texture_generation(), 4u); }},
    {"one_mebibyte_of_main_data_serves_only_its_bytes",
     {{Op::r32, 0x2100000, 0}, {Op::r32, 0x6000000, 0}, {Op::r8, 0x6FFFFFF, 0},
      {Op::w32, 0x2000000, 0x1}, {Op::w32, 0x2100000, 0x1}},
     {{0x02100000, 1}, {0x06000000, 1}, {0x06F00000, 1}}, {{0x02100000, 1}},
     nullptr,
     [](Model2& m) {
       const std::span<const u8> data = m.m_main_data;
       EXPECT_EQ(m.read32(0x2000000), u32(data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24));
       EXPECT_EQ(m.read8(0x20FFFFF), data[0xFFFFF]);
     }},
    {"identification_bytes",
     {{Op::r32, 0x980030, 0x51455800}, {Op::r8, 0x980031, 0x58}, {Op::r16, 0x98003E, 0x4655},
      {Op::r32, 0x98003E, 0x4655}, {Op::w32, 0x980030, 5}, {Op::r32, 0x980020, 0}},
     {}, {}},
    {"frame_control_reads_the_parity_of_the_frame_count",
     {{Op::w32, 0x98000C, 0xFF}, {Op::r32, 0x98000C, 0x7}, {Op::w32, 0x10000000, 0x4005},
      {Op::r32, 0x10000000, 0x4005}, {Op::r32, 0x98000C, 0x3}, {Op::r32, 0x10800000, 0}},
     {}, {},
     [](Model2& m) { m.m_frames = 2; },
     [](Model2& m) { EXPECT_TRUE(m.render_test_mode()); }},
    {"polygon_count_of_the_last_pass_or_its_4x3_part_when_widened",
     {{Op::r32, 0x10400000, 5}, {Op::r16, 0x105FFFFE, 5}},
     {}, {},
     [](Model2& m) {
       m.m_pass_polygons = 5;
       m.m_pass_polygons_4x3 = 2;
     },
     [](Model2& m) {
       // Widening switches the register to the 4:3 count; a width of 0 brings the full count back.
       m.set_extra_width(64);
       EXPECT_EQ(m.read32(0x10400000), 2u);
       m.set_extra_width(0);
       EXPECT_EQ(m.read32(0x10400000), 5u);
     }},
    {"luminance_ram_holds_one_byte_per_word",
     {{Op::w32, 0x12800008, 0x1AB}, {Op::r32, 0x12800008, 0xAB}, {Op::r8, 0x1280000B, 0xAB},
      {Op::r32, 0x1281FFFC, 0}},
     {}, {},
     nullptr,
     [](Model2& m) {
       EXPECT_EQ(m.m_luma_ram[2], 0xAB);
       EXPECT_EQ(m.pens_generation(), 2u);
     }},
    {"timers_count_down_from_the_write",
     {{Op::w32, 0xF00004, 100}, {Op::r32, 0xF00004, 100}, {Op::r32, 0xF00008, 0xFFFFF}},
     {}, {},
     nullptr,
     [](Model2& m) {
       // Moving the master clock by hand stands for elapsed time: 100 less 30 leaves 70.
       m.m_master = 30;
       EXPECT_EQ(m.read32(0xF00004), 70u);
       m.m_master = 100;
       EXPECT_EQ(m.read32(0xF00006), 0u);
     }},
    {"comm_registers_odd_offsets_read_all_ones",
     {{Op::r16, 0x1A04001, 0xFFFF}, {Op::r16, 0x1A04000, 0xFE}, {Op::r8, 0x1A14003, 0xFF},
      {Op::w32, 0x1A03FFC, 0x11223344}, {Op::r32, 0x1A13FFC, 0x11223344}},
     {}, {}},
    {"unmapped_accesses_are_counted_by_megabyte",
     {{Op::r8, 0x700000, 0}, {Op::r32, 0x7FFFFC, 0}, {Op::w32, 0x3000000 + 0x1000000, 1},
      {Op::r16, 0x1020000, 0}, {Op::w16, 0x1020000, 1}, {Op::r32, 0x881000, 0},
      {Op::w32, 0x10400000, 1}, {Op::r32, 0x1C00040, 0}, {Op::w32, 0x1C00040, 1}},
     {{0x00700000, 2}, {0x01000000, 1}, {0x00800000, 1}, {0x01C00000, 1}},
     {{0x04000000, 1}, {0x10400000, 1}}},
    {"coprocessor_ports",
     {{Op::w32, 0x880120, 0xFF812345}, {Op::w32, 0x884000, 0xCAFEBABE},
      {Op::r32, 0x980004, 1}, {Op::w32, 0x980000, 0x80000000}, {Op::r32, 0x980000, 0x80000000},
      {Op::w32, 0x884000, 0x11}, {Op::w32, 0x884004, 0x22}},
     {}, {},
     nullptr,
     [](Model2& m) {
       ASSERT_EQ(m.m_copro.m_in_fifo.size(), 2u);
       // The offset 0x120 << 19 is 0x09000000; with the data's low 23 bits, 0x012345, and bit 31
       // set this makes 0x89012345.
       EXPECT_EQ(m.m_copro.m_in_fifo.m_queue[0], 0x89012345u);
       EXPECT_EQ(m.m_copro.m_in_fifo.m_queue[1], 0xCAFEBABEu);
       // Bit 31 of 0x980000 turns the data port from the FIFO to program upload, so the last two
       // writes count here and the FIFO stays at two.
       EXPECT_EQ(m.m_copro.m_upload_count, 2u);
       EXPECT_EQ(m.m_copro.m_program[1], 0x22u);
     }},
    {"flag_forms_answer_burst_capability_and_count_the_rest",
     {{Op::r32f, 0x500000, 0, 1}, {Op::r32f, 0x980000, 0, 0}, {Op::r8f, 0x804000, 0xFF, 1},
      {Op::w32f, 0x880000, 0, 1}, {Op::w32f, 0x884000, 0, 0}, {Op::w8f, 0x1800000, 0, 1},
      {Op::r32f, 0x1C00000, 0xFF00FF, 0}},
     {}, {},
     nullptr,
     [](Model2& m) {
       EXPECT_EQ(m.m_no_burst_reads[0x009], 1u);
       EXPECT_EQ(m.m_no_burst_reads[0x01C], 1u);
       // The index is the address's megabyte, so 0x880000 and 0x884000 share this entry; only the
       // second was answered without burst.
       EXPECT_EQ(m.m_no_burst_writes[0x008], 1u);
       EXPECT_EQ(m.m_no_burst_reads[0x005], 0u);
     }},
    {"direct_stores_keep_the_video_bookkeeping",
     {{Op::w16, 0x1800002, 0x7FFF}, {Op::w32, 0x1810000, 1}, {Op::w8, 0x1000000, 1},
      {Op::w32, 0x1080020, 0x11111111}, {Op::w32, 0x118003E, 0x22222222},
      {Op::r32, 0x1100000, 0x00000001}},
     {}, {},
     nullptr,
     [](Model2& m) {
       EXPECT_EQ(m.pens_generation(), 3u);
       EXPECT_TRUE(m.palette_dirty());
       EXPECT_EQ(m.tile_ram_generation(), 2u);
       // 0x118003E is a mirror of 0x108003E, so both writes raise the count and land in the same
       // RAM.
       EXPECT_EQ(m.char_ram_generation(), 3u);
       EXPECT_EQ(m.m_char_ram[0x20], 0x11);
       EXPECT_EQ(m.m_char_ram[0x3E], 0x22);
     }},
};

class Model2Bus : public ::testing::TestWithParam<BusCase> {};

TEST_P(Model2Bus, accesses) {
  const BusCase& c = GetParam();
  Board b;
  // Padding to 2 MiB makes the program reach 0x1FFFFF, the edge the first rows probe. The regions
  // must be set before init, which moves the ROM set away.
  b.set_program("main:\n    ret\n", 0x200000);
  b.roms.set_region("main_data", pattern(0x100000, 3));
  ASSERT_TRUE(b.init());
  test::run_bus_case(b.m(), c);
}

// The row names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, Model2Bus, ::testing::ValuesIn(bus_cases),
                         [](const auto& info) { return std::string(info.param.name); });

class Model2BusTiming : public ::testing::Test {
 protected:
  void SetUp() override {
    b.set_program();
    ASSERT_TRUE(b.init());
  }
  // The cycles an access costs the i960's current slice.
  template <typename F>
  i32 cost(F&& access) {
    // The budget is set anew for each call, so earlier accesses do not show. An access with 3 wait
    // cycles leaves 997 and gives 3.
    b.m().m_cpu.m_remaining = 1000;
    access(b.m());
    return 1000 - b.m().m_cpu.m_remaining;
  }
  Board b;
};

TEST_F(Model2BusTiming, wait_states_apply_to_every_access_but_fetches_and_byte_flag_stores) {
  Model2& m = b.m();
  m.write8(0xE00008, 0x02);  // work RAM: 3 cycles
  m.write8(0xE00000, 0x10);  // program ROM: 12 cycles
  EXPECT_EQ(cost([](Model2& m) { m.read32(0x500000); }), 3);
  EXPECT_EQ(cost([](Model2& m) { m.write16(0x500002, 1); }), 3);
  EXPECT_EQ(cost([](Model2& m) { m.read32_with_flags(0x500000); }), 3);
  EXPECT_EQ(cost([](Model2& m) { m.write32_with_flags(0x500000, 1); }), 3);
  EXPECT_EQ(cost([](Model2& m) { m.write8_with_flags(0x500000, 1); }), 0);
  EXPECT_EQ(cost([](Model2& m) { m.fetch32(0x500000); }), 0);
  EXPECT_EQ(cost([](Model2& m) { m.read8(0x000000); }), 12);
  m.write8(0xE00008, 0x42);  // bit 6 turns the window's waits off
  EXPECT_EQ(cost([](Model2& m) { m.read32(0x500000); }), 0);
}

// Unlike the wait states, this cost also falls on fetches and byte stores with flags.
TEST_F(Model2BusTiming, tile_ram_costs_sixteen_cycles_on_every_path) {
  EXPECT_EQ(cost([](Model2& m) { m.read16(0x1000000); }), 16);
  EXPECT_EQ(cost([](Model2& m) { m.write8_with_flags(0x1110000, 1); }), 16);
  EXPECT_EQ(cost([](Model2& m) { m.fetch32(0x1010000); }), 16);
  EXPECT_EQ(cost([](Model2& m) { m.read32(0x1080000); }), 0);
  EXPECT_EQ(b.m().read8(0x1000000), 1);  // the mirror at 0x1110000 is the same RAM
}

TEST_F(Model2BusTiming, plain_memory_for_the_polling_fast_forward) {
  Model2& m = b.m();
  for (u32 a : {0x000000u, 0x1FFFFFu, 0x500000u, 0x5FFFFFu, 0x98000Cu, 0x98000Fu})
    EXPECT_TRUE(m.is_plain_memory(a)) << std::hex << a;
  // The first addresses past the two memories, the registers on either side of 0x98000C, and
  // 0x884000, where a read takes a word from the FIFO.
  for (u32 a : {0x200000u, 0x600000u, 0x980008u, 0x980010u, 0x884000u, 0x1D00000u})
    EXPECT_FALSE(m.is_plain_memory(a)) << std::hex << a;
}

TEST_F(Model2BusTiming, empty_output_fifo_with_a_halted_coprocessor_makes_the_load_wait) {
  Model2& m = b.m();
  ASSERT_TRUE(m.m_copro.m_core.m_halted);
  m.m_cpu.m_ip = 0x1000;
  m.m_cpu.m_pip = 0x0FFC;
  EXPECT_EQ(m.read32(0x884000), 0u);
  EXPECT_EQ(m.m_cpu.m_retry, 1);
  // The instruction pointer goes back from 0x1000 to the load at 0x0FFC, so the load runs again
  // after the wait; the 0 returned above is not data.
  EXPECT_EQ(m.m_cpu.m_ip, 0x0FFCu);
  EXPECT_EQ(m.m_cpu.m_waiting, 1);
  EXPECT_EQ(m.m_catch_up_cycles, 0u);
  // The coprocessor's answer releases the i960.
  m.m_copro.m_out_fifo.push(5);
  // The push alone ends the wait, and the repeated read then takes the 5.
  EXPECT_EQ(m.m_cpu.m_waiting, 0);
  EXPECT_EQ(m.read32(0x884000), 5u);
}

TEST_F(Model2BusTiming, unmapped_accesses_are_logged_only_on_request_and_reported) {
  test::LogCapture log;
  Model2& m = b.m();
  // This read is counted though not logged, and makes up one of the 2 reported below.
  m.read32(0x700000);
  EXPECT_EQ(log.text().find("unmapped read"), std::string::npos);
  m.set_log_unmapped(true);
  m.m_cpu.m_pip = 0x1234;
  m.read16(0x700010);
  m.write32(0x4000000, 0xAB);
  m.report_unmapped();
  m.report_no_burst();
  const std::string text = log.text();
  EXPECT_NE(text.find("model2: unmapped read16 at 00700010 (ip 00001234)"), std::string::npos) << text;
  EXPECT_NE(text.find("model2: unmapped write32 at 04000000 = 000000ab (ip 00001234)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("model2: 2 unmapped read(s) in 00700000"), std::string::npos) << text;
  EXPECT_NE(text.find("model2: 1 unmapped write(s) in 04000000"), std::string::npos) << text;
  m.reset();
  m.report_unmapped();
  EXPECT_NE(log.text().find("model2: every access was mapped"), std::string::npos);
}

}  // namespace
}  // namespace vrn::hw
