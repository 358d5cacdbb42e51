// The code buffer: placement within reach of the program's code, W^X in
// both protection modes, 16-byte commits, and code that runs from it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/jit/code_buffer.h"
#include "cpu/jit/cpu_features.h"
#include "cpu/jit/x64_emitter.h"

namespace {

using namespace vrn;
using namespace vrn::cpu::jit;
using namespace vrn::cpu::jit::x64;

// One line of the process's map list. `end` is the first address past the mapping, and `perms`
// holds four characters such as "r-xp", so the write letter is at index 1 and the execute letter
// at index 2.
struct Mapping {
  u64 start, end;
  std::string perms;
};

// Reads the list again on each call, because the tests compare protections before, during and
// after an unlock. Lines that do not give both addresses and the permissions are skipped.
std::vector<Mapping> mappings() {
  std::vector<Mapping> out;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    Mapping m;
    char perms[8] = {};
    // %4s stores up to four characters and a terminator, which fits the eight bytes of `perms`.
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &m.start, &m.end, perms) != 3) continue;
    m.perms = perms;
    out.push_back(m);
  }
  return out;
}

// The permissions of the pages of [at, at + size); "" when unmapped.
std::vector<std::string> permissions(const u8* at, u64 size) {
  std::vector<std::string> out;
  const u64 from = reinterpret_cast<u64>(at), to = from + size;
  for (const Mapping& m : mappings()) {
    // Both ranges are half open, so a mapping that merely touches an end is left out: for [0x1000,
    // 0x3000) one starting at 0x3000 does not count. A buffer spread over several mappings gives
    // several entries.
    if (m.start < to && m.end > from) out.push_back(m.perms);
  }
  return out;
}

// Judges each mapping by itself: the same memory seen as "rw-" at one address and "r-x" at another
// passes, a single "rwx" mapping does not.
bool writable_and_executable(const std::vector<std::string>& perms) {
  for (const std::string& p : perms) {
    if (p.size() >= 3 && p[1] == 'w' && p[2] == 'x') return true;
  }
  return false;
}

u64 distance(u64 a, u64 b) { return a > b ? a - b : b - a; }

// The parameter picks the protection mode: true forces toggled. The switches are shared by the
// whole process, so they are saved first and put back in TearDown, which also runs after a failed
// ASSERT.
class CodeBufferModes : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    saved = switches();
    Switches s = saved;
    s.force_toggled = GetParam();
    s.buffer_bytes = 0;
    set_switches(s);
  }
  void TearDown() override { set_switches(saved); }
  Switches saved;
};

TEST_P(CodeBufferModes, NearTheProgramAndNeverWritableAndExecutable) {
  CodeBuffer buffer;
  ASSERT_TRUE(buffer.reserve());
  EXPECT_EQ(buffer.mode(), GetParam() ? CodeBuffer::toggled : CodeBuffer::dual_mapped);
  EXPECT_EQ(buffer.size(), CodeBuffer::default_size);
  const u64 anchor = CodeBuffer::anchor_address();
  const u64 start = reinterpret_cast<u64>(buffer.exec_base());
  // Testing both ends covers the whole buffer: no byte between them is farther from the anchor
  // than the farther end.
  EXPECT_LT(distance(start, anchor), CodeBuffer::reach);
  EXPECT_LT(distance(start + buffer.size(), anchor), CodeBuffer::reach);
  EXPECT_EQ(buffer.write_delta(), buffer.write_base() - buffer.exec_base());
  // Toggled mode writes and runs at one address, so the delta is 0; dual mapping has a second
  // address for writing.
  EXPECT_EQ(buffer.write_delta() != 0, !GetParam());

  auto check = [&](const char* when) {
    const auto exec = permissions(buffer.exec_base(), buffer.size());
    const auto write = permissions(buffer.write_base(), buffer.size());
    // Without this an unmapped buffer would pass, since the loops over an empty list check
    // nothing.
    EXPECT_FALSE(exec.empty()) << when;
    EXPECT_FALSE(writable_and_executable(exec)) << when;
    EXPECT_FALSE(writable_and_executable(write)) << when;
    return std::make_pair(exec, write);
  };
  const auto [exec, write] = check("locked");
  for (const std::string& p : exec) EXPECT_EQ(p.substr(0, 3), "r-x");
  for (const std::string& p : write) EXPECT_EQ(p.substr(0, 3), GetParam() ? "r-x" : "rw-");
  {
    // Scopes nest: in toggled mode each adds one to the depth, and the pages are locked again once
    // both have ended. Dual mapping has nothing to unlock, so its depth stays 0.
    const WritableScope outer(buffer);
    const WritableScope inner(buffer);
    EXPECT_EQ(buffer.unlock_depth(), GetParam() ? 2 : 0);
    const auto [exec_open, write_open] = check("unlocked");
    for (const std::string& p : write_open) EXPECT_EQ(p.substr(0, 3), "rw-");
  }
  EXPECT_EQ(buffer.unlock_depth(), 0);
  const auto [exec_after, write_after] = check("locked again");
  for (const std::string& p : exec_after) EXPECT_EQ(p.substr(0, 3), "r-x");

  buffer.release();
  EXPECT_EQ(buffer.exec_base(), nullptr);
  EXPECT_EQ(buffer.mode(), CodeBuffer::none);
}

