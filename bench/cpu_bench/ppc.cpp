// PowerPC 603e: the interpreter on ALU, aligned load/store, floating-point
// (fmadd, fadds, fctiw) and call/return loops, plus unaligned accesses,
// stores into a page that holds code and device reads, each rated against
// real time at 66, 100 and 166 MHz (one instruction a cycle).
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

void run_loop(const Loop& loop, vrn::u32 mhz, const vrn::bench::Options& options) {
  vrn::cpu::ppc::CoreConfig config;
  config.core_hz = mhz * 1'000'000;
  auto m = std::make_unique<FlatMachine>(config);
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
  run_slice(*m);  // decoded once before the timing
  double instructions = 0;
  const double start = vrn::bench::now_seconds();
  double elapsed = 0;
  while (elapsed < options.seconds) {
    for (int i = 0; i < 10; ++i) instructions += double(run_slice(*m));
    elapsed = vrn::bench::now_seconds() - start;
  }
  if (m->core.halted()) std::printf("%s: halted: %s\n", loop.name, m->core.fault().c_str());
  char name[96];
  std::snprintf(name, sizeof name, "%s (interpreter, %u MHz)", loop.name, mhz);
  vrn::bench::report(name, instructions, instructions, elapsed, mhz * 1e6);
}

}  // namespace

VRN_CPU_BENCH(ppc) {
  for (const Loop& loop : loops()) {
    for (vrn::u32 mhz : {66u, 100u, 166u}) run_loop(loop, mhz, options);
  }
}
