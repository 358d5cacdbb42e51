// The run loop, PSW and stack switching, interrupts and exception entries,
// the split bus accesses, instruction fetch, faults and the saved state.
#include <cstdio>
#include <set>

#include "app/log.h"
#include "state/archive.h"
#include "v60_fixture.h"

namespace vrn::cpu::v60::test {
namespace {

// Drives the core through run, write_psw, take_interrupt, the fetch calls and serialize, and
// checks registers, cycle counts and bus traffic. Tests often store the PSW register directly to
// choose a starting stack, then fill the banked pointers with distinct values so that a switch can
// be recognised. Hooks on bus reads let a test act in the middle of an instruction, and access
// logs show how a transfer was split. The final test runs pseudo-random code to exercise decoding
// on arbitrary bytes.
class V60Core : public V60Test {};

// An instruction starts as long as some budget is left and costs 8, so the last one may overshoot:
// 20 leaves 12, then 4, then -4, and 24 is reported. A zero or negative budget starts nothing.
TEST_F(V60Core, run_budget_counts_eight_cycles_per_instruction) {
  struct Case {
    int budget;
    int used;
    u64 instructions;
  };
  const Case cases[] = {{20, 24, 3}, {8, 8, 1}, {16, 16, 2}, {1, 8, 1}, {0, 0, 0}, {-5, 0, 0}};
  for (const auto& c : cases) {
    load("nop\nnop\nnop\nnop\nnop\n");
    m_cpu.m_instructions = 0;
    EXPECT_EQ(m_cpu.run(c.budget), c.used) << c.budget;
    EXPECT_EQ(m_cpu.m_instructions, c.instructions) << c.budget;
    EXPECT_EQ(m_cpu.pc(), 0x1000 + c.instructions) << c.budget;
  }
}

// The first pass halts the core and the second faults it. A budget of 100 isn't a multiple of 8,
// so getting exactly 100 back shows it is returned unspent by any instruction, and the marker in
// m_ppc shows none was begun.
TEST_F(V60Core, halted_or_faulted_core_returns_the_whole_budget) {
  for (int which = 0; which < 2; ++which) {
    load("nop\nnop\n");
    m_cpu.m_ppc = 0x1234;
    m_cpu.m_instructions = 7;
    if (which == 0) m_cpu.m_halted = 1;
    else m_cpu.m_faulted = 1;
    EXPECT_EQ(m_cpu.run(100), 100);
    EXPECT_EQ(m_cpu.pc(), 0x1000u);
    EXPECT_EQ(m_cpu.m_ppc, 0x1234u);
    EXPECT_EQ(m_cpu.m_instructions, 7u);
  }
}

TEST_F(V60Core, owner_halting_inside_a_slice_ends_it_early) {
  load("nop\nnop\nnop\nnop\n");
  // The halt arrives while the second nop is being fetched. That instruction still completes, so
  // two of them are charged and the remaining 16 cycles are not.
  m_mem.m_on_read = [this](u32 a) {
    if (a == 0x1001) m_cpu.m_halted = 1;
  };
  EXPECT_EQ(m_cpu.run(32), 16);
  EXPECT_EQ(m_cpu.pc(), 0x1002u);
}

TEST_F(V60Core, trace_hook_sees_every_instruction_address) {
  load("nop\naddw r1, r2\nnop\n");
  std::vector<u32> seen;
  // A lambda without captures converts to a plain function pointer, so the vector has to travel
  // through the user pointer.
  m_cpu.m_trace = [](void* user, u32 pc) { static_cast<std::vector<u32>*>(user)->push_back(pc); };
  m_cpu.m_trace_user = &seen;
  m_cpu.run(24);
  EXPECT_EQ(seen, (std::vector<u32>{0x1000, 0x1001, 0x1004}));
}

// SP is banked only when the active stack changes, which means bit 28 flips, or the level in bits
// 24 and 25 changes while bit 28 is clear. A level change made on the interrupt stack therefore
// leaves SP alone.
TEST_F(V60Core, write_psw_banks_the_stack_pointers) {
  struct Case {
    const char* what;
    u32 old_psw, new_psw;
    u32 saved_to;  // register that receives the old SP, 0 for none
    u32 loaded_from;  // register the new SP comes from, 0 for none
  };
  const Case cases[] = {
      {"interrupt stack to level 2", 0x10000000, 0x02000000, reg_isp, reg_l0sp + 2},
      {"level 0 to level 3", 0x00000000, 0x03000000, reg_l0sp, reg_l0sp + 3},
      {"level 1 to interrupt stack", 0x01000000, 0x11000000, reg_l0sp + 1, reg_isp},
      {"level change on the interrupt stack", 0x10000000, 0x13000000, 0, 0},
      {"flag bits only", 0x01000000, 0x0100000F, 0, 0},
  };
  for (const auto& c : cases) {
    load("nop");
    // A direct store sets the starting stack without banking anything, so the values written next
    // are the ones the switch will find.
    m_cpu.m_reg[reg_psw] = c.old_psw;
    // ISP gets 0x100 and levels 0 to 3 get 0x200 to 0x500, so the switch to level 3 must load
    // 0x500.
    for (u32 i = 0; i < 5; ++i) m_cpu.m_reg[reg_isp + i] = 0x100 * (i + 1);
    m_cpu.sp() = 0xABCD;
    m_cpu.write_psw(c.new_psw);
    if (c.saved_to) {
      EXPECT_EQ(m_cpu.m_reg[c.saved_to], 0xABCDu) << c.what;
    }
    if (c.loaded_from) {
      EXPECT_EQ(m_cpu.sp(), 0x100 * (c.loaded_from - reg_isp + 1)) << c.what;
    } else {
      EXPECT_EQ(m_cpu.sp(), 0xABCDu) << c.what;
    }
    EXPECT_EQ(m_cpu.read_psw(), c.new_psw) << c.what;
  }
}

// CY counts as 8 and S as 2, which makes the low byte 0x0A. Reading also stores the composed value
// back, so the PSW register is up to date only after a call to read_psw.
TEST_F(V60Core, read_psw_composes_the_flag_bytes) {
  load("nop");
  m_cpu.m_reg[reg_psw] = 0x12340000;
  m_cpu.m_cy = 8;  // any non-zero value counts as set
  m_cpu.m_ov = 0;
  m_cpu.m_s = 1;
  m_cpu.m_z = 0;
  EXPECT_EQ(m_cpu.read_psw(), 0x1234000Au);
  EXPECT_EQ(m_cpu.m_reg[reg_psw], 0x1234000Au);
}

// Source 3 leads to vector 64 + 3 = 67, the entry the next test fills.
u8 acknowledge_3(void*) { return 3; }

// Request 1 stands for a held line, which stays until its owner drops it, and request 2 for a
// single one, which entry clears. Neither is lost while interrupts are disabled.
TEST_F(V60Core, interrupt_requests_by_kind_and_enable) {
  struct Case {
    const char* what;
    u8 request;
    bool enabled;
    bool taken;
    u8 request_after;
  };
  const Case cases[] = {
      {"held line is taken and stays", 1, true, true, 1},
      {"single request is taken once", 2, true, true, 0},
      {"held line waits while disabled", 1, false, false, 1},
      {"single request waits while disabled", 2, false, false, 2},
  };
  for (const auto& c : cases) {
    load("nop\nnop\n");
    m_cpu.m_acknowledge = acknowledge_3;
    m_cpu.m_reg[reg_sbr] = 0x4000;
    m_mem.poke32(0x4000 + 67 * 4, 0x5000);
    // This switches from the interrupt stack to level 0 and would overwrite both ISP and SP, so
    // they are set after it.
    m_cpu.write_psw(c.enabled ? 0x00040000 : 0);  // level-0 stack
    m_cpu.m_reg[reg_isp] = 0x9000;
    m_cpu.sp() = 0x7000;
    m_cpu.m_irq = c.request;
    m_cpu.run(0);  // a pending request is looked at even with no budget
    EXPECT_EQ(m_cpu.m_irq, c.request_after) << c.what;
    if (!c.taken) {
      EXPECT_EQ(m_cpu.pc(), 0x1000u) << c.what;
      continue;
    }
    // Entry banks the level 0 SP, then pushes the old PSW at 0x8FFC and the PC at 0x8FF8 on the
    // interrupt stack. The new PSW has the enable bit clear, so the held line can't enter again at
    // once.
    EXPECT_EQ(m_cpu.pc(), 0x5000u) << c.what;
    EXPECT_EQ(m_cpu.sp(), 0x9000u - 8) << c.what;
    EXPECT_EQ(m_cpu.m_reg[reg_l0sp], 0x7000u) << c.what;
    EXPECT_EQ(m_mem.peek32(0x8FFC), 0x00040000u) << c.what;
    EXPECT_EQ(m_mem.peek32(0x8FF8), 0x1000u) << c.what;
    EXPECT_EQ(m_cpu.read_psw(), 0x90000000u) << c.what;
  }
}

TEST_F(V60Core, acknowledged_source_selects_the_vector) {
  struct Case {
    int source;  // the byte the acknowledge callback returns, -1 for no callback
    u32 vector;
  };
  const Case cases[] = {{-1, 64}, {0, 64}, {1, 65}, {5, 69}, {191, 255}};
  for (const auto& c : cases) {
    load("nop");
    int source = c.source;
    // The plus sign turns the lambda into a function pointer, giving the conditional a type that
    // nullptr can convert to.
    m_cpu.m_acknowledge = c.source < 0 ? nullptr : +[](void* user) { return u8(*static_cast<int*>(user)); };
    m_cpu.m_acknowledge_user = &source;
    m_cpu.m_reg[reg_sbr] = 0x12345;  // the table sits at SBR & 0xFFFFF000
    // Each entry holds a different address, so the final PC names the vector used. The low 12 bits
    // of SBR don't count: 0x12345 puts the table at 0x12000.
    for (u32 v = 64; v < 256; ++v) m_mem.poke32(0x12000 + v * 4, 0x40000 + v);
    m_cpu.m_reg[reg_psw] |= psw_interrupt_enable;
    // Any request other than 1 seen here is cleared on entry; 3 behaves like 2 in this respect.
    m_cpu.m_irq = 3;
    m_cpu.run(0);
    EXPECT_EQ(m_cpu.pc(), 0x40000 + c.vector) << c.source;
    EXPECT_EQ(m_cpu.m_irq, 0) << c.source;
  }
}

// Requests are looked at when a slice starts and again after an instruction, so one call to run
// can enter the handler twice.
TEST_F(V60Core, held_interrupt_is_taken_after_every_instruction_while_enabled) {
  // The handler re-enables interrupts at once, so the held line enters it again
  // after each of its instructions.
  load("nop\nnop\n.org 0x1100\nhandler: updpsww ##0x40000, ##0x40000\nnop\n");
  m_mem.poke32(64 * 4, 0x1100);
  m_cpu.write_psw(0x00040000);
  m_cpu.m_reg[reg_isp] = 0x9000;
  m_cpu.run(8);
  EXPECT_EQ(m_cpu.pc(), 0x1001u);  // nothing pending yet
  m_cpu.m_irq = 1;
  m_cpu.m_instructions = 0;
  // Taken at the start of the slice; the handler's first instruction enables
  // interrupts again, so the held line enters it a second time right after.
  m_cpu.run(8);
  // Interrupt entry itself isn't counted as an instruction; only updpsww is.
  EXPECT_EQ(m_cpu.m_instructions, 1u);
  EXPECT_EQ(m_cpu.pc(), 0x1100u);
  EXPECT_EQ(m_mem.peek32(0x8FF8), 0x1001u);
  EXPECT_EQ(m_cpu.sp(), 0x9000u - 16);
  // The second frame lies eight bytes below the first and returns past the 12-byte updpsww.
  EXPECT_EQ(m_mem.peek32(0x8FF0), 0x1100u + 12);
  EXPECT_EQ(m_cpu.m_irq, 1);
}

// SP starts at 0x9001, so the pushes go to 0x8FFD and 0x8FF9. Each word is written as a byte, a
// halfword and a byte: PSW 0x10040000 becomes 0x00, 0x0400 and 0x10.
TEST_F(V60Core, interrupt_entry_with_odd_stack_splits_the_pushes) {
  load("nop");
  m_cpu.m_reg[reg_psw] = 0x10040000;  // interrupt stack, enabled
  m_cpu.sp() = 0x9001;
  m_mem.poke32(64 * 4, 0x2000);
  m_mem.m_logging = true;
  m_cpu.take_interrupt(64);
  const std::vector<Access> writes_expected = {
      {'w', 8, 0x8FFD, 0x00}, {'w', 16, 0x8FFE, 0x0400}, {'w', 8, 0x9000, 0x10},
      {'w', 8, 0x8FF9, 0x00}, {'w', 16, 0x8FFA, 0x0010}, {'w', 8, 0x8FFC, 0x00},
  };
  std::vector<Access> writes;
  for (const auto& a : m_mem.m_log) {
    // Fetching the vector also shows up in the log, so the reads are filtered out.
    if (a.kind == 'w') writes.push_back(a);
  }
  EXPECT_EQ(writes, writes_expected);
  EXPECT_EQ(m_mem.peek32(0x8FFD), 0x10040000u);
  EXPECT_EQ(m_mem.peek32(0x8FF9), 0x1000u);
}

// Odd reads fetch every halfword that overlaps the value and cut the result out: a word at 0x105
// takes the halfwords at 0x104, 0x106 and 0x108. Odd writes use single bytes at the ends instead,
// so the neighbouring bytes aren't touched.
TEST_F(V60Core, space_splits_odd_accesses_into_halfwords_and_bytes) {
  struct Case {
    const char* what;
    int op;  // 0 read16, 1 read32, 2 write16, 3 write32
    u32 address;
    u32 value;  // written, or expected read
    std::vector<Access> bus;
  };
  // Memory holds byte (address & 0xFF) at every address below 0x10000.
  const Case cases[] = {
      {"even read16", 0, 0x100, 0x0100, {{'r', 16, 0x100, 0x0100}}},
      {"odd read16", 0, 0x101, 0x0201, {{'r', 16, 0x100, 0x0100}, {'r', 16, 0x102, 0x0302}}},
      {"even read32", 1, 0x104, 0x07060504, {{'r', 16, 0x104, 0x0504}, {'r', 16, 0x106, 0x0706}}},
      {"odd read32", 1, 0x105, 0x08070605,
       {{'r', 16, 0x104, 0x0504}, {'r', 16, 0x106, 0x0706}, {'r', 16, 0x108, 0x0908}}},
      {"odd read16 wraps at the mask", 0, 0xFFFFFF, 0x00FF,
       {{'r', 16, 0xFFFFFE, 0xFF00}, {'r', 16, 0x000000, 0x0100}}},
      {"even write16", 2, 0x200, 0xBEEF, {{'w', 16, 0x200, 0xBEEF}}},
      {"odd write16", 2, 0x201, 0xBEEF, {{'w', 8, 0x201, 0xEF}, {'w', 8, 0x202, 0xBE}}},
      {"even write32", 3, 0x300, 0x11223344, {{'w', 16, 0x300, 0x3344}, {'w', 16, 0x302, 0x1122}}},
      {"odd write32", 3, 0x301, 0x11223344,
       {{'w', 8, 0x301, 0x44}, {'w', 16, 0x302, 0x2233}, {'w', 8, 0x304, 0x11}}},
  };
  for (const auto& c : cases) {
    // A new bus for each row keeps earlier writes and log entries out of the comparison.
    TestBus bus;
    for (u32 a = 0; a < 0x10000; ++a) bus.poke8(a, u8(a));
    // The top byte pairs with byte 0 at address 0 in the wrapping read, giving 0x00FF.
    bus.poke8(0xFFFFFF, 0xFF);
    bus.poke8(0xFFFFFE, 0);
    Space space{&bus, 0xFFFFFF};
    bus.m_logging = true;
    if (c.op == 0) {
      EXPECT_EQ(space.read16(c.address), c.value) << c.what;
    }
    if (c.op == 1) {
      EXPECT_EQ(space.read32(c.address), c.value) << c.what;
    }
    if (c.op == 2) space.write16(c.address, u16(c.value));
    if (c.op == 3) space.write32(c.address, c.value);
    EXPECT_EQ(bus.m_log, c.bus) << c.what;
    if (c.op == 2) {
      EXPECT_EQ(bus.peek16(c.address), c.value) << c.what;
    }
    if (c.op == 3) {
      EXPECT_EQ(bus.peek32(c.address), c.value) << c.what;
    }
  }
}

TEST_F(V60Core, fetch_regions_supply_bytes_without_the_bus) {
  // The seven extra bytes are a margin. A window accepts any offset below its size without regard
  // to the access width, so fetch32 at offset 0xFF reads on to offset 0x102.
  std::vector<u8> rom(0x100 + 7, 0);
  for (size_t i = 0; i < rom.size(); ++i) rom[i] = u8(0xA0 + i);
  m_mem.poke32(0x20000, 0x44332211);
  m_mem.poke32(0x300FC, 0x88776655);
  struct Case {
    const char* what;
    u32 size;
    u32 address;
    u32 expected;
    bool bus;
  };
  const Case cases[] = {
      {"inside the window", 0x100, 0x30010, 0xB3B2B1B0, false},
      {"last accepted offset reads into the margin", 0x100, 0x300FF,
       u32(u8(0xA0 + 0xFF)) | u32(u8(0xA0 + 0x100)) << 8 | u32(u8(0xA0 + 0x101)) << 16 |
           u32(u8(0xA0 + 0x102)) << 24,
       false},
      {"outside the window goes to the bus", 0x100, 0x20000, 0x44332211, true},
      {"an empty window never hits", 0, 0x300FC, 0x88776655, true},
      {"addresses are cut to 24 bits", 0x100, 0xFF030010, 0xB3B2B1B0, false},
  };
  for (const auto& c : cases) {
    // Size 0 disables the window whatever its base. The core reads straight from the vector, so
    // the vector has to stay alive and keep its storage during the fetches.
    m_cpu.m_regions[1] = {0x30000, c.size, rom.data()};
    m_mem.m_logging = true;
    m_mem.m_log.clear();
    EXPECT_EQ(m_cpu.fetch32(c.address), c.expected) << c.what;
    EXPECT_EQ(m_cpu.fetch8(c.address), c.expected & 0xFF) << c.what;
    EXPECT_EQ(m_cpu.fetch16(c.address), c.expected & 0xFFFF) << c.what;
    EXPECT_EQ(m_mem.m_log.empty(), !c.bus) << c.what;
  }
}

// The faulting instruction isn't counted and PC stays on it, while run still reports its full
// budget of 80. The two bytes appear in the text as one little-endian halfword, 0x7F03.
TEST_F(V60Core, unhandled_opcode_faults_and_stops_until_reset) {
  load("nop\n.byte 0x03, 0x7F\nnop\n");
  EXPECT_EQ(m_cpu.run(80), 80);
  EXPECT_EQ(m_cpu.m_faulted, 1);
  EXPECT_EQ(m_cpu.m_fault_text, "Unhandled OpCode found : 7f03 at 00001001\n");
  EXPECT_EQ(m_cpu.m_instructions, 1u);
  EXPECT_EQ(m_cpu.pc(), 0x1001u);
  EXPECT_EQ(m_cpu.m_ppc, 0x1001u);
  EXPECT_EQ(m_cpu.run(40), 40);
  EXPECT_EQ(m_cpu.m_instructions, 1u);
  m_cpu.reset();
  EXPECT_EQ(m_cpu.m_faulted, 0);
  EXPECT_TRUE(m_cpu.m_fault_text.empty());
  EXPECT_EQ(m_cpu.pc(), 0x1000u);
}

TEST_F(V60Core, every_opcode_dispatches_or_takes_the_undefined_path) {
  const std::set<int> undefined = {
      0x03, 0x04, 0x05, 0x06, 0x07, 0x0E, 0x0F, 0x11, 0x14, 0x15, 0x16, 0x17, 0x18, 0x1A,
      0x1E, 0x1F, 0x26, 0x27, 0x28, 0x2A, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35,
      0x36, 0x37, 0x3E, 0x46, 0x4C, 0x56, 0x57, 0x5E, 0x6B, 0x7B, 0x8E, 0x8F, 0x9E, 0x9F,
      0xAE, 0xAF, 0xBE, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xCE, 0xCF};
  ASSERT_EQ(undefined.size(), 54u);
  for (int op = 0; op < 256; ++op) {
    load("nop");
    // SP is r31 and falls inside this range, so it is set after the loop.
    for (u32 i = 0; i < 32; ++i) m_cpu.m_reg[i] = 0;
    m_cpu.sp() = 0x8000;
    // An earlier opcode may have stored to low memory, where the operands here point, so it is
    // cleared each time.
    for (u32 a = 0; a < 0x1000; ++a) m_mem.poke8(a, 0);
    m_cpu.m_instructions = 0;
    // Operand bytes that every handler accepts: format byte 0 (R0, then a
    // zero displacement off R0 = 0), and a defined operation in each group.
    const u8 second = op == 0x5D ? 0x08 : 0x00;
    m_mem.poke(0x1000, {u8(op), second, 0, 0, 0, 0, 0, 0});
    m_cpu.run(8);
    if (undefined.count(op)) {
      char text[64];
      // The second byte is 0 for every undefined opcode, so the message shows the opcode alone, in
      // at least two digits.
      std::snprintf(text, sizeof text, "Unhandled OpCode found : %02x at %08x\n", op | second << 8,
                    0x1000);
      EXPECT_EQ(m_cpu.m_faulted, 1) << std::hex << op;
      EXPECT_EQ(m_cpu.m_fault_text, text) << std::hex << op;
    } else {
      EXPECT_EQ(m_cpu.m_faulted, 0) << std::hex << op << ": " << m_cpu.m_fault_text;
      EXPECT_EQ(m_cpu.m_instructions, 1u) << std::hex << op;
    }
  }
}

// Every register gets a different value, so one restored to the wrong place shows up. Flag bytes
// travel as raw values: m_s comes back as 2 and isn't reduced to 1.
TEST_F(V60Core, state_round_trip_restores_registers_flags_and_requests) {
  load("nop");
  for (u32 i = 0; i < reg_count; ++i) m_cpu.m_reg[i] = 0x01010101u * i + 0x10203;
  m_cpu.m_irq = 2;
  m_cpu.m_irq2 = 5;
  m_cpu.m_ppc = 0xABCDE;
  m_cpu.m_cy = 1;
  m_cpu.m_ov = 0;
  m_cpu.m_s = 2;
  m_cpu.m_z = 1;
  m_cpu.m_io_stall = 1;
  m_cpu.m_halted = 1;
  m_cpu.m_instructions = 0x123456789ull;
  std::vector<u8> image;
  Archive save(image);
  m_cpu.serialize(save);
  // Then a paused string instruction's index, PC and nine operand words.
  ASSERT_EQ(image.size(), 272u + 1 + 1 + 4 + 4 + 4 + 1 + 8 + 11 * 4);

  Core other;
  // Set before loading to show that serialize leaves the fault mark of the receiving core as it
  // was.
  other.m_faulted = 1;
  Archive load_ar{std::span<const u8>(image)};
  other.serialize(load_ar);
  ASSERT_FALSE(load_ar.failed());
  for (u32 i = 0; i < reg_count; ++i) EXPECT_EQ(other.m_reg[i], m_cpu.m_reg[i]) << i;
  EXPECT_EQ(other.m_irq, 2);
  EXPECT_EQ(other.m_irq2, 5);
  EXPECT_EQ(other.m_ppc, 0xABCDEu);
  EXPECT_EQ(other.m_cy, 1);
  EXPECT_EQ(other.m_ov, 0);
  EXPECT_EQ(other.m_s, 2);
  EXPECT_EQ(other.m_z, 1);
  EXPECT_EQ(other.m_io_stall, 1u);
  EXPECT_EQ(other.m_halted, 1);
  EXPECT_EQ(other.m_instructions, 0x123456789ull);
  EXPECT_EQ(other.m_faulted, 1);  // not part of the image

  // The registers are little-endian, PC first at byte 128.
  EXPECT_EQ(image[128], u8(m_cpu.pc()));
  EXPECT_EQ(image[131], u8(m_cpu.pc() >> 24));
}

TEST_F(V60Core, short_state_image_fails_and_leaves_the_core_alone) {
  load("nop");
  m_cpu.m_reg[5] = 55;
  std::vector<u8> image;
  Archive save(image);
  m_cpu.serialize(save);
  // Only the tail is cut, so the image still holds a complete r5 near its front.
  image.resize(image.size() - 3);
  // Changed after saving: a load that applied registers before noticing the short image would
  // bring back 55.
  m_cpu.m_reg[5] = 66;
  Archive load_ar{std::span<const u8>(image)};
  m_cpu.serialize(load_ar);
  EXPECT_TRUE(load_ar.failed());
  EXPECT_EQ(m_cpu.m_reg[5], 66u);
}

TEST_F(V60Core, state_text_shows_the_composed_psw) {
  load("nop");
  for (int i = 0; i < 8; ++i) r(i) = 0x100 + i;
  r(reg_ap) = 0xA;
  r(reg_fp) = 0xF;
  m_cpu.sp() = 0x8000;
  m_cpu.m_ppc = 0xFFF;
  // Only the flag byte is set, so the final 1 in PSW=10000001 appears only if the text composes
  // the PSW first.
  m_cpu.m_z = 1;
  EXPECT_EQ(m_cpu.state_text(),
            "PC=001000 PPC=000fff PSW=10000001 SP=00008000 FP=0000000f AP=0000000a R0=00000100 "
            "R1=00000101 R2=00000102 R3=00000103 R4=00000104 R5=00000105 R6=00000106 "
            "R7=00000107");
}

// The start address comes from m_reset_pc in full, all 32 bits of it. General registers, m_irq2
// and a pending stall survive, so code that needs them cleared must do that itself.
TEST_F(V60Core, reset_sets_the_documented_registers_only) {
  load("nop");
  m_cpu.m_reg[3] = 33;
  m_cpu.m_irq2 = 4;
  m_cpu.m_io_stall = 1;
  m_cpu.m_reset_pc = 0xFFFFFFF0;
  m_cpu.reset();
  EXPECT_EQ(m_cpu.pc(), 0xFFFFFFF0u);
  EXPECT_EQ(m_cpu.read_psw(), 0x10000000u);
  EXPECT_EQ(m_cpu.m_reg[reg_sycw], 0x70u);
  EXPECT_EQ(m_cpu.m_reg[reg_tkcw], 0xE000u);
  EXPECT_EQ(m_cpu.m_reg[reg_psw2], 0xF002u);
  EXPECT_EQ(m_cpu.m_reg[reg_pir], 0x6000u);
  EXPECT_EQ(m_cpu.m_reg[3], 33u);
  EXPECT_EQ(m_cpu.m_irq2, 4);
  EXPECT_EQ(m_cpu.m_io_stall, 1u);
}

}  // namespace
}  // namespace vrn::cpu::v60::test

