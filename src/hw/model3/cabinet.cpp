// The cabinet boards: a Z80 with 36 KB of program ROM, 8 KB of RAM and a CTC
// whose channel 1 paces the program through the non-maskable interrupt,
// specialised into the wheel, joystick and billboard boards; and the two
// simulated boards without a program.
#include "hw/model3/cabinet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "cpu/z80/core.h"
#include "hw/machine.h"
#include "rom/game_spec.h"
#include "state/archive.h"

namespace vrn::hw::model3 {

namespace {

constexpr u32 z80_hz = 8'000'000;

// A CTC channel's rate in timer mode, in Hz; 0 for a time constant of 0.
u32 timer_hz(u32 time_constant, bool prescale_256) {
  const u32 product = time_constant * (prescale_256 ? 256 : 16);
  return product ? z80_hz / product : 0;
}

// Z80 cycles between ticks at `hz`; a stopped channel ticks once a second.
u32 period_of(u32 hz) { return hz ? z80_hz / hz : z80_hz; }

}  // namespace

// A constant of 0 counts as 256. The rate is cut to whole hertz before it becomes a period, so 256
// with the 256 prescaler gives 122 Hz and then 65,573 cycles, not 65,536.
u32 ctc_tick_period(u32 time_constant, bool prescale_256) {
  return period_of(timer_hz(time_constant ? time_constant : 256, prescale_256));
}

// Takes the low byte as two's complement, so callers may pass sums that overflow a byte. The two
// divisors make both ends exact: 0x80 gives -1.0, 0x7F gives 1.0.
float signed_force(i32 value) {
  const i8 s = i8(u8(value));
  return s < 0 ? float(s) / 128.0f : float(s) / 127.0f;
}

namespace {

constexpr u32 rom_size = 0x9000;
constexpr u32 ram_size = 0x2000;

// The time constant needs 16 bits because 256 must fit. `counter` is not counted down here;
// channel_hz divides by it.
struct CtcChannel {
  u8 control = 0;
  u16 time_constant = 0;
  u16 counter = 0;
  u8 interrupt = 0, counter_mode = 0, prescale_256 = 0, edge = 0, trigger = 0, constant_follows = 0,
     running = 0;
};

// Owns the Z80, its memory and the CTC, and is itself the bus the Z80 runs on; derived boards
// supply the ports. The game, input and feedback objects are held by reference and must outlive
// the board.
class DriveBoard : public DriveBoardPort, public cpu::z80::Bus {
 public:
  DriveBoard(const rom::GameSpec& game, std::span<const u8> program, InputBlock& input,
             CabinetFeedback& feedback)
      : m_game(game), m_input(input), m_feedback(feedback), m_z80(*this) {
    std::copy_n(program.begin(), std::min<size_t>(program.size(), rom_size), m_rom.begin());
  }

  // RAM keeps its contents. The switch mask leaves the constructors' 0xCF and 0x0F as they are.
  void reset() override {
    m_handshake_done = m_irq_latch = m_timer_armed = m_command = m_status = 0;
    m_tick_countdown = 0;
    m_ctc = {};
    m_z80.reset();
    m_z80.set_irq_line(false);
    m_dip_a = u8((m_dip_a & 0xEF) | 0x0C);
  }

  u8 read() override { return m_status; }

  // Cuts the frame into slices that end where channel 1's countdown runs out, so the non-maskable
  // interrupt is raised between slices. With the timer stopped, the whole remainder is one slice.
  void run_frame() override {
    i32 remaining = drive_board_frame_cycles;
    while (remaining > 0) {
      i32 step = remaining;
      // At least one cycle is run, or a countdown of 0 would keep the loop from advancing.
      if (m_timer_armed) step = std::max<i32>(1, std::min<i32>(m_tick_countdown, remaining));
      m_z80.run(step);
      remaining -= step;
      // Tested again after the run, because the program may have armed or stopped channel 1 during
      // the slice.
      if (m_timer_armed) {
        m_tick_countdown -= step;
        if (m_tick_countdown <= 0) {
          m_z80.raise_nmi();
          m_tick_countdown = i32(tick_period());
        }
      }
      // The latch stays set until reset, so after an acknowledge drops the line it rises again at
      // the end of the slice.
      if (m_irq_latch) m_z80.set_irq_line(true);
    }
  }

