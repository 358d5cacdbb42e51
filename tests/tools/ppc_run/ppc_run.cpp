// ppc_run: loads a raw PowerPC image into the flat-memory board, runs it and
// prints the core's state. The ROM jumps to the image at reset and serves
// the system call: `sc` vectors to a ROM stub that hands r0 to the device
// page, where 4 (write: fd r3, buffer r4, length r5) copies guest bytes to
// standard output or standard error and 1 (exit, status r3) ends the run, as
// a Linux process would see them. The same bytes therefore run under a user
// emulator for reference.
//
// The program runs on the interpreter, on the code generator (--jit), or on
// both side by side (--compare): each stops after every system call, and
// the two cores, their memory, their bus accesses and their output must be
// the same there, else the first difference is reported (exit status 3).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "hw/machine.h"
#include "tests/tools/ppc_asm/ppc_asm.h"
#include "tests/tools/ppc_run/executors.h"
#include "tests/tools/ppc_run/flat_bus.h"

namespace {

using namespace vrn;
using vrn::tools::ppc::FlatMachine;

void usage() {
  std::fprintf(stderr,
               "usage: ppc_run [--load ADDR] [--entry ADDR] [--budget CYCLES] [--603e]\n"
               "               [--core-hz HZ] [--jit | --compare] [--quiet] IMAGE\n"
               "Loads a raw image into RAM (default at 0x00100000), runs it from the entry\n"
               "(default the load address) until it exits, halts or spends the budget\n"
               "(default 2000000000 cycles), and prints the core's state. The interpreter\n"
               "runs it, or the code generator (--jit), or both, compared after every\n"
               "system call (--compare).\n");
}

bool parse_number(const char* text, u64& out) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 0);
  if (errno || !end || *end || end == text) return false;
  out = v;
  return true;
}

struct Service {
  FlatMachine& m;
  bool buffered = false;  // output kept for comparison, and a stop after each call
  std::string out, err;
  bool exited = false;
  int status = 0;
  u64 calls = 0;

  // The system call r0 asks for; results as the Linux ABI returns them:
  // r3, and CR0 SO set on an error.
  void call(u32 number) {
    cpu::ppc::CoreState& s = m.core.m_state;
    ++calls;
    u32 result = 0;
    bool error = false;
    if (number == 4 && (s.gpr[3] == 1 || s.gpr[3] == 2)) {
      const bool to_out = s.gpr[3] == 1;
      const u32 buffer = s.gpr[4], length = s.gpr[5];
      std::string bytes;
      for (u32 i = 0; i < length; ++i) bytes.push_back(char(m.core.read8(buffer + i)));
      if (buffered) {
        (to_out ? out : err) += bytes;
      } else {
        std::FILE* f = to_out ? stdout : stderr;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fflush(f);
      }
      result = length;
    } else if (number == 1) {
      exited = true;
      status = int(s.gpr[3] & 0xFF);
      m.core.stop();
    } else {
      result = u32(number == 4 ? -EBADF : -ENOSYS);
      error = true;
    }
    s.gpr[3] = result;
    s.cr[0] = u8(error ? s.cr[0] | 1 : s.cr[0] & ~1u);
    if (buffered) m.core.stop();
  }
};

// One board with the image, its ROM stubs and its system calls.
struct Runner {
  std::unique_ptr<FlatMachine> machine;
  Service service;
  u64 spent = 0;

  Runner(const cpu::ppc::CoreConfig& config, bool jit, bool buffered)
      : machine(std::make_unique<FlatMachine>(config)),
        service{*machine, buffered, {}, {}, false, 0, 0} {
    // The core made its code generator when it was attached; the
    // interpreter's board does without one.
    if (!jit) {
      machine->core.set_jit_enabled(false);
      machine->core.set_code_generator(nullptr);
    }
  }

  bool load(const std::vector<u8>& image, u64 load, u64 entry) {
    FlatMachine& m = *machine;
    u8* dest = m.bus.host(u32(load), u32(image.size()));
    if (!dest || load >= m.bus.ram.size()) return false;
    std::memcpy(dest, image.data(), image.size());
    namespace a = vrn::tools::ppc_asm;
    // Reset: straight to the entry, every register still as reset left it.
    if (entry < 0x02000000) {
      m.bus.put32(0xFFF00100, 0x48000002 | u32(entry));  // ba entry
    } else {
      m.bus.put(0xFFF00100, {a::lis(3, u32(entry >> 16)), a::ori(3, 3, u32(entry & 0xFFFF)),
                             a::mtctr(3), a::bctr()});
    }
    // System call: r0 to the device page, then back after the sc.
    m.bus.put(0xFFF00C00, {a::stw(0, 0xF000, 0), a::rfi()});
    m.bus.record = service.buffered;
    m.bus.device_hook = [this](const vrn::tools::ppc::BusAccess& access) {
      if (access.write && access.address == vrn::tools::ppc::FlatBus::device_base &&
          access.width == 4)
        service.call(u32(access.value));
    };
    m.core.reset();
    return true;
  }

  bool done(u64 budget) const {
    return service.exited || machine->core.halted() || spent >= budget;
  }

