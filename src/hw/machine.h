#pragma once
// The board interface. Every emulated board (the four Model 2 variants,
// Model 1, Model 3) is a Machine; the shell, the game loader, the save states
// and the rewind buffer see nothing else of it. The base also carries the few
// plain fields the host reads or writes around each frame: profiling times,
// the bytes sent to the cabinet's drive board, the lamp byte and the cabinet
// feedback of the Model 3 cabinet boards.
#include <array>
#include <span>
#include <string>
#include <vector>

#include "base/types.h"

namespace vrn::rom {
struct GameSpec;
class RomSet;
}  // namespace vrn::rom

namespace vrn::hw {

class CommBoard;
class Model2MachineBase;
namespace model3 {
class Model3;
}

// The 24-byte input image every machine holds. Saved and restored as its raw
// bytes, so the layout is fixed: the I/O boards' port callbacks read it.
struct InputBlock {
  // Bytes 0-4: digital ports, active low (a 0 bit is a pressed switch):
  // byte 0 system, bytes 1 and 2 the players.
  static constexpr size_t digital = 0;
  static constexpr size_t digital_count = 5;
  // Bytes 5-12: analog channels 0 to 7.
  static constexpr size_t analog = 5;
  static constexpr size_t analog_count = 8;
  // Byte 13: bit 0 neutral, bit n gear n; 0 when no gear control is held.
  static constexpr size_t gear = 13;
  // Bytes 14-21: light-gun coordinates, 16-bit little-endian words in the
  // order player 1 X, player 1 Y, player 2 X, player 2 Y.
  static constexpr size_t gun = 14;
  // Byte 22: light-gun status bits; byte 23 is filler kept in saved images.
  static constexpr size_t gun_status = 22;

  std::array<u8, 24> bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

  u16 gun_word(size_t index) const {
    if (index >= 4) return 0;
    return u16(bytes[gun + index * 2] | (bytes[gun + index * 2 + 1] << 8));
  }
  void set_gun_word(size_t index, u16 value) {
    if (index >= 4) return;
    bytes[gun + index * 2] = u8(value);
    bytes[gun + index * 2 + 1] = u8(value >> 8);
  }
};
static_assert(sizeof(InputBlock) == 24, "the input image is 24 raw bytes");

// Bytes the game sent to its drive board since the host last took them.
struct DriveBoardBytes {
  std::array<u8, 16> bytes{};
  u64 count = 0;  // 0 to 16

  // A byte written to the drive-board port: appended while there is room,
  // after that it replaces the last one, so the newest command is never lost.
  void push(u8 value) {
    if (count < bytes.size()) {
      bytes[count++] = value;
    } else {
      bytes.back() = value;
    }
  }
};

// Force, vibration and billboard state published by the Model 3 cabinet
// boards; the Model 1/2 machines leave it as constructed.
struct CabinetFeedback {
  u8 active = 0;
  float force_x = 0.0f;
  float force_y = 0.0f;
  float centring = 0.0f;
  float damping = 0.0f;
  float vibration = 0.0f;
  bool billboard = false;
  std::array<u8, 5> digits{};
};

// What the boot-test report and the status line show of the main CPU.
struct CpuState {
  std::string registers;
  std::string fault;
  u64 instructions = 0;
  bool halted = false;
  bool faulted = false;
};

class Machine {
 public:
  virtual ~Machine() = default;

  virtual bool is_model3() const = 0;
  virtual Model2MachineBase* as_model2_base() = 0;
  virtual const Model2MachineBase* as_model2_base() const = 0;
  virtual model3::Model3* as_model3() = 0;
  virtual const model3::Model3* as_model3() const = 0;

  // Keeps what it needs of the record and the ROM set, builds the board and
  // returns false, with the reason logged, when the board cannot run the game.
  virtual bool init(const rom::GameSpec& game, rom::RomSet roms) = 0;
  virtual void reset() = 0;
  // One video frame; the machine is "mid-frame" for its duration.
  virtual void run_frame() = 0;

  virtual InputBlock* input_block() = 0;
  virtual const InputBlock* input_block() const = 0;
  virtual CommBoard* comm_board() = 0;
  virtual const CommBoard* comm_board() const = 0;

  virtual void set_nvram_dir(const std::string& dir) = 0;
  virtual void load_nvram() = 0;
  // True when the images were written, or there was nothing to write (no
  // folder or no set); a failure is logged with its reason.
  virtual bool save_nvram() = 0;

  // A state image of the whole machine (see state/save_state.h); both refuse
  // to run in the middle of a frame, and a failed load leaves the machine as
  // it was.
  virtual bool save_state_data(std::vector<u8>& out) = 0;
  virtual bool load_state_data(std::span<const u8> image) = 0;

  virtual CpuState cpu_state() const = 0;
  virtual u64 master_cycles() const = 0;
  virtual u64 frames_run() const = 0;
  virtual void set_log_unmapped(bool on) = 0;

  // Host-facing data, in this order in every machine.
  bool m_profiling = false;
  u64 m_main_cpu_ns = 0;
  u64 m_copro_ns = 0;
  u64 m_sound_ns = 0;
  DriveBoardBytes m_drive_board;
  u8 m_lamps = 0;
  CabinetFeedback m_feedback;
};

}  // namespace vrn::hw
