#pragma once
// Sends the log to a file for the length of a test and reads it back.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/log.h"

namespace vrn::hw::test {

class LogCapture {
 public:
  explicit LogCapture(int level = log::debug)
      : m_path(std::filesystem::temp_directory_path() /
               ("vrn_comm_log_" + std::to_string(::getpid()) + ".txt")),
        m_level(log::level()) {
    log::set_level(level);
    log::open_file(m_path.string());
  }
  ~LogCapture() {
    log::close_file();
    log::set_level(m_level);
    std::filesystem::remove(m_path);
  }
  // Closes the file first (debug lines are not flushed as they go), so read
  // once the lines of interest have been written.
  std::string text() const {
    log::close_file();
    std::ifstream in(m_path);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  size_t count(const std::string& part) const {
    const std::string all = text();
    size_t n = 0;
    for (size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) ++n;
    return n;
  }

 private:
  std::filesystem::path m_path;
  int m_level;
};

}  // namespace vrn::hw::test
