/*
 * Compares two finished runs of one program, first argument the interpreter's and second the code
 * generator's, and describes the mismatches in text. One function covers the processor state, the
 * other the memories and the log of bus accesses. Both only read their arguments and return the
 * lines in a fixed order; an empty vector means that no difference was found. Swapping the
 * arguments leaves the test valid but puts the wrong executor's name on the values.
 */
#pragma once
// The interpreter and the code generator must leave the same machine: what
// differs between two cores (on the same program) and between their
// boards' memory and bus accesses, as text lines. Left out of the core
// comparison: the host pointers, the IR's scratch words 35-39 and the
// executor's own bookkeeping (block_cycles, block_pc, native_budget).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/tools/ppc_run/flat_bus.h"

namespace vrn::tools::ppc {

inline std::vector<std::string> core_differences(const Core& a, const Core& b) {
  std::vector<std::string> out;
  // Values are widened to 64 bits so that one helper serves flags, registers and counters; equal
  // ones add nothing. The number of lines is not capped here, unlike in the bus comparison.
  auto check = [&](const char* name, u64 x, u64 y) {
    if (x == y) return;
    char text[128];
    std::snprintf(text, sizeof text, "%s: interpreter %llx, jit %llx", name,
                  static_cast<unsigned long long>(x), static_cast<unsigned long long>(y));
    out.push_back(text);
  };
  // n must not exceed the length of either array, since bare pointers carry no size.
  auto check_array = [&](const char* name, const u32* x, const u32* y, u32 n) {
    for (u32 i = 0; i < n; ++i) {
      const std::string item = std::string(name) + "[" + std::to_string(i) + "]";
      check(item.c_str(), x[i], y[i]);
    }
  };
  const cpu::ppc::CoreState& s = a.m_state;
  const cpu::ppc::CoreState& t = b.m_state;
  // The gpr array goes on past the 32 general registers: 32 is reported as lr, 33 as ctr and 34 as
  // zero. The bound of 35 keeps the scratch words out.
  for (u32 i = 0; i < 35; ++i) {
    const std::string name = i < 32    ? "r" + std::to_string(i)
                             : i == 32 ? "lr"
                             : i == 33 ? "ctr"
                                       : "zero";
    check(name.c_str(), s.gpr[i], t.gpr[i]);
  }
  for (u32 i = 0; i < 8; ++i) check(("cr" + std::to_string(i)).c_str(), s.cr[i], t.cr[i]);
  check("xer_so", s.xer_so, t.xer_so);
  check("xer_ov", s.xer_ov, t.xer_ov);
  check("xer_ca", s.xer_ca, t.xer_ca);
  check("xer_count", s.xer_count, t.xer_count);
  check("fpscr", s.fpscr, t.fpscr);
  for (u32 i = 0; i < 32; ++i) {
    u64 x, y;
    // Copying the raw bits makes the test exact: +0 and -0 differ, and NaNs match only with the
    // same payload, which a floating-point == would get wrong. A value of 1.0 prints as
    // 3ff0000000000000.
    std::memcpy(&x, &s.fpr[i], 8);
    std::memcpy(&y, &t.fpr[i], 8);
    check(("f" + std::to_string(i)).c_str(), x, y);
  }
  check("pc", s.pc, t.pc);
  check("stop_flags", s.stop_flags, t.stop_flags);
  check("msr", s.msr, t.msr);
  check("srr0", s.srr0, t.srr0);
  check("srr1", s.srr1, t.srr1);
  check_array("sprg", s.sprg, t.sprg, 4);
  check("dsisr", s.dsisr, t.dsisr);
  check("dar", s.dar, t.dar);
  check("sdr1", s.sdr1, t.sdr1);
  check("ear", s.ear, t.ear);
  check("hid0", s.hid0, t.hid0);
  check("hid1", s.hid1, t.hid1);
  check("spr1011", s.spr1011, t.spr1011);
  check("iabr", s.iabr, t.iabr);
  check("dabr", s.dabr, t.dabr);
  check("pvr", s.pvr, t.pvr);
  check_array("sr", s.sr, t.sr, 16);
  check_array("ibat", s.ibat, t.ibat, 8);
  check_array("dbat", s.dbat, t.dbat, 8);
  check("dmiss", s.dmiss, t.dmiss);
  check("dcmp", s.dcmp, t.dcmp);
  check("hash1", s.hash1, t.hash1);
  check("hash2", s.hash2, t.hash2);
  check("imiss", s.imiss, t.imiss);
  check("icmp", s.icmp, t.icmp);
  check("rpa", s.rpa, t.rpa);
  check("reserve_valid", s.reserve_valid, t.reserve_valid);
  check("reserve_addr", s.reserve_addr, t.reserve_addr);
  check("block_start_cycle", s.block_start_cycle, t.block_start_cycle);
  check("tb_offset", s.tb_offset, t.tb_offset);
  check("tb_div", s.tb_div, t.tb_div);
  // Timing counts as state too, so a run with the right registers but another cycle total is still
  // reported.
  check("cycles", a.cycles(), b.cycles());
  check("instructions", a.instructions(), b.instructions());
  check("halted", a.halted(), b.halted());
  // Fault texts are strings, which the numeric helper cannot take.
  if (a.fault() != b.fault())
    out.push_back("fault: interpreter \"" + a.fault() + "\", jit \"" + b.fault() + "\"");
  check("pending", a.pending(), b.pending());
  check("dec_event_cycle", a.dec_event_cycle(), b.dec_event_cycle());
  check("dec", a.read_dec(0), b.read_dec(0));
  return out;
}

// RAM, ROM and the recorded bus accesses (with the cycle each saw).
inline std::vector<std::string> bus_differences(const FlatBus& a, const FlatBus& b) {
  std::vector<std::string> out;
  auto memory = [&](const char* name, const std::vector<u8>& x, const std::vector<u8>& y) {
    // Unequal sizes end the comparison here, as memcmp over x.size() bytes could run past a
    // shorter y.
    if (x.size() != y.size()) {
      out.push_back(std::string(name) + " sizes differ");
      return;
    }
    // One memcmp settles the usual equal case before the slow search byte by byte.
    if (std::memcmp(x.data(), y.data(), x.size()) == 0) return;
    for (size_t i = 0; i < x.size(); ++i) {
      if (x[i] == y[i]) continue;
      char text[96];
      std::snprintf(text, sizeof text, "%s byte %zx: interpreter %02x, jit %02x", name, i, x[i],
                    y[i]);
      out.push_back(text);
      // The cap counts all lines so far, not those of this memory. If RAM alone gives 17, ROM can
      // add only its first differing byte before returning.
      if (out.size() > 16) return;
    }
  };
  memory("ram", a.ram, b.ram);
  memory("rom", a.rom, b.rom);
  // A count mismatch does not end the comparison; the part both logs share is still searched for
  // the place where they part.
  if (a.accesses.size() != b.accesses.size()) {
    out.push_back("bus accesses: interpreter " + std::to_string(a.accesses.size()) + ", jit " +
                  std::to_string(b.accesses.size()));
  }
  const size_t n = std::min(a.accesses.size(), b.accesses.size());
  // Memory lines use up this limit of 32 as well: after 18 of them and a count mismatch, 13
  // accesses can still be listed.
  for (size_t i = 0; i < n && out.size() < 32; ++i) {
    const BusAccess& x = a.accesses[i];
    const BusAccess& y = b.accesses[i];
    // Entries are paired by position, so one extra access in either log shifts the rest and
    // usually makes them differ too; the first line reported is the one to study. The same access
    // at another cycle also counts as a difference.
    if (x.write == y.write && x.address == y.address && x.width == y.width && x.value == y.value &&
        x.cycle == y.cycle)
      continue;
    using ull = unsigned long long;
    char text[192];
    std::snprintf(text, sizeof text,
                  "bus access %zu: interpreter %c%u %08x=%llx at cycle %llu, jit %c%u %08x=%llx at "
                  "cycle %llu",
                  i, x.write ? 'w' : 'r', x.width, x.address, ull(x.value), ull(x.cycle),
                  y.write ? 'w' : 'r', y.width, y.address, ull(y.value), ull(y.cycle));
    out.push_back(text);
  }
  return out;
}

}  // namespace vrn::tools::ppc