  void serialize(Archive& ar) override {
    ar.io_bytes(m_ram.data(), m_ram.size());
    ar.io_u8(m_handshake_done);
    ar.io_u8(m_timer_armed);
    ar.io_u8(m_irq_latch);
    ar.io_u8(m_command);
    ar.io_u8(m_status);
    ar.io_i32(m_tick_countdown);
    ar.io_u8(m_dip_a);
    ar.io_u8(m_dip_b);
    for (CtcChannel& c : m_ctc) {
      ar.io_u8(c.control);
      ar.io_u16(c.time_constant);
      ar.io_u16(c.counter);
      for (u8* flag : {&c.interrupt, &c.counter_mode, &c.prescale_256, &c.edge, &c.trigger,
                       &c.constant_follows, &c.running})
        ar.io_u8(*flag);
    }
    m_z80.serialize(ar);
    // A countdown past a whole tick period cannot come from a running board.
    if (ar.loading() && (m_tick_countdown < 0 || u32(m_tick_countdown) > z80_hz)) ar.fail();
  }

  // cpu::z80::Bus
  u8 read8(u16 a) override {
    // ROM ends at 0x8FFF and RAM fills the top 8 KB from 0xE000; the gap between them reads 0xFF
    // and drops writes.
    if (a < rom_size) return m_rom[a];
    if (a >= 0xE000) return m_ram[a & 0x1FFF];
    return 0xFF;
  }
  void write8(u16 a, u8 v) override {
    if (a >= 0xE000) m_ram[a & 0x1FFF] = v;
  }
  u8 irq_acknowledge() override {
    m_z80.set_irq_line(false);
    return 0xFF;
  }

 protected:
  // f of a channel, in Hz.
  u32 channel_hz(u32 ch) const {
    // Timer mode uses the channel's own constant. Counter mode divides the rate of the channel
    // before it: channel 0 at 5,000 Hz and a count of 50 in channel 1 give 100 Hz, a tick every
    // 80,000 cycles. Channel 0 has no predecessor, so its counter mode yields 0.
    const CtcChannel& c = m_ctc[ch];
    if (!c.counter_mode) return timer_hz(c.time_constant, c.prescale_256 != 0);
    if (!c.edge || ch == 0 || c.counter == 0) return 0;
    return channel_hz(ch - 1) / c.counter;
  }
  u32 tick_period() const { return period_of(channel_hz(1)); }
  void ctc_write(u32 ch, u8 v) {
    CtcChannel& c = m_ctc[ch & 3];
    if (v & 1) {
      c.control = v;
      c.interrupt = (v >> 7) & 1;
      c.counter_mode = (v >> 6) & 1;
      c.prescale_256 = (v >> 5) & 1;
      c.edge = (v >> 4) & 1;
      c.trigger = (v >> 3) & 1;
      c.constant_follows = (v >> 2) & 1;
      // A reset stops the channel until another constant is loaded.
      if (v & 2) {
        c.counter = 0;
        c.running = 0;
      }
    } else if (c.constant_follows) {
      c.constant_follows = 0;
      c.time_constant = c.counter = v ? v : 256;
      // With the trigger bit set, loading a constant does not start the channel.
      c.running = !c.trigger;
    }
    // Only channel 1 paces the interrupt. Writing to it while it runs restarts the countdown; a
    // new rate in channel 0 reaches a chained channel 1 at its next reload.
    if ((ch & 3) == 1) {
      m_timer_armed = m_ctc[1].running;
      if (m_timer_armed) m_tick_countdown = i32(tick_period());
    }
  }

