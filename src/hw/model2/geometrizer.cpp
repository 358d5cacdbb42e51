/*
 * Walks the display list word by word, looks up each command's opcode in a table of member
 * functions and turns its operands into engine state, objects or raw words for the rasterizer. One
 * cursor, Operands, is shared between the walk and the handler: wherever the handler leaves it is
 * where the next command starts, so a handler must consume its operands even when it ignores them.
 * Polygons gather in the rasterizer's pool during the walk and reach the frame in one flush after
 * it. Reset and the state image cover the registers, while memory views and widescreen settings
 * belong to the board.
 */
#include "hw/model2/geometrizer.h"

#include <algorithm>
#include <bit>
#include <chrono>

#include "app/log.h"
#include "state/archive.h"

namespace vrn::hw {
namespace {

// Reinterprets the bits and converts nothing: 0x3F800000 becomes 1.0.
inline float as_float(u32 word) { return std::bit_cast<float>(word); }

inline bool warnings_on() { return log::level() <= log::warn; }

}  // namespace

// Opcode (bits 23-27 of a command word) to its command. Opcodes 16 apart
// share a command; bit 4 only reaches the rasterizer, and opcode 17 changes
// the object layout of the computed-normal variants.
const std::array<Geometrizer::Handler, 32> Geometrizer::handlers = {
    &Geometrizer::op_nop,            // 0
    &Geometrizer::op_object,         // 1
    &Geometrizer::op_direct,         // 2
    &Geometrizer::op_window,         // 3
    &Geometrizer::op_raster_write,   // 4
    &Geometrizer::op_object_upload,  // 5
    &Geometrizer::op_attributes,     // 6
    &Geometrizer::op_mode,           // 7
    &Geometrizer::op_zsort,          // 8
    &Geometrizer::op_focus,          // 9
    &Geometrizer::op_light,          // 10
    &Geometrizer::op_matrix_a,       // 11
    &Geometrizer::op_translation,    // 12
    &Geometrizer::op_data_push,      // 13
    &Geometrizer::op_self_test,      // 14
    &Geometrizer::op_end,            // 15
    &Geometrizer::op_skip,           // 16
    &Geometrizer::op_object,         // 17
    &Geometrizer::op_direct,         // 18
    &Geometrizer::op_window,         // 19
    &Geometrizer::op_byte_write,     // 20
    &Geometrizer::op_object_upload,  // 21
    &Geometrizer::op_lod_scale,      // 22
    &Geometrizer::op_mode,           // 23
    &Geometrizer::op_zsort,          // 24
    &Geometrizer::op_focus,          // 25
    &Geometrizer::op_skip,           // 26
    &Geometrizer::op_matrix_b,       // 27
    &Geometrizer::op_translation,    // 28
    &Geometrizer::op_debug_upload,   // 29
    &Geometrizer::op_debug_jump,     // 30
    &Geometrizer::op_end,            // 31
};

// The rasterizer receives this object while it is still under construction, and the engine needs
// the rasterizer to exist, so the member order in the header matters. The reset waits for the
// body, when every member is built.
Geometrizer::Geometrizer() : m_rasterizer(*this), m_engine(m_rasterizer) {
  m_rasterizer.reset();
}

void Geometrizer::set_extra_width(i32 columns) {
  m_extra_width = std::clamp(columns, 0, max_extra_width);
}

void Geometrizer::execute_list(RenderFrame& frame) {
  const auto started = std::chrono::steady_clock::now();
  frame.clear();
  // Without list RAM the frame stays cleared, and the counters and statistics keep the values of
  // the pass before.
  if (m_list_ram.empty()) {
    m_pass_ns = 0;
    return;
  }
  m_culled = 0;
  m_clipped_out = 0;
  m_stats = GeoFrameStats{};
  m_rasterizer.begin_pass();

  const u32 end = u32(std::min<size_t>(m_list_ram.size(), list_ram_words));
  // Byte address to word index, wrapped to the RAM size: 0x20004 gives 0x8001, then word 1. With a
  // shorter view the index can lie past its end, and the walk then does not start.
  u32 p = (m_list_start >> 2) & (list_ram_words - 1);
  for (u32 steps = 0; p < end && steps < max_steps; ++steps) {
    const u32 w = m_list_ram[p];
    // Bit 31 marks a jump whose target is a byte address in the same word: 0x80000100 continues at
    // word 0x40. A jump uses up a step but is not counted as an opcode.
    if (w & 0x80000000u) {
      ++m_stats.list_jumps;
      p = (w >> 2) & (list_ram_words - 1);
      continue;
    }
    ++m_stats.opcode_counts[(w >> 23) & 0x1F];
    const std::optional<u32> next = dispatch(w, p + 1);
    if (!next) break;
    // Counts operand words only, without the command word itself.
    if (*next > p + 1) m_stats.list_words += *next - (p + 1);
    p = *next;
  }

  // Runs however the walk stopped: at the end command, at the end of RAM or at the step limit.
  flush_to_frame(frame);
  m_pass_ns = u64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count());
}

