#pragma once
// The device side of the Model 3's 3D graphics board: the memories the game
// fills with its scene graph, models and textures, the texture upload paths
// (a FIFO, VROM-sourced uploads and the texel swizzle), a DMA engine over the
// PowerPC bus, a few registers, the frame-flip handshake, the JTAG mode
// words, and the per-page bookkeeping that lets the board snapshot its
// memories into VideoFrame slots. It draws nothing.
//
// Every 32-bit word the PowerPC writes here is stored with its bytes
// reversed: the callers pass that stored value.
#include <array>
#include <span>
#include <vector>

#include "base/types.h"
#include "cpu/bus.h"
#include "hw/model3/bus_clock.h"
#include "hw/model3/jtag.h"
#include "hw/model3/pci.h"
#include "hw/model3/video_frame.h"

namespace vrn {
class Archive;
}

namespace vrn::hw::model3 {

struct IrqLatch;

class Real3D final : public PciDevice, public JtagModewordSink {
 public:
  static constexpr u32 culling_high_words = 0x100000;
  static constexpr u32 culling_low_words = 0x40000;
  static constexpr u32 polygon_words = 0x100000;
  static constexpr u32 texture_texels = 2048 * 2048;
  static constexpr u32 fifo_words = 0x40000;
  static constexpr u32 page_words = 1024;  // 4 KB
  // Bounds on what guest words can ask for: one DMA start copies at most
  // 16 M words (more than any memory it reaches), one upload or FIFO run
  // writes at most BusClock::max_upload texels, and a frame lists at most
  // 65,536 texture updates (beyond that the frame asks the renderer to take
  // the whole texture RAM).
  static constexpr u32 max_dma_words = 0x1000000;
  static constexpr size_t max_pending_updates = 65536;

  Real3D();
  // Its own clock stands in for the board's until `wire`.
  Real3D(const Real3D&) = delete;
  Real3D& operator=(const Real3D&) = delete;

  // Wiring and step (the board's init). Without the board's clock the DMA
  // and the uploads do all their work at once.
  void wire(cpu::ppc::PpcBus* bus, IrqLatch* latch, u32 irq_bit, BusClock* clock = nullptr) {
    m_bus = bus;
    m_latch = latch;
    m_irq_bit = irq_bit;
    m_clock = clock ? clock : &m_own_clock;
  }
  // Returns false for a step none of 0x10, 0x15, 0x20, 0x21 (taken as 0x10).
  bool set_step(u32 step);
  u32 step() const { return m_step; }
  u32 pci_id() const { return m_pci_id; }
  void set_vrom(std::span<const u32> vrom) { m_vrom = vrom; }

  // The bus (aligned 32-bit accesses; 8-bit for the DMA status bytes).
  void write(u32 address, u32 stored);
  u32 read_status(u32 address) const;
  void dma_write32(u32 reg, u32 stored);
  u32 dma_read32(u32 address) const;
  u8 dma_read8(u32 address) const;
  void dma_write8(u32 address, u8 value);
  // A DMA transfer still has words to move; the board runs its next slice.
  bool dma_busy() const { return m_dma_length != 0; }
  void continue_dma() { run_dma(); }

  // Board hooks.
  void frame_start();
  void flip_line();
  void display_start() { m_overflow_warned = false; }
  void tilegen_done();
  void set_line_of_sight(u32 index, u32 value) {
    if (index < m_los.size()) m_los[index] = value;
  }
  void reset();
  void serialize(Archive& ar);
  // Brings snapshot `slot` up to date and hands its spans and lists to the
  // frame.
  void fill_frame(u32 slot, VideoFrame& frame);

  u32 read_config(u32 device, u32 reg, u32 width, u32 offset) override;
  void write_config(u32, u32, u32, u32, u32) override {}
  void set_modeword(u8 index, u32 value) override {
    if (index < m_mode_words.size()) m_mode_words[index] = value;
  }