  const rom::GameSpec& m_game;
  InputBlock& m_input;
  CabinetFeedback& m_feedback;
  std::array<u8, rom_size> m_rom = [] {
    std::array<u8, rom_size> r;
    r.fill(0xFF);
    return r;
  }();
  std::array<u8, ram_size> m_ram{};
  cpu::z80::Core m_z80;
  std::array<CtcChannel, 4> m_ctc{};
  u8 m_handshake_done = 0, m_irq_latch = 0, m_timer_armed = 0, m_command = 0, m_status = 0;
  u8 m_dip_a = 0, m_dip_b = 0;
  i32 m_tick_countdown = 0;
};

// The port map shared by the wheel and joystick boards. The program latches bytes through ports
// 0x2A, 0x2D and 0x2E and decode() turns them into forces; the derived class chooses the analog
// inputs.
class FeedbackBoard : public DriveBoard {
 public:
  FeedbackBoard(const rom::GameSpec& game, std::span<const u8> program, InputBlock& input,
                CabinetFeedback& feedback)
      : DriveBoard(game, program, input, feedback) {
    m_dip_a = 0xCF;
    m_dip_b = 0xFF;
  }

  virtual bool decode_on_2d() const = 0;
  virtual u8 board_id() const = 0;
  virtual u8 adc_read(u32 channel) = 0;
  virtual void decode() = 0;

  void reset() override {
    DriveBoard::reset();
    m_outputs.fill(0xFF);
    m_adc_port = m_adc_bits = 0;
    m_data_a = m_data_b = m_data_c = m_prev_a = m_prev_b = m_prev_c = 0;
    m_vib_hi = m_vib_lo = 0;
    zero_forces();
    m_feedback.active = 1;
  }
  void write(u8 command) override {
    m_command = command;
    // Restarts the handshake: until the program writes its board id to port 0x29, the steering and
    // stick channels read the centre value 128.
    if (command == 0xCB) m_handshake_done = 0;
  }
  bool output_only() const override { return false; }

  u8 port_in(u16 port) override {
    const u8 p = u8(port);
    switch (p) {
      case 0x20: return m_dip_a;
      case 0x21: return m_dip_b;
      case 0x24: case 0x25: case 0x26: case 0x27:
        // The converter is read serially, highest bit first: for an input of 0xA0 the first three
        // reads return 1, 0 and 1. After eight reads, or on a port not selected, the answer is
        // 0xFF.
        if (p == m_adc_port && m_adc_bits > 0) {
          --m_adc_bits;
          return u8((adc_read(p - 0x24) >> m_adc_bits) & 1);
        }
        return 0xFF;
      case 0x28: return m_command;
      case 0x2C: return 0;
      default: return 0xFF;
    }
  }
  void port_out(u16 port, u8 v) override {
    const u8 p = u8(port);
    switch (p) {
      case 0x10: case 0x11: case 0x12: case 0x13: ctc_write(p & 3, v); return;
      case 0x20: case 0x21: case 0x22: case 0x23: m_outputs[p - 0x20] = v; return;
      case 0x24: case 0x25: case 0x26: case 0x27:
        m_adc_port = p;
        m_adc_bits = 8;
        return;
      case 0x29:
        m_status = v;
        if (v == board_id()) m_handshake_done = 1;
        return;
      // decode() sees the 0x2E byte as last latched, so the program must write that one first.
      case 0x2A:
        m_data_a = v;
        decode();
        return;
      case 0x2D:
        m_data_b = v;
        if (decode_on_2d()) decode();
        return;
      case 0x2E:
        m_data_c = v;
        return;
      default:
        return;
    }
  }

  void serialize(Archive& ar) override {
    DriveBoard::serialize(ar);
    ar.io_bytes(m_outputs.data(), m_outputs.size());
    for (u8* b : {&m_adc_port, &m_adc_bits, &m_data_a, &m_data_b, &m_data_c, &m_prev_a, &m_prev_b,
                  &m_prev_c, &m_vib_hi, &m_vib_lo})
      ar.io_u8(*b);
    // The forces are saved because decode() skips unchanged data and would not rebuild them after
    // a load.
    for (float* f : {&m_feedback.force_x, &m_feedback.force_y, &m_feedback.centring,
                     &m_feedback.damping, &m_feedback.vibration})
      ar.io_f32(*f);
    if (ar.loading() && m_adc_bits > 8) ar.fail();
  }

