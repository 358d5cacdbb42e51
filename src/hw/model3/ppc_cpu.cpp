// The PowerPC adapter: one core, every operation forwarded to it.
#include <cstdlib>
#include <cstring>

#include "cpu/ppc/core.h"
#include "hw/machine.h"
#include "hw/model3/main_cpu.h"

namespace vrn::hw::model3 {

namespace {

// VRN_JIT=off keeps the interpreter, beside the code generator's own
// switches.
bool jit_switched_off() {
  // The comparison is exact and case-sensitive; an unset variable or any other value leaves the
  // core's own choice alone.
  const char* v = std::getenv("VRN_JIT");
  return v && std::strcmp(v, "off") == 0;
}

// Owns its core by value, so the core lives exactly as long as the adapter.
class PpcCpu final : public MainCpu {
 public:
  void attach(const cpu::ppc::CoreConfig& config, cpu::ppc::PageMap& pages,
              cpu::ppc::PpcBus& bus) override {
    m_core.attach(config, pages, bus);
    // Done after attach, so nothing attach sets up can override the switch. A later
    // set_jit_enabled(true) still turns the code generator back on.
    if (jit_switched_off()) m_core.set_jit_enabled(false);
  }
  void reset() override { m_core.reset(); }
  // A zero or negative budget, as when a slice is already overspent, never enters the core and
  // reports no cycles run.
  i64 run(i64 cycles) override { return cycles > 0 ? m_core.run(cycles) : 0; }
  void stop() override { m_core.stop(); }
  void set_irq(bool level) override { m_core.set_irq(level); }
  void set_jit_enabled(bool on) override { m_core.set_jit_enabled(on); }
  u64 cycles() const override { return m_core.cycles(); }
  void state_text(CpuState& out) const override { m_core.state_text(out); }
  void serialize(Archive& ar) override { m_core.serialize(ar); }
  void invalidate(u32 address, u32 length) override { m_core.invalidate_range(address, length); }

 private:
  cpu::ppc::Core m_core;
};

}  // namespace

std::unique_ptr<MainCpu> make_ppc_cpu() { return std::make_unique<PpcCpu>(); }

}  // namespace vrn::hw::model3
