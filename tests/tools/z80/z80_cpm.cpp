// A tiny CP/M console for running .com programs on the Z80 core: the program
// is loaded at 0x0100 and started there with SP high. BDOS (a CALL 5) prints a
// character (C = 2, the character in E) or a "$"-terminated string (C = 9, at
// DE); a jump to 0x0000 ends the run. Both entry points are an OUT to a
// harness port, so the core runs untouched between console calls.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/tools/test_data.h"
#include "cpu/z80/core.h"

namespace {

using namespace vrn;

constexpr u8 port_exit = 0x00;
constexpr u8 port_bdos = 0x01;
// The harness's BDOS stub; the program area runs from 0x0100 up to it.
constexpr u16 bdos = 0xFE00;

class CpmBus : public cpu::z80::Bus {
 public:
  u8 ram[0x10000] = {};
  cpu::z80::Core* core = nullptr;
  bool done = false;

  u8 read8(u16 address) override { return ram[address]; }
  void write8(u16 address, u8 value) override { ram[address] = value; }
  u8 port_in(u16) override { return 0xFF; }
  void port_out(u16 port, u8) override {
    if ((port & 0xFF) == port_exit) {
      done = true;
      return;
    }
    if ((port & 0xFF) != port_bdos) return;
    cpu::z80::Registers r = core->registers();
    u8 function = u8(r.bc);
    if (function == 2) {
      std::putchar(r.de & 0xFF);
    } else if (function == 9) {
      // Bounded by the address space, so a string without "$" ends too.
      u16 address = r.de;
      for (int n = 0; n < 0x10000 && ram[address] != '$'; ++n) std::putchar(ram[address++]);
    }
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  vrn::test::skip_without_test_data(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: z80_cpm <program.com>\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "rb");
  if (!f) {
    std::fprintf(stderr, "z80_cpm: cannot open %s\n", argv[1]);
    return 1;
  }
  auto bus = std::make_unique<CpmBus>();
  constexpr size_t tpa_size = bdos - 0x100;
  size_t size = std::fread(bus->ram + 0x100, 1, tpa_size, f);
  bool too_big = size == tpa_size && std::fgetc(f) != EOF;
  std::fclose(f);
  if (size == 0 || too_big) {
    std::fprintf(stderr, "z80_cpm: %s is %s\n", argv[1], size == 0 ? "empty" : "too big for CP/M");
    return 1;
  }
  // 0x0000: OUT (port_exit),A; HALT. 0x0005: JP bdos, whose operand is also
  // the top of memory that programs read at 0x0006 to place their stack.
  // bdos: OUT (port_bdos),A; RET.
  const u8 warm_boot[] = {0xD3, port_exit, 0x76};
  const u8 entry[] = {0xC3, u8(bdos & 0xFF), u8(bdos >> 8)};
  const u8 service[] = {0xD3, port_bdos, 0xC9};
  std::memcpy(bus->ram + 0x0000, warm_boot, sizeof warm_boot);
  std::memcpy(bus->ram + 0x0005, entry, sizeof entry);
  std::memcpy(bus->ram + bdos, service, sizeof service);

  cpu::z80::Core core(*bus);
  bus->core = &core;
  core.reset();
  cpu::z80::Registers r = core.registers();
  r.pc = 0x0100;
  r.sp = bdos;
  core.set_registers(r);
  while (!bus->done) core.run(1 << 20);
  std::fprintf(stderr, "z80_cpm: %llu instructions, %llu cycles\n",
               static_cast<unsigned long long>(core.instruction_count()),
               static_cast<unsigned long long>(core.total_cycles()));
  return 0;
}
