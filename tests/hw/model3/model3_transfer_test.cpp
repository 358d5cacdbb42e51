// Transfers the guest sets off: the SCSI controller's SCRIPTS, the Real3D's
// DMA and its texture uploads cost the PowerPC the bus time they take and run
// in slices between the frame's events, a transfer that another one's words
// would start is refused, and no frame does more device work than its own
// time holds plus one upload's worth. The work is measured as the board
// counts it (its bus clock), never by the host's clock.
#include "tests/hw/model3/model3_fixture.h"

namespace vrn::hw::model3::test {
namespace {

constexpr u32 ram_table = 0x100000;  // where the guests keep their SCRIPTS and tables

// A SCRIPTS word at `address`, little-endian as SCRIPTS are.
void put_script(Model3& m, u32 address, u32 word) { m.write32(address, __builtin_bswap32(word)); }

void start_scripts(Model3& m, u32 dsp) {
  for (u32 i = 0; i < 4; ++i) m.write8(0xC100002C + i, u8(dsp >> (8 * i)));
}

// A Move Memory of `count` bytes, then an Interrupt when `last`.
u32 put_move(Model3& m, u32 at, u32 count, u32 from, u32 to) {
  put_script(m, at, 0xC0000000 | count);
  put_script(m, at + 4, from);
  put_script(m, at + 8, to);
  return at + 12;
}

void put_interrupt(Model3& m, u32 at) {
  put_script(m, at, 0x98080000);
  put_script(m, at + 4, 0);
}

void dma(Model3& m, u32 from, u32 to, u32 words, u8 control = 0x01) {
  m.write8(0xC200000E, control);
  m.write32(0xC2000000, __builtin_bswap32(from));
  m.write32(0xC2000004, __builtin_bswap32(to));
  m.write32(0xC2000008, __builtin_bswap32(words));
}

// Texture header: x, y in texels, width and height as 32 << n, a type.
u32 header(u32 x, u32 y, u32 wl, u32 hl, u32 type) {
  return x / 32 | (y / 32) << 7 | wl << 14 | hl << 17 | 1u << 23 | type << 24;
}
const u32 biggest = header(0, 0, 7, 7, 0);  // 4096 x 4096 and its mipmaps

// What one frame may charge: the frame's own time in bus-clock units, and
// past it one upload's worth and a slice or two, the work set off just
// before the frame ended.
u64 frame_bound(const Model3& m) {
  const u64 frame_units = u64(m.cycles_per_frame()) * 4 * Model3::bus_hz / m.cpu_hz();
  return frame_units + BusClock::max_upload + 2 * BusClock::slice;
}

struct Guest {
  const char* name;
  u8 step;
  // Sets the guest up and starts it from the PowerPC's first slice.
  std::function<void(Model3&)> start;
  // Runs in every slice the PowerPC gets, after the start.
  std::function<void(Model3&)> again;
};

TEST(Model3Transfers, NoFrameDoesMoreWorkThanItsTimeHolds) {
  const Guest guests[] = {
      {"one start of 100 Moves of 0xFFFFFF bytes", 3,
       [](Model3& m) {
         u32 at = ram_table;
         for (int i = 0; i < 100; ++i) at = put_move(m, at, 0xFFFFFF, 0x000000, 0x400000);
         put_interrupt(m, at);
         start_scripts(m, ram_table);
       },
       {}},
      {"one DMA start of the greatest length", 3,
       [](Model3& m) { dma(m, 0x000000, 0x400000, 0xFFFFFFFF); }, {}},
      {"DMA starts again and again", 0, {}, [](Model3& m) { dma(m, 0x000000, 0x400000, 0x4000); }},
      {"VROM-port uploads of 4096 x 4096 in a loop", 3, {},
       [](Model3& m) {
         for (int i = 0; i < 4; ++i) {
           m.write32(0x90000000, __builtin_bswap32(0x200000));
           m.write32(0x90000000, __builtin_bswap32(biggest));
           m.write32(0x90000000, 0);
         }
       }},
      {"the texture FIFO filled with 4096 x 4096 packets and flushed in a loop", 0, {},
       [](Model3& m) {
         for (int i = 0; i < 64; ++i) {
           m.write32(0x94000000, __builtin_bswap32(12u));  // the next packet two words on
           m.write32(0x94000000, __builtin_bswap32(biggest));
         }
         m.write32(0x88000000, 0);
       }},
      {"a DMA of upload triplets into the VROM port", 3,
       [](Model3& m) {
         for (u32 i = 0; i < 3 * 4096; i += 3) {
           m.write32(ram_table + 4 * i, __builtin_bswap32(0x200000));
           m.write32(ram_table + 4 * i + 4, __builtin_bswap32(biggest));
           m.write32(ram_table + 4 * i + 8, 0);
         }
         dma(m, ram_table, 0x90000000, 3 * 4096, 0x00);
       },
       {}},
  };
  for (const Guest& g : guests) {
    Board b(g.step);
    b.roms.set_region("vrom", std::vector<u8>(16 << 20, 0x11));
    ASSERT_TRUE(b.init());
    Model3& m = b.m();
    bool started = false;
    b.cpu->on_run = [&](i64 cycles) {
      if (!started && g.start) g.start(m);
      started = true;
      if (g.again) g.again(m);
      return cycles;
    };
    const u64 bound = frame_bound(m);
    u64 before = m.bus_clock().total(), most = 0;
    for (int f = 0; f < 3; ++f) {
      m.run_frame();
      const u64 work = m.bus_clock().total() - before;
      before = m.bus_clock().total();
      most = std::max(most, work);
      EXPECT_LE(work, bound) << g.name << ", frame " << f;
      EXPECT_EQ(m.frames_run(), u64(f + 1)) << g.name;
    }
    EXPECT_GT(most, BusClock::slice) << g.name << ": the guest did set work off";
  }
}

// A transfer costs the PowerPC its time: a DMA of 512 K words (4 M units,
// most of a frame of the bus) goes on in slices while the frame's lines go
// by, raises its interrupt after its last word, and the PowerPC's next slice
// comes only then.
TEST(Model3Transfers, ALongDmaHoldsThePowerPcUntilItsLastWord) {
  Board b(0);
  ASSERT_TRUE(b.init());
  Model3& m = b.m();
  constexpr u32 words = 0x80000;
  for (u32 i = 0; i < words; i += 0x1000) m.write32(0x10000 + 4 * i, 0xA0000000 + i);
  int slices = 0;
  u64 started_at = 0, resumed_at = 0;
  b.cpu->on_run = [&](i64 cycles) {
    if (slices == 0) {
      started_at = m.master_cycles();
      dma(m, 0x10000, 0x400000, words);
    } else if (slices == 1) {
      resumed_at = m.master_cycles();
      EXPECT_FALSE(m.real3d().dma_busy());
      EXPECT_EQ(m.real3d().dma_status() & 1, 1) << "the interrupt is up by then";
    }
    ++slices;
    return i64(1);  // the start was the slice's first instruction
  };
  for (int f = 0; f < 3; ++f) m.run_frame();
  ASSERT_GE(slices, 2);
  EXPECT_GE(resumed_at - started_at, m.hold_cycles(u64(words) * BusClock::word));
  EXPECT_LT(resumed_at - started_at, m.hold_cycles(u64(words) * BusClock::word) + m.cycles_per_line());
  for (u32 i = 0; i < words; i += 0x1000) EXPECT_EQ(m.read32(0x400000 + 4 * i), 0xA0000000 + i) << i;
}

// Words of one transfer that would start another are refused, with one
// line for the run: a SCRIPTS Move across the DMA registers, a DMA across
// the SCSI controller's start register and a Move over its own.
TEST(Model3Transfers, ATransferStartedFromInsideAnotherIsRefused) {
  struct Case {
    const char* name;
    std::function<void(Model3&)> start;
    const char* line;
  };
  const Case cases[] = {
      {"a Move across the DMA registers",
       [](Model3& m) {
         // DMA source, destination, length as the PowerPC would store them.
         for (u32 i = 0; i < 3; ++i)
           m.write32(0x20000 + 4 * i, __builtin_bswap32(i == 2 ? 0x100000u : 0x1000u * i));
         put_interrupt(m, put_move(m, ram_table, 12, 0x20000, 0xC2000000));
         start_scripts(m, ram_table);
       },
       "real3d: DMA started inside a bus transfer; refused"},
      {"a DMA across the SCSI start register",
       [](Model3& m) {
         put_interrupt(m, ram_table);
         // Registers 0x20 to 0x2F; the last word's bytes are DSP, low byte
         // first, and its last byte starts SCRIPTS.
         for (u32 i = 0; i < 3; ++i) m.write32(0x20000 + 4 * i, 0);
         m.write32(0x2000C, __builtin_bswap32(ram_table));
         dma(m, 0x20000, 0xC1000020, 4, 0x00);
       },
       "53C810: SCRIPTS started inside a bus transfer; refused"},
      {"a Move over the SCSI start register",
       [](Model3& m) {
         m.write32(0x20000, __builtin_bswap32(ram_table + 24));
         u32 at = put_move(m, ram_table, 4, 0x20000, 0xC100002C);
         at = put_move(m, at, 4, 0x20000, 0xC1000000);
         put_interrupt(m, at);
         start_scripts(m, ram_table);
       },
       "53C810: SCRIPTS started inside a bus transfer; refused"},
  };
  for (const Case& c : cases) {
    Board b;
    ASSERT_TRUE(b.init());
    Model3& m = b.m();
    LogCapture log;
    bool started = false;
    b.cpu->on_run = [&](i64 cycles) {
      if (!started) c.start(m);
      started = true;
      return cycles;
    };
    for (int f = 0; f < 2; ++f) m.run_frame();
    EXPECT_FALSE(m.real3d().dma_busy()) << c.name;
    EXPECT_FALSE(m.scsi().busy()) << c.name;
    EXPECT_LT(m.bus_clock().total(), BusClock::slice) << c.name << ": nothing long ran";
    // Its line, or, once a case before it wrote that line, its count.
    const std::string text = log.text();
    EXPECT_NE(text.find(c.line), std::string::npos) << c.name << "\n" << text;
  }
}

// A state saved while a transfer is in flight, or while the PowerPC waits
// for an upload, loads into a fresh board that goes on exactly as the one
// that never stopped.
TEST(Model3Transfers, AStateSavedInTheMiddleOfATransferGoesOnAlike) {
  struct Case {
    const char* name;
    std::function<void(Model3&)> start;
    bool (*in_flight)(Model3&);
  };
  const Case cases[] = {
      {"a DMA of 2 M words", [](Model3& m) { dma(m, 0x000000, 0x400000, 0x200000); },
       [](Model3& m) { return m.real3d().dma_busy(); }},
      {"SCRIPTS of two Moves of 4 MB",
       [](Model3& m) {
         put_interrupt(m, put_move(m, put_move(m, ram_table, 0x400000, 0, 0x400000), 0x400000, 0, 0x400000));
         start_scripts(m, ram_table);
       },
       [](Model3& m) { return m.scsi().busy(); }},
      {"a VROM-port upload",
       [](Model3& m) {
         m.write32(0x90000000, __builtin_bswap32(0x200000));
         m.write32(0x90000000, __builtin_bswap32(biggest));
         m.write32(0x90000000, 0);
       },
       [](Model3& m) { return m.cpu_held_until() > m.master_cycles(); }},
  };
  for (const Case& c : cases) {
    auto board = [&](bool start) {
      auto b = std::make_unique<Board>();
      EXPECT_TRUE(b->init());
      Model3& m = b->m();
      auto started = std::make_shared<bool>(!start);
      b->cpu->on_run = [&m, &c, started](i64 cycles) {
        if (!*started) c.start(m);
        *started = true;
        // A trace of the slices the PowerPC gets.
        const u32 at = 0x7F0000 + u32(m.master_cycles() % 0x1000) * 4;
        m.write32(at, m.read32(at) + u32(cycles));
        return cycles;
      };
      return b;
    };
    auto straight = board(true);
    straight->m().run_frame();
    ASSERT_TRUE(c.in_flight(straight->m())) << c.name;
    std::vector<u8> image;
    ASSERT_TRUE(straight->m().save_state_data(image)) << c.name;
    for (int f = 0; f < 2; ++f) straight->m().run_frame();
    auto loaded = board(false);
    ASSERT_TRUE(loaded->m().load_state_data(image)) << c.name;
    for (int f = 0; f < 2; ++f) loaded->m().run_frame();
    std::vector<u8> a, b;
    ASSERT_TRUE(straight->m().save_state_data(a));
    ASSERT_TRUE(loaded->m().save_state_data(b));
    EXPECT_TRUE(a == b) << c.name;
  }
}

}  // namespace
}  // namespace vrn::hw::model3::test
