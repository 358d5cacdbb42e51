#pragma once
// The shared benchmark program of every core. A core registers itself with
//   VRN_CPU_BENCH(z80) { ... bench::report(...); }
// in bench/cpu_bench/<core>.cpp; `cpu_bench --core z80` runs it.
#include <chrono>
#include <cstdint>
#include <string>

namespace vrn::bench {

struct Options {
  double seconds = 1.0;  // minimum host time per loop
};

using CoreFn = void (*)(const Options&);

bool register_core(const char* name, CoreFn fn);

// Prints "LOOP: N instr/s, X.X x real time". `cycles` emulated clock cycles
// (or instructions, for cores rated in instructions) against `clock_hz`.
void report(const std::string& loop, double instructions, double cycles, double seconds,
            double clock_hz);

// Host seconds since an arbitrary start.
inline double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace vrn::bench

#define VRN_CPU_BENCH(core)                                                     \
  static void vrn_cpu_bench_##core(const ::vrn::bench::Options&);               \
  static const bool vrn_cpu_bench_registered_##core =                           \
      ::vrn::bench::register_core(#core, &vrn_cpu_bench_##core);                \
  static void vrn_cpu_bench_##core([[maybe_unused]] const ::vrn::bench::Options& options)