std::optional<u32> Geometrizer::dispatch(u32 word, u32 operand) {
  const u32 end = u32(std::min<size_t>(m_list_ram.size(), list_ram_words));
  // Clamping the start keeps pos at or below end; left() subtracts unsigned and would wrap
  // otherwise.
  Operands ops{m_list_ram.data(), std::min(operand, end), end};
  // Handlers return nothing, so op_end reports through this flag; it must be cleared for each
  // command or an earlier end would stop the next walk at once.
  m_ended = false;
  (this->*handlers[(word >> 23) & 0x1F])(word, ops);
  if (m_ended) return std::nullopt;
  return ops.pos;
}

// Commands. h = the command word's top 9 bits, the form in which a command
// reaches the rasterizer. Operands are read up to the end of display-list
// RAM: a command whose operands run past it forwards or copies the words that
// exist, a register load needs its whole block, and the walk then ends.

void Geometrizer::op_nop(u32 word, Operands&) { forward(word >> 23); }

// The whole command word goes along because the engine needs more than the operands. With fewer
// than four words left no object is started.
void Geometrizer::op_object(u32 word, Operands& ops) {
  u32 operands[4];
  if (!ops.take(operands, 4)) return;
  m_engine.object(word, operands);
}

// Sends polygons given in the list itself under the object opcode, one lower than its own: opcode
// 2 goes out as 1, and 18 as 17. Shifted words keep their upper 24 bits.
void Geometrizer::op_direct(u32 word, Operands& ops) {
  forward((word >> 23) - 1);
  u32 v;
  for (u32 i = 0; i < 8; ++i) {
    if (!ops.take(v)) return;
    forward(i < 2 ? v : v >> 8);  // two texture pointers, then two corners
  }
  for (;;) {
    if (!ops.take(v)) return;
    forward(v & 0xFFFFFF);
    // The low two bits choose what follows: 0 closes the list, 2 brings 5 words (light, LOD, one
    // corner of three) and 1 or 3 bring 8, with a second corner. The closing word has already been
    // forwarded here.
    if ((v & 3) == 0) break;
    // Light word, LOD word, third corner, and a fourth for a quadrilateral.
    const u32 words = (v & 1) ? 8 : 5;
    for (u32 i = 0; i < words; ++i) {
      u32 d;
      if (!ops.take(d)) return;
      forward(d >> 8);
    }
  }
  // One more zero follows the closing word; a list cut off by the end of RAM returns earlier and
  // does not send it.
  forward(0);
}

void Geometrizer::op_window(u32 word, Operands& ops) {
  m_rasterizer.count_window();
  forward(word >> 23);
  // For example, 0x01230045 is forwarded as 0x123045.
  for (u32 i = 0; i < 6; ++i) {
    u32 v;
    if (!ops.take(v)) return;
    // Two 12-bit numbers at bits 16-27 and 0-11, packed side by side.
    forward(((v >> 4) & 0xFFF000) | (v & 0xFFF));
  }
}

