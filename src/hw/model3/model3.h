#pragma once
// The emulated Model 3 system board: the PowerPC main CPU (through MainCpu),
// the main memories and their page map, the PCI bridge and SCSI controller,
// the Real3D graphics board with its JTAG chain, the tile generator's memory
// and registers, the real-time clock, the 93C46 EEPROM, the I/O board, the
// sound board (SoundPort), the cabinet board (DriveBoardPort) and the network
// board (NetBoardPort). One video frame per run_frame: an event scheduler
// keyed by PowerPC cycles runs a blanking interval and 384 visible lines, and
// at the end of the frame a VideoFrame slot is filled for the renderers.
// What the DMA engine, the SCSI controller and the texture unit do on their
// own is charged to a BusClock: the PowerPC waits that long, and a long
// transfer runs in slices between the events, so no guest transfer holds up
// the host for more than its share of a frame.
//
// model3.cpp: construction, init, reset, the frame loop and its events
// model3_bus.cpp: the page map, the slow path of every width, the I/O,
//   system, sound, clock and tile-generator registers
// model3_nvram.cpp: the NVRAM file
// model3_state.cpp: the save-state body
#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/aligned.h"
#include "base/types.h"
#include "cpu/bus.h"
#include "cpu/ppc/page_map.h"
#include "hw/comm/comm_board.h"
#include "hw/eeprom_93c46.h"
#include "hw/machine.h"
#include "hw/model3/bus_clock.h"
#include "hw/model3/cabinet.h"
#include "hw/model3/irq_latch.h"
#include "hw/model3/jtag.h"
#include "hw/model3/main_cpu.h"
#include "hw/model3/netboard_port.h"
#include "hw/model3/pci.h"
#include "hw/model3/real3d.h"
#include "hw/model3/rtc.h"
#include "hw/model3/video_frame.h"
#include "rom/game_spec.h"
#include "rom/rom_set.h"

namespace vrn {
class Archive;
}

namespace vrn::hw::model3 {

class SoundPort;

// The board's memories: byte vectors on 32-byte boundaries.
using Memory = std::vector<u8, Aligned32<u8>>;

// Sixteen event slots, one per kind; the earliest due slot runs first, ties
// in the order they were scheduled.
struct EventQueue {
  static constexpr u32 kinds = 16;
  struct Slot {
    u64 due = 0;
    u64 sequence = 0;
    bool active = false;
  };
  struct Due {
    u32 kind;
    u64 due;
  };

  std::array<Slot, kinds> slots{};
  u64 now = 0;
  u64 next_sequence = 0;

  void schedule(u32 kind, u64 due) {
    if (kind >= kinds) return;
    slots[kind] = {due, next_sequence++, true};
  }
  // The earliest active slot due at `now` or before, deactivated; kind
  // `kinds` when none is.
  Due next_due();
  // The earliest due cycle among active slots; false when none is active.
  bool earliest(u64& due) const;
  void clear() { *this = EventQueue{}; }
  void serialize(Archive& ar);
};

// The data of the named chunk of an NVRAM file image; empty when the chunk
// is missing or the walk meets a bad chunk first.
std::span<const u8> find_nvram_chunk(std::span<const u8> image, std::string_view name);

class Model3 final : public Machine, public cpu::ppc::PpcBus, public PciDevice {
 public:
  static constexpr u32 ram_size = 0x800000;
  static constexpr u32 crom_size = 0x800000;
  static constexpr u32 backup_ram_size = 0x20000;
  static constexpr u32 second_ram_size = 0x20000;
  static constexpr u32 net_ram_size = 0x10000;
  static constexpr u32 vrom_size = 0x4000000;
  static constexpr u32 max_banked_crom = 0x8000000;
  static constexpr u32 bus_hz = 66'000'000;
  static constexpr u32 frame_lines = 424;
  static constexpr u32 vblank_lines = 40;
  static constexpr u32 max_sound_repeats = 128;  // kind 3 once the count exceeds it

  enum EventKind : u32 {
    ev_frame_start = 0,
    ev_vbl_wait = 1,
    ev_sound_irq = 2,
    ev_vbl_end = 3,
    ev_display_start = 4,
    ev_line = 5,
    ev_sound_slice = 6,
    ev_frame_end = 7,
  };

  // The placeholder link board: keeps a transport, links nothing.
  class NullComm final : public CommBoard {
   public:
    void set_transport(std::unique_ptr<CommTransport> transport) override {
      m_transport = std::move(transport);
    }
    void set_link_delay(u32) override {}
    bool linked() const override { return false; }
    u8 node_id() const override { return 0; }
    u8 node_count() const override { return 0; }
    bool enabled() const override { return false; }

   private:
    std::unique_ptr<CommTransport> m_transport;
  };

  Model3();
  ~Model3() override;
  Model3(const Model3&) = delete;
  Model3& operator=(const Model3&) = delete;

