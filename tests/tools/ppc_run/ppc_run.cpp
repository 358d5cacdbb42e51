// ppc_run: loads a raw PowerPC image into the flat-memory board, runs it and
// prints the core's state. The ROM jumps to the image at reset and serves
// the system call: `sc` vectors to a ROM stub that hands r0 to the device
// page, where 4 (write: fd r3, buffer r4, length r5) copies guest bytes to
// standard output or standard error and 1 (exit, status r3) ends the run, as
// a Linux process would see them. The same bytes therefore run under a user
// emulator for reference.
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
#include "tests/tools/ppc_run/flat_bus.h"

namespace {

using namespace vrn;
using vrn::tools::ppc::FlatMachine;

void usage() {
  std::fprintf(stderr,
               "usage: ppc_run [--load ADDR] [--entry ADDR] [--budget CYCLES] [--603e]\n"
               "               [--core-hz HZ] [--quiet] IMAGE\n"
               "Loads a raw image into RAM (default at 0x00100000), runs it from the entry\n"
               "(default the load address) until it exits, halts or spends the budget\n"
               "(default 2000000000 cycles), and prints the core's state.\n");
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
  bool exited = false;
  int status = 0;

  // The system call r0 asks for; results as the Linux ABI returns them:
  // r3, and CR0 SO set on an error.
  void call(u32 number) {
    cpu::ppc::CoreState& s = m.core.m_state;
    u32 result = 0;
    bool error = false;
    if (number == 4 && (s.gpr[3] == 1 || s.gpr[3] == 2)) {
      std::FILE* out = s.gpr[3] == 1 ? stdout : stderr;
      const u32 buffer = s.gpr[4], length = s.gpr[5];
      for (u32 i = 0; i < length; ++i) std::fputc(m.core.read8(buffer + i), out);
      std::fflush(out);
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
  }
};

}  // namespace

int main(int argc, char** argv) {
  u64 load = 0x00100000, entry = ~u64(0), budget = 2'000'000'000;
  bool quiet = false;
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
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (!path && arg[0] != '-') {
      path = argv[i];
    } else {
      usage();
      return 1;
    }
  }
  if (!path) {
    usage();
    return 1;
  }
  const auto file = read_file(path, 64u << 20);
  if (!file) {
    std::fprintf(stderr, "ppc_run: cannot read %s\n", path);
    return 1;
  }
  const std::vector<u8>& image = *file;
  if (entry == ~u64(0)) entry = load;

  auto machine = std::make_unique<FlatMachine>(config);
  FlatMachine& m = *machine;
  u8* dest = m.bus.host(u32(load), u32(image.size()));
  if (!dest || load >= m.bus.ram.size()) {
    std::fprintf(stderr, "ppc_run: the image does not fit in RAM at %08llx\n",
                 static_cast<unsigned long long>(load));
    return 1;
  }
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
  m.bus.record = false;
  Service service{m};
  m.bus.device_hook = [&](const vrn::tools::ppc::BusAccess& access) {
    if (access.write && access.address == vrn::tools::ppc::FlatBus::device_base && access.width == 4)
      service.call(u32(access.value));
  };
  m.core.reset();

  u64 spent = 0;
  while (!service.exited && !m.core.halted() && spent < budget) {
    const u64 slice = std::min<u64>(budget - spent, 100'000'000);
    const i64 ran = m.core.run(i64(slice));
    spent += u64(ran);
    if (ran == 0) break;
  }

  hw::CpuState state;
  m.core.state_text(state);
  if (!quiet) {
    std::printf("%s\n", state.registers.c_str());
    std::printf("instructions=%llu\n", static_cast<unsigned long long>(state.instructions));
  }
  if (state.faulted) {
    std::fprintf(stderr, "ppc_run: halted: %s\n", state.fault.c_str());
    return 2;
  }
  if (!service.exited) {
    std::fprintf(stderr, "ppc_run: the program did not exit within %llu cycles\n",
                 static_cast<unsigned long long>(budget));
    return 2;
  }
  if (!quiet) std::printf("exit=%d\n", service.status);
  return service.status;
}
