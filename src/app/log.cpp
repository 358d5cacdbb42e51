#include "app/log.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace vrn::log {
namespace {

std::atomic<int> g_level{info};
std::mutex g_mutex;
std::FILE* g_file = nullptr;

// The kinds write_once has seen, by format address, in an open-addressed
// table that a repeat reaches without a lock: one probe and one atomic add
// in the common case, so a program that repeats a line millions of times
// costs little more than it would without any log.
struct Kind {
  std::atomic<const char*> format{nullptr};
  std::atomic<int> level{0};
  std::atomic<unsigned long long> repeats{0};
};
constexpr size_t kind_slots = 1024;  // a few hundred call sites at most
Kind g_kinds[kind_slots];

// True for the first line of its kind; a repeat is counted instead.
bool first_of_kind(int lvl, const char* format) {
  const size_t start = size_t((std::uintptr_t(format) >> 3) * 0x9E3779B97F4A7C15ull >> 54);
  for (size_t probe = 0; probe < kind_slots; ++probe) {
    Kind& k = g_kinds[(start + probe) % kind_slots];
    const char* seen = k.format.load(std::memory_order_acquire);
    if (seen == nullptr) {
      if (k.format.compare_exchange_strong(seen, format, std::memory_order_acq_rel)) {
        k.level.store(lvl, std::memory_order_relaxed);
        return true;
      }
      // Another thread took the slot meanwhile: `seen` is its kind.
    }
    if (seen == format) {
      k.repeats.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
  }
  return true;  // more kinds than slots: every line is written
}

// Both outputs, the mutex held.
void put_line(int lvl, const char* text) {
  std::fprintf(stderr, "[%s] %s\n", tag(lvl), text);
  if (g_file) {
    std::fprintf(g_file, "[%s] %s\n", tag(lvl), text);
    // Trace and debug lines are many; only the ones a user reads (info and
    // above, out-of-range values above debug included) are flushed.
    if (lvl > debug) std::fflush(g_file);
  }
}

void write_formatted(int lvl, const char* format, va_list args) {
  char buffer[2048];
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) std::snprintf(buffer, sizeof buffer, "%s", "<malformed log message>");
  // The line gets its own newline: one at the end of the message would
  // leave an empty line after it.
  for (size_t end = std::strlen(buffer); end > 0 && buffer[end - 1] == '\n';) buffer[--end] = 0;
  std::lock_guard lock(g_mutex);
  put_line(lvl, buffer);
}

}  // namespace

const char* tag(int lvl) {
  switch (lvl) {
    case trace: return "trace";
    case debug: return "debug";
    case info: return "info ";
    case warn: return "WARN ";
    case error: return "ERROR";
    default: return "?????";
  }
}

void write(int lvl, const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_formatted(lvl, format, args);
  va_end(args);
}

void write_once(int lvl, const char* format, ...) {
  if (!first_of_kind(lvl, format)) return;
  va_list args;
  va_start(args, format);
  write_formatted(lvl, format, args);
  va_end(args);
}

int level() { return g_level.load(std::memory_order_relaxed); }

void set_level(int lvl) { g_level.store(lvl, std::memory_order_relaxed); }

bool parse_level(const std::string& text, int& out) {
  static const struct { const char* name; int value; } names[] = {
      {"trace", trace}, {"debug", debug}, {"info", info},
      {"warn", warn},   {"warning", warn}, {"error", error}};
  for (const auto& entry : names) {
    if (strcasecmp(text.c_str(), entry.name) == 0) {
      out = entry.value;
      return true;
    }
  }
  return false;
}

bool open_file(const std::string& path) {
  std::lock_guard lock(g_mutex);
  if (g_file) {
    std::fclose(g_file);
    g_file = nullptr;
  }
  if (path.empty()) return true;
  g_file = std::fopen(path.c_str(), "w");
  if (!g_file) {
    std::fprintf(stderr, "[ERROR] could not open log file '%s': %s\n", path.c_str(),
                 std::strerror(errno));
    return false;
  }
  return true;
}

void close_file() {
  std::lock_guard lock(g_mutex);
  for (Kind& k : g_kinds) {
    const char* format = k.format.load(std::memory_order_acquire);
    if (!format) continue;
    const unsigned long long n = k.repeats.exchange(0, std::memory_order_relaxed);
    if (n == 0) continue;
    // The format as the source has it, a newline in it shown as the two
    // characters of its escape so that the count stays one line.
    std::string quoted;
    for (const char* c = format; *c && quoted.size() < 1900; ++c) {
      if (*c == '\n') quoted += "\\n";
      else quoted += *c;
    }
    char buffer[2048];
    std::snprintf(buffer, sizeof buffer, "log: %llu more line%s like \"%s\"", n, n == 1 ? "" : "s",
                  quoted.c_str());
    put_line(k.level.load(std::memory_order_relaxed), buffer);
  }
  if (g_file) {
    std::fclose(g_file);
    g_file = nullptr;
  }
}

}  // namespace vrn::log