 protected:
  void zero_forces() {
    m_feedback.force_x = m_feedback.force_y = m_feedback.centring = m_feedback.damping =
        m_feedback.vibration = 0.0f;
  }
  // The first analog channel wired to `control`, as its input byte.
  int channel_of(u8 control) const {
    for (u32 i = 0; i < m_game.analog.size(); ++i)
      if (m_game.analog[i].control == control) return int(i);
    return -1;
  }

  std::array<u8, 4> m_outputs{};
  u8 m_adc_port = 0, m_adc_bits = 0;
  u8 m_data_a = 0, m_data_b = 0, m_data_c = 0, m_prev_a = 0, m_prev_b = 0, m_prev_c = 0;
  u8 m_vib_hi = 0, m_vib_lo = 0;
};

class WheelBoard final : public FeedbackBoard {
 public:
  using FeedbackBoard::FeedbackBoard;
  bool decode_on_2d() const override { return false; }
  u8 board_id() const override { return 0xCC; }
  u8 adc_read(u32 channel) override {
    if (channel == 1) {
      const int steer = channel_of(u8(rom::AnalogControl::steer));
      if (!m_handshake_done || steer < 0) return 128;
      return m_input.bytes[InputBlock::analog + u32(steer)];
    }
    return channel == 2 ? 128 : 0;
  }
  void decode() override {
    const u8 a = m_data_a, c = m_data_c;
    if (a == m_prev_a && c == m_prev_c) return;
    if (c == 0xFC) {
      if (a & 4) {
        // Bits 3 to 6 are the strength and bit 7 switches centring off: a = 0x7C gives 0xFF, full
        // strength, and 0x04 gives 0x0F, about 0.06.
        m_feedback.centring = (a & 0x80) ? 0.0f : float((((a >> 3) << 4) & 0xFF) | 0x0F) / 255.0f;
      } else {
        // Two vibration bytes arrive as four nibbles: the low two bits of `a` say which one, the
        // upper four carry it. Nibbles 0 and 2 overwrite their byte, 1 and 3 are merged in, so the
        // order matters.
        switch (a & 3) {
          case 0: m_vib_hi = a & 0xF0; break;
          case 1: m_vib_hi |= a >> 4; break;
          case 2: m_vib_lo = a & 0xF0; break;
          default: m_vib_lo |= a >> 4; break;
        }
        // The bytes 0x10, 0x21, 0x02, 0x43 build 0x12 and 0x04: (9 x 5 + 2) x 16 - 113 = 639,
        // which wraps to 127 in a byte, a vibration of about 0.5.
        if ((a & 3) == 3 && m_vib_hi != 0)
          m_feedback.vibration = float(u8(((m_vib_hi >> 1) * 5 + (m_vib_lo >> 1)) * 16 - 113)) / 255.0f;
        // A zero first nibble stops the vibration at once, without waiting for the other three.
        if ((a & 3) == 0 && m_vib_hi == 0) m_feedback.vibration = 0.0f;
      }
    } else if (c == 0xFE) {
      // 130 gives -258, in a byte -2, a force of about -0.016. Above 192 the force is held at -1
      // because 194 would wrap to a positive one; below 64 it is held at 1 because 63 would wrap
      // to -1. 127 to 129 are a dead zone.
      if (a >= 130) m_feedback.force_x = a > 192 ? -1.0f : signed_force(2 - 2 * i32(a));
      else if (a >= 127) m_feedback.force_x = 0.0f;
      else m_feedback.force_x = a < 64 ? 1.0f : signed_force(-2 * i32(a) - 2);
    } else if (c == 0xFF && a == 0xFF) {
      zero_forces();
    }
    m_prev_a = a;
    m_prev_c = c;
  }
};

class JoystickBoard final : public FeedbackBoard {
 public:
  using FeedbackBoard::FeedbackBoard;
  // decode() uses the 0x2D byte too, so a write of either byte must trigger it.
  bool decode_on_2d() const override { return true; }
  u8 board_id() const override { return 0xCB; }
  u8 adc_read(u32 channel) override {
    if (channel > 1) return 128;
    const int ch = channel_of(u8(channel == 0 ? rom::AnalogControl::sticky : rom::AnalogControl::stickx));
    if (!m_handshake_done || ch < 0) return 128;
    return m_input.bytes[InputBlock::analog + u32(ch)];
  }
  void decode() override {
    const u8 a = m_data_a, d = m_data_b, c = m_data_c;
    if (a == m_prev_a && d == m_prev_b && c == m_prev_c) return;
    // 0x7F and 0x81 act as rest values. 0xCE takes force_x from `d` only while `a` rests, 0xEC
    // takes force_y from `a` only while `d` rests; with both at rest they leave the forces alone
    // and set full centring.
    const bool both = a == 0x7F && d == 0x81;
    if (c == 0xCE) {
      if (a == 0x7F && d != 0x81) m_feedback.force_x = signed_force(2 * i32(d));
      if (both) m_feedback.centring = 1.0f;
    } else if (c == 0xEC) {
      if (d == 0x81 && a != 0x7F) m_feedback.force_y = signed_force(2 * i32(a));
      if (both) m_feedback.centring = 1.0f;
    } else if (c == 0xEE) {
      // Sets both axes together and, unlike the two commands above, can also switch centring off.
      // a = 0x7F gives 256, which wraps to no force; 0x1F gives 64, about 0.5.
      m_feedback.force_x = signed_force(2 * i32(a) + 2);
      m_feedback.force_y = signed_force(-2 * i32(d) - 2);
      m_feedback.centring = both ? 1.0f : 0.0f;
    } else if (c == 0xFF && a == 0xFF && d == 0xFF) {
      zero_forces();
    }
    m_prev_a = a;
    m_prev_b = d;
    m_prev_c = c;
  }
};

class BillBoard final : public DriveBoard {
 public:
  BillBoard(const rom::GameSpec& game, std::span<const u8> program, InputBlock& input,
            CabinetFeedback& feedback)
      : DriveBoard(game, program, input, feedback) {
    m_dip_a = 0x0F;
  }
  void reset() override {
    DriveBoard::reset();
    m_dip_a = 0x0F;
    m_feedback.billboard = true;
    m_feedback.digits.fill(0xFF);
  }
  void write(u8 command) override { m_command = command; }
  bool output_only() const override { return true; }
  u8 port_in(u16 port) override {
    switch (u8(port)) {
      case 0x20: return m_dip_a;
      case 0x21: return m_command;
      default: return 0xFF;
    }
  }
  void port_out(u16 port, u8 v) override {
    const u8 p = u8(port);
    if (p >= 0x22 && p <= 0x26) {
      m_feedback.digits[p - 0x22] = v;
      m_status = v;
    } else if (p == 0x28 && v == 3) {
      // Only latches the request; run_frame raises the line when the current slice ends.
      m_irq_latch = 1;
    } else if (p == 0x2E && v == 0) {
      m_handshake_done = 1;
    }
  }
  void serialize(Archive& ar) override {
    DriveBoard::serialize(ar);
    ar.io_bytes(m_feedback.digits.data(), m_feedback.digits.size());
  }
};

// The simulated boards never run their Z80.
class SimJoystickBoard final : public DriveBoard {
 public:
  using DriveBoard::DriveBoard;
  void reset() override {
    DriveBoard::reset();
    m_frames = 0;
  }
  void write(u8 command) override {
    m_command = command;
    if (command == 0xCB) m_handshake_done = m_frames = 0;
  }
  // Plays the handshake from the frame count: 0xCF for frames 0 to 4, 0xCE for 5 to 9, 0xCD for 10
  // to 14, then 0xCB until a reset or a 0xCB command starts it over.
  u8 read() override {
    if (m_handshake_done) return 0xCB;
    switch (m_frames / 5) {
      case 0: return 0xCF;
      case 1: return 0xCE;
      case 2: return 0xCD;
      default:
        m_handshake_done = 1;
        return 0xCB;
    }
  }
  bool output_only() const override { return false; }
  void run_frame() override {
    // The count stops at 255 so that it cannot wrap and replay the handshake.
    if (!m_handshake_done && m_frames < 255) ++m_frames;
  }
  void serialize(Archive& ar) override {
    ar.io_u8(m_handshake_done);
    ar.io_u8(m_command);
    ar.io_u8(m_frames);
  }
  u8 port_in(u16) override { return 0xFF; }
  void port_out(u16, u8) override {}