  // Machine
  bool is_model3() const override { return true; }
  Model2MachineBase* as_model2_base() override { return nullptr; }
  const Model2MachineBase* as_model2_base() const override { return nullptr; }
  Model3* as_model3() override { return this; }
  const Model3* as_model3() const override { return this; }
  bool init(const rom::GameSpec& game, rom::RomSet roms) override;
  void reset() override;
  void run_frame() override;
  InputBlock* input_block() override { return &m_input; }
  const InputBlock* input_block() const override { return &m_input; }
  CommBoard* comm_board() override;
  const CommBoard* comm_board() const override;
  void set_nvram_dir(const std::string& dir) override { m_nvram_dir = dir; }
  void load_nvram() override;
  bool save_nvram() override;
  bool save_state_data(std::vector<u8>& out) override;
  bool load_state_data(std::span<const u8> image) override;
  CpuState cpu_state() const override;
  u64 master_cycles() const override { return m_events.now; }
  u64 frames_run() const override { return m_frames_run; }
  void set_log_unmapped(bool on) override { m_log_unmapped = on; }

  // PpcBus: the slow path of the PowerPC's accesses, and the bus the DMA
  // and SCSI engines use.
  u8 read8(u32 address) override;
  u16 read16(u32 address) override;
  u32 read32(u32 address) override;
  u64 read64(u32 address) override;
  void write8(u32 address, u8 value) override;
  void write16(u32 address, u16 value) override;
  void write32(u32 address, u32 value) override;
  void write64(u32 address, u64 value) override;

  // PciDevice: the board's own function, device 16.
  u32 read_config(u32 device, u32 reg, u32 width, u32 offset) override;
  void write_config(u32 device, u32 reg, u32 width, u32 offset, u32 value) override;

  // Parts a host or a test installs before init (init creates the missing
  // ones).
  void set_main_cpu(std::unique_ptr<MainCpu> cpu) { m_cpu = std::move(cpu); }
  void set_sound_port(std::unique_ptr<SoundPort> port);
  void set_drive_board(std::unique_ptr<DriveBoardPort> board) { m_drive = std::move(board); }
  void set_net_board(std::unique_ptr<NetBoardPort> board) { m_net = std::move(board); }

  // What the host loop, the renderers, the tools and the tests look at.
  const VideoFrame& current_frame() const { return m_frames[m_current]; }
  u32 current_frame_index() const { return m_current; }
  MainCpu* main_cpu() { return m_cpu.get(); }
  SoundPort* sound_port() { return m_sound.get(); }
  DriveBoardPort* drive_board() { return m_drive.get(); }
  NetBoardPort* net_board() { return m_net.get(); }
  Real3D& real3d() { return m_real3d; }
  const Real3D& real3d() const { return m_real3d; }
  JtagChain& jtag() { return m_jtag; }
  Mpc10xBridge& bridge() { return m_bridge; }
  Scsi53c810& scsi() { return m_scsi; }
  IrqLatch& irq() { return m_irq; }
  const IrqLatch& irq() const { return m_irq; }
  Rtc& rtc() { return m_rtc; }
  Eeprom93c46& eeprom() { return m_eeprom; }
  EventQueue& events() { return m_events; }
  const rom::GameSpec& game() const { return m_game; }
  u32 step() const { return m_step; }
  u32 cpu_hz() const { return m_cpu_hz; }
  u32 cycles_per_frame() const { return m_cycles_per_frame; }
  u32 cycles_per_line() const { return m_cycles_per_line; }
  u32 vblank_cycles() const { return m_vblank_cycles; }
  u32 crom_bank() const { return m_crom_bank; }
  u64 unmapped_accesses() const { return m_unmapped; }
  u32 sound_irq_repeats() const { return m_sound_irq_repeats; }
  i64 vblank_budget() const { return m_vblank_budget; }
  const BusClock& bus_clock() const { return m_bus_clock; }
  // The cycle until which the PowerPC waits for the devices' work.
  u64 cpu_held_until() const { return m_cpu_held_until; }
  // PowerPC cycles for `units` of the bus clock, rounded up.
  u64 hold_cycles(u64 units) const {
    return (units * m_cpu_hz + 4 * u64(bus_hz) - 1) / (4 * u64(bus_hz));
  }
  bool tilegen_protected() const { return m_tilegen_protected; }
  std::span<u8> ram() { return {m_ram.data(), m_ram.size()}; }
  std::span<u8> backup_ram() { return {m_backup.data(), m_backup.size()}; }
  std::span<const u8> crom() const { return {m_crom.data(), m_crom.size()}; }
  std::span<u8> net_ram() { return {m_net_ram.data(), m_net_ram.size()}; }
  std::span<const u8> tilegen_vram() const { return {m_vram.data(), m_vram.size()}; }
  const std::array<u32, 64>& tilegen_regs() const { return m_tilegen_regs; }
  cpu::ppc::PageMap& page_map() { return m_pages; }
  // The path of the NVRAM file; empty when the folder or the set name is
  // missing or the name cannot be a file name.
  std::string nvram_path() const;
  // The bytes of the NVRAM file the board would write now.
  std::vector<u8> nvram_image() const;
  // Takes an NVRAM file image (the ROM defaults are not applied); false when
  // it is not a valid image.
  bool apply_nvram_image(std::span<const u8> image);