  // What tests and the board look at.
  u32 flip() const { return m_flip; }
  u32 flip_at_frame_start() const { return m_flip_at_frame_start; }
  u8 no_3d() const { return m_no_3d; }
  const std::array<u32, 5>& mode_words() const { return m_mode_words; }
  u32 fifo_count() const { return m_fifo_count; }
  const std::vector<u32>& culling_ram_high() const { return m_culling_high; }
  const std::vector<u32>& culling_ram_low() const { return m_culling_low; }
  const std::vector<u32>& polygon_ram() const { return m_polygon; }
  const std::vector<u16>& texture_ram() const { return m_texture; }
  const std::vector<TextureUpdate>& pending_updates() const { return m_pending_updates; }
  u8 dma_status() const { return m_dma_status; }
  u8 texture_reload() const { return m_texture_reload; }
  i64 polygon_head() const { return m_polygon_head; }
  i64 culling_low_head() const { return m_culling_low_head; }
  // Texels written by uploads since construction (for the benchmark).
  u64 texels_uploaded() const { return m_texels_uploaded; }
  // Uploads one texture header's levels from `source` (texels in memory
  // order), as far as the texture unit takes work now.
  void upload_texture(u32 header, std::span<const u16> source);

 private:
  struct Snapshot {
    std::vector<u32> culling_high = std::vector<u32>(culling_high_words);
    std::vector<u32> culling_low = std::vector<u32>(culling_low_words);
    std::vector<u32> polygon = std::vector<u32>(polygon_words);
    std::vector<u16> texture = std::vector<u16>(texture_texels);
  };

  bool flips_agree() const { return m_flip == m_flip_at_frame_start; }
  void latch_no_3d_if_ready();
  void run_fifo();
  void push_fifo(u32 word);
  void run_dma();
  // The levels of one header; `allowance` is the texels still to be
  // written, and running out of it ends the upload (false).
  bool upload(u32 header, std::span<const u16> source, u64& allowance);
  bool upload_level(u32 header, std::span<const u16> source, size_t& cursor, u32 x, u32 y, u32 w,
                    u32 h, u32 level, u64& allowance);
  void warn_upload_dropped();
  void vrom_port(u32 value);
  void store_update(i64 index, u32 value);
  u32 update_word(i64 index) const;
  void queue_update(i64& head, u32 base, u32 index, u32 value);
  void apply_updates(i64 head, u32 start, std::vector<u32>& target, std::vector<u8>& dirty);
  enum class Overflow { fifo, updates };
  // Once per frame (display start clears the flag), and once a run in the
  // log.
  void warn_overflow(Overflow what);
  void mark_all_dirty();

  cpu::ppc::PpcBus* m_bus = nullptr;
  IrqLatch* m_latch = nullptr;
  u32 m_irq_bit = 0;
  BusClock m_own_clock;
  BusClock* m_clock = &m_own_clock;
  std::span<const u32> m_vrom;
  u32 m_step = 0x10;
  u32 m_pci_id = 0x16C311DB;
  bool m_overflow_warned = false;

  std::vector<u32> m_culling_high = std::vector<u32>(culling_high_words);
  std::vector<u32> m_culling_low = std::vector<u32>(culling_low_words);
  std::vector<u32> m_polygon = std::vector<u32>(polygon_words);
  std::vector<u16> m_texture = std::vector<u16>(texture_texels);
  std::vector<u32> m_fifo = std::vector<u32>(fifo_words);
  u32 m_fifo_count = 0;
  std::array<u32, 2> m_vrom_latch{};
  u32 m_vrom_latch_count = 0;
  std::array<u32, 4> m_regs{};
  u32 m_dma_source = 0, m_dma_dest = 0, m_dma_length = 0, m_dma_data = 0;
  u8 m_dma_status = 0, m_dma_control = 0;
  u8 m_flush_pending = 0, m_tilegen_done = 0;
  u32 m_flip = 0, m_flip_at_frame_start = 0;
  u8 m_no_3d = 0;
  std::array<u32, 5> m_mode_words{};
  std::array<u32, 4> m_los{};
  i64 m_polygon_head = -1, m_culling_low_head = -1;
  std::vector<TextureUpdate> m_pending_updates;
  u8 m_texture_reload = 1;
  bool m_updates_dropped = false;  // this frame's list overflowed
  u64 m_texels_uploaded = 0;

  // Bit s set: the page is not yet copied into snapshot s.
  std::vector<u8> m_dirty_culling_high = std::vector<u8>(culling_high_words / page_words, 3);
  std::vector<u8> m_dirty_culling_low = std::vector<u8>(culling_low_words / page_words, 3);
  std::vector<u8> m_dirty_polygon = std::vector<u8>(polygon_words / page_words, 3);
  std::vector<u8> m_dirty_texture = std::vector<u8>(2048, 3);  // one per texel row
  std::array<Snapshot, 2> m_snapshots;
};

}  // namespace vrn::hw::model3