 private:
  u8 m_frames = 0;
};

class SkiBoard final : public DriveBoard {
 public:
  SkiBoard(const rom::GameSpec& game, std::span<const u8> program, InputBlock& input,
           CabinetFeedback& feedback)
      : DriveBoard(game, program, input, feedback) {
    m_dip_a = 0xCF;
  }
  void reset() override {
    DriveBoard::reset();
    m_frames = m_mode = m_counter = 0;
    m_feedback.active = 1;
    m_feedback.vibration = 0.0f;
  }
  void write(u8 v) override {
    // The upper nibble is the command, the lower its value: 0x45 gives 5 x 17 / 255, a third, the
    // same as 0xA5, and 0x4F full strength. Unmatched bytes change nothing.
    const u8 h = v >> 4, l = v & 0xF;
    if (h == 1 && l == 0) m_feedback.vibration = 0.0f;
    else if (h == 4) m_feedback.vibration = float(l * 17) / 255.0f;
    else if (h == 0xA && l == 5) m_feedback.vibration = 85.0f / 255.0f;
    else if (h == 0xA && l == 6) m_feedback.vibration = 0.0f;
    else if (h == 0xD) m_mode = v & 7;
  }
  u8 read() override {
    if (!m_handshake_done) {
      // Four steps of five frames; the first read from frame 20 on ends the handshake with 0x80.
      switch (m_frames / 5) {
        case 0: return 0xCF;
        case 1: return 0xCE;
        case 2: return 0xCD;
        case 3: return 0xCC;
        default:
          m_handshake_done = 1;
          return 0x80;
      }
    }
    // Each read advances the counter, so reading changes saved state.
    if (m_mode == 0) return m_counter++;
    if (m_mode == 1) return m_dip_a;
    return 0xFF;
  }
  bool output_only() const override { return false; }
  void run_frame() override {
    if (!m_handshake_done) ++m_frames;
  }
  void serialize(Archive& ar) override {
    ar.io_u8(m_handshake_done);
    ar.io_u8(m_frames);
    ar.io_u8(m_mode);
    ar.io_u8(m_counter);
    ar.io_f32(m_feedback.vibration);
  }
  u8 port_in(u16) override { return 0xFF; }
  void port_out(u16, u8) override {}

