#pragma once
// The code generator under test: its variants (code memory dual-mapped or
// toggled, with or without the optional instructions), and pairs of boards
// that run the same program on the interpreter and on compiled code.
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cpu/jit/cpu_features.h"
#include "cpu/ppc/jit_x64.h"
#include "tests/cpu/ppc/ppc_fixture.h"
#include "tests/tools/ppc_run/executors.h"

namespace ppc_test {

struct Variant {
  const char* name;
  bool toggled;
  bool plain;  // without SSE4.1, LZCNT, MOVBE and FMA
};

inline void PrintTo(const Variant& v, std::ostream* out) { *out << v.name; }

inline const Variant jit_variants[] = {
    {"dual_mapped", false, false},
    {"toggled", true, false},
    {"dual_mapped_plain", false, true},
    {"toggled_plain", true, true},
};

// The switches for the life of the object; code generators created
// meanwhile use them.
class SwitchScope {
 public:
  explicit SwitchScope(const Variant& v, u64 buffer_bytes = 0) : m_saved(cpu::jit::switches()) {
    cpu::jit::Switches s = m_saved;
    s.force_toggled = v.toggled;
    s.no_sse41 = s.no_lzcnt = s.no_movbe = s.no_fma = v.plain;
    s.buffer_bytes = buffer_bytes;
    cpu::jit::set_switches(s);
  }
  ~SwitchScope() { cpu::jit::set_switches(m_saved); }
  SwitchScope(const SwitchScope&) = delete;
  SwitchScope& operator=(const SwitchScope&) = delete;

 private:
  cpu::jit::Switches m_saved;
};

inline JitX64* jit_of(Core& core) { return dynamic_cast<JitX64*>(core.backend()); }

// One board on the interpreter, one on compiled code, set up alike.
struct Executors {
  std::unique_ptr<FlatMachine> interp, jit;

  explicit Executors(u32 ram_bytes = 1u << 20, const CoreConfig& config = {})
      : interp(std::make_unique<FlatMachine>(config, ram_bytes)),
        jit(std::make_unique<FlatMachine>(config, ram_bytes)) {
    interpreter_only(interp->core);
    EXPECT_EQ(interp->core.backend(), nullptr);
    EXPECT_NE(jit->core.backend(), nullptr);
  }
  template <typename F>
  void both(F&& f) {
    f(*interp);
    f(*jit);
  }
  // Code at `address`, run from there with MSR clear.
  void program(const std::vector<u32>& words, u32 address = code_base) {
    both([&](FlatMachine& m) {
      m.bus.put(address, words);
      m.core.invalidate_range(address, u32(4 * words.size()));
      m.core.m_state.pc = address;
      m.core.m_state.msr = 0;
    });
  }
  void run(i64 budget) {
    const i64 a = interp->core.run(budget);
    const i64 b = jit->core.run(budget);
    EXPECT_EQ(a, b) << "cycles run";
  }
  std::vector<std::string> differences() const {
    auto out = vrn::tools::ppc::core_differences(interp->core, jit->core);
    for (auto& line : vrn::tools::ppc::bus_differences(interp->bus, jit->bus))
      out.push_back(std::move(line));
    return out;
  }
};

inline std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += "\n  " + l;
  return out;
}

}  // namespace ppc_test
