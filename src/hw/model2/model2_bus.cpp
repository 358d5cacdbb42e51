// The i960's bus: the memory map, the span lookup behind the direct paths,
// the slow read and write paths with the board's registers and ports, and
// the accounting of unmapped and non-burst accesses. Where the boards differ
// (texture and luminance windows, the serial port, timers, the coprocessor's
// ports, trace lines) the board's parameters decide.
#include <algorithm>
#include <bit>
#include <cstring>

#include "app/log.h"
#include "hw/bus_timing.h"
#include "hw/model2/model2_board.h"

namespace vrn::hw {

namespace {

// Cycles map_span takes from the i960 for a lookup that lands in the tile RAM window, on top of
// whatever charge_wait took for the address.
constexpr u32 tile_wait_cycles = 16;

// The board's identification bytes at 0x980030.
constexpr u8 id_bytes[16] = {0x00, 0x58, 0x45, 0x51, 0x00, 0x4A, 0x4F, 0x57,
                             0x00, 0x42, 0x49, 0x59, 0x00, 0x50, 0x55, 0x46};

// Copying through memcpy lets the bus read at odd addresses, where a cast pointer would be
// undefined behaviour. The bytes keep the host's order, so the value is little-endian only on a
// little-endian host.
template <typename T>
T load_le(const u8* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void store_le(u8* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Gives u16 and u32 blocks a byte view, so that map_span can address them by byte offset. The
// pointer goes stale if the vector is resized.
template <typename T>
u8* bytes_of(std::vector<T>& v) {
  return reinterpret_cast<u8*>(v.data());
}

// Size in bytes, not elements: a block of 0x8000 u32 words gives 0x20000, the unit the span
// offsets are compared in.
template <typename T>
u32 size_of(const std::vector<T>& v) {
  return u32(v.size() * sizeof(T));
}

}  // namespace

// Takes the wait cycles straight out of the CPU's remaining budget. fetch32 raises m_no_wait so
// that instruction fetches skip this. The min keeps first() within the array even while
// m_wait_control is still empty.
void Model2Board::charge_wait(u32 address) {
  if (!m_no_wait)
    m_cpu.m_remaining -= model2_wait_cycles(
        address, std::span<const u8>(m_wait_control).first(
                     std::min<size_t>(m_wait_control.size(), wait_control_mapped)));
}

// Finds the block behind an address, or leaves the pointer null so that the caller takes the slow
// path. The lookup is not free of side effects: tile RAM and plain texture windows take CPU cycles
// here. Call it once per access, since a second lookup would charge the same access twice.
Model2Board::Span Model2Board::map_span(u32 a) {
  Span s;
  // Serves a writable block. An offset at or past the end leaves the span empty, so a non-null
  // pointer has at least one byte behind it, which the 8-bit paths rely on.
  auto over = [&](u8* base, u32 size, u32 offset) {
    if (offset >= size) return;
    s.pointer = base + offset;
    s.bytes = size - offset;
    s.offset = offset;
    s.writable = true;
    s.flags = cpu::access_plain_memory;
  };
  // Serves a ROM region. The const_cast only fits the shared pointer type: writable stays false,
  // and read_only makes write_direct swallow the store instead of passing it to slow_write.
  auto rom = [&](std::span<const u8> region, u32 offset) {
    // A region window serves only the bytes the region has.
    if (offset >= region.size()) return;
    s.pointer = const_cast<u8*>(region.data()) + offset;
    s.bytes = u32(std::min<size_t>(region.size() - offset, 0xFFFFFFFFu));
    s.offset = offset;
    s.read_only = true;
    s.flags = cpu::access_plain_memory;
  };
  switch (a >> 20) {
    case 0x000:
    case 0x001: rom(m_main_program, a); break;
    case 0x002:
      // The unsigned subtraction compares against the RAM the board really has. With a mirror, and
      // low RAM ending below it, 0x230010 reads program offset 0x30010.
      if (a - 0x200000 < size_of(m_low_ram)) {
        over(m_low_ram.data(), size_of(m_low_ram), a - 0x200000);
      } else if (m_params.rom_mirror && a < 0x240000) {
        // Past the end of the region is unmapped, as in the data windows.
        rom(m_main_program, a - 0x200000);
      }
      break;
    case 0x005: over(m_work_ram.data(), size_of(m_work_ram), a - 0x500000); break;
    // 0x920010 and 0x900010 both mask to byte 0x10 of the list. From 0x980000 up the region holds
    // registers, which are left to the slow paths.
    case 0x009:
      // Four mirrors: address bits 17 and 18 are not decoded.
      if (a < 0x980000) over(bytes_of(m_display_list), size_of(m_display_list), (a - 0x900000) & 0x1FFFF);
      break;
    case 0x00E:
      if (a < 0xE00000 + wait_control_mapped) {
        over(m_wait_control.data(), wait_control_mapped, a - 0xE00000);
        // Clears the burst flag that over() has just set, so multi-word accesses to the wait
        // control bytes are counted as non-burst, although they are stored directly like memory.
        s.flags = 0;
      }
      break;
    case 0x010:
    case 0x011:
      // Bit 20 plays no part in this choice, so 0x1100000 shows the same tile RAM as 0x1000000.
      // Bit 16 is masked off as well, which repeats the 64 KB block at 0x1010000.
      switch ((a >> 16) & 0xF) {
        case 0x0:
        case 0x1:
          over(m_tile_ram.data(), size_of(m_tile_ram), a & 0xFFFF);
          s.kind = SpanClass::tile;
          // The tile RAM sits behind the video chip, which holds the bus.
          m_cpu.m_remaining -= tile_wait_cycles;
          break;
        case 0x8: case 0x9: case 0xA: case 0xB: case 0xC: case 0xD: case 0xE: case 0xF:
          over(m_char_ram.data(), size_of(m_char_ram), a & 0x7FFFF);
          s.kind = SpanClass::character;
          break;
        default: break;
      }
      break;
    case 0x018:
      if (a < 0x1804000) {
        over(bytes_of(m_palette_ram), size_of(m_palette_ram), a - 0x1800000);
        s.kind = SpanClass::palette;
      } else if (a >= 0x1810000 && a < 0x181C000) {
        over(bytes_of(m_color_xlat_ram), size_of(m_color_xlat_ram), a - 0x1810000);
        s.kind = SpanClass::palette;
      }
      break;
    case 0x01A:
      // Address bit 16 is ignored, so 0x1A10000 reaches the same communication RAM as 0x1A00000.
      if ((a & ~0x10000u) < 0x1A04000)
        over(m_comm_ram.data(), size_of(m_comm_ram), (a & ~0x10000u) - 0x1A00000);
      break;
    case 0x01D:
      if (a < 0x1D04000) over(m_backup_ram.data(), size_of(m_backup_ram), a - 0x1D00000);
      break;
    case 0x116:
      if (a >= 0x11600000 && a < 0x11700000) {
        // Bit 19 picks the bank: 0x11600004 is byte 4 of bank 0 and 0x11680004 is byte 4 of bank
        // 1.
        auto& bank = m_framebuffer[(a >> 19) & 1];
        over(bytes_of(bank), size_of(bank), a & 0x7FFFF);
      }
      break;
    case 0x110: case 0x111: case 0x112: case 0x113:
      if (m_params.textures == Textures::plain) {
        // Plain memory by byte address; a sheet smaller than its 2 MB of
        // address space is mirrored through it. The texture memory holds
        // the bus for the game's `texture_wait` cycles whatever the offset.
        auto& sheet = m_texture[(a >> 21) & 1];
        // The mask comes from the size rounded up to a power of two. A sheet of 0x100000 bytes
        // gives 0xFFFFF, so 0x11100010 reads byte 0x10 again. If the size is not a power of two,
        // offsets between it and the rounded size are rejected by over().
        const u32 bytes = size_of(sheet);
        if (bytes) over(bytes_of(sheet), bytes, (a & 0x1FFFFF) & (std::bit_ceil(bytes) - 1));
        s.kind = SpanClass::texture;
        m_cpu.m_remaining -= i32(m_texture_wait);
      }
      break;
    case 0x120: case 0x121: case 0x122: case 0x123:
    case 0x124: case 0x125: case 0x126: case 0x127:
      if (m_params.textures == Textures::texel_writes) {
        // Read directly; written a texel at a time through the slow path.
        auto& sheet = m_texture[(a >> 22) & 1];
        over(bytes_of(sheet), size_of(sheet), a & 0x1FFFFF);
        // With read_only left false, write_direct returns false and the store reaches slow_write's
        // texel code. The burst flag set by over() stays, so these stores are not counted as
        // non-burst.
        s.writable = false;
      }
      break;
    default:
      if (a >= 0x2000000 && a < 0x4000000) {
        rom(m_main_data, a - 0x2000000);
      } else if (a >= 0x6000000 && a < 0x7000000) {
        // This window shows the data region from its 16 MB mark: 0x6000010 is region offset
        // 0x1000010, the same byte as 0x3000010.
        rom(m_main_data, 0x1000000 + (a - 0x6000000));
      }
      break;
  }
  return s;
}

// Tries the program ROM and work RAM before the full lookup, as a shortcut past map_span's switch.
// The result must match what map_span would give for the same address, so a change to either
// window has to be made in both places.
template <typename T>
T Model2Board::read_direct(u32 a, u32 width) {
  if (a < 0x200000 && size_t(a) + width <= m_main_program.size()) return load_le<T>(m_main_program.data() + a);
  // An address below 0x500000 wraps to a huge offset and fails the comparison. For 4 bytes in 1 MB
  // the last accepted offset is 0xFFFFC. The empty test is needed because 0 - width wraps too and
  // would let nearly every address through.
  if (a - 0x500000 <= u32(m_work_ram.size()) - width && !m_work_ram.empty())
    return load_le<T>(m_work_ram.data() + (a - 0x500000));
  const Span s = map_span(a);
  // An access that runs over the end of its block is not split. It goes to slow_read whole, even
  // though its first bytes are backed.
  if (s.pointer && s.bytes >= width) return load_le<T>(s.pointer);
  return T(slow_read(a, width));
}

// Burst capability of addresses without a direct span: the display-list data port, the coprocessor
// command port, the word at 0x1020000 with its bit 20 mirror, and the luminance window. Other
// registers get 0 and are counted by count_no_burst.
u16 Model2Board::burst_flags(u32 a) const {
  const bool burst = (a >= 0x804000 && a < 0x808000) || (a >= 0x880000 && a < 0x884000) ||
                     (a & ~0x100000u) - 0x1020000 < 4 ||
                     a - m_params.luma_base < m_params.luma_window;
  return burst ? cpu::access_plain_memory : 0;
}

// The top 12 address bits index 4096 counters, which covers the whole 32-bit space: 0x980000
// counts in entry 9.
void Model2Board::count_no_burst(u32 address, u16 flags, bool write) {
  if (flags & cpu::access_plain_memory) return;
  u32& counter = (write ? m_no_burst_writes : m_no_burst_reads)[address >> 20];
  ++counter;
}

u8 Model2Board::read8(u32 a) {
  charge_wait(a);
  return read_direct<u8>(a, 1);
}

u16 Model2Board::read16(u32 a) {
  charge_wait(a);
  return read_direct<u16>(a, 2);
}

u32 Model2Board::read32(u32 a) {
  charge_wait(a);
  return read_direct<u32>(a, 4);
}

// The flag silences charge_wait only; cycles that map_span takes for tile or texture windows are
// still charged. It must be lowered again before returning, or later data accesses would go
// uncharged.
u32 Model2Board::fetch32(u32 a) {
  m_no_wait = 1;
  const u32 v = read_direct<u32>(a, 4);
  m_no_wait = 0;
  return v;
}

// Follows the same order as read_direct but keeps the flags. The result starts out burst-capable,
// which is right for the two shortcuts; the other branches replace value and flags together.
cpu::Read8WithFlags Model2Board::read8_with_flags(u32 a) {
  charge_wait(a);
  cpu::Read8WithFlags r{0, cpu::access_plain_memory};
  if (a < 0x200000 && a < m_main_program.size()) {
    r.value = m_main_program[a];
  } else if (a - 0x500000 < m_work_ram.size()) {
    r.value = m_work_ram[a - 0x500000];
  } else if (const Span s = map_span(a); s.pointer) {
    r = {*s.pointer, s.flags};
  } else {
    r = {u8(slow_read(a, 1)), burst_flags(a)};
  }
  count_no_burst(a, r.flags, false);
  return r;
}

cpu::Read32WithFlags Model2Board::read32_with_flags(u32 a) {
  charge_wait(a);
  cpu::Read32WithFlags r{0, cpu::access_plain_memory};
  if (a < 0x200000 && size_t(a) + 4 <= m_main_program.size()) {
    r.value = load_le<u32>(m_main_program.data() + a);
  } else if (a - 0x500000 <= u32(m_work_ram.size()) - 4 && !m_work_ram.empty()) {
    r.value = load_le<u32>(m_work_ram.data() + (a - 0x500000));
  } else if (const Span s = map_span(a); s.pointer && s.bytes >= 4) {
    r = {load_le<u32>(s.pointer), s.flags};
  } else {
    r = {slow_read(a, 4), burst_flags(a)};
  }
  count_no_burst(a, r.flags, false);
  return r;
}

// Direct stores bypass slow_write, so the bookkeeping for derived data happens here. The
// generation counters tell users of the pens, tiles, characters and textures that their copy is
// out of date; without the increment they would have no sign of the change. Characters also pass
// offset and width, so the video part learns which bytes were touched.
void Model2Board::after_direct_store(const Span& s, u32 width) {
  switch (s.kind) {
    case SpanClass::plain: break;
    case SpanClass::palette:
      ++m_pens_generation;
      m_palette_dirty = 1;
      break;
    case SpanClass::tile: ++m_tile_generation; break;
    case SpanClass::character:
      m_video.mark_char_write(s.offset, width);
      ++m_char_generation;
      break;
    case SpanClass::texture: ++m_texture_generation; break;
  }
}

// Returns true when the store is finished, either written or dropped on ROM, and false when the
// caller must go on to slow_write. The span is also an output: the *_with_flags callers read its
// flags after either result.
template <typename T>
bool Model2Board::write_direct(u32 a, T value, u32 width, Span& s) {
  if (a - 0x500000 <= u32(m_work_ram.size()) - width && !m_work_ram.empty()) {
    store_le<T>(m_work_ram.data() + (a - 0x500000), value);
    // The shortcut skips map_span, so the flags have to be set by hand, or stores to work RAM
    // would be counted as non-burst.
    s.flags = cpu::access_plain_memory;
    return true;
  }
  s = map_span(a);
  if (s.writable && s.bytes >= width) {
    store_le<T>(s.pointer, value);
    after_direct_store(s, width);
    return true;
  }
  if (s.read_only) return true;
  // Only an address with no block behind it takes the register flags. A span that was found but
  // not written, such as a texel sheet, keeps its own.
  if (!s.pointer) s.flags = burst_flags(a);
  return false;
}

// Palette stores are worth a trace line each when someone chases colours.
void Model2Board::trace_palette(const char* form, u32 a, u32 value) const {
  // Runs after every store through the write methods, so the range test rejects other addresses
  // cheaply. The 0x4000 bytes cover the palette but not the colour translation RAM at 0x1810000.
  if (m_params.trace_ports && a - 0x1800000 < 0x4000 && log::level() <= log::trace)
    log::write(log::trace, form, a - 0x1800000, value);
}

void Model2Board::write8(u32 a, u8 value) {
  charge_wait(a);
  Span s;
  if (!write_direct<u8>(a, value, 1, s)) slow_write(a, value, 1);
  trace_palette("model2: palette8 write offset=%04x value=%02x", a, value);
}

void Model2Board::write16(u32 a, u16 value) {
  charge_wait(a);
  Span s;
  if (!write_direct<u16>(a, value, 2, s)) slow_write(a, value, 2);
  trace_palette("model2: palette16 write offset=%04x value=%04x", a, value);
}

void Model2Board::write32(u32 a, u32 value) {
  charge_wait(a);
  Span s;
  if (!write_direct<u32>(a, value, 4, s)) slow_write(a, value, 4);
  trace_palette("model2: palette32 write offset=%04x value=%08x", a, value);
}

u16 Model2Board::write8_with_flags(u32 a, u8 value) {
  Span s;
  if (!write_direct<u8>(a, value, 1, s)) slow_write(a, value, 1);
  trace_palette("model2: palette8 write offset=%04x value=%02x", a, value);
  count_no_burst(a, s.flags, true);
  return s.flags;
}

u16 Model2Board::write32_with_flags(u32 a, u32 value) {
  charge_wait(a);
  Span s;
  if (!write_direct<u32>(a, value, 4, s)) slow_write(a, value, 4);
  trace_palette("model2: palette32f write offset=%04x value=%08x", a, value);
  count_no_burst(a, s.flags, true);
  return s.flags;
}

// Answers from fixed ranges without a lookup, so that asking charges no cycles and counts nothing.
// Besides the ROM window and work RAM it accepts the frame control word at 0x98000C.
bool Model2Board::is_plain_memory(u32 a) {
  return a < 0x200000 || (a - 0x500000) < 0x100000 || (a - 0x98000C) < 4;
}

// The count is kept whether or not logging is on, keyed by the region's base address for
// report_unmapped. Unserved reads give 0.
u32 Model2Board::unmapped_read(u32 a, u32 width) {
  ++m_unmapped_reads[a & 0xFFF00000];
  if (m_log_unmapped && log::level() <= log::debug)
    log::write(log::debug, "%s: unmapped read%u at %08x (ip %08x)", m_params.tag, width * 8, a,
               m_cpu.m_pip);
  return 0;
}

void Model2Board::unmapped_write(u32 a, u32 value, u32 width) {
  ++m_unmapped_writes[a & 0xFFF00000];
  if (m_log_unmapped && log::level() <= log::debug)
    log::write(log::debug, "%s: unmapped write%u at %08x = %08x (ip %08x)", m_params.tag, width * 8,
               a, value, m_cpu.m_pip);
}

// The remaining count is worked out on demand from the master clock. A period of 1000 started at
// cycle 5000 reads 700 at cycle 5300, and 0 from cycle 6000 on; the comparison comes first because
// the subtraction would wrap. A timer not yet started returns its stored count.
u32 Model2Board::timer_read(u32 index) {
  Timer& t = m_timers[index];
  if (!t.active) return t.count;
  const u64 elapsed = m_master - t.start;
  const u32 count = elapsed >= t.period ? 0 : u32(t.period - elapsed);
  // Storing the count does not disturb a running timer, because later reads still start from
  // period and start.
  if (m_params.timer_read_stores) t.count = count;
  return count;
}

u32 Model2Board::comm_read(u32 offset, u32 width) {
  if (width == 4) return m_comm.read_register32();
  // Registers sit on even addresses; an odd byte reads as all ones, and comm_write ignores stores
  // there.
  if (offset & 1) return 0xFFFFFFFF;
  return m_comm.read_register(offset);
}

void Model2Board::comm_write(u32 offset, u32 value, u32 width) {
  if (width == 4) {
    m_comm.write_register32(value);
  } else if (!(offset & 1)) {
    m_comm.write_register(offset, u8(value));
  }
}

u32 Model2Board::serial_read(u32 offset, u32 width) {
  if (m_params.serial_read32 && width == 4) {
    // The received byte and the status at once; taking the byte clears
    // RxRDY.
    m_uart.m_rxrdy = 0;
    if (m_uart.m_status) m_uart.m_status();
    return u32(m_uart.m_rx_byte) | u32(m_uart.read(1)) << 16;
  }
  // With a stride of 4, offsets 0-3 select register 0 and offsets 4-7 register 1.
  return m_uart.read(int(offset / m_params.serial_stride));
}

void Model2Board::serial_write(u32 offset, u32 value) {
  if (offset == 0 && m_params.trace_ports && log::level() <= log::trace)
    log::write(log::trace, "model2: uart data write %02x (ip=%08x)", value & 0xFF, m_cpu.m_pip);
  m_uart.write(int(offset / m_params.serial_stride), u8(value));
}

// Handles what map_span could not back. The serial and luminance windows come first because their
// place depends on the board. A case that returns has served the read; one that breaks falls
// through to unmapped_read, which counts it.
u32 Model2Board::slow_read(u32 a, u32 width) {
  if (a - m_params.serial_base < 2 * m_params.serial_stride)
    return serial_read(a - m_params.serial_base, width);
  if (a - m_params.luma_base < m_params.luma_window) {
    // With a stride of 4, four consecutive addresses share one luminance byte. An index past the
    // RAM reads 0 without counting as unmapped.
    const u32 index = (a - m_params.luma_base) / m_params.luma_stride;
    return index < m_luma_ram.size() ? m_luma_ram[index] : 0;
  }
  switch (a >> 20) {
    case 0x008:
      if (a < 0x804000) {
        const u32 reg = a & ~3u;
        if (reg == 0x802008) return m_list_pointer;
        if (reg == 0x803008) return m_list_start;
        if (m_params.trace_ports && log::level() <= log::trace)
          log::write(log::trace, "%s: read from geometry port %04x", m_params.tag, a - 0x800000);
        return 0;
      }
      if (a < 0x808000) return 0xFFFFFFFF;
      if (a >= 0x884000 && a < 0x888000) {
        // The coprocessor normally runs between CPU slices, so its answer may not be there yet.
        // Letting it run ahead first gives the pop a chance to find a word.
        if (copro_output().empty()) copro_catch_up();
        return copro_pop();
      }
      break;
    case 0x009:
      if (a >= 0x980000 && a < 0x980040) {
        switch ((a - 0x980000) >> 2) {
          case 0: return copro_control();
          case 1:
            // Runs ahead here as well, so that a program polling for output can see it arrive
            // within the same slice. Bit 0 is set while the FIFO is still empty.
            if (copro_output().empty()) copro_catch_up();
            return copro_output().empty() ? 1 : 0;
          case 2: return 0;
          case 3: {
            // With the select bit set, parity changes every frame (0, 1, 0, 1); without it, every
            // second frame (0, 0, 1, 1). It is returned in bit 2, above the two low frame control
            // bits.
            const u32 parity = m_parity_select ? (m_frames & 1) : ((m_frames >> 1) & 1);
            return (m_frame_control & 3) | (parity << 2);
          }
          case 5:
            if (m_params.upload_status) return copro_upload_count() == 0 ? 0xFFFFFFFF : 0;
            return 0;
          case 12: case 13: case 14: case 15: {
            u32 v = 0;
            const u32 first = a - 0x980030;
            // Builds the value with the lowest address in the lowest byte. The second limit stops
            // a read that starts near the end at the table's last byte, leaving zeros above.
            for (u32 i = 0; i < width && first + i < 16; ++i) v |= u32(id_bytes[first + i]) << (8 * i);
            return v;
          }
          default: return 0;
        }
      }
      break;
    case 0x00E:
      if ((a - 0xE80000) < 4) return m_intreq;
      if ((a - 0xE80004) < 4) return m_intena;
      break;
    case 0x00F:
      if (a < 0xF00010) return timer_read((a - 0xF00000) >> 2);
      break;
    case 0x01A:
      if (((a & ~0x10000u) - 0x1A04000) < 4) return comm_read((a & ~0x10000u) - 0x1A04000, width);
      break;
    case 0x01C:
      if (u32 v; io_read(a, width, v)) return v;
      break;
    case 0x100:
    // Packs the three bits into the positions slow_write takes them from: 14, 2 and 0.
    case 0x101: return u32(m_render_bit14) << 14 | u32(m_parity_select) << 2 | m_render_test;
    case 0x104:
    case 0x105:
      // When extra columns are shown, the program gets the count inside the 4:3 window, so
      // polygons seen only at the sides do not change what it reads.
      return m_geo.extra_width() > 0 ? m_pass_polygons_4x3 : m_pass_polygons;
    case 0x108:
      if (a < 0x10800004) return 0;
      break;
    default: break;
  }
  return unmapped_read(a, width);
}

// Turns a port write into a display-list word, moving address bits 4-9 to bits 23-28. Writing
// 0x80000005 at offset 0x10 gives 0x80800005: the top bit and the low 20 bits survive, and the
// address fills in between.
void Model2Board::geometry_command(u32 o, u32 value) {
  u32 word;
  if (value & 0x80000000) {
    word = ((o & 0x3F0) << 19) | (value & 0x800FFFFF);
  } else {
    // Only whole-word writes at the start of each 16-byte slot carry a
    // command without its top bit.
    if (o & 0xF) return;
    word = ((o & 0x3F0) << 19) | (value & 0xFFFFF);
    // Slot 0x10 also carries address bits 10 and 11, which land in bits 29 and 30. Writing 5 at
    // offset 0x410 gives 0x20800005, while the line above alone would give 0x00800005.
    if ((o & 0xC00) && (o & 0x3F0) == 0x10) word = ((o & 0xFF0) << 19) | (value & 0xFFFFF);
  }
  const u32 index = m_list_pointer / 4;
  if (index < m_display_list.size()) {
    m_display_list[index] = word;
  } else if (m_params.trace_ports && log::level() <= log::trace) {
    log::write(log::trace, "%s: display-list write past the buffer at %05x", m_params.tag,
               m_list_pointer);
  }
  // The pointer moves on even when the word did not fit, so the program reads back the position it
  // expects at 0x802008.
  m_list_pointer += 4;
}

void Model2Board::list_write(u32 value) {
  // The sign test reads bit 31, the upload mode. Upload words are only counted for the log, and
  // the list and its pointer stay as they are.
  if (i32(m_geo_upload) < 0) {
    ++m_geo_upload_count;
    return;
  }
  const u32 index = m_list_pointer / 4;
  if (index < m_display_list.size()) m_display_list[index] = value;
  m_list_pointer += 4;
}

// The counterpart of slow_read: a return means the store was handled, a break leads to
// unmapped_write. Cases that deliberately ignore a store must therefore return, or it would be
// reported.
void Model2Board::slow_write(u32 a, u32 value, u32 width) {
  if (a - m_params.serial_base < 2 * m_params.serial_stride) {
    serial_write(a - m_params.serial_base, value);
    return;
  }
  if (a - m_params.luma_base < m_params.luma_window) {
    const u32 index = (a - m_params.luma_base) / m_params.luma_stride;
    if (index < m_luma_ram.size()) m_luma_ram[index] = u8(value);
    ++m_pens_generation;
    return;
  }
  switch (a >> 20) {
    case 0x008:
      if (a < 0x801000) {
        geometry_command(a - 0x800000, value);
        return;
      }
      if (a < 0x804000) {
        const u32 reg = a & ~3u;
        // The list pointer is set at 0x801008 but read at 0x802008; the list start uses 0x803008
        // both ways.
        if (reg == 0x801008) {
          m_list_pointer = value & 0xFFFFF;
        } else if (reg == 0x803008) {
          m_list_start = value & 0xFFFFF;
        } else if (m_params.trace_ports && log::level() <= log::trace) {
          log::write(log::trace, "%s: write to geometry port %04x = %08x", m_params.tag,
                     a - 0x800000, value);
        }
        return;
      }
      if (a < 0x808000) {
        list_write(value);
        return;
      }
      if (a >= 0x880000 && a < 0x884000) {
        // Address bits 4-11 become bits 23-30 of the command: writing 5 at 0x880010 sends
        // 0x00800005.
        copro_command(((a & 0xFF0) << 19) | (value & 0x800FFFFF));
        return;
      }
      if (a >= 0x884000 && a < 0x888000) {
        copro_data_write(value);
        return;
      }
      if (copro_port_write(a, value)) return;
      break;
    case 0x009:
      if (a >= 0x980000 && a < 0x980040) {
        switch ((a - 0x980000) >> 2) {
          case 0: copro_control_write(value); return;
          case 2:
            // The exclusive or picks out a change of bit 31, so writing the same mode again does
            // not reset the word count. The old value is needed for this, which is why
            // m_geo_upload is stored last.
            if ((value ^ m_geo_upload) & 0x80000000) {
              if (value & 0x80000000) {
                m_geo_upload_count = 0;
                if (log::level() <= log::debug)
                  log::write(log::debug, "%s: geometrizer upload started", m_params.tag);
              } else if (log::level() <= log::debug) {
                log::write(log::debug, "%s: geometrizer boot, %u words uploaded", m_params.tag,
                           m_geo_upload_count);
              }
            }
            m_geo_upload = value;
            return;
          case 3: m_frame_control = value; return;
          default: return;  // status, spare and identification bytes
        }
      }
      break;
    case 0x00E:
      if ((a - 0xE80000) < 4) {
        // A request is acknowledged by writing 0 to its bit; ones leave requests alone. With 0x405
        // pending, writing 0xFFFFFFFE leaves 0x404. The lines must be updated afterwards, as the
        // request word has changed.
        m_intreq &= value;
        update_irq_lines();
        return;
      }
      if ((a - 0xE80004) < 4) {
        // The enable takes effect two cycles after the current slice.
        m_pending_intena = value;
        // m_intena is not touched here, so a read at 0xE80004 still returns the old mask in the
        // meantime.
        m_intena_deadline = m_master + 2;
        m_intena_pending = 1;
        m_deadline_open = 1;
        m_cpu.m_stop = 1;
        return;
      }
      break;
    case 0x00F:
      if (a < 0xF00010) {
        Timer& t = m_timers[(a - 0xF00000) >> 2];
        // A write reloads and restarts the timer from the current master cycle. With a mask of
        // 0xFFFFF, 0x12345678 starts a period of 0x45678. A period of 0 reads as expired at once.
        t.count = t.period = value & m_params.timer_mask;
        t.start = m_master;
        t.active = 1;
        return;
      }
      break;
    case 0x010:
    case 0x011:
      // Bit 20 is dropped, so the ports answer at 0x1100000 as well. Stores to the words at
      // 0x20000 and 0x70000 are accepted without effect and stay out of the unmapped counts.
      switch ((a & ~0x100000u) - 0x1000000) {
        case 0x20000: case 0x20001: case 0x20002: case 0x20003:
        case 0x70000: case 0x70001: case 0x70002: case 0x70003: return;
        case 0x40000:
        case 0x40001: m_video.set_horizontal_sync(u16(value)); return;
        case 0x60000:
        case 0x60001: m_video.set_vertical_sync(u16(value)); return;
        default: break;
      }
      break;
    case 0x018:
      if ((a - 0x181C000) < 4) {
        m_geo.set_z_clip(u8(value));
        return;
      }
      break;
    case 0x01A:
      if (((a & ~0x10000u) - 0x1A04000) < 4) {
        comm_write((a & ~0x10000u) - 0x1A04000, value, width);
        return;
      }
      break;
    case 0x01C:
      if (io_write(a, value, width)) return;
      break;
    case 0x100:
    case 0x101: {
      const u8 test = value & 1;
      if (test != m_render_test && log::level() <= log::debug)
        log::write(log::debug, "model2: render test mode %s", test ? "on" : "off");
      m_render_test = test;
      m_parity_select = (value >> 2) & 1;
      m_render_bit14 = (value >> 14) & 1;
      return;
    }
    case 0x120: case 0x121: case 0x122: case 0x123:
    case 0x124: case 0x125: case 0x126: case 0x127:
      if (m_params.textures == Textures::texel_writes) {
        // Each sheet word holds two texels; address bit 2 picks the half.
        auto& sheet = m_texture[(a >> 22) & 1];
        // Writes and reads use different layouts. Here 8 bytes of address cover one sheet word, so
        // a store at 0x1200000C changes the upper half of word 1, which reads back at 0x12000004.
        // The shift of value by 16 leaves only its low 16 bits.
        const u32 index = (a >> 3) & 0x3FFFF;
        if (index < sheet.size()) {
          u32& w = sheet[index];
          w = (a & 4) ? (w & 0x0000FFFF) | (value << 16) : (w & 0xFFFF0000) | (value & 0xFFFF);
        }
        ++m_texture_generation;
        return;
      }
      break;
    default: break;
  }
  unmapped_write(a, value, width);
}

// The 315-5649's registers, one per 16-bit lane.
bool Model2CrxBoard::io_read(u32 a, u32 width, u32& value) {
  // Only the upper bound is tested, because slow_read calls this just for addresses in
  // 0x1C00000-0x1CFFFFF. A 32-bit read at 0x1C00004 puts port 2 in the low half and port 3 in the
  // high half; odd bytes read as all ones.
  if (a >= 0x1C00020) return false;
  const u32 offset = a - 0x1C00000;
  const int port = int(offset / 2);
  if (width == 4) {
    value = u32(m_io.read(port)) | u32(m_io.read(port + 1)) << 16;
  } else {
    value = (offset & 1) ? 0xFFFFFFFF : m_io.read(port);
  }
  return true;
}

bool Model2CrxBoard::io_write(u32 a, u32 value, u32 width) {
  // This word is accepted and ignored. The test has to come before the range check, which would
  // refuse the address and have it counted as unmapped.
  if ((a - 0x1C00040) < 4) return true;
  if (a >= 0x1C00020) return false;
  const u32 offset = a - 0x1C00000;
  const int port = int(offset / 2);
  if (width == 4) {
    // The lower port is written first, so any effect of the first write is in place before the
    // second port gets its byte from bits 16-23.
    m_io.write(port, u8(value));
    m_io.write(port + 1, u8(value >> 16));
  } else if (!(offset & 1)) {
    m_io.write(port, u8(value));
  }
  return true;
}

void Model2Board::report_unmapped() const {
  // The brief form stays silent when the maps are empty and logs its block at info level; the long
  // form says so when nothing was unmapped and raises the counts to warnings. Both list regions in
  // ascending order, as the maps are sorted by address.
  if (m_params.brief_unmapped_report) {
    if ((m_unmapped_reads.empty() && m_unmapped_writes.empty()) || log::level() > log::info) return;
    log::write(log::info, "unmapped accesses, by 1 MB region:");
    for (const auto& [region, count] : m_unmapped_reads)
      log::write(log::info, "  %08x  %llu read(s)", region, static_cast<unsigned long long>(count));
    for (const auto& [region, count] : m_unmapped_writes)
      log::write(log::info, "  %08x  %llu write(s)", region, static_cast<unsigned long long>(count));
    return;
  }
  if (m_unmapped_reads.empty() && m_unmapped_writes.empty()) {
    if (log::level() <= log::info) log::write(log::info, "%s: every access was mapped", m_params.tag);
    return;
  }
  if (log::level() > log::warn) return;
  for (const auto& [region, count] : m_unmapped_reads)
    log::write(log::warn, "%s: %llu unmapped read(s) in %08x", m_params.tag,
               static_cast<unsigned long long>(count), region);
  for (const auto& [region, count] : m_unmapped_writes)
    log::write(log::warn, "%s: %llu unmapped write(s) in %08x", m_params.tag,
               static_cast<unsigned long long>(count), region);
}

void Model2Board::report_no_burst() const {
  bool header = false;
  for (u32 region = 0; region < 4096; ++region) {
    const u32 reads = m_no_burst_reads[region], writes = m_no_burst_writes[region];
    if (!reads && !writes) continue;
    if (log::level() > log::info) return;
    // The heading waits for the first region with a count, so a run without such accesses prints
    // nothing. Shifting the index left by 20 turns it back into the region's base address.
    if (!header) {
      log::write(log::info, "multi-word accesses without burst capability, by 1 MB region:");
      header = true;
    }
    log::write(log::info, "  %08x  %10u read(s)  %10u write(s)", region << 20, reads, writes);
  }
}

}  // namespace vrn::hw
