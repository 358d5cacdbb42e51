// Construction, init and reset, the frame loop with its scheduler, and the
// frame hand-over.
#include "hw/model3/model3.h"

#include <algorithm>
#include <cstring>

#include "app/log.h"
#include "cpu/ppc/core.h"
#include "hw/bus_timing.h"
#include "hw/sound/model3_sound.h"

namespace vrn::hw::model3 {

namespace {

// Indexed by the game's step number, which init() clamps to 3. The high digit is the major step
// and the low digit the minor one.
constexpr u32 step_bytes[4] = {0x10, 0x15, 0x20, 0x21};

bool name_in(const std::string& name, std::initializer_list<const char*> list) {
  for (const char* n : list)
    if (name == n) return true;
  return false;
}

}  // namespace

// The slot is cleared before its event is handled, so a handler can schedule its own kind again.
// The returned due time may lie before `now` when the CPU ran past it; handlers count on from that
// time, so the overrun does not add up.
EventQueue::Due EventQueue::next_due() {
  u32 best = kinds;
  for (u32 k = 0; k < kinds; ++k) {
    const Slot& s = slots[k];
    if (!s.active || s.due > now) continue;
    if (best == kinds || s.due < slots[best].due ||
        (s.due == slots[best].due && s.sequence < slots[best].sequence))
      best = k;
  }
  if (best == kinds) return {kinds, 0};
  slots[best].active = false;
  return {best, slots[best].due};
}

// Leaves `due` untouched when no slot is active.
bool EventQueue::earliest(u64& due) const {
  bool any = false;
  for (const Slot& s : slots) {
    if (!s.active) continue;
    if (!any || s.due < due) due = s.due;
    any = true;
  }
  return any;
}

Model3::Model3() {
  m_irq.output = [this](bool level) { irq_output(level); };
  // Work a store of the PowerPC sets off ends its run at the next
  // instruction, and it waits for that work before it runs on.
  m_bus_clock.set_board([this] {
    // Stopping makes sense only inside run(); the flag also keeps out work charged by events
    // between slices.
    if (m_cpu && m_cpu_running) m_cpu->stop();
  });
  m_jtag.set_sink(&m_real3d);
  m_bridge.set_type(Mpc10xBridge::mpc105);
}

Model3::~Model3() {
  // The CPU may hold blocks over the page map: let it go first.
  m_cpu.reset();
}

// A rising line ends the current slice, so the frame loop regains control at once. A falling line
// only passes the level on.
void Model3::irq_output(bool level) {
  if (!m_cpu) return;
  m_cpu->set_irq(level);
  if (level && m_cpu_running) m_cpu->stop();
}

void Model3::set_sound_port(std::unique_ptr<SoundPort> port) { m_sound = std::move(port); }

CommBoard* Model3::comm_board() {
  if (m_net_comm) return m_net_comm;
  return &m_null_comm;
}
const CommBoard* Model3::comm_board() const {
  if (m_net_comm) return m_net_comm;
  return &m_null_comm;
}

bool Model3::init(const rom::GameSpec& game, rom::RomSet roms) {
  m_game = game;
  m_roms = std::move(roms);
  m_step = step_bytes[std::min<u32>(m_game.model3.step, 3)];
  m_cpu_hz = m_step == 0x10 ? 66'000'000 : m_step == 0x15 ? 100'000'000 : 166'000'000;
  // At 66 MHz this gives about 1,147,344 cycles per frame, 2,706 per line and 108,240 for the 40
  // blanking lines. The frame loop counts in whole lines, so any remainder of the division is
  // dropped.
  m_cycles_per_frame = u32(float(m_cpu_hz) / 57.52416f);
  m_cycles_per_line = m_cycles_per_frame / frame_lines;
  m_vblank_cycles = m_cycles_per_line * vblank_lines;
  if (!m_roms.has_region("crom")) {
    log::write(log::error, "model3: '%s' has no crom region", m_game.name.c_str());
    return false;
  }
  load_memories();

  m_bridge.set_type(m_step < 0x20 ? Mpc10xBridge::mpc105 : Mpc10xBridge::mpc106);
  m_bridge.clear_devices();
  m_bridge.add_device(13, &m_real3d);
  m_bridge.add_device(14, &m_scsi);
  m_bridge.add_device(16, this);
  // Both engines raise the same interrupt bit and charge the same bus clock, and both use this
  // board as their bus.
  m_scsi.wire(this, &m_irq, IrqLatch::dma, &m_bus_clock);
  m_real3d.wire(this, &m_irq, IrqLatch::dma, &m_bus_clock);
  if (!m_real3d.set_step(m_step))
    log::write(log::warn, "real3d: unrecognized stepping %d.%d", int(m_step >> 4), int(m_step & 0xF));
  // The size is passed in 32-bit words. The Real3D gets a view of m_vrom, which this object owns,
  // and the 32-byte alignment of Memory makes the cast valid.
  m_real3d.set_vrom({reinterpret_cast<const u32*>(m_vrom.data()), m_vrom.size() / 4});
  m_jtag.configure(m_step);
  m_gun_game = (m_game.inputs & 0x60) != 0;
  create_parts();
  m_initialised = true;

  cpu::ppc::CoreConfig config;
  config.is_603ev = m_step != 0x15;
  config.core_hz = m_cpu_hz;
  config.bus_hz = bus_hz;
  config.pvr = 0;
  if (m_cpu) {
    m_cpu->attach(config, m_pages, *this);
    m_cpu->reset();
    m_cpu->set_irq(m_irq.line);
  }
  if (m_sound) m_sound->set_cpu_clock(m_cpu_hz);
  build_page_map();
  reset();
  if (log::level() <= log::info)
    log::write(log::info, "model3: '%s', step %d.%d, %u MHz%s", m_game.name.c_str(), int(m_step >> 4),
               int(m_step & 0xF), m_cpu_hz / 1'000'000,
               m_cpu ? "" : " (no PowerPC core in this build)");
  return true;
}

// Fills only the empty places, so a part installed before init() is kept.
void Model3::create_parts() {
  if (!m_cpu) m_cpu = make_ppc_cpu();
  if (!m_sound && m_roms.has_region("sound_program")) {
    Model3Sound::Setup setup;
    setup.program = m_roms.region("sound_program");
    setup.samples = m_roms.region("sound_samples");
    setup.mpeg_program = m_roms.region("mpeg_program");
    setup.mpeg_music = m_roms.region("mpeg_music");
    // Without an MPEG program the game's board setting is ignored and no_dsb is passed.
    setup.mpeg_board = setup.mpeg_program.empty() ? u8(Model3Sound::no_dsb) : m_game.model3.mpeg_board;
    setup.audio = m_game.model3.audio;
    m_sound = std::make_unique<SoundBoardPort>(setup);
  }
  if (!m_drive)
    m_drive = make_drive_board(m_game.model3.drive_board, m_game,
                               m_roms.region("driveboard_program"), m_input, m_feedback);
  if (!m_net && m_game.model3.netboard) {
    auto either = [&](const char* n) { return m_game.name == n || m_game.parent == n; };
    int variant = -1;
    // The set's own name is tried before its parent's, and the first match decides. A clone not
    // listed itself whose parent is von2 therefore gets variant 1.
    for (const std::string* name : {&m_game.name, &m_game.parent}) {
      if (name->empty() || variant >= 0) continue;
      if (name_in(*name, {"daytona2", "harley", "scud", "srally2", "skichamp", "spikeout", "spikeofe"}))
        variant = 0;
      else if (name_in(*name, {"lemans24", "von2", "dirtdvls"}))
        variant = 1;
    }
    if (variant < 0) {
      log::write(log::warn, "net board: '%s' is not supported", m_game.name.c_str());
    } else {
      m_net = make_sim_net_board(net_ram(), u8(variant), either("dirtdvls"), either("skichamp"));
    }
  }
  // reset(), which init runs next, opens its window and resets it.
  if (m_net) m_net_comm = m_net->comm_board();
}

// Clears main RAM, tile generator memory and the scheduler, but leaves the backup RAM alone.
// Clearing m_frame_started makes the next frame start directly at the visible lines, without
// blanking.
void Model3::reset() {
  std::fill(m_ram.begin(), m_ram.end(), u8(0));
  // The core may hold blocks built from the RAM contents just wiped.
  if (m_cpu) m_cpu->invalidate(0, ram_size);
  select_crom_bank(255);
  m_eeprom_busy = 0;
  m_control_latch = 0;
  m_serial_status = m_serial_data = 0;
  m_adc_channel = 0;
  m_sound_control = 0;
  m_irq.enable = m_irq.pending = 0;
  m_irq.line = false;
  // The latch fields were written directly, which does not call its output, so the low level has
  // to be sent by hand.
  irq_output(false);
  m_bridge.reset();
  m_scsi.reset();
  {
    // The stored words are put back after the reset, so the game's settings survive it.
    const std::array<u16, Eeprom93c46::word_count> words = m_eeprom.m_data;
    m_eeprom.reset();
    m_eeprom.m_data = words;
  }
  std::fill(m_vram.begin(), m_vram.end(), u8(0));
  m_tilegen_regs.fill(0);
  m_line_records.fill({});
  m_real3d.reset();
  m_jtag.reset();
  if (m_sound) m_sound->reset();
  if (m_drive) m_drive->reset();
  m_netboard_active = m_net && m_step != 0x10;
  if (m_net) m_net->reset();
  if (m_cpu) {
    m_cpu->reset();
    m_cpu->set_irq(false);
  }
  m_events.clear();
  m_bus_clock.reset();
  m_cpu_held_until = 0;
  if (m_tilegen_protected) protect_vram(false);
  m_frame_started = m_frame_done = m_in_frame = false;
  m_sound_cycle = 0;
  m_current = 0;
  m_frames_run = 0;
  m_frame_serial = 0;
}

void Model3::start_visible_lines(u64 t) {
  // Latched for the whole frame, so a later change of the register counts from the next frame. A
  // value of 384 or more matches no line, and flip_line() is then not called from here.
  m_flip_line = m_tilegen_regs[0x08 / 4];
  m_line = 0;
  const Memory& live = m_vram;
  Memory& snapshot = m_vram_snapshots[m_current ^ 1];
  std::memcpy(snapshot.data(), live.data(), tilegen_vram_size);
  m_tilegen_writes.clear();
  if (!m_tilegen_protected) protect_vram(true);
  dispatch_event(ev_line, t);
}

void Model3::line_step(u64 t) {
  if (m_line == m_flip_line) m_real3d.flip_line();
  // Raised as the last visible line begins, one line before the frame ends; the next frame's
  // blanking then gives the game time to acknowledge it.
  if (m_line == visible_lines - 1) m_irq.raise(IrqLatch::vblank);
  if (m_line < visible_lines) {
    static constexpr u32 recorded[7] = {0x20, 0x40, 0x44, 0x60, 0x64, 0x68, 0x6C};
    for (u32 i = 0; i < 7; ++i) m_line_records[m_line].regs[i] = m_tilegen_regs[recorded[i] / 4];
  }
  ++m_line;
  // Protection ends as the last visible line begins, not when it is over.
  if (m_line == visible_lines && m_tilegen_protected) protect_vram(false);
  m_events.schedule(m_line < visible_lines ? ev_line : ev_frame_end, t + m_cycles_per_line);
}

// Blanking is a chain of events that fall through to the next stage once their condition ends.
// Each wait of 1000 cycles also takes 1000 from the budget, so the display starts m_vblank_cycles
// after the frame start unless the budget runs out.
void Model3::dispatch_event(u32 kind, u64 t) {
  switch (kind) {
    case ev_frame_start:
      m_real3d.frame_start();
      m_vblank_budget = m_vblank_cycles;
      [[fallthrough]];
    case ev_vbl_wait:
      // Waits while the vblank interrupt is enabled and not yet acknowledged. With a budget of
      // 108,240 cycles that is at most 108 waits, leaving 240.
      if ((m_irq.enable & IrqLatch::vblank) && (m_irq.pending & IrqLatch::vblank) &&
          m_vblank_budget > 1000) {
        m_vblank_budget -= 1000;
        m_events.schedule(ev_vbl_wait, t + 1000);
        return;
      }
      m_sound_irq_repeats = 0;
      [[fallthrough]];
    case ev_sound_irq:
      if ((m_sound_control & 0x20) && (m_irq.enable & IrqLatch::sound)) {
        m_irq.raise(IrqLatch::sound);
        m_vblank_budget -= 1000;
        ++m_sound_irq_repeats;
        // The 129th raise is the last: the count then exceeds 128 and ev_vbl_end breaks the chain,
        // even if the game still asks for sound interrupts.
        m_events.schedule(m_sound_irq_repeats > max_sound_repeats ? ev_vbl_end : ev_sound_irq, t + 1000);
        return;
      }
      m_events.schedule(ev_display_start, m_vblank_budget < 1 ? t : t + u64(m_vblank_budget));
      return;
    case ev_vbl_end:
      m_events.schedule(ev_display_start, m_vblank_budget < 1 ? t : t + u64(m_vblank_budget));
      return;
    case ev_display_start:
      m_irq.raise(IrqLatch::display_start);
      m_real3d.display_start();
      start_visible_lines(t);
      return;
    case ev_line:
      line_step(t);
      return;
    case ev_sound_slice: {
      run_sound_to_now();
      ++m_sound_slice;
      const u32 slices = m_sound ? std::max<u32>(m_sound->updates_per_frame(), 1) : 1;
      // Each time is worked out from the frame start, so rounding does not build up. With four
      // updates the events fall at 1/4, 2/4 and 3/4 of the frame, and run_frame() runs the last
      // quarter after its loop.
      if (m_sound_slice < slices)
        m_events.schedule(ev_sound_slice,
                          m_frame_start_cycle + u64(m_frame_started ? frame_lines : visible_lines) *
                                                    m_cycles_per_line * m_sound_slice / slices);
      return;
    }
    case ev_frame_end:
      m_frame_done = true;
      return;
    default:
      return;
  }
}

// Brings the sound board up to the present cycle. The mark moves on even without a board.
void Model3::run_sound_to_now() {
  if (m_sound && m_events.now > m_sound_cycle) m_sound->run(m_events.now - m_sound_cycle);
  m_sound_cycle = std::max(m_sound_cycle, m_events.now);
}

void Model3::hold_for_device_work() {
  const u64 owed = m_bus_clock.take();
  // New work is added to the end of a hold still running, or starts now. At 166 MHz, 4 units come
  // to 2.5 cycles and are rounded up to 3.
  if (owed != 0) m_cpu_held_until = std::max(m_cpu_held_until, m_events.now) + hold_cycles(owed);
}

void Model3::run_frame() {
  if (!m_initialised) return;
  m_main_cpu_ns = m_copro_ns = m_sound_ns = 0;
  m_frame_done = false;
  m_in_frame = true;
  m_frame_start_cycle = m_events.now;
  // The first frame after a reset has no blanking and is 384 lines long; later ones have all 424.
  if (m_frame_started) m_events.schedule(ev_frame_start, m_events.now);
  else start_visible_lines(m_events.now);
  m_sound_slice = 0;
  m_events.slots[ev_sound_slice].active = false;
  if (m_sound) {
    const u32 n = m_sound->updates_per_frame();
    if (n > 1) {
      m_sound_slice = 1;
      m_events.schedule(ev_sound_slice,
                        m_frame_start_cycle +
                            u64(m_frame_started ? frame_lines : visible_lines) * m_cycles_per_line / n);
    }
  }
  while (!m_frame_done) {
    // Handles everything due by now, including events that handlers schedule for the same cycle,
    // before the CPU gets its slice.
    for (EventQueue::Due d = m_events.next_due(); d.kind < EventQueue::kinds; d = m_events.next_due()) {
      dispatch_event(d.kind, d.due);
      if (m_frame_done) break;
    }
    if (m_frame_done) break;
    // Must come before the slice is chosen, since the events just handled may have charged work.
    hold_for_device_work();
    // As long a slice as possible: up to the next due event.
    u64 due = 0;
    u64 slice = m_cycles_per_line;
    if (m_events.earliest(due)) slice = due > m_events.now ? due - m_events.now : 1;
    if (m_events.now < m_cpu_held_until) {
      // The PowerPC waits for the devices' work; the frame goes on.
      m_events.now += std::min(slice, m_cpu_held_until - m_events.now);
      continue;
    }
    if (m_real3d.dma_busy() || m_scsi.busy()) {
      // The next slice of a long transfer; every slice moves words, and
      // each word costs time.
      if (m_real3d.dma_busy()) m_real3d.continue_dma();
      else m_scsi.continue_run();
      // This branch does not move `now` itself. A slice that charged nothing would leave time
      // standing still and the loop might not end, so at least one word is charged.
      if (m_bus_clock.owed() == 0) m_bus_clock.charge(BusClock::word);
      continue;
    }
    if (m_cpu) {
      i64 ran = 0;
      {
        ScopedTimer timer(m_profiling ? &m_main_cpu_ns : nullptr);
        // While this is set, irq_output() and the bus clock's callback may stop the core, so run()
        // can return early.
        m_cpu_running = true;
        ran = m_cpu->run(i64(slice));
        m_cpu_running = false;
      }
      // A halted core runs nothing: time still passes by the whole slice.
      m_events.now += ran > 0 ? u64(ran) : slice;
      // Taken right after the run, so that the hold begins at the cycle where the CPU stopped.
      hold_for_device_work();
    } else {
      m_events.now += slice;
    }
  }
  {
    ScopedTimer timer(m_profiling ? &m_copro_ns : nullptr);
    fill_frame();
  }
  m_frame_started = true;
  {
    ScopedTimer timer(m_profiling ? &m_sound_ns : nullptr);
    run_sound_to_now();
  }
  // The cabinet board runs its whole frame in one go after the CPU's, so it does not interleave
  // with the CPU inside a frame.
  if (m_drive) m_drive->run_frame();
  if (m_net && m_netboard_active) m_net->exchange_frame();
  // The clock follows emulated cycles, not host time, and includes any cycles run past the frame
  // end.
  m_rtc.advance(m_events.now - m_frame_start_cycle, m_cpu_hz);
  ++m_frames_run;
  m_in_frame = false;
}

// Fills the slot not on show and then makes it current. Since the slots alternate, the published
// frame and the snapshot it points to stay intact until the visible lines of the frame after next
// begin.
void Model3::fill_frame() {
  const u32 s = m_current ^ 1;
  VideoFrame& f = m_frames[s];
  m_real3d.fill_frame(s, f);
  f.tilegen_vram = {m_vram_snapshots[s].data(), m_vram_snapshots[s].size()};
  // Swapping hands over the list without copying it; what comes back is the slot's old list, which
  // is then cleared for reuse.
  f.tilegen_writes.swap(m_tilegen_writes);
  m_tilegen_writes.clear();
  f.tilegen_regs = m_tilegen_regs;
  f.line_state = m_line_records;
  f.step = m_game.model3.step;
  f.centre_letterbox = m_game.model3.centre_letterbox ? 1 : 0;
  f.serial = ++m_frame_serial;
  m_current = s;
}

CpuState Model3::cpu_state() const {
  CpuState state;
  if (!m_cpu) {
    state.registers = "no PowerPC core";
    state.halted = true;
    return state;
  }
  m_cpu->state_text(state);
  return state;
}

u32 Model3::read_config(u32, u32 reg, u32 width, u32) {
  // Only a 32-bit read of register 0 gets the identification value; other reads return 0, and
  // writes are merely logged.
  return width == 32 && reg == 0 ? 0x182711DB : 0;
}

void Model3::write_config(u32 device, u32 reg, u32 width, u32 offset, u32 value) {
  if (log::level() <= log::debug)
    log::write(log::debug, "model3: PCI %u-bit write device=%u reg=%02X offset=%u data=%08X", width,
               device, reg, offset, value);
}

}  // namespace vrn::hw::model3
