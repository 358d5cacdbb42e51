#pragma once
// What the rest of the emulator sees of a sound board, and what an SCSP sees
// of the memory wired to it.
//
// Every machine owns one sound board. The host drains it once per frame:
// `samples` (or `quad_samples` on four-speaker cabinets), then `clear_samples`.
// A span stays valid until the next call that runs, resets or clears the board.
#include <algorithm>
#include <span>
#include <vector>

#include "base/types.h"

namespace vrn::hw {

class SoundBoard {
 public:
  virtual ~SoundBoard() = default;

  // Interleaved left, right samples produced since the last clear: at most
  // `output_capacity` values.
  virtual std::span<const i16> samples() const = 0;
  // Empties the output (stereo and, where there is one, four-channel);
  // the reserved capacity is kept.
  virtual void clear_samples() = 0;
  virtual u32 sample_rate() const = 0;
  // False when the sound-program ROM was not supplied: the board stays silent.
  virtual bool has_program() const = 0;
  // Voices sounding right now (overlay and boot-test report).
  virtual u32 active_voices() const = 0;
  virtual bool supports_quad() const { return false; }
  virtual void set_quad_output(bool) {}
  // Front left, front right, rear left, rear right.
  virtual std::span<const i16> quad_samples() const { return {}; }

  // Room reserved for a frame's output, and the most a board ever keeps:
  // 3200 stereo frames.
  static constexpr size_t output_capacity = 6400;
};

// Applied at the end of every run batch: when the consumer has not drained
// the buffer, only the newest `output_capacity` values are kept. Returns the
// number of values discarded (boards count frames or values from it).
inline u64 cap_sound_output(std::vector<i16>& buffer) {
  if (buffer.size() <= SoundBoard::output_capacity) return 0;
  const size_t excess = buffer.size() - SoundBoard::output_capacity;
  std::copy(buffer.begin() + std::ptrdiff_t(excess), buffer.end(), buffer.begin());
  buffer.resize(SoundBoard::output_capacity);
  return excess;
}

// The SCSP's view of its memory: a 20-bit byte space holding big-endian
// 16-bit words (the byte at the even address is the high byte). The board
// that holds the chip implements it; every address is masked into the space,
// so nothing the sound program does can reach outside it.
class ScspMemory {
 public:
  virtual ~ScspMemory() = default;
  virtual u8 scsp_read8(u32 address) = 0;        // address & 0xFFFFF
  virtual u16 scsp_read16(u32 address) = 0;      // address & 0xFFFFE
  virtual void scsp_write16(u32 address, u16 value) = 0;  // address & 0xFFFFE

  // Sound RAM that starts at address 0 as plain bytes, when the board has
  // some: the chip reads and writes the bytes of that vector in place (the
  // three functions above must agree with them) and calls the functions only
  // for addresses past its end. Null when everything goes through the calls.
  std::vector<u8>* direct_ram() const { return m_direct_ram; }
  // Read-only bytes that follow that RAM in the space (a sample ROM), read
  // in place the same way; reads past their end still go through the calls.
  const std::span<const u8>* direct_rom() const { return m_direct_rom; }

 protected:
  // The vector and the span must outlive this object; either may be
  // resized or reassigned, as the chip looks at them afresh for each
  // output frame.
  void set_direct_ram(std::vector<u8>* ram) { m_direct_ram = ram; }
  void set_direct_rom(const std::span<const u8>* rom) { m_direct_rom = rom; }

 private:
  std::vector<u8>* m_direct_ram = nullptr;
  const std::span<const u8>* m_direct_rom = nullptr;
};

}  // namespace vrn::hw
