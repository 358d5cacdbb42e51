// The Real3D board: uploads, the texture FIFO and VROM port, deferred
// updates, DMA, the frame handshake and the snapshot slots, with the bounds
// on what guest words may ask for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hw/model3/irq_latch.h"
#include "hw/model3/real3d.h"
#include "state/archive.h"
#include "tests/hw/model3/model3_fixture.h"
#include "tests/tools/m3_frames/frame_file.h"

namespace vrn::hw::model3 {
namespace {

using test::Board;
using test::LogCapture;

// Packs a texture header: x / 32 in bits 0-6, y / 32 in bits 7-13, size codes at 14 and 17 (a side
// is 32 << code), page at 20, the 16-bit flag at 23, type from 24 up. header(64, 32, 1, 0, 1) is 2
// | 1 << 7 | 1 << 14 | 1 << 23 | 1 << 24 = 0x01804082. Positions must be multiples of 32, as the
// division drops the rest.
u32 header(u32 x, u32 y, u32 wl, u32 hl, u32 type, bool wide = true, u32 page = 0) {
  return x / 32 | (y / 32) << 7 | wl << 14 | hl << 17 | page << 20 | (wide ? 1u << 23 : 0) | type << 24;
}

// A FIFO packet's length word for n data words.
u32 packet_length(u32 data_words) { return 8 * (2 + data_words) - 4; }

// A bus of 8 MB RAM that counts its accesses and sends 0xC2 writes back to
// the Real3D (so a DMA can reach its own registers).
struct RamBus final : cpu::ppc::PpcBus {
  std::vector<u8> ram = std::vector<u8>(0x800000);
  Real3D* real3d = nullptr;
  u64 reads = 0, writes = 0;
  u8 read8(u32) override { return 0xFF; }
  u16 read16(u32) override { return 0xFFFF; }
  // Puts the word together most significant byte first, the mirror of write32. The count goes up
  // before the range check, so reads past the 8 MB are counted too; they return all ones.
  u32 read32(u32 a) override {
    ++reads;
    if (a >= ram.size()) return 0xFFFFFFFF;
    return u32(ram[a]) << 24 | u32(ram[a + 1]) << 16 | u32(ram[a + 2]) << 8 | ram[a + 3];
  }
  u64 read64(u32) override { return ~0ull; }
  void write8(u32, u8) override {}
  void write16(u32, u16) override {}
  void write32(u32 a, u32 v) override {
    ++writes;
    // Bus words are big-endian and the Real3D takes them reversed, hence the swap. A test that
    // keeps register values in RAM stores them swapped to cancel this.
    if (a >> 24 == 0xC2 && real3d) return real3d->dma_write32(a & 0xFF, __builtin_bswap32(v));
    if (a >> 24 >= 0x88 && a >> 24 <= 0x9C && real3d) return real3d->write(a, __builtin_bswap32(v));
    if (a + 4 <= ram.size())
      for (int i = 0; i < 4; ++i) ram[a + i] = u8(v >> (24 - 8 * i));
  }
  void write64(u32, u64) override {}
};

// A board, its bus and its interrupt latch, joined both ways. bus.real3d points at the member r,
// so a Wired has to stay where it was built: a copy would still point at the first one's board.
struct Wired {
  Real3D r;
  RamBus bus;
  IrqLatch latch;
  Wired() {
    bus.real3d = &r;
    r.wire(&bus, &latch, IrqLatch::dma);
  }
  // Runs one DMA. The write to the length register at 0x08 sets the transfer going, so control,
  // source and destination have to be in place before it.
  void dma(u32 source, u32 dest, u32 words, u8 control) {
    r.dma_write8(0xC200000E, control);
    r.dma_write32(0x00, source);
    r.dma_write32(0x04, dest);
    r.dma_write32(0x08, words);
  }
};

// --- uploads ------------------------------------------------------------

struct UploadCase {
  const char* name;
  u32 header;
  std::vector<TextureUpdate> updates;
};

// Each mipmap level halves both sides and has a fixed place: for a header at 0, 0, level n is at
// column 2048 - (2048 >> n), row 1024 - (1024 >> n). Level 2 of a 32 x 32 texture is thus 8 x 8 at
// 1536, 768.
TEST(Real3DUpload, LevelsByTypeAndSize) {
  const std::vector<UploadCase> cases = {
      {"type 0: base and mipmaps", header(0, 0, 0, 0, 0),
       {{0, 0, 32, 32, 0}, {1024, 512, 16, 16, 1}, {1536, 768, 8, 8, 2}, {1792, 896, 4, 4, 3},
        {1920, 960, 2, 2, 4}}},
      {"type 1: the base only", header(64, 32, 1, 0, 1), {{64, 32, 64, 32, 0}}},
      {"type 2: mipmaps only", header(0, 0, 0, 1, 2),
       {{1024, 512, 16, 32, 1}, {1536, 768, 8, 16, 2}, {1792, 896, 4, 8, 3}, {1920, 960, 2, 4, 4}}},
      {"type 0x80: nothing", header(0, 0, 0, 0, 0x80), {}},
      {"type 0x7F: nothing", header(0, 0, 0, 0, 0x7F), {}},
      {"the page bit adds 1024 rows", header(32, 64, 0, 0, 1, true, 1), {{32, 1088, 32, 32, 0}}},
      {"a 4096-wide level at x 2016", header(2016, 0, 7, 0, 1), {{2016, 0, 4096, 32, 0}}},
  };
  for (const UploadCase& c : cases) {
    Real3D r;
    // No texels are passed: the list of updates follows from the header alone.
    r.upload_texture(c.header, {});
    const auto& got = r.pending_updates();
    ASSERT_EQ(got.size(), c.updates.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(std::memcmp(&got[i], &c.updates[i], sizeof(TextureUpdate)), 0) << c.name << " level " << i;
  }
}

// With bit 23 clear a texel comes from one source byte, and bits 21 and 22 pick which halves of
// the stored texel it replaces. The source bytes are all alike, so the result does not hang on the
// order in which they are taken.
TEST(Real3DUpload, EightBitByteSelects) {
  // Every source byte is 0xCD; the old texels 0x1234.
  struct Case {
    const char* name;
    u32 bits;  // bit 21 low, bit 22 high
    u16 expect;
  };
  const std::vector<Case> cases = {{"neither: untouched", 0, 0x1234},
                                   {"low byte", 1u << 21, 0x12CD},
                                   {"high byte", 1u << 22, 0xCD34},
                                   {"both bytes", 3u << 21, 0xCDCD}};
  for (const Case& c : cases) {
    Real3D r;
    std::vector<u16> fill(1024, 0x1234);
    r.upload_texture(header(0, 0, 0, 0, 1), fill);  // the old texels
    std::vector<u16> source(1024, 0xCDCD);
    r.upload_texture(header(0, 0, 0, 0, 1, false) | c.bits, source);
    EXPECT_EQ(r.texture_ram()[0], c.expect) << c.name;
    EXPECT_EQ(r.texture_ram()[31 * 2048 + 31], c.expect) << c.name;
  }
}

// A 4096-wide level at x 2016 passes the right edge after 32 texels and goes on at index 2048. The
// level's row 1 starts at 2048 + 2016 = 4064, so a value at 2048 can only have come from row 0.
TEST(Real3DUpload, ColumnsWrapIntoTheNextRowAndTexelsPastTheEndAreSkipped) {
  Real3D r;
  std::vector<u16> source(4096 * 32, 0x7777);
  r.upload_texture(header(2016, 0, 7, 0, 1), source);
  EXPECT_EQ(r.texture_ram()[2047], 0x7777);
  EXPECT_EQ(r.texture_ram()[2048], 0x7777) << "the column past 2047 is the next row's first";
  // The last rows of page 1 at y 2016 and 32 rows more would pass 0x400000.
  Real3D s;
  // Page 1 and y 992 give row 2016, and height code 1 gives 64 rows, up to 2079. Texture RAM ends
  // with row 2047, so 32 rows land and 32 are dropped, while the update is still listed.
  s.upload_texture(header(0, 992, 0, 1, 1, true, 1), std::vector<u16>(2048, 0x5555));
  EXPECT_EQ(s.texture_ram()[2047 * 2048], 0x5555);
  EXPECT_EQ(s.pending_updates().size(), 1u);
}

// --- FIFO and VROM --------------------------------------------------------

TEST(Real3DFifo, OverflowDropsAndWarnsOncePerFrame) {
  LogCapture log;
  Real3D r;
  for (u32 i = 0; i < Real3D::fifo_words + 10; ++i) r.write(0x94000000, i);
  EXPECT_EQ(r.fifo_count(), Real3D::fifo_words);
  r.write(0x94000000, 1);
  // Re-arms the once-a-frame warning; without it the write below would be as silent as the one
  // above.
  r.display_start();
  r.write(0x94000000, 1);
  // Once a frame, and of those only the first has its line: the next
  // frame's is counted when the log closes.
  const std::string text = log.text();
  EXPECT_EQ(text, "[WARN ] real3d: overflow in texture FIFO\n"
                  "[WARN ] log: 1 more line like \"real3d: overflow in texture FIFO\"\n");
}

// Five packets ask for 40 M texels, and the first alone uses up the 8 M allowed in one run. The
// run still has to empty the FIFO: the texel count stops exactly at the limit and no word stays
// queued.
TEST(Real3DFifo, AFifoRunStopsAfter8MTexels) {
  LogCapture log;
  Real3D r;
  // Five 4096 x 4096 packets of three words each: the 2048 rows of texture
  // RAM they reach make 8 M texels a packet.
  for (int i = 0; i < 5; ++i) {
    r.write(0x94000000, packet_length(1));
    r.write(0x94000000, header(0, 0, 7, 7, 1));
    r.write(0x94000000, 0);
  }
  r.write(0x88000000, 0);
  EXPECT_EQ(r.texels_uploaded(), BusClock::max_upload);
  EXPECT_EQ(BusClock::max_upload, 8ull << 20);
  EXPECT_EQ(r.fifo_count(), 0u);
  EXPECT_NE(log.text().find("texture work past 8 M texels at once"), std::string::npos);
}

// A type 0 upload lists five updates, so max_pending_updates / 5 + 1 of them pass the limit on the
// last one. The list is then emptied and the reload flag raised in its place; the flag goes out
// with the next frame.
TEST(Real3DFifo, OverSixtyFiveThousandUpdatesAskForAReload) {
  Real3D r;
  VideoFrame f;
  r.fill_frame(1, f);  // clears the reload flag of construction
  EXPECT_EQ(r.texture_reload(), 0);
  for (u32 i = 0; i < Real3D::max_pending_updates / 5 + 1; ++i) r.upload_texture(header(0, 0, 0, 0, 0), {});
  EXPECT_TRUE(r.pending_updates().empty());
  EXPECT_EQ(r.texture_reload(), 1);
  r.fill_frame(0, f);
  EXPECT_TRUE(f.texture_updates.empty());
  EXPECT_EQ(f.texture_reload, 1);
  r.upload_texture(header(0, 0, 0, 0, 1), {});
  EXPECT_EQ(r.pending_updates().size(), 1u) << "the next frame lists again";
}

// The packet's length comes from VROM. By packet_length's rule it means (0xFFFFFFFF + 4) / 8 =
// 2^29 words, more than the VROM itself holds, so the copy has to end at a full FIFO and not at
// that count.
TEST(Real3DVrom, Step10PushStopsWhenTheFifoIsFull) {
  LogCapture log;
  Real3D r;
  std::vector<u32> vrom(0x1000000, 0x01020304);
  vrom[16] = 0xFFFFFFFF;  // 2^29 words
  r.set_vrom(vrom);
  r.write(0x90000000, 16);
  EXPECT_EQ(r.fifo_count(), Real3D::fifo_words);
  EXPECT_NE(log.text().find("overflow in texture FIFO"), std::string::npos);
}

// At step 0x20 an upload takes three writes to the port: address, header, and a third that starts
// it. Address 0x40 reads polygon RAM, 0x100010 reads VROM. After the third write the port expects
// an address again.
TEST(Real3DVrom, ThreeWriteUploadsFromPolygonRamAndVrom) {
  Real3D r;
  ASSERT_TRUE(r.set_step(0x20));
  std::vector<u32> vrom(0x1000000, 0);
  vrom[0x100010] = 0xBBBBAAAA;  // VROM words by the address's low 24 bits
  r.set_vrom(vrom);
  // Written before any flip_line, so it reaches polygon RAM at once instead of being deferred.
  r.write(0x98000000 + 4 * 0x40, 0x22221111);
  r.write(0x90000000, 0x40);
  r.write(0x90000000, header(0, 0, 0, 0, 1));
  EXPECT_TRUE(r.pending_updates().empty()) << "two writes latch";
  r.write(0x90000000, 0);
  EXPECT_EQ(r.texture_ram()[0], 0x2222) << "T16 takes source position 1 first";
  EXPECT_EQ(r.texture_ram()[1], 0x1111);
  r.write(0x90000000, 0x100010);
  r.write(0x90000000, header(32, 0, 0, 0, 1));
  r.write(0x90000000, 0);
  EXPECT_EQ(r.texture_ram()[32], 0xBBBB);
  EXPECT_EQ(r.pending_updates().size(), 2u);
}

// --- deferred updates -----------------------------------------------------

TEST(Real3DDeferred, RunsAndTheirEnds) {
  struct Write {
    u32 index, value;
  };
  struct Case {
    const char* name;
    u32 base;
    std::vector<Write> writes;
    std::vector<Write> before_apply;  // culling RAM high words the game writes over the buffer
    std::vector<Write> expect;        // polygon RAM after the next frame start
  };
  // A run is stored as first index, last index, then its values. Base 0xFFFFC leaves room for four
  // words: 0x100, 0x101 and the values 1 and 2, so the later writes are lost. In the last case the
  // first run's last index becomes 0xFFFFFFFF, and the walk takes the second run's words as data:
  // 0x51 and 0x52 get its two indices, 0x60 each, and 0x53 its value 2.
  const std::vector<Case> cases = {
      {"runs 10, 11 then 13", 0x1000, {{10, 1}, {11, 2}, {13, 3}}, {}, {{10, 1}, {11, 2}, {12, 0}, {13, 3}}},
      {"past the end of the buffer", 0xFFFFC, {{0x100, 1}, {0x101, 2}, {0x102, 3}, {0x200, 4}}, {},
       {{0x100, 1}, {0x101, 2}, {0x102, 0}, {0x200, 0}}},
      {"a run whose last is below its first ends the walk", 0, {{0x50, 1}, {0x60, 2}}, {{1, 0x10}},
       {{0x50, 0}, {0x60, 0}}},
      {"a run past the end of polygon RAM stops there", 0, {{0x50, 1}, {0x60, 2}}, {{1, 0xFFFFFFFF}},
       {{0x50, 1}, {0x51, 0x60}, {0x52, 0x60}, {0x53, 2}, {0x60, 0}}},
  };
  for (const Case& c : cases) {
    Real3D r;
    r.write(0x9C000000, c.base);
    r.flip_line();  // after the flip: deferred
    for (const Write& w : c.writes) r.write(0x98000000 + 4 * w.index, w.value);
    EXPECT_EQ(r.polygon_ram()[c.writes[0].index], 0u) << c.name;
    for (const Write& w : c.before_apply) r.write(0x8C000000 + 4 * (c.base + w.index), w.value);
    r.frame_start();
    for (const Write& w : c.expect) EXPECT_EQ(r.polygon_ram()[w.index], w.value) << c.name << " word " << w.index;
    EXPECT_EQ(r.polygon_head(), -1) << c.name;
  }
}

// Indices 10 and 11 share one run, which fills words 0 to 3; 13 leaves a gap and opens another at
// word 4. The head is the place of the open run's first word, hence 4.
TEST(Real3DDeferred, TheRunsLayoutInCullingRamHigh) {
  Real3D r;
  r.flip_line();
  for (u32 i : {10u, 11u, 13u}) r.write(0x8E000000 + 4 * i, 0x100 + i);
  const auto& h = r.culling_ram_high();
  EXPECT_EQ(std::vector<u32>(h.begin(), h.begin() + 7), (std::vector<u32>{10, 11, 0x10A, 0x10B, 13, 13, 0x10D}));
  EXPECT_EQ(r.culling_low_head(), 4);
}

// -1 marks that no run is open, so -2 is the first bad value below. 1 << 40 would be 0, a valid
// head, if cut to 32 bits: it checks that the full 64-bit value is tested.
TEST(Real3DDeferred, StatesWithHeadsOutsideTheBufferFail) {
  for (const i64 head : {i64(-2), i64(0x100000), i64(1) << 40}) {
    Real3D r;
    std::vector<u8> image;
    {
      Archive ar(image);
      r.serialize(ar);
    }
    std::memcpy(image.data() + image.size() - 16, &head, 8);  // the polygon head
    Archive ar{std::span<const u8>(image)};
    r.serialize(ar);
    EXPECT_TRUE(ar.failed()) << head;
    EXPECT_EQ(r.polygon_head(), -1);
  }
}

// --- DMA --------------------------------------------------------------------

TEST(Real3DDma, LengthZeroInterruptsAndTheAcknowledgeClears) {
  Wired w;
  w.dma(0, 0x100, 0, 0x01);
  EXPECT_EQ(w.r.dma_read8(0xC200000C), 1);
  EXPECT_EQ(w.latch.pending & IrqLatch::dma, IrqLatch::dma);
  EXPECT_TRUE(w.latch.line) << "0x100 asserts the line whatever the mask";
  w.r.dma_write8(0xC200000D, 0);
  EXPECT_EQ(w.r.dma_read8(0xC200000C), 1) << "bit 0 clear: no acknowledge";
  w.r.dma_write8(0xC200000D, 1);
  EXPECT_EQ(w.r.dma_read8(0xC200000C), 0);
  EXPECT_FALSE(w.latch.line);
  w.dma(0, 0x100, 4, 0x00);
  EXPECT_EQ(w.r.dma_read8(0xC200000C), 0) << "without control bit 0 no interrupt";
}

// The DMA writes over its own registers. The destination moves on after each word, so the second
// word is 0xC2000004, what the register holds at that moment. The third word hits the length
// register and is refused, yet the copy goes on: the fifth is the command whose answer is read at
// 0x14.
TEST(Real3DDma, ANestedStartIsIgnored) {
  LogCapture log;
  Wired w;
  // Source words rewriting source and destination with what they hold,
  // then the length register (nested), then a command.
  const u32 words[] = {0x300000, 0xC2000004, 5, 0x11, 0x20000000};
  for (u32 i = 0; i < 5; ++i) w.bus.write32(0x300000 + 4 * i, __builtin_bswap32(words[i]));
  w.dma(0x300000, 0xC2000000, 5, 0);
  EXPECT_EQ(w.r.dma_read32(0xC2000014), __builtin_bswap32(0x16C311DB));
  EXPECT_NE(log.text().find("real3d: DMA started inside a bus transfer; refused"), std::string::npos);
}

// The lines of sight start at 0x14, four bytes each. Offset 0x1A falls in the word at 0x18, which
// is number (0x18 - 0x14) / 4 = 1, and reads back whole.
TEST(Real3DDma, TheStatusCommandLatchesTheStatusWord) {
  // Command bit 31 latches status word v & 0x3F for the data port, which
  // reads it back byte-reversed, as the status port at 0x84 shows it.
  struct Case {
    const char* name;
    bool flipped;
    u32 command;
    u32 want;
  };
  const Case cases[] = {
      {"flip 0, word 0", false, 0x80000000, 0xFFFFFFFD},
      {"flip 1, word 0", true, 0x80000000, 0xFFFFFFFF},
      {"line of sight 0", false, 0x80000014, 0x11223344},
      {"line of sight 1, a byte in", false, 0x8000001A, 0x55667788},
      {"line of sight 3", false, 0x80000020, 0xCAFEF00D},
      {"past the last line of sight", false, 0x80000024, 0xFFFFFFFF},
      {"a word that is not there", false, 0x80000004, 0xFFFFFFFF},
      {"upper bits ignored", false, 0x80FFFF00, 0xFFFFFFFD},
  };
  for (const Case& c : cases) {
    Wired w;
    const u32 los[4] = {0x44332211, 0x88776655, 0, 0x0DF0FECA};
    for (u32 i = 0; i < 4; ++i) w.r.set_line_of_sight(i, los[i]);
    if (c.flipped) w.r.flip_line();
    w.r.dma_write32(0x10, c.command);
    EXPECT_EQ(w.r.dma_read32(0xC2000014), c.want) << c.name;
    EXPECT_EQ(w.r.read_status(0x84000000 | (c.command & 0x3F)), c.want) << c.name;
  }
}

// The length is cut to max_dma_words with a warning. Counting bus reads shows that the cap holds
// for the accesses really made.
TEST(Real3DDma, AtMost16MWordsAStart) {
  LogCapture log;
  Wired w;
  w.dma(0, 0x8C000000, 0xFFFFFFFF, 0);
  EXPECT_EQ(w.bus.reads, u64(Real3D::max_dma_words));
  EXPECT_NE(log.text().find("only the first"), std::string::npos);
}

TEST(Real3DDma, ADmaOverCodeInvalidatesItsBlocks) {
  Board b;
  ASSERT_TRUE(b.init());
  Model3& m = b.m();
  m.page_map().code[0x5000 >> 12] = 1;
  m.write32(0x1000, 0x60000000);
  // Drops what the setup write may have recorded, so that an entry found below belongs to the DMA
  // into the code page.
  b.cpu->invalidated.clear();
  m.write32(0xC2000000, __builtin_bswap32(0x1000));
  m.write32(0xC2000004, __builtin_bswap32(0x5000));
  m.write32(0xC2000008, __builtin_bswap32(1));
  ASSERT_FALSE(b.cpu->invalidated.empty());
  EXPECT_EQ(b.cpu->invalidated.back().first, 0x5000u);
}

// --- handshake ----------------------------------------------------------------

TEST(Real3DHandshake, NoThreeDOnlyWithFlushAndTileGeneratorInOneHalf) {
  struct Case {
    const char* name;
    const char* steps;  // F flush, T register 0x0C, | the flip line, S frame start
    u8 no_3d;
  };
  // The flip line splits the frame, and the flag needs both events in the same part. Before the
  // flip it is set as soon as the second event arrives, in either order; after it the flag waits
  // for frame start, so "|FT" still reads 0.
  const std::vector<Case> cases = {
      {"both before the flip", "FT", 1},       {"0x0C then flush", "TF", 1},
      {"flush before, 0x0C after", "F|T", 0},  {"0x0C before, flush after", "T|F", 0},
      {"both after: at frame start", "|FTS", 1}, {"both after, no frame start yet", "|FT", 0},
      {"a flush alone", "F", 0},
  };
  for (const Case& c : cases) {
    Real3D r;
    r.set_modeword(0, 0x4);  // bit 2 of mode word 0
    for (const char* s = c.steps; *s; ++s) {
      if (*s == 'F') r.write(0x88000000, 0);
      if (*s == 'T') r.tilegen_done();
      if (*s == '|') r.flip_line();
      if (*s == 'S') r.frame_start();
    }
    EXPECT_EQ(r.no_3d(), c.no_3d) << c.name;
  }
}

TEST(Real3DHandshake, StatusBitFollowsModeWordThree) {
  Real3D r;
  VideoFrame f;
  r.fill_frame(0, f);
  EXPECT_EQ(f.status_bit, 1);
  r.set_modeword(3, 1u << 18);
  r.set_modeword(0xFF, 0xFFFFFFFF);  // no mode word
  r.fill_frame(1, f);
  EXPECT_EQ(f.status_bit, 0);
  EXPECT_EQ(f.mode_words[3], 1u << 18);
}

// --- frames -------------------------------------------------------------------

TEST(Real3DFrames, APageWrittenOnceReachesBothSlots) {
  // Each slot has its own copy of the memories. Filling slot 0 must not settle the written page
  // for slot 1: b keeps the old 0 until its own slot is filled again, and then shows 0xCAFE.
  Real3D r;
  VideoFrame a, b;
  r.fill_frame(0, a);
  r.fill_frame(1, b);
  r.write(0x8C000000 + 4 * 0x7F000, 0xCAFE);
  r.fill_frame(0, a);
  EXPECT_EQ(a.culling_ram_high[0x7F000], 0xCAFEu);
  EXPECT_EQ(b.culling_ram_high[0x7F000], 0u);
  r.fill_frame(1, b);
  EXPECT_EQ(b.culling_ram_high[0x7F000], 0xCAFEu);
  EXPECT_TRUE(b.texture_updates.empty());
  EXPECT_NE(a.culling_ram_high.data(), r.culling_ram_high().data()) << "a snapshot, not the live memory";
}

// Frames alternate between two slots, so the first and third share an address. A frame's spans are
// therefore written over two frames later.
TEST(Real3DFrames, SerialsReloadAndStableSpans) {
  Board b;
  ASSERT_TRUE(b.init());
  Model3& m = b.m();
  std::vector<u64> serials;
  std::vector<const u32*> spans;
  for (int i = 0; i < 4; ++i) {
    m.run_frame();
    const VideoFrame& f = m.current_frame();
    serials.push_back(f.serial);
    spans.push_back(f.polygon_ram.data());
    EXPECT_EQ(f.texture_reload, i == 0 ? 1 : 0) << "frame " << i + 1;
    EXPECT_EQ(f.vrom.size(), 0x1000000u);
  }
  EXPECT_EQ(serials, (std::vector<u64>{1, 2, 3, 4}));
  EXPECT_EQ(spans[0], spans[2]);
  EXPECT_EQ(spans[1], spans[3]);
  EXPECT_NE(spans[0], spans[1]);
  // After a load: the reload flag and a serial that continues.
  std::vector<u8> image;
  ASSERT_TRUE(m.save_state_data(image));
  // This frame has serial 5. The load goes back to 4, so the next frame is 5 again.
  m.run_frame();
  ASSERT_TRUE(m.load_state_data(image));
  m.run_frame();
  EXPECT_EQ(m.current_frame().texture_reload, 1);
  EXPECT_EQ(m.current_frame().serial, 5u);
}

TEST(Real3DFrames, FrameFilesReadBackWhole) {
  Real3D r;
  r.write(0x8C000000 + 8, 0x12345678);
  r.upload_texture(header(0, 0, 0, 0, 0), std::vector<u16>(2048, 0x4321));
  VideoFrame f;
  r.fill_frame(0, f);
  f.serial = 7;
  f.tilegen_writes.push_back({10, 0x1000, 0xAABBCCDD});
  f.line_state[3].regs[2] = 9;
  std::vector<u8> vram(tilegen_vram_size, 3);
  f.tilegen_vram = vram;
  const auto dir = test::scratch_dir();
  const std::string path = (dir / tools::frame_file_name(f.serial)).string();
  ASSERT_TRUE(tools::write_frame_file(path, f, nullptr));
  tools::LoadedFrame back;
  std::string reason;
  ASSERT_TRUE(tools::read_frame_file(path, back, &reason)) << reason;
  EXPECT_EQ(tools::encode_frame(back.frame), tools::encode_frame(f));
  EXPECT_EQ(back.frame.texture_updates.size(), 5u);
  EXPECT_EQ(back.culling_ram_high[2], 0x12345678u);
}

}  // namespace
}  // namespace vrn::hw::model3
