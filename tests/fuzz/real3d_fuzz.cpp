// Plays random bytes as operations on the Real3D: writes to each of its
// windows with guest-chosen addresses and values (texture headers, FIFO
// packets, VROM port words, DMA registers and lengths), the frame hooks,
// frame fills into both slots and a save/load of its state. A small bus
// sends DMA writes back into the board, so transfers can reach its own
// registers and memories.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/log.h"
#include "hw/model3/irq_latch.h"
#include "hw/model3/real3d.h"
#include "state/archive.h"

namespace {

using namespace vrn;
using hw::model3::Real3D;

struct LoopBus final : cpu::ppc::PpcBus {
  Real3D* r = nullptr;
  std::vector<u8> ram = std::vector<u8>(0x10000);
  u8 read8(u32) override { return 0xFF; }
  u16 read16(u32) override { return 0xFFFF; }
  u32 read32(u32 a) override {
    if (a >> 24 == 0x84) return r->read_status(a);
    if (a >> 24 == 0xC2) return r->dma_read32(a);
    u32 v = 0;
    std::memcpy(&v, ram.data() + (a & 0xFFFC), 4);
    return v;
  }
  u64 read64(u32) override { return ~0ull; }
  void write8(u32, u8) override {}
  void write16(u32, u16) override {}
  void write32(u32 a, u32 v) override {
    if (a >> 24 == 0xC2) return r->dma_write32(a & 0xFF, __builtin_bswap32(v));
    if (a >> 24 >= 0x88 && a >> 24 <= 0x9F) return r->write(a, __builtin_bswap32(v));
    std::memcpy(ram.data() + (a & 0xFFFC), &v, 4);
  }
  void write64(u32, u64) override {}
};

struct Fixture {
  Real3D r;
  LoopBus bus;
  hw::model3::IrqLatch latch;
  std::vector<u32> vrom = std::vector<u32>(0x1000000);
  hw::model3::VideoFrame frames[2];
  Fixture() {
    log::set_level(log::error + 1);
    bus.r = &r;
    r.wire(&bus, &latch, hw::model3::IrqLatch::dma);
    for (size_t i = 0; i < vrom.size(); i += 4099) vrom[i] = u32(i * 2654435761u);
    r.set_vrom(vrom);
  }
};

u32 take32(const uint8_t*& p, const uint8_t* end) {
  u32 v = 0;
  for (int i = 0; i < 4 && p < end; ++i) v |= u32(*p++) << (8 * i);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The memories are large: the board is made once and reset (17 MB
  // cleared) every 64 inputs, so inputs also meet states earlier ones left.
  static Fixture* f = new Fixture;
  static unsigned runs = 0;
  if (runs++ % 64 == 0) f->r.reset();
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  int heavy = 0;  // uploads, DMAs and fills cost much: a few an input
  while (p < end) {
    const u8 op = *p++;
    const u32 a = take32(p, end), v = take32(p, end);
    static const u8 windows[] = {0x88, 0x8C, 0x8E, 0x90, 0x94, 0x98, 0x9C};
    switch (op % 12) {
      case 0:
      case 1:
      case 2:
        f->r.write(u32(windows[(op >> 4) % 7]) << 24 | (a & 0xFFFFFF), v);
        break;
      case 3:  // a FIFO packet: length, header and data
        if (heavy++ > 8) break;
        f->r.write(0x94000000, a & 0xFFFF);
        f->r.write(0x94000000, v & 0x83FFFFFF);
        break;
      case 4:
        if ((a & 0xFF) == 0x08 && (v > 0x10000 || heavy++ > 8)) break;
        f->r.dma_write32(a & 0xFF, v);
        break;
      case 5:
        f->r.dma_write8(0xC2000000 | (a & 0xFF), u8(v));
        (void)f->r.dma_read8(0xC2000000 | (a & 0xFF));
        (void)f->r.dma_read32(0xC2000000 | (a & 0xFF));
        break;
      case 6:
        f->r.frame_start();
        break;
      case 7:
        f->r.flip_line();
        f->r.display_start();
        break;
      case 8:
        f->r.tilegen_done();
        f->r.set_modeword(u8(a), v);
        f->r.set_line_of_sight(a & 7, v);
        (void)f->r.read_status(0x84000000 | (a & 0xFF));
        break;
      case 9:
        if (heavy++ > 8) break;
        f->r.fill_frame(a & 1, f->frames[a & 1]);
        break;
      case 10:
        f->r.set_step(a & 1 ? 0x10 : 0x20);
        break;
      case 11: {
        if (heavy++ > 4) break;
        std::vector<u8> image;
        {
          Archive out(image);
          f->r.serialize(out);
        }
        // A damaged copy: one word of the tail replaced.
        if (image.size() > 64) std::memcpy(image.data() + image.size() - 64 + (v % 60), &a, 4);
        Archive in{std::span<const u8>(image)};
        f->r.serialize(in);
        break;
      }
    }
  }
  return 0;
}