  // Runs until the next system call (when buffered), the exit, a halt or
  // the end of the budget.
  void step(u64 budget) {
    const u64 calls = service.calls;
    while (!done(budget)) {
      const u64 slice = std::min<u64>(budget - spent, 100'000'000);
      const i64 ran = machine->core.run(i64(slice));
      spent += u64(ran);
      if (ran == 0 || (service.buffered && service.calls != calls)) break;
    }
  }
};

// Prints the state and returns the exit status of a finished run.
int finish(Runner& r, u64 budget, bool quiet) {
  hw::CpuState state;
  r.machine->core.state_text(state);
  if (!quiet) {
    std::printf("%s\n", state.registers.c_str());
    std::printf("instructions=%llu\n", static_cast<unsigned long long>(state.instructions));
  }
  if (state.faulted) {
    std::fprintf(stderr, "ppc_run: halted: %s\n", state.fault.c_str());
    return 2;
  }
  if (!r.service.exited) {
    std::fprintf(stderr, "ppc_run: the program did not exit within %llu cycles\n",
                 static_cast<unsigned long long>(budget));
    return 2;
  }
  if (!quiet) std::printf("exit=%d\n", r.service.status);
  return r.service.status;
}

int compare(Runner& interpreter, Runner& jit, u64 budget, bool quiet) {
  while (true) {
    interpreter.step(budget);
    jit.step(budget);
    std::vector<std::string> diffs =
        vrn::tools::ppc::core_differences(interpreter.machine->core, jit.machine->core);
    for (std::string& line :
         vrn::tools::ppc::bus_differences(interpreter.machine->bus, jit.machine->bus))
      diffs.push_back(std::move(line));
    const Service& a = interpreter.service;
    const Service& b = jit.service;
    if (a.calls != b.calls) diffs.push_back("system calls: interpreter " + std::to_string(a.calls) +
                                            ", jit " + std::to_string(b.calls));
    if (a.out != b.out) diffs.push_back("standard output differs");
    if (a.err != b.err) diffs.push_back("standard error differs");
    if (a.exited != b.exited || a.status != b.status) diffs.push_back("exit differs");
    if (!diffs.empty()) {
      std::fprintf(stderr, "ppc_run: the executors differ after system call %llu:\n",
                   static_cast<unsigned long long>(a.calls));
      for (const std::string& line : diffs) std::fprintf(stderr, "  %s\n", line.c_str());
      return 3;
    }
    std::fwrite(a.out.data(), 1, a.out.size(), stdout);
    std::fwrite(a.err.data(), 1, a.err.size(), stderr);
    std::fflush(stdout);
    interpreter.service.out.clear();
    interpreter.service.err.clear();
    jit.service.out.clear();
    jit.service.err.clear();
    interpreter.machine->bus.accesses.clear();
    jit.machine->bus.accesses.clear();
    if (interpreter.done(budget)) break;
  }
  return finish(interpreter, budget, quiet);
}

}  // namespace

int main(int argc, char** argv) {
  u64 load = 0x00100000, entry = ~u64(0), budget = 2'000'000'000;
  bool quiet = false, jit = false, both = false;
  cpu::ppc::CoreConfig config;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    u64 value = 0;
    auto number = [&](u64& out) {
      if (i + 1 >= argc || !parse_number(argv[++i], value)) return false;
      out = value;
      return true;
    };
    if (arg == "--load") {
      if (!number(load) || load > 0xFFFFFFFF) return usage(), 1;
    } else if (arg == "--entry") {
      if (!number(entry) || entry > 0xFFFFFFFF) return usage(), 1;
    } else if (arg == "--budget") {
      if (!number(budget) || budget == 0 || budget > (u64(1) << 62)) return usage(), 1;
    } else if (arg == "--core-hz") {
      u64 hz = 0;
      if (!number(hz) || hz == 0 || hz > 0xFFFFFFFF) return usage(), 1;
      config.core_hz = u32(hz);
    } else if (arg == "--603e") {
      config.is_603ev = false;
    } else if (arg == "--jit") {
      jit = true;
    } else if (arg == "--compare") {
      both = true;
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (!path && arg[0] != '-') {
      path = argv[i];
    } else {
      usage();
      return 1;
    }
  }
  if (!path || (jit && both)) {
    usage();
    return 1;
  }
  const auto file = read_file(path, 64u << 20);
  if (!file) {
    std::fprintf(stderr, "ppc_run: cannot read %s\n", path);
    return 1;
  }
  if (entry == ~u64(0)) entry = load;

  Runner first(config, jit, both);
  if (!first.load(*file, load, entry)) {
    std::fprintf(stderr, "ppc_run: the image does not fit in RAM at %08llx\n",
                 static_cast<unsigned long long>(load));
    return 1;
  }
  std::unique_ptr<Runner> second;
  if (both) {
    second = std::make_unique<Runner>(config, true, true);
    second->load(*file, load, entry);
  }
  Runner& compiled = both ? *second : first;
  if ((jit || both) && !compiled.machine->core.backend()) {
    std::fprintf(stderr, "ppc_run: no code generator on this host\n");
    return 1;
  }
  if (both) return compare(first, *second, budget, quiet);
  first.step(budget);
  return finish(first, budget, quiet);
}
