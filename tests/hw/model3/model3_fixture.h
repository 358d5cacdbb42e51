#pragma once
// A Model 3 board for the tests: its game record and ROM regions set by the
// test, and, in place of the PowerPC, a scripted CPU that runs the slices
// it is given by calling a test's function, so that a test can touch the
// bus at a chosen cycle of the frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/log.h"
#include "hw/machine.h"
#include "hw/model3/model3.h"
#include "rom/game_spec.h"
#include "rom/rom_set.h"
#include "state/archive.h"

namespace vrn::hw::model3::test {

class ScriptCpu final : public MainCpu {
 public:
  void attach(const cpu::ppc::CoreConfig&, cpu::ppc::PageMap&, cpu::ppc::PpcBus& bus) override {
    m_bus = &bus;
    ++attaches;
  }
  void reset() override { ++resets; }
  i64 run(i64 cycles) override {
    if (cycles <= 0) return 0;
    ++runs;
    stopped = false;
    i64 used = cycles;
    if (on_run) used = on_run(cycles);
    m_cycles += u64(used);
    return used;
  }
  void stop() override { stopped = true; ++stops; }
  void set_irq(bool level) override {
    irq = level;
    irq_history.push_back(level);
  }
  void set_jit_enabled(bool on) override { jit = on; }
  u64 cycles() const override { return m_cycles; }
  void state_text(CpuState& out) const override { out.registers = "script"; }
  void serialize(Archive& ar) override {
    ar.io_u64(m_cycles);
    u8 level = irq;
    ar.io_u8(level);
    irq = level != 0;
  }
  void invalidate(u32 address, u32 length) override { invalidated.push_back({address, length}); }

  // Runs the slice it is given and returns the cycles it used.
  std::function<i64(i64)> on_run;
  cpu::ppc::PpcBus* m_bus = nullptr;
  u64 m_cycles = 0;
  bool irq = false;
  bool stopped = false;
  bool jit = true;
  int attaches = 0, resets = 0, runs = 0, stops = 0;
  std::vector<bool> irq_history;
  std::vector<std::pair<u32, u32>> invalidated;
};

struct Board {
  rom::GameSpec game;
  rom::RomSet roms;
  std::unique_ptr<Model3> machine = std::make_unique<Model3>();
  ScriptCpu* cpu = nullptr;

  explicit Board(u8 step = 3) {
    game.name = "tv3_test";
    game.board = rom::BoardKind::model3;
    game.model3.step = step;
    roms.set_region("crom", std::vector<u8>(0x100000, 0));
  }
  // Init with the scripted CPU (or, with `real_cpu`, the PowerPC).
  bool init(bool real_cpu = false) {
    if (!real_cpu) {
      auto script = std::make_unique<ScriptCpu>();
      cpu = script.get();
      machine->set_main_cpu(std::move(script));
    }
    return machine->init(game, std::move(roms));
  }
  Model3& m() { return *machine; }
};

// Captures the log lines written while it lives.
class LogCapture {
 public:
  explicit LogCapture(int level = log::warn)
      : m_path(std::filesystem::temp_directory_path() / ("m3log." + std::to_string(::getpid()))),
        m_old_level(log::level()) {
    log::set_level(level);
    log::open_file(m_path.string());
  }
  ~LogCapture() {
    log::close_file();
    log::set_level(m_old_level);
    std::filesystem::remove(m_path);
  }
  std::string text() {
    log::close_file();
    std::string s;
    if (FILE* f = std::fopen(m_path.string().c_str(), "rb")) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
      std::fclose(f);
    }
    log::open_file(m_path.string());
    return s;
  }

 private:
  std::filesystem::path m_path;
  int m_old_level;
};

// A per-test folder under the build tree.
inline std::filesystem::path scratch_dir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  const auto dir = std::filesystem::path(VRN_BINARY_DIR) / "test_scratch" / "model3" /
                   (name + "." + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace vrn::hw::model3::test
