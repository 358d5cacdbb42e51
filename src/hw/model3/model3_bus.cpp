// The PowerPC's view of the board: the page map over RAM, ROM and VRAM, ROM
// loading and CROM banking, and the slow path that decodes every device
// access, with the I/O board, system, sound, clock and tile-generator
// registers.
#include <algorithm>
#include <cstring>

#include "app/log.h"
#include "hw/model3/model3.h"
#include "hw/sound/model3_sound.h"

namespace vrn::hw::model3 {

namespace {

using cpu::ppc::PageMap;
using cpu::ppc::load_guest;
using cpu::ppc::store_guest;

constexpr u32 vram_base = 0xF1000000;
constexpr u32 tilegen_reg_base = 0xF1180000;
constexpr u32 mb = 0x100000;

// Copies as much of src as fits in room and returns that count. The n test keeps memcpy away from
// the null pointer an empty span may hold.
u32 copy_region(u8* dst, size_t room, std::span<const u8> src) {
  const size_t n = std::min(room, src.size());
  if (n) std::memcpy(dst, src.data(), n);
  return u32(n);
}

// 0xAABBCCDD becomes 0xBBAADDCC.
u32 swap_halves(u32 v) { return ((v & 0x00FF00FF) << 8) | ((v >> 8) & 0x00FF00FF); }

}  // namespace

// ---------------------------------------------------------------------------
// ROM loading, the page map and CROM banking

void Model3::load_memories() {
  std::fill(m_vrom.begin(), m_vrom.end(), u8(0));
  const std::span<const u8> vrom = m_roms.region("vrom");
  // An image of half size or less is loaded into both halves, so the upper half mirrors the lower.
  // A shorter image leaves zeros at the end of each half.
  if (vrom.size() <= vrom_size / 2) {
    copy_region(m_vrom.data(), vrom_size / 2, vrom);
    copy_region(m_vrom.data() + vrom_size / 2, vrom_size / 2, vrom);
  } else {
    copy_region(m_vrom.data(), vrom_size, vrom);
  }

  const std::span<const u8> banked = m_roms.region("banked_crom");
  const size_t n = std::min<size_t>(banked.size(), max_banked_crom);
  // The window is the modulus select_crom_bank wraps bank offsets by: 64 MB for images up to that
  // size, including none at all, otherwise 128 MB.
  m_bank_window = n <= 64 * mb ? 64 * mb : 128 * mb;
  // Rounded up to whole 8 MB banks, so a 20 MB image gets 24 MB with a zero tail. The resize may
  // move the buffer, so pages mapped into the old one have to be mapped again afterwards.
  m_banked_crom.assign((n + 8 * mb - 1) / (8 * mb) * (8 * mb), 0);
  copy_region(m_banked_crom.data(), n, banked);
  // Stands in for banks beyond the end of the image. It is allocated once and then kept, because
  // the page map may point into it.
  if (m_zero_block.empty()) m_zero_block.assign(8 * mb, 0);

  std::fill(m_crom.begin(), m_crom.end(), u8(0));
  const std::span<const u8> crom = m_roms.region("crom");
  if (crom.size() > crom_size)
    log::write(log::warn, "model3: crom is larger than 8 MB; using the first 8 MB");
  const size_t len = std::min<size_t>(crom.size(), crom_size);
  // The image is aligned to the end of the region, so its last byte sits at 0xFFFFFFFF whatever
  // its size. A 2 MB image starts at offset 6 MB, guest address 0xFFE00000.
  copy_region(m_crom.data() + (crom_size - len), len, crom);
  // The gap below a short CROM shows the start of the banked CROM. With a 2 MB image that is its
  // first 6 MB.
  if (len < crom_size) copy_region(m_crom.data(), std::min(crom_size - len, m_banked_crom.size()), banked);
}

// Rebuilds the map from the current buffers and state. Backup RAM and the second RAM each appear
// at two guest addresses backed by the same host memory, so a store through one is seen through
// the other. The map holds raw pointers, so it must be rebuilt if a buffer moves.
void Model3::build_page_map() {
  m_pages.clear();
  m_pages.map(0x00000000, ram_size, m_ram.data(), true);
  m_pages.map(0xF00C0000, backup_ram_size, m_backup.data(), true);
  m_pages.map(0xFE0C0000, backup_ram_size, m_backup.data(), true);
  m_pages.map(0xF0180000, second_ram_size, m_second_ram.data(), true);
  m_pages.map(0xFE180000, second_ram_size, m_second_ram.data(), true);
  // While protection is on, VRAM has no write pointer, which sends stores to vram_hook; reads stay
  // direct.
  m_pages.map(vram_base, tilegen_vram_size, m_vram.data(), !m_tilegen_protected);
  m_pages.map(0xFF800000, crom_size, m_crom.data(), false);
  select_crom_bank(m_crom_bank);
}

void Model3::select_crom_bank(u32 value) {
  // The raw value is kept because system_read returns it and build_page_map applies it again.
  m_crom_bank = value;
  // The window is zero until load_memories has run, and the modulo below would then divide by
  // zero.
  if (m_bank_window == 0) return;
  // The low four bits are inverted to give the bank number. 0xFF selects offset 0 and 0xFE offset
  // 8 MB; 0xF7 gives 64 MB, which wraps to 0 in a 64 MB window but stays 64 MB in a 128 MB one.
  const u64 offset = (u64((~value) & 0xF) * 8 * mb) % m_bank_window;
  u8* window = offset + 8 * mb <= m_banked_crom.size() ? m_banked_crom.data() + offset : m_zero_block.data();
  m_pages.map(0xFF000000, 8 * mb, window, false);
  // Blocks compiled from the old bank no longer match what is there.
  if (m_cpu) m_cpu->invalidate(0xFF000000, 8 * mb);
}

// Switches VRAM between direct stores and stores recorded by vram_hook. The flag and the mapping
// must change together, since the hook declines every write while the flag is off.
void Model3::protect_vram(bool on) {
  m_tilegen_protected = on;
  m_pages.map(vram_base, tilegen_vram_size, m_vram.data(), !on);
}

// ---------------------------------------------------------------------------
// The PpcBus: page pointers first, then the VRAM hook and the slow path

u8 Model3::read8(u32 a) {
  // A null page pointer means the page has no directly readable memory, so the access is decoded
  // as a device.
  if (const u8* p = m_pages.read[a >> PageMap::page_shift]) return p[a & 0xFFF];
  return slow_read8(a);
}

u16 Model3::read16(u32 a) {
  // A misaligned access is split so that each part gets its own page lookup. Aligned ones cannot
  // cross a page, which is what lets the fast path use a single pointer.
  if (a & 1) return u16(read8(a) << 8 | read8(a + 1));
  if (const u8* p = m_pages.read[a >> PageMap::page_shift]) return load_guest<u16>(p + (a & 0xFFF));
  return slow_read16(a);
}

u32 Model3::read32(u32 a) {
  // Each half may split again: an access at 0x1001 becomes four byte reads, so a device there sees
  // bytes, not a word.
  if (a & 3) return u32(read16(a)) << 16 | read16(a + 2);
  if (const u8* p = m_pages.read[a >> PageMap::page_shift]) return load_guest<u32>(p + (a & 0xFFF));
  return slow_read32(a);
}

u64 Model3::read64(u32 a) { return u64(read32(a)) << 32 | read32(a + 4); }

void Model3::write8(u32 a, u8 v) {
  const u32 page = a >> PageMap::page_shift;
  if (u8* p = m_pages.write[page]) {
    p[a & 0xFFF] = v;
    // A store into a page that holds compiled code must drop the blocks it touches, or the CPU
    // would go on running the old instructions.
    if (m_cpu && m_pages.code[page]) m_cpu->invalidate(a, 1);
    return;
  }
  // The hook has to come before the slow path, which has no case for VRAM data and would count the
  // store as unmapped.
  if (vram_hook(a, 1, v)) return;
  slow_write8(a, v);
}

void Model3::write16(u32 a, u16 v) {
  if (a & 1) {
    write8(a, u8(v >> 8));
    write8(a + 1, u8(v));
    return;
  }
  const u32 page = a >> PageMap::page_shift;
  if (u8* p = m_pages.write[page]) {
    store_guest(p + (a & 0xFFF), v);
    if (m_cpu && m_pages.code[page]) m_cpu->invalidate(a, 2);
    return;
  }
  if (vram_hook(a, 2, v)) return;
  slow_write16(a, v);
}

void Model3::write32(u32 a, u32 v) {
  if (a & 3) {
    // The guest is big-endian, so the high half goes to the lower address.
    write16(a, u16(v >> 16));
    write16(a + 2, u16(v));
    return;
  }
  const u32 page = a >> PageMap::page_shift;
  if (u8* p = m_pages.write[page]) {
    store_guest(p + (a & 0xFFF), v);
    if (m_cpu && m_pages.code[page]) m_cpu->invalidate(a, 4);
    return;
  }
  if (vram_hook(a, 4, v)) return;
  slow_write32(a, v);
}

void Model3::write64(u32 a, u64 v) {
  write32(a, u32(v >> 32));
  write32(a + 4, u32(v));
}

// Takes over stores to protected VRAM: it updates the memory and also queues the change with the
// current m_line. Returning false hands the store on to the slow path.
bool Model3::vram_hook(u32 a, u32 width, u32 value) {
  // The subtraction is unsigned, so addresses below vram_base wrap to huge values and one
  // comparison covers both ends.
  if (!m_tilegen_protected || a - vram_base >= tilegen_vram_size) return false;
  const u32 offset = a - vram_base;
  if (offset + width > tilegen_vram_size) return false;
  // Stored most significant byte first: a 16-bit 0x1234 puts 0x12 at offset and 0x34 after it.
  for (u32 i = 0; i < width; ++i) m_vram[offset + i] = u8(value >> (8 * (width - 1 - i)));
  // The queue entry carries the whole aligned word even for a byte store, so it must be read back
  // after the bytes above are in place.
  const u32 word = offset & ~3u;
  u32 le;
  std::memcpy(&le, m_vram.data() + word, 4);
  m_tilegen_writes.push_back({m_line, word, le});
  return true;
}

// The count goes up whether or not logging is on. Reads pass a value of 0.
void Model3::unmapped(const char* kind, u32 address, u32 value) {
  ++m_unmapped;
  if (m_log_unmapped) log::write(log::warn, "model3: unmapped %s %08X (%08X)", kind, address, value);
}

// The SCSI registers also answer at 0xC0xxxxxx when both conditions hold. In the byte and word
// handlers an active network board takes that range first.
bool Model3::scsi_at_c0() const { return m_step <= 0x15 && m_scsi.pci_base() == 0xC0; }

// ---------------------------------------------------------------------------
// Slow-path reads

u8 Model3::slow_read8(u32 a) {
  // The top address byte picks the device, and bits 16 to 23 pick the block inside 0xF0 and 0xFE,
  // which decode alike here. An address nothing claims is counted and reads as all ones.
  const u32 top = a >> 24;
  switch (top) {
    case 0xC0:
      if (m_netboard_active && m_net) {
        switch ((a >> 16) & 3) {
          // The exclusive-or swaps the two 16-bit halves of each word: guest bytes 0, 1, 2, 3 come
          // from device bytes 2, 3, 0, 1.
          case 0: return m_net->read8((a ^ 2) & 0xFFFF);
          // Registers sit one per 16-bit step, so offset 0x10 is register 8. The RAM below is
          // spaced the same way.
          case 1: return u8(m_net->read_reg((a >> 1) & 0xFF));
          default: return m_net_ram[(a >> 1) & 0xFFFF];
        }
      }
      if (scsi_at_c0()) return m_scsi.read(a & 0xFF);
      break;
    case 0xC1:
    case 0xF9:
      return m_scsi.read(a & 0xFF);
    case 0xC2:
      return m_real3d.dma_read8(a);
    case 0xF0:
    case 0xFE:
      switch ((a >> 16) & 0xFF) {
        case 0x04: return io_read(a & 0x3F);
        case 0x08: return sound_read(a);
        case 0x10: return system_read(a & 0x3F);
        case 0x14:
          // Each clock register takes four bytes: the value, then 3, then two zeros. Offset 0x08
          // is register 2. The 32-bit read builds the same four bytes as one word.
          switch (a & 3) {
            case 0: return m_rtc.read((a >> 2) & 0xF);
            case 1: return 3;
            default: return 0;
          }
        default: break;
      }
      break;
    default:
      break;
  }
  unmapped("read8", a, 0);
  return 0xFF;
}

u16 Model3::slow_read16(u32 a) {
  const u32 top = a >> 24;
  if (top == 0xC0 && m_net && (a & 0x30000) == 0)
    return __builtin_bswap16(m_net->read16((a ^ 2) & 0xFFFF));
  if (top == 0xF0 || top == 0xFE) {
    const u32 block = (a >> 16) & 0xFF;
    // The PCI configuration data port depends on the bridge: block 0xC0 for the MPC105, blocks
    // 0xE0 to 0xEF for the MPC106.
    if (block == 0xC0 && m_bridge.type() == Mpc10xBridge::mpc105) return u16(m_bridge.read_data(16, a & 3));
    if (block >= 0xE0 && block <= 0xEF && m_bridge.type() == Mpc10xBridge::mpc106)
      return u16(m_bridge.read_data(16, a & 3));
  }
  unmapped("read16", a, 0);
  return 0xFFFF;
}

u32 Model3::slow_read32(u32 a) {
  const u32 top = a >> 24;
  switch (top) {
    case 0x84:
      return m_real3d.read_status(a);
    case 0xC0:
      if (m_netboard_active && m_net) {
        switch ((a >> 16) & 3) {
          case 0: return swap_halves(m_net->read32(a & 0xFFFF));
          case 1: return u32(__builtin_bswap16(m_net->read_reg((a >> 1) & 0xFF))) << 16;
          default: {
            const u32 i = (a >> 1) & 0xFFFF;
            // A word read returns two successive RAM bytes in its top half and zeros below,
            // matching where slow_write32 takes them from.
            return (u32(m_net_ram[i]) << 8 | m_net_ram[(i + 1) & 0xFFFF]) << 16;
          }
        }
      }
      if (!scsi_at_c0()) break;
      [[fallthrough]];
    case 0xC1:
    case 0xF9: {
      u32 v = 0;
      // Four byte reads are joined with the lowest address in the top byte. The mask applies to
      // each byte, so the offset wraps within 256.
      for (u32 i = 0; i < 4; ++i) v = v << 8 | m_scsi.read((a + i) & 0xFF);
      return v;
    }
    case 0xC2:
      return m_real3d.dma_read32(a);
    case 0xF0:
    case 0xFE: {
      const u32 block = (a >> 16) & 0xFF;
      switch (block) {
        case 0x04:
        case 0x10: {
          u32 v = 0;
          // Registers answer at the first byte of their word and the other three offsets read
          // 0xFF. A word read of the analog port therefore advances its channel once, not four
          // times.
          for (u32 i = 0; i < 4; ++i)
            v = v << 8 | (block == 0x04 ? io_read((a & 0x3F) + i) : system_read((a & 0x3F) + i));
          return v;
        }
        case 0x14:
          return u32(m_rtc.read((a >> 2) & 0xF)) << 24 | 0x00030000;
        case 0xC0:
          if (m_bridge.type() == Mpc10xBridge::mpc105) return m_bridge.read_data(32, a & 3);
          break;
        default:
          if (block >= 0xE0 && block <= 0xEF && m_bridge.type() == Mpc10xBridge::mpc106)
            return m_bridge.read_data(32, a & 3);
          break;
      }
      break;
    }
    case 0xF1:
      // The registers are held byte-swapped by tilegen_write, so swapping again returns the value
      // the guest wrote.
      if (a - tilegen_reg_base < 0x100) return __builtin_bswap32(m_tilegen_regs[(a & 0xFF) / 4]);
      break;
    default:
      break;
  }
  unmapped("read32", a, 0);
  return 0xFFFFFFFF;
}

// ---------------------------------------------------------------------------
// Slow-path writes

void Model3::slow_write8(u32 a, u8 v) {
  const u32 top = a >> 24;
  switch (top) {
    case 0xC0:
      if (m_netboard_active && m_net) {
        switch ((a >> 16) & 3) {
          case 0: m_net->write8((a ^ 2) & 0xFFFF, v); return;
          case 1: m_net->write_reg((a >> 1) & 0xFF, v); return;
          default: m_net_ram[(a >> 1) & 0xFFFF] = v; return;
        }
      }
      if (scsi_at_c0()) {
        m_scsi.write(a & 0xFF, v);
        return;
      }
      break;
    case 0xC1:
    case 0xF9:
      m_scsi.write(a & 0xFF, v);
      return;
    case 0xC2:
      m_real3d.dma_write8(a, v);
      return;
    case 0xF0:
    case 0xFE:
      switch ((a >> 16) & 0xFF) {
        case 0x04: io_write(a & 0x3F, v); return;
        case 0x08: sound_write(a & 0xF, v); return;
        case 0x10: system_write(a & 0x3F, v); return;
        case 0x14: return;
        default: break;
      }
      break;
    case 0xF8:
      // With another bridge these writes are dropped without being counted as unmapped; the 16-bit
      // and 32-bit handlers do the same.
      if (m_bridge.type() == Mpc10xBridge::mpc105) m_bridge.write_register_byte(a & 0xFF, v);
      return;
    default:
      break;
  }
  unmapped("write8", a, v);
}

void Model3::slow_write16(u32 a, u16 v) {
  const u32 top = a >> 24;
  if (top == 0xC0 && m_net && (a & 0x30000) == 0) {
    m_net->write16((a ^ 2) & 0xFFFF, __builtin_bswap16(v));
    return;
  }
  if (top == 0xF0 && ((a >> 16) & 0xFF) == 0xC0 && m_bridge.type() == Mpc10xBridge::mpc105) {
    m_bridge.write_data(16, a & 2, v);
    return;
  }
  if (top == 0xF8) {
    if (m_bridge.type() == Mpc10xBridge::mpc105) {
      m_bridge.write_register_byte(a & 0xFF, u8(v >> 8));
      m_bridge.write_register_byte((a + 1) & 0xFF, u8(v));
    }
    return;
  }
  unmapped("write16", a, v);
}

void Model3::slow_write32(u32 a, u32 v) {
  const u32 top = a >> 24;
  switch (top) {
    case 0x88:
    case 0x8C:
    case 0x8E:
    case 0x90:
    case 0x94:
    case 0x98:
    case 0x9C:
      m_real3d.write(a, __builtin_bswap32(v));
      return;
    case 0xC0:
      if (m_netboard_active && m_net) {
        switch ((a >> 16) & 3) {
          case 0: m_net->write32(a & 0xFFFF, swap_halves(v)); return;
          // The register value is the top half of the word with its bytes swapped: 0x12340000
          // writes 0x3412. The low half is ignored.
          case 1: m_net->write_reg((a >> 1) & 0xFF, __builtin_bswap16(u16(v >> 16))); return;
          default: {
            const u32 i = (a >> 1) & 0xFFFF;
            m_net_ram[i] = u8(v >> 24);
            m_net_ram[(i + 1) & 0xFFFF] = u8(v >> 16);
            return;
          }
        }
      }
      if (!scsi_at_c0()) break;
      [[fallthrough]];
    case 0xC1:
    case 0xF9:
      for (u32 i = 0; i < 4; ++i) m_scsi.write((a + i) & 0xFF, u8(v >> (24 - 8 * i)));
      return;
    case 0xC2:
      m_real3d.dma_write32(a & 0xFF, __builtin_bswap32(v));
      return;
    case 0xF0:
    case 0xFE: {
      const u32 block = (a >> 16) & 0xFF;
      switch (block) {
        case 0x04:
        case 0x10:
          // The word is fed in as bytes, top byte first. The registers sit at multiples of four,
          // so the top byte takes effect and the other three fall into the default cases:
          // 0x02000000 at system offset 0x18 acknowledges 0x02.
          for (u32 i = 0; i < 4; ++i) {
            const u8 b = u8(v >> (24 - 8 * i));
            if (block == 0x04) io_write((a & 0x3F) + i, b);
            else system_write((a & 0x3F) + i, b);
          }
          return;
        // Word writes to the sound window and the clock are ignored; sound takes byte writes
        // through slow_write8.
        case 0x08:
        case 0x14:
          return;
        case 0x80:
          if (m_bridge.type() == Mpc10xBridge::mpc105) m_bridge.write_address(v);
          else unmapped("write32", a, v);
          return;
        default:
          break;
      }
      // The MPC106 has its address port in blocks 0xC0 to 0xDF and its data port in 0xE0 to 0xEF.
      // On a board with the MPC105 these writes are swallowed.
      if (top == 0xFE && block >= 0xC0 && block <= 0xDF) {
        if (m_bridge.type() == Mpc10xBridge::mpc106) m_bridge.write_address(v);
        return;
      }
      if (top == 0xFE && block >= 0xE0 && block <= 0xEF) {
        if (m_bridge.type() == Mpc10xBridge::mpc106) m_bridge.write_data(32, 0, v);
        return;
      }
      if (top == 0xF0 && block == 0xC0 && m_bridge.type() == Mpc10xBridge::mpc105 &&
          a >= 0xF0C00CF8 && a <= 0xF0C00CFF) {
        m_bridge.write_data(32, 0, v);
        return;
      }
      // What remains of the 0xF0 configuration blocks is ignored quietly, without reaching the
      // unmapped count.
      if (block >= 0xC0 && block <= 0xEF) return;
      break;
    }
    case 0xF1:
      if (a - tilegen_reg_base < 0x100) {
        tilegen_write(a & 0xFF, v);
        return;
      }
      break;
    case 0xF8:
      if (m_bridge.type() == Mpc10xBridge::mpc105)
        for (u32 i = 0; i < 4; ++i) m_bridge.write_register_byte((a + i) & 0xFF, u8(v >> (24 - 8 * i)));
      return;
    default:
      break;
  }
  unmapped("write32", a, v);
}

// ---------------------------------------------------------------------------
// The I/O board

u8 Model3::io_read(u32 offset) {
  // Reads are not free of side effects: offset 0x04 can use up a busy poll and offset 0x3C moves
  // to the next analog channel.
  switch (offset) {
    case 0x00:
      return m_control_latch;
    case 0x04: {
      // Bit 0 of the last write to offset 0x00 chooses between two input bytes at this address.
      if (!(m_control_latch & 1)) return m_input.bytes[0];
      u8 data_out = m_eeprom.do_line() & 1;
      // After a write with chip select low, up to five polls see a 0 in place of the data line, so
      // a game waiting for ready sees busy first. A read in progress skips this, or its data bits
      // would be lost.
      if (m_eeprom_busy != 0 && m_eeprom.m_state != Eeprom93c46::reading) {
        data_out = 0;
        --m_eeprom_busy;
      }
      // The EEPROM line replaces bit 5, the low five bits read as ones, and bits 6 and 7 come from
      // the input byte.
      return u8((m_input.bytes[3] & 0xDF) | 0x1F | (data_out << 5));
    }
    case 0x08:
      return io_port1();
    case 0x0C: {
      u8 v = m_input.bytes[2];
      if (m_drive && !m_drive->output_only()) v &= m_drive->read();
      return v;
    }
    case 0x10:
      return m_last_serial;
    case 0x14:
      return m_last_lamp;
    case 0x18:
      return m_game.name == "bassdx" || m_game.name == "getbassdx" || m_game.name == "getbass" ? 1 : 0x7F;
    case 0x2C:
      return m_serial_status;
    case 0x30:
      return m_serial_data;
    case 0x34:
      return m_gun_game ? 12 : 0;
    case 0x3C: {
      // Successive reads step through the channels, and the mask wraps channel 7 back to 0.
      const u8 v = m_input.bytes[InputBlock::analog + (m_adc_channel & 7)];
      ++m_adc_channel;
      return v;
    }
    default:
      return 0xFF;
  }
}

u8 Model3::io_port1() {
  constexpr u32 fishing = 0x40000, harley = 0x200000;
  u8 v = m_input.bytes[1];
  if ((m_game.inputs & fishing) && m_game.name != "getbassur" && m_game.parent != "getbassur") {
    // Bits 4 and 5 become the inverses of input bits 0 and 1, which themselves then read as ones.
    // An input of 0xFF gives 0xCF, 0xFE gives 0xDF and 0xFD gives 0xEF.
    const u8 b = u8(((~v & 1) << 4) | (v & 0xCF));
    v = (v & 2) ? u8(b | 0x03) : u8(b | 0x23);
  }
  const u8 b = v & 0x8F;
  if (m_game.gearbox) {
    static constexpr u8 codes[5] = {0x70, 0x20, 0x10, 0x60, 0x50};
    const u8 gear = m_input.bytes[InputBlock::gear];
    // The highest gear bit set wins, and none set selects the first code. With v at 0xFF and gear
    // 0x04, index 2 gives 0x8F | 0x10 = 0x9F.
    const u32 index = gear & 0x10 ? 4 : gear & 0x08 ? 3 : gear & 0x04 ? 2 : gear & 0x02 ? 1 : 0;
    return u8(b | codes[index]);
  }
  if (m_game.shift_buttons) {
    // Buttons are active low in bits 4 and 5, and bit 4 wins if both are down. An input of 0xEF
    // becomes 0xAF, or 0xDF with the harley flag; 0xDF becomes 0x9F, or 0xEF with it.
    const u8 c = v | 0x70;
    if (m_game.inputs & harley) return v & 0x10 ? (v & 0x20 ? c : u8(b | 0x60)) : u8(b | 0x50);
    return v & 0x10 ? (v & 0x20 ? c : u8(b | 0x10)) : u8(b | 0x20);
  }
  return v;
}

// Gun positions are ten bits wide and read in two parts. A word of 0x2A5 gives 0xA5 at the even
// selector and 2 at the odd one after it.
u8 Model3::gun_register(u8 select) {
  switch (select) {
    case 0: return u8(m_input.gun_word(1));
    case 1: return u8((m_input.gun_word(1) >> 8) & 3);
    case 2: return u8(m_input.gun_word(0));
    case 3: return u8((m_input.gun_word(0) >> 8) & 3);
    case 4: return u8(m_input.gun_word(3));
    case 5: return u8((m_input.gun_word(3) >> 8) & 3);
    case 6: return u8(m_input.gun_word(2));
    case 7: return u8((m_input.gun_word(2) >> 8) & 3);
    case 8:
      m_gun_flags = m_input.bytes[InputBlock::gun_status] & 3;
      return m_gun_flags;
    default:
      if (log::level() <= log::debug) log::write(log::debug, "model3: unknown gun register %X", select);
      return 0;
  }
}

void Model3::io_write(u32 offset, u8 v) {
  switch (offset) {
    case 0x00:
      // Select and data are set before the clock, because the EEPROM samples them on the rising
      // clock edge and one write can change all three.
      m_eeprom.set_cs((v >> 6) & 1);
      if (!(v & 0x40)) m_eeprom_busy = 5;
      m_eeprom.set_di((v >> 5) & 1);
      m_eeprom.set_clock((v >> 7) & 1);
      m_control_latch = v;
      return;
    case 0x10:
      if (m_drive) m_drive->write(v);
      m_drive_board.push(v);
      m_last_serial = v;
      return;
    case 0x14:
      m_lamps = v;
      m_last_lamp = v;
      return;
    case 0x24:
      // A gun read takes three writes and a read: the selector to 0x28, 0x00 to 0x24 to latch it,
      // 0x87 to 0x24 to fetch, then the result from 0x30. In other games the fetch leaves zero.
      if (v == 0x00) {
        m_gun_select = m_serial_data;
      } else if (v == 0x87) {
        m_serial_status = m_serial_data = 0;
        if (m_gun_game) m_serial_data = gun_register(m_gun_select);
      } else if (log::level() <= log::debug) {
        log::write(log::debug, "model3: unknown serial FIFO command %02X", v);
      }
      return;
    case 0x28:
      m_serial_data = v;
      return;
    case 0x3C:
      m_adc_channel = v & 7;
      return;
    default:
      return;
  }
}

// ---------------------------------------------------------------------------
// System registers, the sound window, the tile generator

u8 Model3::system_read(u32 offset) {
  switch (offset) {
    case 0x08: return u8(m_crom_bank);
    case 0x10: return m_jtag.tdo() ? 0x20 : 0;
    case 0x14: return u8(m_irq.enable);
    case 0x18: return u8(m_irq.pending);
    default: return 0xFF;
  }
}

void Model3::system_write(u32 offset, u8 v) {
  switch (offset) {
    case 0x08:
      // The new bank is visible to the very next access, and compiled blocks from the window are
      // dropped with it.
      select_crom_bank(v);
      return;
    case 0x0C:
      m_jtag.clock((v >> 6) & 1, (v >> 2) & 1, (v >> 5) & 1, (v >> 7) & 1);
      return;
    case 0x14:
      m_irq.enable = v;
      return;
    case 0x18:
      m_irq.acknowledge(v);
      return;
    default:
      return;
  }
}

u8 Model3::sound_read(u32 a) {
  // The mask leaves bit 2 free, so offsets 0 and 4 of each 16 bytes get through and the rest read
  // 0. With no sound board, offset 4 returns a fixed status.
  if ((a & 0xB) != 0) return 0;
  if (m_sound) return m_sound->read_status(a & 0xF);
  return (a & 0xF) == 4 ? 0x83 : 0;
}

void Model3::sound_write(u32 offset, u8 v) {
  if (offset == 0) {
    if (m_sound) m_sound->write_midi(v);
    // Sending a byte clears the sound interrupt even with no sound board attached, so it cannot
    // stay pending for that reason. A control write clears it when bit 5 is 0.
    m_irq.acknowledge(IrqLatch::sound);
  } else if (offset == 4) {
    m_sound_control = v;
    if (m_sound) m_sound->write_control(v);
    if (!(v & 0x20)) m_irq.acknowledge(IrqLatch::sound);
  }
}

void Model3::tilegen_write(u32 reg, u32 value) {
  const u32 stored = __builtin_bswap32(value);
  m_tilegen_regs[reg / 4] = stored;
  // The acknowledge mask is the top byte of the guest's word, so 0x02000000 clears 0x02. Taken
  // from the swapped copy, it would be the low byte.
  if (reg == 0x10) m_irq.acknowledge(value >> 24);
  if (reg == 0x0C) m_real3d.tilegen_done();
  // This switch affects tracing alone: the listed registers are stored without a message.
  switch (reg) {
    case 0x00: case 0x08: case 0x0C: case 0x10: case 0x20: case 0x40:
    case 0x44: case 0x60: case 0x64: case 0x68: case 0x6C:
      return;
    default:
      if (log::level() <= log::trace) log::write(log::trace, "tilegen: reg %02X = %08X", reg, stored);
  }
}

}  // namespace vrn::hw::model3