 private:
  // model3.cpp
  void dispatch_event(u32 kind, u64 t);
  void start_visible_lines(u64 t);
  void line_step(u64 t);
  void run_sound_to_now();
  void hold_for_device_work();
  void fill_frame();
  void irq_output(bool level);
  void create_parts();

  // model3_bus.cpp
  void load_memories();
  void build_page_map();
  void select_crom_bank(u32 value);
  void protect_vram(bool on);
  bool vram_hook(u32 address, u32 width, u32 value);
  void unmapped(const char* kind, u32 address, u32 value);
  u8 slow_read8(u32 address);
  u16 slow_read16(u32 address);
  u32 slow_read32(u32 address);
  void slow_write8(u32 address, u8 value);
  void slow_write16(u32 address, u16 value);
  void slow_write32(u32 address, u32 value);
  bool netboard_window(u32 address) const;
  bool scsi_at_c0() const;
  u8 io_read(u32 offset);
  u8 io_port1();
  void io_write(u32 offset, u8 value);
  u8 system_read(u32 offset);
  void system_write(u32 offset, u8 value);
  u8 sound_read(u32 offset);
  void sound_write(u32 offset, u8 value);
  void tilegen_write(u32 reg, u32 value);
  u8 gun_register(u8 select);

  // model3_state.cpp
  void serialize(Archive& ar);

  // Game and board constants.
  rom::GameSpec m_game;
  rom::RomSet m_roms;
  u32 m_step = 0x10;
  u32 m_cpu_hz = 66'000'000;
  u32 m_cycles_per_frame = 0;
  u32 m_cycles_per_line = 0;
  u32 m_vblank_cycles = 0;
  bool m_initialised = false;
  bool m_log_unmapped = false;
  bool m_gun_game = false;
  std::string m_nvram_dir;

  // Memories.
  cpu::ppc::PageMap m_pages;
  Memory m_ram = Memory(ram_size);
  Memory m_crom = Memory(crom_size);
  Memory m_banked_crom;
  u32 m_bank_window = 0;
  Memory m_zero_block;
  Memory m_backup = Memory(backup_ram_size);
  Memory m_second_ram = Memory(second_ram_size);
  Memory m_net_ram = Memory(net_ram_size);
  Memory m_vrom = Memory(vrom_size);
  u32 m_crom_bank = 255;

  // Owned parts.
  std::unique_ptr<MainCpu> m_cpu;
  std::unique_ptr<SoundPort> m_sound;
  std::unique_ptr<DriveBoardPort> m_drive;
  std::unique_ptr<NetBoardPort> m_net;
  bool m_netboard_active = false;
  CommBoard* m_net_comm = nullptr;

  IrqLatch m_irq;
  Mpc10xBridge m_bridge;
  Scsi53c810 m_scsi;
  Rtc m_rtc;
  Eeprom93c46 m_eeprom;

  // Tile generator.
  Memory m_vram = Memory(tilegen_vram_size);
  std::array<u32, 64> m_tilegen_regs{};
  std::array<TilegenLineState, visible_lines> m_line_records{};

  Real3D m_real3d;
  JtagChain m_jtag;
  NullComm m_null_comm;

  // I/O board.
  InputBlock m_input;
  u8 m_control_latch = 0;
  u8 m_serial_status = 0;
  u8 m_serial_data = 0;
  u8 m_gun_select = 0;
  u8 m_gun_flags = 0;
  u32 m_adc_channel = 0;
  u8 m_sound_control = 0;
  u8 m_last_serial = 0;
  u8 m_last_lamp = 0;
  u8 m_eeprom_busy = 0;

  // Scheduler and frame state.
  EventQueue m_events;
  BusClock m_bus_clock;
  u64 m_cpu_held_until = 0;
  bool m_frame_started = false;
  bool m_frame_done = false;
  bool m_in_frame = false;
  bool m_cpu_running = false;
  u64 m_frame_start_cycle = 0;
  // Signed: the sound-interrupt repeats subtract without checking, so the
  // budget may go below 0.
  i64 m_vblank_budget = 0;
  u32 m_sound_irq_repeats = 0;
  u32 m_line = 0;
  u32 m_flip_line = 0;
  u64 m_sound_cycle = 0;
  u32 m_sound_slice = 0;
  u64 m_frames_run = 0;
  u64 m_unmapped = 0;

  // Video output.
  std::array<VideoFrame, 2> m_frames;
  std::array<Memory, 2> m_vram_snapshots{Memory(tilegen_vram_size), Memory(tilegen_vram_size)};
  std::vector<TilegenWrite> m_tilegen_writes;
  bool m_tilegen_protected = false;
  u64 m_frame_serial = 0;
  u32 m_current = 0;
};

}  // namespace vrn::hw::model3