void Geometrizer::op_raster_write(u32 word, Operands& ops) {
  forward(word >> 23);
  u32 address, count;
  if (!ops.take(address)) return;
  forward(address);
  if (!ops.take(count)) return;
  forward(count);
  // The count comes from the list unchecked; take() failing at the end of RAM is what bounds the
  // loop.
  for (u32 i = 0; i < count; ++i) {
    u32 v;
    if (!ops.take(v)) return;
    forward(v);
  }
}

void Geometrizer::op_byte_write(u32 word, Operands& ops) {
  forward(word >> 23);
  u32 address, count;
  if (!ops.take(address)) return;
  forward(address);
  if (!ops.take(count)) return;
  // The rasterizer is told the number of bytes, as each word is split into four below: 3 words
  // announce 12.
  forward(4 * count);
  for (u32 i = 0; i < count; ++i) {
    u32 v;
    if (!ops.take(v)) return;
    // Lowest byte first: 0x44332211 goes out as 0x11, 0x22, 0x33, 0x44.
    for (u32 b = 0; b < 4; ++b) forward((v >> (8 * b)) & 0xFF);
  }
}

void Geometrizer::op_object_upload(u32, Operands& ops) {
  u32 target, count;
  if (!ops.take(target) || !ops.take(count)) return;
  const bool ram_b = target & 0x1000000;
  // The mask works only while object_ram_words is a power of two. It applies to the start alone;
  // start + i is passed on as it is.
  const u32 start = target & (GeoEngine::object_ram_words - 1);
  for (u32 i = 0; i < count; ++i) {
    u32 v;
    if (!ops.take(v)) return;
    m_engine.store_object_word(ram_b, start + i, v);
  }
}

void Geometrizer::op_attributes(u32, Operands& ops) {
  u32 first, count;
  if (!ops.take(first) || !ops.take(count)) return;
  u32 entry = first >> 2;
  for (u32 i = 0; i < count; ++i) {
    u32 pair[2];
    if (!ops.take(pair, 2)) return;
    m_engine.load_attribute(entry, pair[0], pair[1]);
    // The table index wraps after 31: a first operand of 0x78 with a count of 3 loads entries 30,
    // 31 and 0.
    entry = (entry + 1) & 31;
  }
}

void Geometrizer::op_mode(u32, Operands& ops) {
  u32 v;
  if (ops.take(v)) m_engine.set_mode(v);
}

void Geometrizer::op_zsort(u32 word, Operands& ops) {
  forward(word >> 23);
  u32 v;
  if (ops.take(v)) forward(v >> 8);
}

void Geometrizer::op_focus(u32, Operands& ops) {
  u32 v[2];
  if (ops.take(v, 2)) m_engine.set_focus(as_float(v[0]), as_float(v[1]));
}

void Geometrizer::op_light(u32, Operands& ops) {
  u32 v[3];
  if (ops.take(v, 3)) m_engine.set_light(as_float(v[0]), as_float(v[1]), as_float(v[2]));
}

// The matrix and translation words go to the engine as raw bits, unlike the focus and light
// values, which pass through as_float here. The flag tells the two matrices apart.
void Geometrizer::op_matrix_a(u32, Operands& ops) {
  u32 v[12];
  if (ops.take(v, 12)) m_engine.load_matrix(false, v);
}

void Geometrizer::op_matrix_b(u32, Operands& ops) {
  u32 v[12];
  if (ops.take(v, 12)) m_engine.load_matrix(true, v);
}

void Geometrizer::op_translation(u32, Operands& ops) {
  u32 v[3];
  if (ops.take(v, 3)) m_engine.load_translation(v);
}

void Geometrizer::op_lod_scale(u32, Operands& ops) {
  u32 v;
  if (ops.take(v)) m_engine.set_lod_scale(as_float(v));
}