namespace vrn::cpu::v60::test {
namespace {

// Raised by the test bus when one instruction makes an absurd number of
// accesses (a string operation whose length came from a huge register).
struct TooManyAccesses {};

TEST_F(V60Core, random_code_never_takes_the_host_down) {
  // Random bytes as code, with random registers, through both fetch paths:
  // whatever the core meets it must decode, fault or execute without reading
  // or writing outside its buffers (the sanitizer build checks that).
  u32 state = 12345;
  // The low bits of such a generator repeat after a short period, so they are shifted away and 24
  // bits remain. The fixed start value gives the same streams on each run.
  auto next = [&state]() {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  std::vector<u8> window(0x10000 + 7);
  long accesses = 0;
  m_mem.m_on_read = [&accesses](u32) {
    // The exception leaves run in the middle of an instruction. That is acceptable because the
    // catch below gives up on this seed, and the next one resets the core and refills the
    // registers.
    if (++accesses > 20000) throw TooManyAccesses{};
  };
  int faults = 0;
  const int level = vrn::log::level();
  vrn::log::set_level(vrn::log::error + 1);  // the fault lines are expected here
  for (int seed = 0; seed < 200; ++seed) {
    for (u32 a = 0; a < 0x10000; ++a) {
      const u8 b = u8(next());
      m_mem.poke8(0x10000 + a, b);
      window[a] = b;
    }
    // Odd seeds fetch through the window and even seeds, with size 0, through the bus. Both hold
    // the same bytes at first, but stores by the program reach only the bus copy.
    m_cpu.m_regions[0] = {0x10000, seed % 2 ? 0x10000u : 0u, window.data()};
    m_cpu.m_reset_pc = 0x10000 + (next() & 0xFFF);
    m_cpu.reset();
    // Values stay below 0x20000, so many addresses formed from them fall on or near the code at
    // 0x10000 to 0x1FFFF.
    for (u32 i = 0; i < 32; ++i) m_cpu.m_reg[i] = next() & 0x1FFFF;
    m_cpu.m_reg[reg_sbr] = next() & 0xFFF000;
    for (int step = 0; step < 300 && !m_cpu.m_faulted; ++step) {
      // The limit applies to one step, so a long run of ordinary instructions doesn't reach it.
      accesses = 0;
      try {
        m_cpu.run(8);
      } catch (const TooManyAccesses&) {
        break;
      }
      // Keep the code where the windows are.
      if (m_cpu.pc() - 0x10000 >= 0xFF00) m_cpu.pc() = 0x10000 + (next() & 0xFFF);
      // Every fiftieth step leaves a single request for the next run; if interrupts are disabled
      // then, the following assignment withdraws it.
      m_cpu.m_irq = (step % 50 == 0) ? 2 : 0;
    }
    faults += m_cpu.m_faulted;
  }
  vrn::log::set_level(level);
  // Most random streams soon hit an undefined opcode or mode.
  EXPECT_GT(faults, 50);
}

}  // namespace
}  // namespace vrn::cpu::v60::test
