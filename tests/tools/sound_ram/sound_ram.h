#pragma once
// A flat, big-endian 1 MB sound RAM behind the SCSP's memory interface, for
// the chip's tests, its render tool and its benchmark.
#include <vector>

#include "hw/sound/sound_board.h"

namespace vrn::hw::test {

class FlatSoundRam final : public ScspMemory {
 public:
  std::vector<u8> bytes = std::vector<u8>(1 << 20, 0);

  FlatSoundRam() { set_direct_ram(&bytes); }
  FlatSoundRam(const FlatSoundRam& other) : ScspMemory(), bytes(other.bytes) { set_direct_ram(&bytes); }
  FlatSoundRam& operator=(const FlatSoundRam& other) {
    bytes = other.bytes;
    return *this;
  }
  u8 scsp_read8(u32 a) override { return bytes[a & 0xFFFFF]; }
  u16 scsp_read16(u32 a) override {
    a &= 0xFFFFE;
    return u16((bytes[a] << 8) | bytes[a + 1]);
  }
  void scsp_write16(u32 a, u16 v) override {
    a &= 0xFFFFE;
    bytes[a] = u8(v >> 8);
    bytes[a + 1] = u8(v);
  }
  void put_words(u32 address, const std::vector<i16>& words) {
    for (size_t i = 0; i < words.size(); ++i) scsp_write16(address + u32(2 * i), u16(words[i]));
  }
};

}  // namespace vrn::hw::test
