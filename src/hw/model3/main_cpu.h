#pragma once
// The Model 3 board's main CPU as the board drives it. The board never sees
// the core's type: a build without a PowerPC core simply has no MainCpu.
#include <memory>

#include "base/types.h"
#include "cpu/bus.h"

namespace vrn {
class Archive;
}
namespace vrn::cpu::ppc {
struct CoreConfig;
struct PageMap;
}  // namespace vrn::cpu::ppc
namespace vrn::hw {
struct CpuState;
}

namespace vrn::hw::model3 {

class MainCpu {
 public:
  virtual ~MainCpu() = default;
  virtual void attach(const cpu::ppc::CoreConfig& config, cpu::ppc::PageMap& pages,
                      cpu::ppc::PpcBus& bus) = 0;
  virtual void reset() = 0;
  // Cycles run, fewer on a stop or an interrupt raised inside; 0 when halted.
  virtual i64 run(i64 cycles) = 0;
  // Ends the run at the next block boundary.
  virtual void stop() = 0;
  virtual void set_irq(bool level) = 0;
  virtual void set_jit_enabled(bool on) = 0;
  virtual u64 cycles() const = 0;
  virtual void state_text(CpuState& out) const = 0;
  virtual void serialize(Archive& ar) = 0;
  virtual void invalidate(u32 address, u32 length) = 0;
};

// The PowerPC 603e/603ev adapter. With VRN_JIT=off in the environment it
// keeps the interpreter after every attach.
std::unique_ptr<MainCpu> make_ppc_cpu();

}  // namespace vrn::hw::model3
