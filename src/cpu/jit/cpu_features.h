#pragma once
// What the host processor offers a code generator, probed once, and the
// switches that let a user or a test hold a code generator back from it:
// features it must not use, the write-protection scheme of its code memory
// and the size of that memory.
#include "base/types.h"

namespace vrn::cpu::jit {

// Instruction-set extensions beyond plain x86-64 with SSE2.
struct CpuFeatures {
  bool sse41 = false;
  bool popcnt = false;
  bool lzcnt = false;
  bool bmi1 = false;
  bool bmi2 = false;
  bool movbe = false;
  bool avx = false;
  bool fma = false;
};
static_assert(sizeof(CpuFeatures) == 8);

// The host's features, read with CPUID by the first caller.
const CpuFeatures& cpu_features();

struct Switches {
  // Features the generated code must do without, so that the plain
  // sequences are used (and tested) on hosts that have them.
  bool no_sse41 = false;
  bool no_lzcnt = false;
  bool no_movbe = false;
  bool no_fma = false;
  // Skip the dual mapping and use the toggled protection mode.
  bool force_toggled = false;
  // Code memory in bytes; 0 for the default.
  u64 buffer_bytes = 0;
};

// Read once from the environment: VRN_JIT_NO (a comma-separated list of
// "sse41", "lzcnt", "movbe", "fma"), VRN_JIT_TOGGLED (any value but "0" or empty)
// and VRN_JIT_BUFFER (bytes, with an optional K or M suffix). Code
// generators read them when they are created.
Switches switches();
// Replaces them for code generators created from now on (tests).
void set_switches(const Switches& value);

// The host features less those the switches turn off.
CpuFeatures usable_features();

}  // namespace vrn::cpu::jit
