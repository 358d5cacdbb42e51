// PowerPC 603e: the interpreter and the code generator on ALU, aligned
// load/store, floating-point (fmadd, fadds, fctiw) and call/return loops,
// plus unaligned accesses, stores into a page that holds code and device
// reads, each rated against real time at 66, 100 and 166 MHz (one
// instruction a cycle), the code generator's speed-up over the
// interpreter, and what compiling each loop's blocks costs.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cpu/ppc/jit_x64.h"
#include "cpu_bench.h"
#include "tests/tools/ppc_asm/ppc_asm.h"
#include "tests/tools/ppc_run/flat_bus.h"

namespace {

using namespace vrn::tools::ppc_asm;
using vrn::tools::ppc::FlatMachine;

constexpr vrn::u32 code_base = 0x10000;
constexpr vrn::u32 data_base = 0x20000;

struct Loop {
  const char* name;
  std::vector<vrn::u32> code;  // at code_base, looping for ever
};

// bdnz with CTR = 0 goes round 2^32 times: for ever, here.
std::vector<Loop> loops() {
  auto closed = [&](std::vector<vrn::u32> body) {
    body.push_back(bdnz(-4 * vrn::i32(body.size())));
    return body;
  };
  return {
      {"alu loop",
       closed({addi(3, 3, 1), add(4, 4, 3), xor_(5, 5, 4), rlwinm(6, 5, 3, 0, 28),
               subf(7, 6, 4), and_(8, 7, 3), or_(9, 8, 5), cmpw(0, 9, 3), slw(10, 3, 11),
               mullw(12, 3, 4), addis(13, 13, 1), x_form(31, 5, 15, 2, 824)})},  // srawi,
      {"load/store loop",
       closed({lwzx(5, 3, 4), addi(5, 5, 1), stwx(5, 3, 4), lwz(6, 4, 3), stw(6, 8, 3),
               lhz(7, 12, 3), sth(7, 14, 3), addi(4, 4, 16), andi_(4, 4, 0xFF0)})},
      {"fp loop",
       closed({fmadd(1, 2, 3, 1), fadds(4, 4, 5), fctiw(6, 1), fmadd(7, 2, 3, 7), fadds(8, 8, 5),
               fctiw(9, 7)})},
      {"call/return loop", {bl(12), addi(4, 4, 1), bdnz(-8), addi(3, 3, 1), blr()}},
      {"unaligned loop",
       closed({lwz(5, 1, 3), stw(5, 5, 3), lhz(6, 3, 3), sth(6, 9, 3), lwz(7, 10, 3),
               addi(7, 7, 1), stw(7, 14, 3)})},
      // The stores land on the loop's own page, beside its blocks: each
      // takes the slow path and looks the page's blocks over.
      {"code-page-store loop",
       closed({stw(4, 0x800, 14), addi(4, 4, 1), stw(4, 0x804, 14), addi(5, 5, 1)})},
      {"device-read loop", closed({lwz(5, 0xF000, 0), addi(4, 4, 1), add(6, 6, 5)})},
  };
}

[[gnu::noinline]] vrn::i64 run_slice(FlatMachine& m) { return m.core.run(1'000'000); }

std::unique_ptr<FlatMachine> make_machine(const Loop& loop, vrn::u32 mhz, bool jit) {
  vrn::cpu::ppc::CoreConfig config;
  config.core_hz = mhz * 1'000'000;
  auto m = std::make_unique<FlatMachine>(config);
  if (!jit) {
    m->core.set_jit_enabled(false);
    m->core.set_code_generator(nullptr);
  }
  m->bus.record = false;
  m->bus.put(code_base, loop.code);
  vrn::cpu::ppc::CoreState& s = m->core.m_state;
  s.pc = code_base;
  s.msr = 0;
  s.gpr[3] = data_base;
  s.gpr[11] = 3;
  s.gpr[14] = code_base;
  s.fpr[2] = 0.5;
  s.fpr[3] = 1.0;
  s.fpr[5] = 0.25;
  run_slice(*m);  // decoded (and compiled) once before the timing
  return m;
}

// Host processor time of this thread.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs the loop for at least `seconds`; returns the instructions run and the
// wall and processor time taken.
struct Timing {
  double instructions = 0, wall = 0, cpu = 0;
};
Timing time_loop(FlatMachine& m, double seconds) {
  Timing t;
  const double start = vrn::bench::now_seconds();
  const double start_cpu = thread_seconds();
  while (t.wall < seconds) {
    for (int i = 0; i < 10; ++i) t.instructions += double(run_slice(m));
    t.wall = vrn::bench::now_seconds() - start;
  }
  t.cpu = thread_seconds() - start_cpu;
  return t;
}

void run_loop(const Loop& loop, vrn::u32 mhz, bool jit, const vrn::bench::Options& options) {
  auto m = make_machine(loop, mhz, jit);
  if (jit && !m->core.backend()) {
    std::printf("%s: no code generator on this host\n", loop.name);
    return;
  }
  const Timing t = time_loop(*m, options.seconds);
  if (m->core.halted()) std::printf("%s: halted: %s\n", loop.name, m->core.fault().c_str());
  char name[96];
  std::snprintf(name, sizeof name, "%s (%s, %u MHz)", loop.name, jit ? "jit" : "interpreter", mhz);
  vrn::bench::report(name, t.instructions, t.instructions, t.wall, mhz * 1e6);
}

// The code generator's speed-up: the two executors in turns of a fifth of
// the time each, in processor time (on a shared machine it counts only
// the time the loop really ran), the median of the five turns' ratios.
void speed_up(const Loop& loop, const vrn::bench::Options& options) {
  auto interpreter = make_machine(loop, 166, false);
  auto jit = make_machine(loop, 166, true);
  if (!jit->core.backend()) return;
  std::vector<double> ratios;
  for (int turn = 0; turn < 5; ++turn) {
    const Timing a = time_loop(*interpreter, options.seconds / 5);
    const Timing b = time_loop(*jit, options.seconds / 5);
    if (a.cpu > 0 && b.cpu > 0 && a.instructions > 0)
      ratios.push_back((b.instructions / b.cpu) / (a.instructions / a.cpu));
  }
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  std::printf("%s: jit %.1f x the interpreter (median of %zu turns, %.1f to %.1f)\n", loop.name,
              ratios[ratios.size() / 2], ratios.size(), ratios.front(), ratios.back());
  std::fflush(stdout);
}

// Compiles copies of the blocks the loop's run built, again and again, with
// a code generator of its own: the time per block and the code's size.
void compile_cost(const Loop& loop) {
  auto m = make_machine(loop, 166, true);
  std::vector<vrn::cpu::ppc::Block> blocks;
  for (vrn::u32 i = 0; i < loop.code.size(); ++i) {
    if (const vrn::cpu::ppc::Block* b = m->core.cached_block(code_base + 4 * i, 0)) {
      blocks.push_back(*b);
      blocks.back().native = nullptr;
      blocks.back().backend_data = nullptr;
    }
  }
  vrn::cpu::ppc::JitX64 jit;
  if (blocks.empty() || !jit.init()) return;
  const int rounds = 2000;
  vrn::u64 bytes = 0;
  int compiled = 0;
  const double start = vrn::bench::now_seconds();
  for (int r = 0; r < rounds; ++r) {
    for (vrn::cpu::ppc::Block& b : blocks) {
      if (jit.full()) jit.reset();
      const vrn::u64 before = jit.code().used();
      if (!jit.compile(b)) continue;
      bytes += jit.code().used() - before;
      ++compiled;
      jit.release(b);
    }
  }
  const double elapsed = vrn::bench::now_seconds() - start;
  double instructions = 0;
  for (const vrn::cpu::ppc::Block& b : blocks) instructions += b.count;
  std::printf("%s (jit): %zu blocks of %.1f instructions, %.0f bytes and %.1f us to compile per "
              "block\n",
              loop.name, blocks.size(), instructions / double(blocks.size()),
              compiled ? double(bytes) / compiled : 0.0, compiled ? elapsed * 1e6 / compiled : 0.0);
  std::fflush(stdout);
}

}  // namespace

VRN_CPU_BENCH(ppc) {
  for (const Loop& loop : loops()) {
    for (int jit = 0; jit < 2; ++jit) {
      for (vrn::u32 mhz : {66u, 100u, 166u}) run_loop(loop, mhz, jit, options);
    }
    speed_up(loop, options);
    compile_cost(loop);
  }
}