void Geometrizer::op_data_push(u32, Operands& ops) {
  u32 v[2];
  // take() stands first so that the operands are consumed even when warnings are off.
  if (ops.take(v, 2) && warnings_on())
    log::write_once(log::warn, "geo: executing unsupported geo_data_mem_push (address = %08x, count = %08x)",
               v[0], v[1]);
}

void Geometrizer::op_self_test(u32, Operands& ops) {
  // The FIFO pattern: a walking one through all 32 bits.
  for (u32 i = 0; i < 32; ++i) {
    u32 v;
    if (!ops.take(v)) return;
    // A mismatch is only logged; the remaining words must still be read to keep the walk in step.
    if (v != (1u << i) && warnings_on()) log::write_once(log::warn, "geo: FIFO test failed");
  }
  u32 records;
  if (!ops.take(records)) return;
  // Then checksums of polygon-ROM ranges: each record's expected value
  // cancels the low halves of the word sum and of the upper-half sum.
  for (u32 r = 0; r < records; ++r) {
    u32 record[3];
    if (!ops.take(record, 3)) return;
    u32 sum, upper;
    m_engine.rom_sum(record[0], record[1], sum, upper);
    const u32 expected = record[2];
    // With a word sum ending in 0x1234 and an upper sum of 0x0010, the record must hold
    // 0xFFF0EDCC: 0x1234 + 0xEDCC and 0xFFF0 + 0x0010 both end in 0x0000.
    const bool ok = ((sum + expected) & 0xFFFF) == 0 && (((expected >> 16) + upper) & 0xFFFF) == 0;
    if (!ok && warnings_on()) log::write_once(log::warn, "geo: polygon ROM test failed");
  }
}

void Geometrizer::op_end(u32, Operands&) {
  forward(0xFF000000u);
  m_ended = true;
}

void Geometrizer::op_skip(u32, Operands& ops) {
  u32 v;
  // The result can be ignored: when no word is left, the cursor already stands at the end and the
  // walk stops.
  ops.take(v);
}

void Geometrizer::op_debug_upload(u32, Operands& ops) {
  if (warnings_on()) log::write_once(log::warn, "geo: uploading debug code (unimplemented)");
  u32 v[2];
  if (!ops.take(v, 2)) return;
  // Three words per counted item, in 64 bits: a count of 0x55555556 would wrap to 2 in 32 bits and
  // pass the check below.
  const u64 skip = u64(v[1]) * 3;
  if (skip > ops.left()) {
    ops.pos = ops.end;
    return;
  }
  ops.pos += u32(skip);
}

void Geometrizer::op_debug_jump(u32, Operands& ops) {
  if (warnings_on()) log::write_once(log::warn, "geo: jumping to debug code (unimplemented)");
  u32 v;
  ops.take(v);
}

// Leaves the memory views, display offsets and widescreen settings alone, as well as the last
// pass's statistics and time.
void Geometrizer::reset() {
  m_rasterizer.reset();
  m_engine.reset();
  m_list_start = 0;
  m_culled = 0;
  m_clipped_out = 0;
  m_pool_warned = false;
  m_command_warned = false;
}

void Geometrizer::serialize(Archive& ar) {
  ar.io_u32(m_list_start);
  ar.io_i16(m_x_shift);
  ar.io_i16(m_y_shift);
  // Two words keep their place in the image: zero when saved, dropped when loaded. Removing them
  // would shift everything after them.
  for (u32 i = 0; i < 2; ++i) {
    u32 reserved = 0;
    ar.io_u32(reserved);
  }
  m_rasterizer.serialize_registers(ar);
  m_rasterizer.serialize_rams(ar);
  m_engine.serialize(ar);
  if (ar.loading()) {
    // The image holds no command in progress, pool or statistics: a loaded
    // state runs the same whatever this geometrizer held before.
    m_rasterizer.clear_unsaved();
    m_culled = 0;
    m_clipped_out = 0;
    m_stats = GeoFrameStats{};
  }
}

}  // namespace vrn::hw
