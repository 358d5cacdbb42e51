// Guest memory through the page map, else the bus: the slow paths of the
// interpreter and the service functions compiled code calls. Pages hold
// big-endian guest bytes; an access that crosses into the next page is
// split into bytes, each reaching its own page or the bus.
#include "cpu/ppc/core.h"

namespace vrn::cpu::ppc {

namespace {

constexpr u32 offset_mask = PageMap::page_size - 1;

// What a read returns when neither a page nor a bus answers; read_byte() gives 0xFF likewise.
template <typename T>
T all_ones() {
  return T(~T(0));
}

}  // namespace

u8 Core::read_byte(u32 address) {
  if (m_page_map) {
    if (const u8* page = m_page_map->read[address >> PageMap::page_shift])
      return page[address & offset_mask];
  }
  return m_bus ? m_bus->read8(address) : 0xFF;
}

// Takes the whole value from one page or one bus access where it can. Page bytes are swapped to
// host order by load_guest(), while a bus result is returned as it comes.
template <typename T>
T Core::read_value(u32 address) {
  constexpr u32 width = sizeof(T);
  // For four bytes, offset 0xFFC still fits in the page, while 0xFFD takes the byte path.
  if ((address & offset_mask) <= PageMap::page_size - width) {
    if (m_page_map) {
      if (const u8* page = m_page_map->read[address >> PageMap::page_shift]) {
        return load_guest<T>(page + (address & offset_mask));
      }
    }
    if (!m_bus) return all_ones<T>();
    if constexpr (width == 2) return m_bus->read16(address);
    else if constexpr (width == 4) return m_bus->read32(address);
    else return m_bus->read64(address);
  }
  // Across a page boundary: most significant byte first, the addresses
  // wrapping round the top of the address space.
  u64 v = 0;
  // address + i is 32-bit, so a word read at 0xFFFFFFFE takes its last two bytes from addresses 0
  // and 1.
  for (u32 i = 0; i < width; ++i) v = v << 8 | read_byte(address + i);
  return T(v);
}

template <typename T>
void Core::write_value(u32 address, T value) {
  constexpr u32 width = sizeof(T);
  if ((address & offset_mask) > PageMap::page_size - width) {
    // Most significant byte first: a word is shifted by 24, 16, 8 and 0. Going through write8()
    // lets each byte pick its own page's path, including invalidation when only one of the two
    // pages holds blocks.
    for (u32 i = 0; i < width; ++i) write8(address + i, u8(u64(value) >> (8 * (width - 1 - i))));
    return;
  }
  if (m_page_map) {
    const u32 page = address >> PageMap::page_shift;
    // A fast-write entry exists only while no decoded blocks come from the page, so this store
    // needs no invalidation.
    if (u8* host = m_page_map->fast_write[page]) {
      store_guest(host + (address & offset_mask), value);
      return;
    }
    if (u8* host = m_page_map->write[page]) {
      store_guest(host + (address & offset_mask), value);
      // Reached when the page is writable but its fast-write entry is null. The new bytes are
      // already in memory when the blocks over them are invalidated.
      invalidate_written(address, width);
      return;
    }
  }
  // Without a bus the write is dropped silently.
  if (!m_bus) return;
  if constexpr (width == 2) m_bus->write16(address, value);
  else if constexpr (width == 4) m_bus->write32(address, value);
  else m_bus->write64(address, value);
}

u8 Core::read8(u32 address) { return read_byte(address); }
u16 Core::read16(u32 address) { return read_value<u16>(address); }
u32 Core::read32(u32 address) { return read_value<u32>(address); }
u64 Core::read64(u32 address) { return read_value<u64>(address); }

// Follows the same order as write_value(): fast entry, RAM with invalidation, then the bus. A
// single byte cannot cross a page, so no split is needed.
void Core::write8(u32 address, u8 value) {
  if (m_page_map) {
    const u32 page = address >> PageMap::page_shift;
    if (u8* host = m_page_map->fast_write[page]) {
      host[address & offset_mask] = value;
      return;
    }
    if (u8* host = m_page_map->write[page]) {
      host[address & offset_mask] = value;
      invalidate_written(address, 1);
      return;
    }
  }
  if (m_bus) m_bus->write8(address, value);
}
void Core::write16(u32 address, u16 value) { write_value(address, value); }
void Core::write32(u32 address, u32 value) { write_value(address, value); }
void Core::write64(u32 address, u64 value) { write_value(address, value); }

// Compiled code reaches the core through these plain functions, using the core pointer in the
// state record. Being noexcept, they end the program if a bus access throws, and nothing unwinds
// through compiled frames.
u32 ppc_read8(CoreState* state, u32 address) noexcept { return state->core->read8(address); }
u32 ppc_read16(CoreState* state, u32 address) noexcept { return state->core->read16(address); }
u32 ppc_read32(CoreState* state, u32 address) noexcept { return state->core->read32(address); }
u64 ppc_read64(CoreState* state, u32 address) noexcept { return state->core->read64(address); }
void ppc_write8(CoreState* state, u32 address, u32 value) noexcept {
  // Only the low 8 bits of the register value are stored; the 16-bit version below cuts its value
  // the same way.
  state->core->write8(address, u8(value));
}
void ppc_write16(CoreState* state, u32 address, u32 value) noexcept {
  state->core->write16(address, u16(value));
}
void ppc_write32(CoreState* state, u32 address, u32 value) noexcept {
  state->core->write32(address, value);
}
void ppc_write64(CoreState* state, u32 address, u64 value) noexcept {
  state->core->write64(address, value);
}
u32 ppc_execute_fallback(CoreState* state, u32 word, u32 index) noexcept {
  return state->core->execute_fallback(word, index);
}

}  // namespace vrn::cpu::ppc
