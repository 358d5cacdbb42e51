#pragma once
// Runs one test case in a child process of its own and reports how it ended
// and the most memory it held: the child's own high-water mark of resident
// memory (VmHWM), which starts at what the test program held when it forked,
// so `grown_kib` is the case's own figure. A case that runs too long is
// killed by an alarm, so a read that waits fails instead of hanging.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace vrn::test {

// The sanitizers' own memory: the address sanitizer keeps freed blocks in a
// quarantine (256 MiB) and shadows every byte with an eighth of one; the
// thread sanitizer shadows every byte several times over.
#if defined(__has_feature)
#define VRN_TEST_HAS_FEATURE(x) __has_feature(x)
#else
#define VRN_TEST_HAS_FEATURE(x) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || VRN_TEST_HAS_FEATURE(address_sanitizer)
inline constexpr bool address_sanitized = true;
#else
inline constexpr bool address_sanitized = false;
#endif
#if defined(__SANITIZE_THREAD__) || VRN_TEST_HAS_FEATURE(thread_sanitizer)
inline constexpr bool thread_sanitized = true;
#else
inline constexpr bool thread_sanitized = false;
#endif
inline constexpr bool sanitized_memory = address_sanitized || thread_sanitized;

// The most a case may grow (KiB) when the program itself may take `plain`:
// the address sanitizer's quarantine and shadow added; -1 under the thread
// sanitizer, whose figures say nothing of the program's own.
inline long memory_bound_kib(long plain) {
  if (thread_sanitized) return -1;
  if (address_sanitized) return plain + plain / 8 + (256L << 10);
  return plain;
}

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS"); -1 when missing.
inline long status_kib(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long value = -1;
  const size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
      value = std::strtol(line + length + 1, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return value;
}

struct ChildRun {
  bool exited = false;  // false: killed (the alarm, a crash) or never started
  int code = -1;        // the body's return value
  long start_kib = -1;  // resident when the case began
  long peak_kib = -1;   // the case's high-water mark
  long grown_kib() const { return peak_kib - start_kib; }
};

// `body` runs in the child; its return value is the exit code. Outside the
// sanitizer trees `address_cap` (bytes, 0 for none) bounds the child's
// address space, so a fault that would eat the machine's memory ends the
// child instead.
inline ChildRun run_in_child(const std::function<int()>& body, unsigned seconds = 120,
                             unsigned long long address_cap = 0) {
  ChildRun run;
  int fds[2];
  if (::pipe(fds) != 0) return run;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return run;
  }
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(seconds);
    if (address_cap && !sanitized_memory) {
      const rlimit cap{rlim_t(address_cap), rlim_t(address_cap)};
      ::setrlimit(RLIMIT_AS, &cap);
    }
    const long start = status_kib("VmRSS");
    const int code = body();
    const long figures[2] = {start, status_kib("VmHWM")};
    if (::write(fds[1], figures, sizeof figures) != ssize_t(sizeof figures)) ::_exit(125);
    std::fflush(nullptr);
    ::_exit(code);
  }
  ::close(fds[1]);
  long figures[2] = {-1, -1};
  const ssize_t got = ::read(fds[0], figures, sizeof figures);
  ::close(fds[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return run;
  run.exited = WIFEXITED(status) && got == ssize_t(sizeof figures);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.start_kib = figures[0];
  run.peak_kib = figures[1];
  return run;
}

}  // namespace vrn::test