TEST_P(CodeBufferModes, CommitsAreSixteenByteAlignedAndRun) {
  CodeBuffer buffer;
  ASSERT_TRUE(buffer.reserve());
  u8* first = nullptr;
  {
    const WritableScope writable(buffer);
    first = buffer.commit(13);
    ASSERT_EQ(first, buffer.exec_base());
    EXPECT_EQ(buffer.used(), 13u);
    // 13 rounded up to the next multiple of 16; used() itself is not rounded.
    EXPECT_EQ(buffer.free_position(), 16u);
    // mov eax, 42; ret at the next commit.
    const u64 at = buffer.free_position();
    // The emitter writes through the write view but computes relative operands from the address
    // where the code will run. In dual-mapped mode the two differ.
    Emitter e(buffer.write_base() + at, u64(buffer.exec_base() + at), buffer.size() - at);
    e.mov(eax, u64(42));
    e.ret();
    ASSERT_TRUE(e.good());
    u8* code = buffer.commit(e.size());
    EXPECT_EQ(code, buffer.exec_base() + 16);
    buffer.set_reset_point();
  }
  // Called after the scope has closed, because in toggled mode the pages are not executable while
  // it is open.
  auto fn = reinterpret_cast<u32 (*)()>(buffer.exec_base() + 16);
  EXPECT_EQ(fn(), 42u);
  EXPECT_EQ(buffer.commit(buffer.size()), nullptr) << "does not fit";
  // The second commit starts at 16 and holds 6 bytes, 5 for the mov and 1 for the ret: 16 + 6 =
  // 22.
  EXPECT_EQ(buffer.reset_point(), 22u);
  buffer.rewind();
  EXPECT_EQ(buffer.used(), 22u);
}

INSTANTIATE_TEST_SUITE_P(Jit, CodeBufferModes, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "toggled" : "dual_mapped"; });

TEST(CodeBuffer, SizeFromTheSwitches) {
  const Switches saved = switches();
  Switches s = saved;
  s.buffer_bytes = 100000;
  set_switches(s);
  CodeBuffer buffer;
  ASSERT_TRUE(buffer.reserve());
  // 100000 bytes reach into a 25th page of 4096 bytes, and 25 * 4096 = 102400.
  EXPECT_EQ(buffer.size(), 102400u) << "whole pages";
  s.buffer_bytes = 4096;
  set_switches(s);
  // Reserving again on the same object picks up the changed switch; a request this small is raised
  // to the minimum.
  ASSERT_TRUE(buffer.reserve());
  EXPECT_EQ(buffer.size(), CodeBuffer::minimum_size);
  set_switches(saved);
}

// lzcnt without the instruction, run: 8 x width for zero.
TEST(CodeBuffer, CountLeadingZerosWithoutTheInstruction) {
  CodeBuffer buffer;
  ASSERT_TRUE(buffer.reserve());
  u64 f32 = 0, f64 = 0;
  {
    const WritableScope writable(buffer);
    for (int wide = 0; wide < 2; ++wide) {
      const u64 at = buffer.free_position();
      Emitter e(buffer.write_base() + at, u64(buffer.exec_base() + at), buffer.size() - at);
      // The last argument, false, asks for the replacement sequence. Source and result registers
      // match the System V calling convention, so the code can be called as a plain function.
      if (wide) e.lzcnt(rax, rdi, false);
      else e.lzcnt(eax, edi, false);
      e.ret();
      ASSERT_TRUE(e.good());
      (wide ? f64 : f32) = reinterpret_cast<u64>(buffer.commit(e.size()));
    }
  }
  auto count32 = reinterpret_cast<u32 (*)(u32)>(f32);
  auto count64 = reinterpret_cast<u64 (*)(u64)>(f64);
  // Zero gets its own expected value because __builtin_clz is undefined for it. 0x00010000 has bit
  // 16 set, which leaves 31 - 16 = 15 zeros above it.
  for (u32 v : {0u, 1u, 0x80000000u, 0x00010000u, 0xFFFFFFFFu, 0x7FFFFFFFu})
    EXPECT_EQ(count32(v), u32(v ? __builtin_clz(v) : 32)) << std::hex << v;
  for (u64 v : {u64(0), u64(1), u64(1) << 63, u64(0xFFFFFFFF)})
    EXPECT_EQ(count64(v), u64(v ? __builtin_clzll(v) : 64)) << std::hex << v;
}

TEST(CpuFeatures, SwitchesTurnFeaturesOff) {
  const Switches saved = switches();
  Switches s = saved;
  s.no_sse41 = s.no_lzcnt = s.no_movbe = s.no_fma = true;
  set_switches(s);
  const CpuFeatures f = usable_features();
  EXPECT_FALSE(f.sse41);
  EXPECT_FALSE(f.lzcnt);
  EXPECT_FALSE(f.movbe);
  EXPECT_FALSE(f.fma);
  // Compared with the detected value, not with true, since the machine running the test may lack
  // popcnt.
  EXPECT_EQ(f.popcnt, cpu_features().popcnt);
  set_switches(saved);
}

}  // namespace
