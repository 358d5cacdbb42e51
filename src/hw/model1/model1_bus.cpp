// The V60's two address spaces: ROM and RAM by pointer in the program space,
// and the register decoder both spaces share (shared RAM, sound link,
// coprocessor RAM and FIFOs, comm board, list control, interrupts, ROM bank
// and timers).
#include <cstring>

#include "app/log.h"
#include "hw/model1/model1.h"

namespace vrn::hw {

namespace {

// Direct rows of the program-space map.
enum class Block : u8 { none, rom, banked, backup, work, list, tile, character, palette, xlat };

// One half-open window of the 24-bit program space; the `Block` tells `map_direct` which buffer
// backs it.
struct Row {
  u32 first, end;  // [first, end)
  Block block;
};

// The windows don't overlap, so their order doesn't affect the result, and an address in a gap
// goes on to the register decoder. Each RAM window spans as many bytes as the matching size
// constant: list RAM covers 0x20000 bytes, which is `list_ram_words` (0x10000) 16-bit words.
// `map_direct` has no other bounds check, so a row and its buffer must be resized together.
constexpr Row direct_rows[] = {
    {0x000000, 0x100000, Block::rom},       {0x100000, 0x200000, Block::banked},
    {0x200000, 0x300000, Block::rom},       {0x400000, 0x410000, Block::backup},
    {0x500000, 0x540000, Block::work},      {0x600000, 0x620000, Block::list},
    {0x700000, 0x710000, Block::tile},      {0x780000, 0x800000, Block::character},
    {0x900000, 0x904000, Block::palette},   {0x910000, 0x91C000, Block::xlat},
    {0xF80000, 0x1000000, Block::rom},
};

const Row* find_row(u32 address) {
  for (const Row& row : direct_rows)
    if (address >= row.first && address < row.end) return &row;
  return nullptr;
}

// Only the register pairs decide the half; bit 1 picks the high one.
constexpr bool high_half(u32 address) { return address & 2; }

}  // namespace

u8* Model1::map_direct(u32 address, bool for_write) {
  address &= 0xFFFFFF;
  const Row* row = find_row(address);
  if (!row) return nullptr;
  const u32 offset = address - row->first;
  auto bytes = [](auto& v) { return reinterpret_cast<u8*>(v.data()); };
  switch (row->block) {
    case Block::rom:
      // The fixed ROM rows index the image by the full address, not by the offset in the row, so
      // 0xF80000 reads ROM byte 0xF80000. A write gets null and ends up in `slow_write`.
      return for_write ? nullptr : const_cast<u8*>(m_program_rom.data()) + address;
    case Block::banked:
      // With `m_rom_bank` at 0x1200000, address 0x112345 reads ROM byte 0x1212345.
      return for_write ? nullptr : const_cast<u8*>(m_program_rom.data()) + m_rom_bank + offset;
    case Block::backup: return bytes(m_backup_ram) + offset;
    case Block::work: return bytes(m_work_ram) + offset;
    // Buffers of 16-bit words are handed out as host bytes, so byte accesses match the V60's
    // low-byte-first order on a little-endian host.
    case Block::list: return bytes(m_list_ram) + offset;
    case Block::tile: return bytes(m_tile_ram) + offset;
    case Block::character: return bytes(m_char_ram) + offset;
    case Block::palette: return bytes(m_palette_ram) + offset;
    case Block::xlat: return bytes(m_color_xlat_ram) + offset;
    case Block::none: break;
  }
  return nullptr;
}

// Must follow each direct write to video memory: the generation counters and the dirty flag record
// that tiles, characters or colours have changed. Work, backup and list RAM need no such note.
void Model1::note_write(u32 address) {
  address &= 0xFFFFFF;
  if (address >= 0x700000 && address < 0x710000) {
    ++m_tile_ram_generation;
  } else if (address >= 0x780000 && address < 0x800000) {
    m_video.mark_char_write(address - 0x780000, 2);
    ++m_char_ram_generation;
  } else if (address >= 0x900000 && address < 0x91C000) {
    ++m_pens_generation;
    m_palette_dirty = true;
  }
}

u8 Model1::read8(u32 address) {
  if (const u8* p = map_direct(address, false)) return *p;
  // A byte read runs the decoder for its whole word, side effects included: reading 0xD80001 pops
  // the FIFO just as 0xD80000 does.
  const u16 v = slow_read(address & ~1u, false);
  return u8((address & 1) ? v >> 8 : v);
}

u16 Model1::read16(u32 address) {
  // Every direct block is even-sized, so an even address has both bytes.
  if (!(address & 1)) {
    if (const u8* p = map_direct(address, false)) {
      u16 v;
      std::memcpy(&v, p, 2);
      return v;
    }
    return slow_read(address, false);
  }
  return u16(read8(address) | read8(address + 1) << 8);
}

u32 Model1::read32(u32 address) { return read16(address) | u32(read16(address + 2)) << 16; }

void Model1::write8(u32 address, u8 value) {
  if (u8* p = map_direct(address, true)) {
    *p = value;
    note_write(address);
    return;
  }
  if (address & 1) {
    // The byte moves to the lane it occupies in the word: 0x12 at an odd address arrives as 0x1200
    // with mask 0xFF00, so masked registers keep their low byte.
    slow_write(address & ~1u, u16(value << 8), 0xFF00);
  } else {
    slow_write(address, value, 0x00FF);
  }
}

void Model1::write16(u32 address, u16 value) {
  if (address & 1) {
    write8(address, u8(value));
    write8(address + 1, u8(value >> 8));
    return;
  }
  if (u8* p = map_direct(address, true)) {
    std::memcpy(p, &value, 2);
    note_write(address);
    return;
  }
  slow_write(address, value, 0xFFFF);
}

void Model1::write32(u32 address, u32 value) {
  // The low half must go first, because the FIFO and coprocessor RAM ports latch it and act only
  // when the high half arrives.
  write16(address, u16(value));
  write16(address + 2, u16(value >> 16));
}

u8 Model1::IoSpace::read8(u32 address) {
  const u16 v = m_machine.slow_read(address & ~1u, true);
  return u8((address & 1) ? v >> 8 : v);
}
// The `true` flag changes the decoder's result only at the 0xD80000 port, when its FIFO is empty.
u16 Model1::IoSpace::read16(u32 address) { return m_machine.slow_read(address, true); }
u32 Model1::IoSpace::read32(u32 address) {
  return m_machine.slow_read(address, true) | u32(m_machine.slow_read(address + 2, true)) << 16;
}
// A byte written to the I/O space goes out on the low lane whatever the
// address's parity.
void Model1::IoSpace::write8(u32 address, u8 value) {
  m_machine.slow_write(address & ~1u, value, 0xFFFF);
}
void Model1::IoSpace::write16(u32 address, u16 value) { m_machine.slow_write(address, value, 0xFFFF); }
void Model1::IoSpace::write32(u32 address, u32 value) {
  m_machine.slow_write(address, u16(value), 0xFFFF);
  m_machine.slow_write(address + 2, u16(value >> 16), 0xFFFF);
}

u8 Model1::irq_acknowledge(void* user) {
  Model1& m = *static_cast<Model1*>(user);
  // The lowest request bit wins: requests 0b1010 give level 1, ahead of level 3. The bit stays set
  // until the program clears it through 0xE00000, which uses the level kept here. With nothing
  // pending the last level is returned, since `__builtin_ctz(0)` is undefined.
  if (m.m_irq_request != 0) m.m_irq_level = u8(__builtin_ctz(m.m_irq_request));
  return m.m_irq_level;
}

void Model1::request_irq(u8 bit) {
  // A masked event is dropped, not remembered.
  if (m_irq_mask & bit) return;
  m_irq_request |= bit;
  update_irq_line();
}

// Only raises the request, never withdraws it. Because `request_irq` drops masked events, this
// must run again whenever the mask or the serial command changes, or a byte that is already
// waiting would go unnoticed.
void Model1::update_serial_irq() {
  const bool tx = m_serial.m_txrdy && (m_serial.m_command & I8251::command_txen);
  const bool rx = m_serial.m_rxrdy && (m_serial.m_command & I8251::command_rxe);
  if (tx || rx) request_irq(irq_serial);
}

// The V60 waits on the TGP's answer: let the TGP run ahead a little. Time
// it runs here is taken from what the frame loop still owes it.
void Model1::tgp_catch_up() {
  // Keeps `slow_read` from starting a second catch-up while this one is running.
  m_catching_up = true;
  i64 budget = catch_up_budget;
  // Ends at the first output word, at a halt, or once 8192 cycles are spent, in slices of at most
  // 32 cycles so the answer is noticed soon.
  while (m_tgp.m_out_fifo.empty() && !m_tgp.m_core.m_halted && budget > 0) {
    const i32 used = m_tgp.run(i32(std::min<i64>(budget, catch_up_slice)));
    if (used <= 0) break;
    budget -= used;
    // Each TGP cycle counts as six units of the remainder, so a 32-cycle slice repays 192. The
    // unsigned remainder stops at 0 instead of wrapping.
    const u64 owed = 6 * u64(used);
    m_tgp_remainder = m_tgp_remainder > owed ? m_tgp_remainder - owed : 0;
  }
  m_catching_up = false;
}

u16 Model1::timer_read(u32 index) {
  Timer& t = m_timers[index];
  // A stopped timer keeps returning the last count that was read.
  if (t.period == 0) return t.latched;
  // Counts down in steps of 2048 cycles, rounded down. A period of 10 set at cycle 1000 is due at
  // 21480; read at cycle 6000 it gives 15480 >> 11 = 7. Past the due time it reads 0.
  t.latched = u16(t.due > m_cycles ? (t.due - m_cycles) >> 11 : 0);
  return t.latched;
}

u16 Model1::slow_read(u32 address, bool io_space) {
  address &= 0xFFFFFF;
  if (address >= 0xC00000 && address < 0xC01000) {
    m_v60.m_remaining -= 4;
    // The RAM is one byte wide on the low lane, so 0xC00002 is byte 1 and the upper half of the
    // word reads as 0.
    return m_shared_ram[(address >> 1) & 0x7FF];
  }
  if (address >= 0xC40000 && address < 0xC40004) return m_serial.read(int((address - 0xC40000) >> 1));
  if (address >= 0xD00000 && address < 0xD20000) return m_tgp.m_host_address;
  if (address >= 0xD20000 && address < 0xD40000) {
    const u32 word = m_tgp.m_shared[m_tgp.m_host_address & 0x1FFF];
    if (!high_half(address)) return u16(word);
    // Bit 15 of the host address turns on auto-increment, which happens only after the high half:
    // with 0x8005, the low read leaves the pointer alone and the high read moves it to 0x8006.
    if (m_tgp.m_host_address & 0x8000) ++m_tgp.m_host_address;
    return u16(word >> 16);
  }
  if (address >= 0xD80000 && address < 0xDA0000) {
    // The low half pops the word and the high half comes from the latch, so the low half has to be
    // read first.
    if (high_half(address)) return u16(m_fifo_read_latch >> 16);
    if (m_tgp.m_out_fifo.empty() && !m_catching_up) tgp_catch_up();
    // The program space's view of the port never waits and never pops an
    // empty FIFO.
    if (!io_space && m_tgp.m_out_fifo.empty()) return 0;
    // From the I/O space an empty FIFO is still popped, but the word is discarded and the latch
    // keeps its old value.
    const bool was_empty = m_tgp.m_out_fifo.empty();
    const u32 word = m_tgp.m_out_fifo.pop();
    if (was_empty) return 0;
    m_fifo_read_latch = word;
    return u16(word);
  }
  if (address >= 0xDC0000 && address < 0xDE0000) return 0xFFFF;
  if (m_has_comm && address >= 0xB00000 && address < 0xB01004) {
    if (address < 0xB01000) return u16(m_comm.read_ram(address) | m_comm.read_ram(address + 1) << 8);
    if (address == 0xB01000) return m_comm.read_control();
    return m_comm.read_status();
  }
  // Word 0 reads back with bits 4 and 5 set whatever was written.
  if (address >= 0x680000 && address < 0x680004)
    return high_half(address) ? m_list_control[1] : u16(m_list_control[0] | 0x30);
  if (address == 0xE00002) return m_irq_mask;
  if (address >= 0xE0000C && address < 0xE00010) return timer_read((address >> 1) & 1);
  unmapped_read(address);
  return 0;
}

void Model1::slow_write(u32 address, u16 value, u16 mask) {
  address &= 0xFFFFFF;
  const bool low_lane = (mask & 0xFF) != 0;
  const u8 low = u8(value);
  // Replaces only the lanes in the mask: 0xAB00 with mask 0xFF00 turns 0x1234 into 0xAB34.
  auto masked = [&](u16& reg) { reg = u16((value & mask) | (reg & ~mask)); };
  if (address >= 0xC00000 && address < 0xC01000) {
    if (low_lane) m_shared_ram[(address >> 1) & 0x7FF] = low;
    return;
  }
  if (address >= 0xC40000 && address < 0xC40004) {
    if (low_lane) {
      m_serial.write(int((address - 0xC40000) >> 1), low);
      // The write may have enabled a direction whose ready flag is already up.
      update_serial_irq();
    }
    return;
  }
  if (address >= 0xD00000 && address < 0xD20000) {
    masked(m_tgp.m_host_address);
    return;
  }
  if (address >= 0xD20000 && address < 0xD40000) {
    const u32 half = (address >> 1) & 1;
    m_tgp.m_host_latch[half] = value;
    // Only the high half stores the combined word and steps the pointer.
    if (half) {
      m_tgp.m_shared[m_tgp.m_host_address & 0x1FFF] = u32(m_tgp.m_host_latch[1]) << 16 | m_tgp.m_host_latch[0];
      if (m_tgp.m_host_address & 0x8000) ++m_tgp.m_host_address;
    }
    return;
  }
  if (address >= 0xD80000 && address < 0xDA0000) {
    if (!high_half(address)) {
      m_fifo_write_latch = (m_fifo_write_latch & 0xFFFF0000u) | value;
    } else {
      m_fifo_write_latch = (m_fifo_write_latch & 0xFFFFu) | u32(value) << 16;
      // Writing 0x5678 at 0xD80000 and then 0x1234 at 0xD80002 pushes 0x12345678 once.
      m_tgp.m_in_fifo.push(m_fifo_write_latch);
    }
    return;
  }
  if (m_has_comm && address >= 0xB00000 && address < 0xB01004) {
    if (address < 0xB01000) {
      if (low_lane) m_comm.write_ram(address, low);
      if (mask & 0xFF00) m_comm.write_ram(address + 1, u8(value >> 8));
    } else if (low_lane) {
      if (address == 0xB01000) {
        m_comm.write_control(low);
      } else {
        m_comm.write_status(low);
      }
    }
    return;
  }
  if (address >= 0x680000 && address < 0x680004) {
    masked(m_list_control[(address >> 1) & 1]);
    return;
  }
  if (address >= 0x720000 && address < 0x780000) return;
  switch (address) {
    case 0xE00000:
      if (low_lane) {
        // 0x10 drops every request, while 0x20 drops only the level last acknowledged. The line is
        // then recomputed, so it stays up if others are pending.
        if (low == 0x10) m_irq_request = 0;
        else if (low == 0x20) m_irq_request &= u8(~(1u << (m_irq_level & 7)));
        update_irq_line();
      }
      return;
    case 0xE00002:
      if (low_lane) {
        m_irq_mask = low;
        update_serial_irq();
      }
      return;
    case 0xE00004:
      // A low nibble other than 1 leaves the bank alone. Bits 4-6 choose a 1 MB bank: 0x31 gives
      // 0x1300000.
      if (low_lane && (low & 0xF) == 1) m_rom_bank = 0x1000000 + ((low >> 4) & 7) * 0x100000;
      return;
    case 0xE00006: masked(m_reg_e00006); return;
    case 0xE00008:
    case 0xE0000A: {
      Timer& t = m_timers[(address >> 1) & 1];
      masked(t.period);
      // Any write to the period restarts the count from now; a period of 0 stops the timer.
      t.due = t.period ? u64(t.period) * 2048 + m_cycles : 0;
      return;
    }
    // These writes are ignored without being counted as unmapped.
    case 0xE00001: case 0xE00003: case 0xE00005: case 0xE00007: case 0xE00009:
    case 0xE0000B: case 0xE0000C: case 0xE0000D: case 0xE0000E: case 0xE0000F: return;
    default: break;
  }
  unmapped_write(address, value);
}

void Model1::unmapped_read(u32 address) {
  // The count goes up even when logging is off.
  ++m_unmapped;
  if (m_log_unmapped && log::level() <= log::warn)
    log::write(log::warn, "model1: unmapped read %06x (pc %06x)", address, m_v60.m_ppc & 0xFFFFFF);
}

void Model1::unmapped_write(u32 address, u16 value) {
  ++m_unmapped;
  if (m_log_unmapped && log::level() <= log::warn)
    log::write(log::warn, "model1: unmapped write %06x = %04x (pc %06x)", address, value,
               m_v60.m_ppc & 0xFFFFFF);
}

}  // namespace vrn::hw
