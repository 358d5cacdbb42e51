#include "app/log.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace vrn::log {
namespace {

std::atomic<int> g_level{info};
std::mutex g_mutex;
std::FILE* g_file = nullptr;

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
  char buffer[2048];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) std::snprintf(buffer, sizeof buffer, "%s", "<malformed log message>");

  std::lock_guard lock(g_mutex);
  std::fprintf(stderr, "[%s] %s\n", tag(lvl), buffer);
  if (g_file) {
    std::fprintf(g_file, "[%s] %s\n", tag(lvl), buffer);
    // Trace and debug lines are many; only the ones a user reads (info and
    // above, out-of-range values above debug included) are flushed.
    if (lvl > debug) std::fflush(g_file);
  }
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
  if (g_file) {
    std::fclose(g_file);
    g_file = nullptr;
  }
}

}  // namespace vrn::log
