// The display-list walk: where it starts, how it follows jumps and ends, what
// it counts, and how counts from the list are held to the words that exist.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/hw/comm/log_capture.h"
#include "tests/hw/model2/geo_rig.h"

namespace vrn::hw::test {
namespace {

// Builds short display lists, lets the geometrizer walk them and checks the statistics, polygons
// and log lines that come out. The Walk tests fix the bookkeeping: a command adds one to
// opcode_counts, its operands add to list_words, and a jump adds to neither. The Bounds tests put
// commands or model data against the end of a memory, or point at a ROM that is absent, and expect
// the pass to finish. Words are written at the cursor list.at, so a test moves it to place a
// command elsewhere.
TEST(Walk, a_jump_to_itself_stops_after_32768_jumps_with_an_empty_frame) {
  GeoRig rig;
  rig.list.jump(0);
  const RenderFrame& f = rig.run();
  EXPECT_EQ(f.stats.list_jumps, 32768u);
  EXPECT_TRUE(f.polygons.empty());
  EXPECT_EQ(f.stats.list_words, 0u);
  for (u32 n : f.stats.opcode_counts) EXPECT_EQ(n, 0u);
}

// Opcodes 15 and 31 both end the walk. Each is counted under its own number and has no operands,
// so list_words stays 0.
TEST(Walk, the_end_command_first_gives_an_empty_frame) {
  for (u32 opcode : {15u, 31u}) {
    GeoRig rig;
    rig.list.word(GeoList::command(opcode));
    const RenderFrame& f = rig.run();
    EXPECT_TRUE(f.polygons.empty());
    EXPECT_EQ(f.stats.opcode_counts[opcode], 1u);
    EXPECT_EQ(f.stats.list_words, 0u);
    EXPECT_TRUE(rig.geo.rasterizer().idle());
  }
}

TEST(Walk, the_start_register_gives_the_word_in_bits_2_to_16) {
  GeoRig rig;
  rig.list.at = 100;
  rig.list.focus(3.0f, 5.0f).end();
  // 100 << 2 is 0x190, so the register holds 0x20193; without bits 0, 1 and 17 that is word 100,
  // where the focus command stands.
  const u32 start = (100u << 2) | 0x20000u | 3u;  // bit 17 and the byte bits are not part of it
  rig.geo.set_list_start(start);
  const RenderFrame& f = rig.run();
  EXPECT_EQ(f.stats.list_start, start);
  EXPECT_EQ(f.stats.focus_x, 3.0f);
  EXPECT_EQ(f.stats.focus_y, 5.0f);
  // The two focus operands count; the command words of focus and end do not.
  EXPECT_EQ(f.stats.list_words, 2u);
  EXPECT_EQ(f.stats.opcode_counts[9], 1u);
}

// The walk goes from word 0 to 500 and then 1000. list_words is 2 for the one operand each of mode
// and lod_scale.
TEST(Walk, jumps_are_followed_and_counted_but_not_as_words) {
  GeoRig rig;
  rig.list.jump(500);
  rig.list.at = 500;
  rig.list.mode(5).jump(1000);
  rig.list.at = 1000;
  rig.list.lod_scale(2.0f).end();
  const RenderFrame& f = rig.run();
  EXPECT_EQ(f.stats.list_jumps, 2u);
  EXPECT_EQ(f.stats.list_words, 2u);
  EXPECT_EQ(f.stats.mode, 5u);
  EXPECT_EQ(f.stats.lod_scale, 2.0f);
}

TEST(Walk, a_list_without_an_end_stops_at_the_end_of_the_ram) {
  GeoRig rig;  // every word 0: no-operation commands
  rig.geo.set_list_start(32000u << 2);
  const RenderFrame& f = rig.run();
  // Words 32000 to 32767 are 768 commands; wrapping round to word 0 would count more.
  EXPECT_EQ(f.stats.opcode_counts[0], 768u);
  EXPECT_TRUE(f.polygons.empty());
}

TEST(Walk, without_display_list_ram_the_frame_is_empty_and_takes_no_time) {
  Geometrizer geo;
  geo.reset();
  RenderFrame frame;
  // A polygon left in the frame beforehand shows that execute_list clears the frame even with no
  // list to walk.
  frame.add_polygon();
  geo.execute_list(frame);
  EXPECT_TRUE(frame.polygons.empty());
  EXPECT_EQ(geo.pass_ns(), 0u);
  EXPECT_EQ(frame.stats.opcode_counts[0], 0u);
}

TEST(Walk, a_pass_measures_its_time) {
  GeoRig rig;  // 32768 no-operation commands
  rig.run();
  EXPECT_GT(rig.geo.pass_ns(), 0u);
}

TEST(Walk, dispatch_returns_the_word_after_the_operands_or_nothing_for_the_end) {
  GeoRig rig;
  rig.list.at = 10;
  rig.list.matrix(GeoList::translate(1, 2, 3));
  // dispatch takes the command word and the index of its first operand. The matrix has 12
  // operands, words 11 to 22, so the next command is at 23.
  EXPECT_EQ(rig.geo.dispatch(rig.list.ram[10], 11), std::optional<u32>(23u));
  EXPECT_EQ(rig.geo.dispatch(GeoList::command(15), 40), std::nullopt);
  EXPECT_EQ(rig.geo.engine().matrix_a()[11], 3.0f);
}

TEST(Walk, unsupported_commands_warn_with_the_geo_tag_and_skip_their_operands) {
  struct Case {
    u32 opcode;
    // The words the command has to skip. For opcode 29 the second one is a count: 2 entries of 3
    // words follow.
    std::vector<u32> operands;
    const char* line;
  };
  const Case cases[] = {
      {13, {0x1234, 0x56},
       "geo: executing unsupported geo_data_mem_push (address = 00001234, count = 00000056)"},
      {29, {0, 2, 1, 2, 3, 4, 5, 6}, "geo: uploading debug code (unimplemented)"},
      {30, {7}, "geo: jumping to debug code (unimplemented)"},
  };
  for (const Case& c : cases) {
    GeoRig rig;
    rig.list.word(GeoList::command(c.opcode)).words(c.operands).mode(9).end();
    LogCapture log(log::warn);
    const RenderFrame& f = rig.run();
    EXPECT_EQ(f.stats.mode, 9u) << c.opcode;
    // The extra word is the operand of mode, so opcode 29 gives 8 + 1. A skip of the wrong length
    // would change this count.
    EXPECT_EQ(f.stats.list_words, c.operands.size() + 1) << c.opcode;
    EXPECT_EQ(log.count(std::string("[WARN ] ") + c.line + "\n"), 1u) << log.text();
  }
}

TEST(Walk, the_self_test_checks_the_walking_one_pattern) {
  GeoRig rig;
  rig.list.word(GeoList::command(14));
  // Word i should hold 1 << i; words 5 and 9 are cleared to cause two failures.
  for (u32 i = 0; i < 32; ++i) rig.list.word(i == 5 || i == 9 ? 0u : 1u << i);
  rig.list.word(0).end();  // no ROM records
  LogCapture log(log::warn);
  const RenderFrame& f = rig.run();
  EXPECT_EQ(f.stats.list_words, 33u);
  // Two words fail: the first has its line, the second is counted when the
  // log closes.
  EXPECT_EQ(log.count("[WARN ] geo: FIFO test failed\n"), 1u);
  EXPECT_EQ(log.count("[WARN ] log: 1 more line like \"geo: FIFO test failed\"\n"), 1u) << log.text();
}

TEST(Walk, the_self_test_checks_polygon_rom_sums) {
  // Words 1, 2, 0x00030004: the sum 0x00030007, the upper halves 3.
  std::vector<u8> rom = {1, 0, 0, 0, 2, 0, 0, 0, 4, 0, 3, 0, 0, 0, 0, 0};
  GeoRig rig;
  rig.geo.set_polygon_rom(rom);
  rig.list.word(GeoList::command(14));
  for (u32 i = 0; i < 32; ++i) rig.list.word(1u << i);
  // The check word holds two negated 16-bit sums, the upper halves' above and the total's low half
  // below: 3 becomes 0xFFFD and 7 becomes 0xFFF9, so good is 0xFFFDFFF9.
  const u32 good = ((0x10000u - 3) << 16) | (0x10000u - 7);
  // From word 2 on (address 6 and the mask 3), five words wrap round to word
  // 2 again: the sum 0x6000B, the upper halves 6.
  const u32 wrapped = ((0x10000u - 6) << 16) | (0x10000u - 0xB);
  // Three records, each an address, a length in words and a check word. The second is off by one
  // and alone should fail; the third starts at 6, past this ROM's four words.
  rig.list.words({3, 0, 3, good, 0, 3, good + 1, 6, 5, wrapped}).end();
  LogCapture log(log::warn);
  rig.run();
  EXPECT_EQ(log.count("[WARN ] geo: polygon ROM test failed\n"), 1u) << log.text();
  EXPECT_EQ(log.count("FIFO"), 0u);
}

// Counts of 0xFFFFFFFF near the end of the RAM: each command works through
// the words that exist and the walk ends there.
TEST(Bounds, huge_counts_near_the_end_of_the_ram_stop_at_its_end) {
  struct Case {
    const char* name;
    std::vector<u32> head;  // command word and fixed operands
  };
  const Case cases[] = {
      {"direct polygons", {GeoList::command(2), 0, 0, 0, 0, 0, 0, 0, 0}},
      {"rasterizer RAM write", {GeoList::command(4), 0x800000, 0xFFFFFFFF}},
      {"object RAM upload", {GeoList::command(5), 0x1007FF0, 0xFFFFFFFF}},
      {"attribute upload", {GeoList::command(6), 30 << 2, 0xFFFFFFFF}},
      {"packed byte write", {GeoList::command(20), 0, 0xFFFFFFFF}},
      {"debug upload", {GeoList::command(29), 0, 0xFFFFFFFF}},
      {"self test", {GeoList::command(14)}},
  };
  for (const Case& c : cases) {
    for (u32 tail : {0u, 1u, 2u, 40u, 3000u}) {
      GeoRig rig;
      // With the 3 head words of the rasterizer RAM write and a tail of 40, the command lands on
      // word 32725 and the 42 words after it all belong to it.
      const u32 start = GeoList::ram_words - u32(c.head.size()) - tail;
      rig.list.at = start;
      rig.list.words(c.head);
      if (std::string(c.name) == "self test") {
        // The pattern, then 0xFFFFFFFF records of whole-ROM lengths.
        for (u32 i = 0; i < 32 && rig.list.at < GeoList::ram_words; ++i) rig.list.word(1u << i);
        while (rig.list.at < GeoList::ram_words) rig.list.word(0xFFFFFFFF);
      } else {
        // Quadrilateral headers and data that never end a polygon list.
        while (rig.list.at < GeoList::ram_words) rig.list.word(0x00000201);
      }
      rig.geo.set_list_start(start << 2);
      std::vector<u8> rom(64 * 4, 0x11);
      rig.geo.set_polygon_rom(rom);
      LogCapture log(log::error);
      const RenderFrame& f = rig.run();
      EXPECT_EQ(f.stats.list_words, GeoList::ram_words - start - 1) << c.name << " tail " << tail;
      u32 commands = 0;
      for (u32 n : f.stats.opcode_counts) commands += n;
      // One command in total means that no data word was taken for a command after the cut.
      EXPECT_EQ(commands, 1u) << c.name;
    }
  }
}

TEST(Bounds, an_object_with_count_0_runs_to_its_first_closing_header) {
  GeoRig rig;
  GeoModel model({-10, -10, 10}, {10, -10, 10});
  // Each record adds the next edge, at y -5, 0 and 5, so three quadrilaterals come before the
  // closing header.
  for (int i = 1; i <= 3; ++i)
    model.record(GeoHeader{}, {0, 0, 1}, {-10, -10 + 5.0f * i, 10}, {10, -10 + 5.0f * i, 10});
  model.end();
  model.record(GeoHeader{}, {0, 0, 1}, {-10, 10, 10}, {10, 10, 10});  // past the end
  rig.list.upload(false, 0, model.words);
  rig.full_window().focus(10, 10).matrix(GeoList::translate(0, 0, 0)).object(0x800000, 0x800000, 0, 0).end();
  const RenderFrame& f = rig.run();
  EXPECT_EQ(f.polygons.size(), 3u);
  EXPECT_TRUE(rig.geo.rasterizer().idle());
}

TEST(Bounds, object_data_stops_at_the_end_of_its_memory) {
  // One record fits between the model's address and the memory's end; the
  // model has no closing header and a count of 0 (0xFFFFF records).
  GeoModel model({-10, -10, 10}, {10, -10, 10});
  model.record(GeoHeader{}, {0, 0, 1}, {-10, 0, 10}, {10, 0, 10});
  ASSERT_EQ(model.words.size(), 16u);
  struct Case {
    const char* name;
    u32 address;
  };
  // Bit 24 of the address selects RAM B and bit 23 the ROM. The 16 model words fill 0x7FF0 to
  // 0x7FFF of a RAM, or words 48 to 63 of the ROM.
  for (const Case& c : {Case{"RAM A", 0x7FF0}, Case{"RAM B", 0x1007FF0}, Case{"ROM", 0x800000 | 48}}) {
    GeoRig rig;
    std::vector<u8> rom(64 * 4, 0);
    for (size_t i = 0; i < 16; ++i) std::memcpy(&rom[(48 + i) * 4], &model.words[i], 4);
    rig.geo.set_polygon_rom(rom);
    rig.list.upload(c.address & 0x1000000, 0x7FF0, model.words);
    rig.full_window().focus(10, 10).matrix(GeoList::translate(0, 0, 0));
    rig.list.object(0x800000, 0x800000, c.address, 0);
    rig.list.end();
    const RenderFrame& f = rig.run();
    EXPECT_EQ(f.polygons.size(), 1u) << c.name;
    EXPECT_TRUE(rig.geo.rasterizer().idle()) << c.name;
    // The end command is still reached, so running out of model data ends the object and not the
    // walk.
    EXPECT_EQ(f.stats.opcode_counts[15], 1u) << c.name;
  }
}

TEST(Bounds, a_model_in_an_absent_polygon_rom_is_empty) {
  GeoRig rig;
  rig.full_window().focus(10, 10).object(0x800000, 0x800000, 0x800000 | 1234, 0).end();
  const RenderFrame& f = rig.run();
  EXPECT_TRUE(f.polygons.empty());
  EXPECT_TRUE(rig.geo.rasterizer().idle());
  EXPECT_EQ(f.stats.opcode_counts[15], 1u);
}

// The second rig loads the same matrix in a first pass, then meets a matrix command with missing
// operands. Equal matrices afterwards show that a load is all or nothing.
TEST(Bounds, register_loads_cut_off_by_the_end_of_the_ram_change_nothing) {
  GeoRig rig;
  rig.list.matrix(GeoList::translate(1, 2, 3)).end();
  rig.run();
  GeoRig cut;
  cut.list.matrix(GeoList::translate(1, 2, 3)).end();
  // The command and five zero operands fill the last six words of the RAM.
  cut.list.at = GeoList::ram_words - 6;
  cut.list.words({GeoList::command(11), 0, 0, 0, 0, 0});  // 5 of its 12 operands
  cut.geo.set_list_start(0);
  cut.run();
  cut.geo.set_list_start((GeoList::ram_words - 6) << 2);
  cut.run();
  EXPECT_EQ(cut.geo.engine().matrix_a(), rig.geo.engine().matrix_a());
}

}  // namespace
}  // namespace vrn::hw::test
