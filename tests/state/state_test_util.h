#pragma once
// Helpers shared by the save-state tests: a scratch folder per test and a
// capture of the log lines written while a test runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/log.h"

namespace vrn::test {

inline std::filesystem::path scratch_dir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  const auto dir = std::filesystem::path(VRN_BINARY_DIR) / "test_scratch" / "state" /
                   (name + "." + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Sends the log to a file for the lifetime of the object; `text()` returns
// what was written so far.
class LogCapture {
 public:
  explicit LogCapture(const std::filesystem::path& dir) : m_path((dir / "log.txt").string()) {
    m_level = log::level();
    log::set_level(log::trace);
    log::open_file(m_path);
  }
  ~LogCapture() {
    log::close_file();
    log::set_level(m_level);
  }
  std::string text() {
    log::close_file();
    std::ifstream in(m_path);
    std::stringstream s;
    s << in.rdbuf();
    m_seen += s.str();
    log::open_file(m_path);  // truncates: the text so far is kept in m_seen
    return m_seen;
  }

 private:
  std::string m_path;
  std::string m_seen;
  int m_level;
};

}  // namespace vrn::test