 private:
  u8 m_frames = 0, m_mode = 0, m_counter = 0;
};

}  // namespace

// Returns null for an unknown kind, and for a wheel or billboard without a program. A joystick
// without one gets the simulated board; the ski board is simulated either way. The program bytes
// are copied, so the span need not outlive the call.
std::unique_ptr<DriveBoardPort> make_drive_board(u8 kind, const rom::GameSpec& game,
                                                 std::span<const u8> program, InputBlock& input,
                                                 CabinetFeedback& feedback) {
  switch (rom::Model3DriveBoard(kind)) {
    case rom::Model3DriveBoard::wheel:
      if (program.empty()) return nullptr;
      return std::make_unique<WheelBoard>(game, program, input, feedback);
    case rom::Model3DriveBoard::joystick:
      if (program.empty()) return std::make_unique<SimJoystickBoard>(game, program, input, feedback);
      return std::make_unique<JoystickBoard>(game, program, input, feedback);
    case rom::Model3DriveBoard::billboard:
      if (program.empty()) return nullptr;
      return std::make_unique<BillBoard>(game, program, input, feedback);
    case rom::Model3DriveBoard::ski:
      return std::make_unique<SkiBoard>(game, program, input, feedback);
    default:
      return nullptr;
  }
}

}  // namespace vrn::hw::model3
