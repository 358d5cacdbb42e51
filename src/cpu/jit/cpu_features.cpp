// CPUID probe and the code generator's switches.
#include "cpu/jit/cpu_features.h"

#include <cpuid.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "app/log.h"

namespace vrn::cpu::jit {

namespace {

CpuFeatures probe() {
  CpuFeatures f;
  unsigned a = 0, b = 0, c = 0, d = 0;
  const unsigned max_leaf = __get_cpuid_max(0, nullptr);
  if (max_leaf >= 1 && __get_cpuid(1, &a, &b, &c, &d)) {
    f.sse41 = c & (1u << 19);
    f.popcnt = c & (1u << 23);
    f.movbe = c & (1u << 22);
    f.avx = c & (1u << 28);
    f.fma = c & (1u << 12);
  }
  if (max_leaf >= 7 && __get_cpuid_count(7, 0, &a, &b, &c, &d)) {
    f.bmi1 = b & (1u << 3);
    f.bmi2 = b & (1u << 8);
  }
  if (__get_cpuid_max(0x80000000, nullptr) >= 0x80000001 &&
      __get_cpuid(0x80000001, &a, &b, &c, &d))
    f.lzcnt = c & (1u << 5);
  return f;
}

Switches from_environment() {
  Switches s;
  if (const char* no = std::getenv("VRN_JIT_NO")) {
    std::string list = no;
    size_t start = 0;
    while (start <= list.size()) {
      size_t end = list.find(',', start);
      if (end == std::string::npos) end = list.size();
      const std::string name = list.substr(start, end - start);
      if (name == "sse41") s.no_sse41 = true;
      else if (name == "lzcnt") s.no_lzcnt = true;
      else if (name == "movbe") s.no_movbe = true;
      else if (name == "fma") s.no_fma = true;
      else if (!name.empty())
        log::write(log::warn, "jit: unknown feature \"%s\" in VRN_JIT_NO", name.c_str());
      start = end + 1;
    }
  }
  if (const char* toggled = std::getenv("VRN_JIT_TOGGLED"))
    s.force_toggled = *toggled && std::strcmp(toggled, "0") != 0;
  if (const char* size = std::getenv("VRN_JIT_BUFFER"); size && *size) {
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(size, &end, 0);
    if (end && (*end == 'K' || *end == 'k')) v <<= 10, ++end;
    else if (end && (*end == 'M' || *end == 'm')) v <<= 20, ++end;
    if (errno || !end || *end || v == 0 || v > (u64(1) << 30))
      log::write(log::warn, "jit: VRN_JIT_BUFFER \"%s\" is not a size; using the default", size);
    else
      s.buffer_bytes = v;
  }
  return s;
}

std::mutex switches_mutex;

Switches& stored_switches() {
  static Switches value = from_environment();
  return value;
}

}  // namespace

const CpuFeatures& cpu_features() {
  static const CpuFeatures features = probe();
  return features;
}

Switches switches() {
  const std::lock_guard lock(switches_mutex);
  return stored_switches();
}

void set_switches(const Switches& value) {
  const std::lock_guard lock(switches_mutex);
  stored_switches() = value;
}

CpuFeatures usable_features() {
  CpuFeatures f = cpu_features();
  const Switches s = switches();
  if (s.no_sse41) f.sse41 = false;
  if (s.no_lzcnt) f.lzcnt = false;
  if (s.no_movbe) f.movbe = false;
  if (s.no_fma) f.fma = false;
  return f;
}

}  // namespace vrn::cpu::jit
