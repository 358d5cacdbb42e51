// The Real3D's memories, texture uploads, deferred updates, DMA, registers
// and frame handshake, and the page-by-page snapshots.
#include "hw/model3/real3d.h"

#include <algorithm>
#include <cstring>

#include "app/log.h"
#include "hw/model3/irq_latch.h"
#include "state/archive.h"

namespace vrn::hw::model3 {

namespace {

// Each table gives, for a texel's position in a tile counted row by row, the position of its data
// in the source. There is one table per tile width, and upload_level is their user.
constexpr u8 t16[] = {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14};
constexpr u8 t32[] = {1,  0,  5,  4,  3,  2,  7,  6,  9,  8,  13, 12, 11, 10, 15, 14,
                      17, 16, 21, 20, 19, 18, 23, 22, 25, 24, 29, 28, 27, 26, 31, 30};
constexpr u8 t64[] = {1,  0,  5,  4,  9,  8,  13, 12, 3,  2,  7,  6,  11, 10, 15, 14,
                      17, 16, 21, 20, 25, 24, 29, 28, 19, 18, 23, 22, 27, 26, 31, 30,
                      33, 32, 37, 36, 41, 40, 45, 44, 35, 34, 39, 38, 43, 42, 47, 46,
                      49, 48, 53, 52, 57, 56, 61, 60, 51, 50, 55, 54, 59, 58, 63, 62};

struct Order {
  const u8* table;
  u32 length;
  // A position past the table falls back to entry 0 rather than reading beyond it.
  u32 at(u32 k) const { return table[k < length ? k : 0]; }
};

// The lengths are the tile width times eight rows. upload keeps sides at 2 or more, so the last
// case serves tiles two texels wide.
Order order_for(u32 tw) {
  if (tw == 8) return {t64, 64};
  if (tw == 4) return {t32, 32};
  return {t16, 16};
}

// Each page's dirty byte has one bit per snapshot; writers set both (3) and a copy clears only its
// own, so the other snapshot still picks the page up on its turn. With bit 1, dirty bytes 3, 3, 0,
// 1 take two copies, pages 0 and 1 together and then page 3, and become 2, 2, 0, 0.
template <typename T>
void copy_dirty(const std::vector<T>& live, std::vector<T>& snapshot, std::vector<u8>& dirty,
                u32 bit, size_t unit) {
  // Neighbouring dirty pages go in one copy.
  for (size_t p = 0; p < dirty.size();) {
    if (!(dirty[p] & bit)) {
      ++p;
      continue;
    }
    size_t q = p;
    for (; q < dirty.size() && (dirty[q] & bit); ++q) dirty[q] &= u8(~bit);
    std::memcpy(snapshot.data() + p * unit, live.data() + p * unit, (q - p) * unit * sizeof(T));
    p = q;
  }
}

}  // namespace

Real3D::Real3D() { m_pending_updates.reserve(64); }

bool Real3D::set_step(u32 step) {
  const bool known = step == 0x10 || step == 0x15 || step == 0x20 || step == 0x21;
  // An unknown step runs as 0x10; the false result is the caller's only sign of it.
  m_step = known ? step : 0x10;
  m_pci_id = m_step >= 0x20 ? 0x178611DB : 0x16C311DB;
  return known;
}

// The identification is answered byte-reversed, as the PowerPC reads PCI words. At step 0x10 a
// 32-bit read gives 0xDB11C316, and 16-bit reads give 0xDB11 at offset 0 and 0xC316 at offset 2.
u32 Real3D::read_config(u32, u32 reg, u32 width, u32 offset) {
  if (width == 8 || reg != 0) return 0;
  const u32 v = __builtin_bswap32(m_pci_id);
  if (width == 16) return offset & 2 ? v & 0xFFFF : v >> 16;
  return v;
}

void Real3D::warn_overflow(Overflow what) {
  // Both kinds of overflow share this flag, so the first one silences the other until reset.
  if (m_overflow_warned) return;
  m_overflow_warned = true;
  if (log::level() > log::warn) return;
  if (what == Overflow::fifo) log::write_once(log::warn, "real3d: overflow in texture FIFO");
  else log::write_once(log::warn, "real3d: update buffer overflow");
}

// Needs both the game's flush and the tile generator's end, in either order, and consumes both.
// The bit comes from mode word 0 at that moment: a word of 0x4 turns 3D off.
void Real3D::latch_no_3d_if_ready() {
  if (!(m_flush_pending && m_tilegen_done)) return;
  m_flush_pending = m_tilegen_done = 0;
  m_no_3d = u8((m_mode_words[0] >> 2) & 1);
}

// The top address byte picks the target. Low culling RAM and polygon RAM take a word directly only
// while flips_agree() holds; otherwise it is queued and frame_start applies it.
void Real3D::write(u32 a, u32 v) {
  switch (a >> 24) {
    case 0x88:
      // If the flips disagree the flush stays pending for frame_start, unless flip_line clears it
      // first.
      m_flush_pending = 1;
      if (flips_agree()) {
        run_fifo();
        latch_no_3d_if_ready();
      }
      return;
    case 0x8C: {
      const u32 i = (a >> 2) & 0xFFFFF;
      // High culling RAM is written at once in either case. It also holds the update queue, so the
      // game can overwrite queued runs here.
      m_culling_high[i] = v;
      // The value 3 marks the page for both snapshots.
      m_dirty_culling_high[i >> 10] = 3;
      return;
    }
    case 0x8E: {
      const u32 i = (a >> 2) & 0x3FFFF;
      if (flips_agree()) {
        m_culling_low[i] = v;
        m_dirty_culling_low[i >> 10] = 3;
      } else {
        queue_update(m_culling_low_head, 0, i, v);
      }
      return;
    }
    case 0x90:
      vrom_port(v);
      return;
    case 0x94:
      push_fifo(v);
      return;
    case 0x98: {
      const u32 i = (a >> 2) & 0xFFFFF;
      if (flips_agree()) {
        m_polygon[i] = v;
        m_dirty_polygon[i >> 10] = 3;
      } else {
        // The polygon queue starts at the word index in register 0, while the low culling queue
        // starts at 0.
        queue_update(m_polygon_head, m_regs[0], i, v);
      }
      return;
    }
    case 0x9C:
      m_regs[(a & 0xC) / 4] = v;
      return;
    default:
      return;
  }
}

u32 Real3D::read_status(u32 a) const {
  const u32 c = a & 0x3F;
  // Bit 1 of the first status word follows m_flip, which is how the game can see the flip.
  if (c == 0) return m_flip == 0 ? 0xFFFFFFFD : 0xFFFFFFFF;
  // Offsets 20 to 32 select four words: offset 24 gives m_los[1]. Offsets that match nothing read
  // as all ones.
  if (c >= 20 && c <= 32) return __builtin_bswap32(m_los[((c & 0x3C) - 20) / 4]);
  return 0xFFFFFFFF;
}

void Real3D::push_fifo(u32 word) {
  if (m_fifo_count < fifo_words) {
    m_fifo[m_fifo_count++] = word;
    return;
  }
  warn_overflow(Overflow::fifo);
}

void Real3D::warn_upload_dropped() {
  if (log::level() <= log::warn)
    log::write_once(log::warn, "real3d: texture work past %llu M texels at once; the rest is dropped",
                    static_cast<unsigned long long>(BusClock::max_upload >> 20));
}

// The FIFO holds blocks of a length word, a header word and texel data, so two words or fewer
// carry no texels and are left in place.
void Real3D::run_fifo() {
  if (m_fifo_count <= 2) return;
  const std::span<const u16> all(reinterpret_cast<const u16*>(m_fifo.data()), m_fifo.size() * 2);
  u64 p = 0;
  // One run of the FIFO takes no more work than one upload.
  const u64 allowed = m_clock->upload_allowance();
  // upload counts this down as it writes tiles; the difference from `allowed` is the work charged
  // at the end.
  u64 allowance = allowed;
  while (p + 2 < m_fifo_count) {
    const u32 w0 = m_fifo[p];
    // A length below 4 can work out to a block of 0 words, and the loop would then stay on the
    // same block for ever.
    if (w0 < 4) {
      if (log::level() <= log::debug)
        log::write(log::debug, "real3d: 0-length texture upload (%08X %08X %08X)", m_fifo[p],
                   m_fifo[p + 1], m_fifo[p + 2]);
      break;
    }
    if (!upload(m_fifo[p + 1], all.subspan(size_t(p + 2) * 2), allowance)) {
      warn_upload_dropped();
      break;
    }
    // The length covers the two leading words as well: 4108 gives 514 words, which is 2 plus the
    // 512 that hold 32 by 32 texels of 16 bits. The smallest accepted value, 4, still moves on by
    // 1.
    p += ((u64(w0) >> 1) + 2) >> 2;
  }
  m_clock->charge((allowed - allowance) * BusClock::texel);
  // Emptied even when the loop broke off, so blocks after a bad length or a spent allowance are
  // discarded.
  m_fifo_count = 0;
}

// At step 1.0 one write names a block in VROM, which is copied into the FIFO for a later flush. On
// later steps two writes are latched, address and header, and a third of any value starts the
// upload directly.
void Real3D::vrom_port(u32 v) {
  if (m_vrom.empty()) return;
  if (m_step == 0x10) {
    // Addresses are only masked to 24 bits, so a VROM that is not empty has to hold 0x1000000
    // words.
    const u32 first = m_vrom[v & 0xFFFFFF];
    if (first < 4) {
      if (log::level() <= log::debug) log::write(log::debug, "real3d: 0-length VROM texture upload (%08X)", v);
      return;
    }
    // Up to 2^29 words: pushing stops once the FIFO is full, which drops the
    // rest just as pushing them one by one would.
    const u32 n = ((first >> 1) + 2) >> 2;
    // Cannot go below zero, because m_fifo_count never exceeds fifo_words; serialize refuses a
    // state that breaks this.
    const u32 room = fifo_words - m_fifo_count;
    const u32 pushed = std::min(n, room);
    for (u32 i = 0; i < pushed; ++i) m_fifo[m_fifo_count++] = m_vrom[(v + i) & 0xFFFFFF];
    m_clock->charge(u64(pushed) * 2 * BusClock::texel);  // the texels the words carry
    if (n > room) warn_overflow(Overflow::fifo);
    return;
  }
  if (m_vrom_latch_count < 2) {
    m_vrom_latch[m_vrom_latch_count++] = v;
    return;
  }
  m_vrom_latch_count = 0;
  const u32 address = m_vrom_latch[0];
  // Addresses below polygon_words read the texture from polygon RAM instead of VROM.
  std::span<const u32> words = address < polygon_words
                                   ? std::span<const u32>(m_polygon).subspan(address)
                                   : m_vrom.subspan(address & 0xFFFFFF);
  upload_texture(m_vrom_latch[1], {reinterpret_cast<const u16*>(words.data()), words.size() * 2});
}

// Takes its own allowance, uploads, and charges the clock for the texels actually processed, even
// when the upload was cut short.
void Real3D::upload_texture(u32 header, std::span<const u16> source) {
  const u64 allowed = m_clock->upload_allowance();
  u64 allowance = allowed;
  if (!upload(header, source, allowance)) warn_upload_dropped();
  m_clock->charge((allowed - allowance) * BusClock::texel);
}

// Decodes the header and places each level in texture RAM. Header 0x01144182 is type 1 at x 64, y
// 96 on page 1 (row 1120), 64 by 128 texels. Type 0 uploads the full-size level and its mipmaps,
// type 1 only the full size and type 2 only the mipmaps. False means the allowance ran out;
// ignored types return true.
bool Real3D::upload(u32 h, std::span<const u16> source, u64& allowance) {
  const u32 x = (h & 0x3F) * 32;
  const u32 y = ((h >> 7) & 0x1F) * 32;
  u32 width = 32u << ((h >> 14) & 7);
  u32 height = 32u << ((h >> 17) & 7);
  const u32 page = (h >> 20) & 1;
  const u32 type = h >> 24;
  // Shared by all levels, because the data of each follows directly on that of the one before.
  size_t cursor = 0;
  if (type == 0x80) return true;
  if (type > 2) {
    if (log::level() <= log::debug) log::write(log::debug, "real3d: unknown texture format %02X", type);
    return true;
  }
  if (type != 2 && !upload_level(h, source, cursor, x, y + page * 1024, width, height, 0, allowance))
    return false;
  if (type == 1) return true;
  // Level i sits at 2048 - (2048 >> i) across and 1024 - (1024 >> i) down its page. A texture at
  // 64, 96 has its first mipmap at 1056, 560. The height is tested before halving and the width
  // after, so neither side falls below 2.
  for (u32 i = 1; i <= 10; ++i) {
    if (height < 4) break;
    width /= 2;
    height /= 2;
    if (!upload_level(h, source, cursor, (x >> i) + 2048 - (2048 >> i),
                      (y >> i) + 1024 - (1024 >> i) + page * 1024, width, height, i, allowance))
      return false;
    if (width < 4) break;
  }
  return true;
}

// Writes one level tile by tile, at most 8 by 8 texels each, advancing `cursor` in 16-bit units.
// False means it stopped before a tile the allowance could not cover.
bool Real3D::upload_level(u32 h, std::span<const u16> source, size_t& cursor, u32 x, u32 y, u32 w,
                          u32 hgt, u32 level, u64& allowance) {
  const u32 tw = std::min<u32>(w, 8), th = std::min<u32>(hgt, 8);
  const Order order = order_for(tw);
  const bool low = (h >> 21) & 1, high = (h >> 22) & 1, wide = (h >> 23) & 1;
  // The mask holds the bits of the old texel to keep. It matters only for 8-bit textures, which
  // fill the low byte, the high byte or both.
  u16 mask = 0xFFFF;
  if (low && !high) mask = 0xFF00;
  else if (!low && high) mask = 0x00FF;
  else if (low && high) mask = 0x0000;
  if (!wide && low && high && log::level() <= log::debug)
    log::write(log::debug, "real3d: 8-bit texture with byte_select=3");
  // A source that ends early reads as zeros instead of running past its end.
  auto src = [&](size_t k) -> u16 { return k < source.size() ? source[k] : 0; };
  // Two 8-bit texels share a source halfword, so an 8 by 8 tile takes 64 halfwords when wide and
  // 32 otherwise.
  const size_t tile_step = wide ? tw * th : std::max<u32>(tw * th / 2, 1);
  const u64 tiles_across = (u64(w) + tw - 1) / tw;
  u64 written = 0;
  bool complete = true;
  for (u32 by = 0; by < hgt; by += th) {
    // A band that starts past the end of texture RAM writes nothing, nor do
    // the ones below it: the source still moves on by their tiles, for the
    // levels after this one.
    if (u64(y + by) * 2048 + x >= texture_texels || (!wide && !low && !high)) {
      // For example, a 32 by 32 level of 16-bit texels stopping at row 16 skips 4 tiles in each of
      // 2 bands, 512 halfwords. The condition also covers 8-bit data with no byte selected.
      cursor += size_t(tiles_across * ((u64(hgt) - by + th - 1) / th)) * tile_step;
      break;
    }
    for (u32 bx = 0; bx < w; bx += tw) {
      // Checked for the whole tile, so a tile is never left half written.
      if (allowance < u64(tw) * th) {
        complete = false;
        break;
      }
      allowance -= u64(tw) * th;
      written += u64(tw) * th;
      for (u32 i = 0; i < th; ++i) {
        for (u32 j = 0; j < tw; ++j) {
          const u64 index = u64(y + by + i) * 2048 + (x + bx + j);
          // Catches the rows of a band that begins inside texture RAM and runs off its end.
          if (index >= texture_texels) continue;
          u16 texel;
          if (wide) {
            texel = src(cursor + order.at(tw * i + j));
          } else {
            if (!low && !high) continue;
            // The exclusive ors swap neighbouring rows and columns: in a tile 8 wide, row 0 column
            // 0 asks for position 9 and column 1 for position 8. Half the table's entry is the
            // halfword, and the column's parity picks the byte.
            const u32 k = tw * (i ^ 1) + (j ^ 1) - (tw & 1);
            const u16 s = src(cursor + order.at(k) / 2);
            const u8 byte = (j & 1) == 0 ? u8(s >> 8) : u8(s & 0xFF);
            // The byte is doubled and the mask picks where it lands: 0xAB into the low byte of
            // 0x1234 gives 0x12AB.
            texel = u16((m_texture[index] & mask) | (~mask & (byte * 0x0101)));
          }
          m_texture[index] = texel;
          // Texture pages are single rows of 2048 texels, the unit fill_frame passes to
          // copy_dirty.
          m_dirty_texture[index / 2048] = 3;
        }
      }
      cursor += tile_step;
    }
    if (!complete) break;
  }
  m_texels_uploaded += written;
  // Once the list has been given up, nothing more is recorded until fill_frame hands over the full
  // reload.
  if (m_updates_dropped) return complete;
  if (m_pending_updates.size() >= max_pending_updates) {
    // The renderer takes the whole texture RAM instead.
    m_pending_updates.clear();
    m_updates_dropped = true;
    m_texture_reload = 1;
    return complete;
  }
  m_pending_updates.push_back({x, y, w, hgt, level});
  return complete;
}

// The update buffer lives in culling RAM high, as runs of {first index,
// last index, values...}.
void Real3D::store_update(i64 i, u32 v) {
  if (i < 0 || i > 0xFFFFF) {
    warn_overflow(Overflow::updates);
    return;
  }
  m_culling_high[size_t(i)] = v;
  m_dirty_culling_high[size_t(i) >> 10] = 3;
}

// Positions outside the buffer read as 0, matching the stores that are dropped there.
u32 Real3D::update_word(i64 i) const { return i < 0 || i > 0xFFFFF ? 0 : m_culling_high[size_t(i)]; }

// `head` is the position of the run being filled, or negative when there is none. From base 0,
// writes to 100, 101 and 200 leave {100, 101, a, b} at 0 and {200, 200, c} at 4, with `head` at 4.
// A write that does not directly follow the last index opens a new run.
void Real3D::queue_update(i64& head, u32 base, u32 index, u32 value) {
  const bool new_run = head < 0 || index != update_word(head + 1) + 1;
  i64 at = head;
  if (head < 0) at = base;
  else if (new_run) at = head + i64(update_word(head + 1)) - i64(update_word(head)) + 3;
  // The base register and words the game stores over the buffer can send
  // the next run anywhere: an update whose run would start outside the
  // buffer is dropped like a word past its end, and the head stays inside.
  if (at < 0 || at > 0xFFFFF) {
    warn_overflow(Overflow::updates);
    return;
  }
  head = at;
  // The first index has to be stored before the value, whose position is worked out from it.
  if (new_run) store_update(head, index);
  store_update(head + 1, index);
  store_update(head + i64(index) - i64(update_word(head)) + 2, value);
}

// Walks the runs from `start` to `head` and stores their values in `target`. It finds them only if
// `start` is the base they were queued with.
void Real3D::apply_updates(i64 head, u32 start, std::vector<u32>& target, std::vector<u8>& dirty) {
  if (head < 0) return;
  i64 at = start;
  // Every run is at least three words long, so the walk ends.
  while (at <= head && at <= 0xFFFFF) {
    const u32 first = update_word(at), last = update_word(at + 1);
    // The counter is 64 bits wide so that a last index of 0xFFFFFFFF cannot wrap it; the target's
    // size ends the loop.
    for (u64 k = first; k <= last && k < target.size(); ++k) {
      target[size_t(k)] = update_word(at + 2 + i64(k - first));
      dirty[size_t(k) / page_words] = 3;
    }
    if (at == head) break;
    if (last < first) break;  // not a run the queue wrote
    at += i64(last) - i64(first) + 3;
  }
}

void Real3D::frame_start() {
  // Taken first: flip_line changes m_flip later in the frame, and this copy records where the
  // frame began.
  m_flip_at_frame_start = m_flip;
  apply_updates(m_culling_low_head, 0, m_culling_low, m_dirty_culling_low);
  apply_updates(m_polygon_head, m_regs[0], m_polygon, m_dirty_polygon);
  // The queues count as empty from here, so this must follow both walks, which need the heads to
  // know where to stop.
  m_culling_low_head = m_polygon_head = -1;
  if (m_flush_pending) run_fifo();
  latch_no_3d_if_ready();
}

void Real3D::flip_line() {
  // A flush or tile generator signal not yet consumed is dropped at the flip and must come again
  // for the next latch.
  m_flush_pending = m_tilegen_done = 0;
  m_flip = 1 - m_flip;
}

void Real3D::tilegen_done() {
  m_tilegen_done = 1;
  if (flips_agree()) latch_no_3d_if_ready();
}

void Real3D::dma_write32(u32 reg, u32 v) {
  switch (reg) {
    case 0x00:
      m_dma_source = v;
      return;
    case 0x04:
      m_dma_dest = v;
      return;
    // Writing the length starts the transfer, so source, destination and control have to be set
    // before it.
    case 0x08: {
      if (m_clock->copying || dma_busy()) {
        // Words of a transfer (this one's or the SCSI controller's) wrote
        // the length register.
        if (log::level() <= log::warn)
          log::write_once(log::warn, "real3d: DMA started inside a bus transfer; refused");
        return;
      }
      if (log::level() <= log::trace)
        log::write(log::trace, "real3d: DMA %08X -> %08X, %X%s", m_dma_source, m_dma_dest, v * 4,
                   m_dma_control & 0x80 ? " (byte reversed)" : "");
      if (v > max_dma_words && log::level() <= log::warn)
        log::write_once(log::warn, "real3d: DMA of %08X words; only the first %X are copied", v, max_dma_words);
      // Without a bus the length becomes 0, and run_dma then treats the transfer as finished at
      // once, as it does for a written length of 0.
      m_dma_length = m_bus ? std::min(v, max_dma_words) : 0;
      run_dma();
      return;
    }
    case 0x10:
      if (v & 0x20000000) {
        m_dma_data = 0x16C311DB;
      } else if (v & 0x80000000) {
        // The status word of the read port, in the DMA side's byte order.
        m_dma_data = __builtin_bswap32(read_status(v));
      }
      return;
    case 0x14:
      m_dma_data = 0xFFFFFFFF;
      return;
    default:
      return;
  }
}

// Up to a slice of the transfer on the board (the rest follows between its
// events), the whole of it on its own; the interrupt once the last word is
// moved.
void Real3D::run_dma() {
  m_clock->copying = true;
  // Source, destination and remaining length are updated with every word, so the next slice
  // resumes from the registers alone.
  const u64 end = m_clock->slice_end();
  while (m_dma_length != 0 && m_clock->total() < end) {
    u32 w = m_bus->read32(m_dma_source);
    if (m_dma_control & 0x80) w = __builtin_bswap32(w);
    m_bus->write32(m_dma_dest, w);
    m_dma_source += 4;
    m_dma_dest += 4;
    --m_dma_length;
    m_clock->charge(BusClock::word);
  }
  m_clock->copying = false;
  if (m_dma_length != 0) return;
  // Control bit 0 governs both the status bit and the interrupt; without it a transfer ends with
  // no sign but its length reaching 0.
  if (m_dma_control & 1) {
    m_dma_status |= 1;
    if (m_latch) m_latch->raise(m_irq_bit);
  }
}

u32 Real3D::dma_read32(u32 a) const { return (a & 0xFFFFFF) == 0x14 ? __builtin_bswap32(m_dma_data) : 0; }

u8 Real3D::dma_read8(u32 a) const {
  switch (a & 0xFFFFFF) {
    case 0x0C: return m_dma_status;
    case 0x0E: return m_dma_control;
    default: return 0;
  }
}

void Real3D::dma_write8(u32 a, u8 v) {
  switch (a & 0xFFFFFF) {
    case 0x0D:
      // Writing a 1 acknowledges: it clears the done bit and the latched interrupt together.
      if (v & 1) {
        m_dma_status &= u8(~1);
        if (m_latch) m_latch->acknowledge(m_irq_bit);
      }
      return;
    case 0x0E:
      m_dma_control = v;
      return;
    default:
      return;
  }
}

void Real3D::mark_all_dirty() {
  for (auto* d : {&m_dirty_culling_high, &m_dirty_culling_low, &m_dirty_polygon, &m_dirty_texture})
    std::fill(d->begin(), d->end(), u8(3));
}

// Clears the memories and registers but keeps the step, the PCI identification and the VROM. The
// snapshots are not cleared here; marking everything dirty makes the next fill_frame of each slot
// overwrite them.
void Real3D::reset() {
  std::fill(m_culling_high.begin(), m_culling_high.end(), 0u);
  std::fill(m_culling_low.begin(), m_culling_low.end(), 0u);
  std::fill(m_polygon.begin(), m_polygon.end(), 0u);
  std::fill(m_texture.begin(), m_texture.end(), u16(0));
  std::fill(m_fifo.begin(), m_fifo.end(), 0u);
  m_fifo_count = 0;
  m_vrom_latch.fill(0);
  m_vrom_latch_count = 0;
  m_regs.fill(0);
  m_dma_source = m_dma_dest = m_dma_length = m_dma_data = 0;
  m_dma_status = m_dma_control = 0;
  m_flush_pending = m_tilegen_done = 0;
  m_flip = m_flip_at_frame_start = 0;
  m_no_3d = 0;
  m_mode_words.fill(0);
  m_los.fill(0);
  m_polygon_head = m_culling_low_head = -1;
  m_pending_updates.clear();
  m_updates_dropped = false;
  m_overflow_warned = false;
  mark_all_dirty();
  m_texture_reload = 1;
}

void Real3D::fill_frame(u32 slot, VideoFrame& f) {
  Snapshot& s = m_snapshots[slot & 1];
  // Only the lowest bit of `slot` counts, and it picks both the snapshot and the dirty bit that
  // goes with it.
  const u32 bit = 1u << (slot & 1);
  copy_dirty(m_culling_high, s.culling_high, m_dirty_culling_high, bit, page_words);
  copy_dirty(m_culling_low, s.culling_low, m_dirty_culling_low, bit, page_words);
  copy_dirty(m_polygon, s.polygon, m_dirty_polygon, bit, page_words);
  copy_dirty(m_texture, s.texture, m_dirty_texture, bit, 2048);
  f.culling_ram_high = s.culling_high;
  f.culling_ram_low = s.culling_low;
  f.polygon_ram = s.polygon;
  f.texture_ram = s.texture;
  f.vrom = m_vrom;
  // The frame takes the list of uploads and its old list comes back in exchange, to be emptied for
  // the next frame.
  f.texture_updates.swap(m_pending_updates);
  m_pending_updates.clear();
  m_updates_dropped = false;
  f.texture_reload = m_texture_reload;
  // The reload request goes out with one frame only.
  m_texture_reload = 0;
  // Inverted: bit 18 set in mode word 3 gives a status bit of 0.
  f.status_bit = u8(1 - ((m_mode_words[3] >> 18) & 1));
  f.no_3d = m_no_3d;
  f.mode_words = m_mode_words;
}

void Real3D::serialize(Archive& ar) {
  ar.io_bytes(m_culling_high.data(), m_culling_high.size() * 4);
  ar.io_bytes(m_culling_low.data(), m_culling_low.size() * 4);
  ar.io_bytes(m_polygon.data(), m_polygon.size() * 4);
  ar.io_bytes(m_texture.data(), m_texture.size() * 2);
  ar.io_bytes(m_fifo.data(), m_fifo.size() * 4);
  ar.io_u32(m_fifo_count);
  ar.io_u32(m_vrom_latch[0]);
  ar.io_u32(m_vrom_latch[1]);
  ar.io_u32(m_vrom_latch_count);
  for (u32& r : m_regs) ar.io_u32(r);
  ar.io_u32(m_dma_source);
  ar.io_u32(m_dma_dest);
  ar.io_u32(m_dma_length);
  ar.io_u32(m_dma_data);
  ar.io_u8(m_dma_status);
  ar.io_u8(m_dma_control);
  ar.io_u8(m_flush_pending);
  ar.io_u8(m_tilegen_done);
  ar.io_u32(m_flip);
  ar.io_u32(m_flip_at_frame_start);
  ar.io_u8(m_no_3d);
  for (u32& w : m_mode_words) ar.io_u32(w);
  for (u32& w : m_los) ar.io_u32(w);
  ar.io_i64(m_polygon_head);
  ar.io_i64(m_culling_low_head);
  if (!ar.loading()) return;
  // A transfer in flight goes on after the load, no longer than a start may.
  if (m_fifo_count > fifo_words || m_vrom_latch_count > 2 || m_flip > 1 || m_flip_at_frame_start > 1 ||
      m_dma_length > max_dma_words || (m_dma_length != 0 && !m_bus) ||
      m_polygon_head < -1 || m_polygon_head > 0xFFFFF || m_culling_low_head < -1 ||
      m_culling_low_head > 0xFFFFF) {
    // The values are also brought back into range, because a FIFO count or queue head beyond its
    // limit would be used as an index.
    ar.fail();
    m_fifo_count = 0;
    m_vrom_latch_count = 0;
    m_flip &= 1;
    m_flip_at_frame_start &= 1;
    m_dma_length = 0;
    m_polygon_head = m_culling_low_head = -1;
  }
  // Uploads recorded before the load describe a texture RAM that is gone, so the renderer is told
  // to take all of it, and both snapshots are copied afresh.
  m_pending_updates.clear();
  m_updates_dropped = false;
  mark_all_dirty();
  m_texture_reload = 1;
}

}  // namespace vrn::hw::model3
