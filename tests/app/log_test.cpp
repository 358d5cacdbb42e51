#include "app/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vrn::log {
namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // CTest runs the cases side by side: each gets its own file.
    m_path = ::testing::TempDir() + "log_test_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
    ASSERT_TRUE(open_file(m_path));
  }
  void TearDown() override {
    close_file();
    std::remove(m_path.c_str());
  }
  std::string m_path;
};

TEST_F(LogFile, line_format_keeps_the_info_tag_blank) {
  write(info, "scsp: %d", 7);
  write(warn, "net: x");
  write(7, "odd");
  EXPECT_EQ(read_all(m_path), "[info ] scsp: 7\n[WARN ] net: x\n[?????] odd\n");
}

TEST_F(LogFile, long_message_is_cut_to_2047_characters) {
  const std::string long_text(3000, 'x');
  write(error, "%s", long_text.c_str());
  const std::string line = read_all(m_path);
  EXPECT_EQ(line, "[ERROR] " + std::string(2047, 'x') + "\n");
}

TEST_F(LogFile, trace_lines_reach_the_file_once_closed) {
  write(trace, "deep");
  close_file();
  EXPECT_EQ(read_all(m_path), "[trace] deep\n");
}

// Lines a user reads reach the file at once; trace, debug and negative
// levels wait in the stream's buffer until it is flushed or closed.
TEST_F(LogFile, only_info_and_above_are_flushed_at_once) {
  struct Case {
    int level;
    bool flushed;
  } cases[] = {{trace, false}, {debug, false}, {info, true}, {warn, true},
               {error, true},  {7, true},      {-1, false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(open_file(m_path));
    write(c.level, "line");
    EXPECT_EQ(!read_all(m_path).empty(), c.flushed) << "level " << c.level;
  }
}

TEST_F(LogFile, a_newline_at_the_end_of_a_message_is_not_doubled) {
  struct Case {
    const char* message;
    const char* line;
  } cases[] = {{"x\n", "[WARN ] x\n"},
               {"x\n\n", "[WARN ] x\n"},
               {"two\nlines", "[WARN ] two\nlines\n"},
               {"\n", "[WARN ] \n"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(open_file(m_path));
    write(warn, "%s", c.message);
    close_file();
    EXPECT_EQ(read_all(m_path), c.line) << c.message;
  }
}

// A program that hits the same unknown opcode millions of times leaves one
// line of it, and the count when the log closes; another kind, or the same
// text from another format, has a line of its own.
TEST_F(LogFile, write_once_writes_a_kind_once_and_its_count_at_the_close) {
  static const char opcode[] = "tgp: opcode %02x";
  static const char other[] = "geo: test failed";
  for (int i = 0; i < 100000; ++i) write_once(warn, opcode, i & 0xFF);
  write_once(error, other);
  write_once(warn, opcode, 7);
  EXPECT_EQ(read_all(m_path), "[WARN ] tgp: opcode 00\n[ERROR] geo: test failed\n");
  close_file();
  EXPECT_EQ(read_all(m_path),
            "[WARN ] tgp: opcode 00\n[ERROR] geo: test failed\n"
            "[WARN ] log: 100000 more lines like \"tgp: opcode %02x\"\n");
  // The count went out with that close; later repeats are counted anew.
  ASSERT_TRUE(open_file(m_path));
  write_once(warn, opcode, 1);
  write_once(error, other);
  EXPECT_EQ(read_all(m_path), "");
  close_file();
  const std::string counts = read_all(m_path);
  EXPECT_EQ(std::count(counts.begin(), counts.end(), '\n'), 2) << counts;
  EXPECT_NE(counts.find("[WARN ] log: 1 more line like \"tgp: opcode %02x\"\n"), std::string::npos) << counts;
  EXPECT_NE(counts.find("[ERROR] log: 1 more line like \"geo: test failed\"\n"), std::string::npos) << counts;
}

// Workers log too: every repeat from every thread is counted.
TEST_F(LogFile, write_once_counts_the_repeats_of_many_threads) {
  static const char kind[] = "net: peer %d";
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 10000; ++i) write_once(warn, kind, t);
    });
  for (std::thread& t : threads) t.join();
  close_file();
  const std::string text = read_all(m_path);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_NE(text.find("log: 39999 more lines like \"net: peer %d\""), std::string::npos) << text;
}

TEST(Log, parse_level_names) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  } cases[] = {{"trace", true, 0}, {"DEBUG", true, 1}, {"info", true, 2}, {"Warning", true, 3},
               {"warn", true, 3},  {"error", true, 4}, {" info", false, 9}, {"", false, 9},
               {"fatal", false, 9}};
  for (const auto& c : cases) {
    int v = 9;
    EXPECT_EQ(parse_level(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

TEST(Log, empty_path_closes_and_succeeds_bad_folder_fails) {
  EXPECT_TRUE(open_file(""));
  EXPECT_FALSE(open_file("/nonexistent-folder/x/y.log"));
  write(info, "still on stderr");
}

TEST(Log, threshold_round_trips) {
  const int old = level();
  set_level(0);
  EXPECT_EQ(level(), 0);
  set_level(old);
}

}  // namespace
}  // namespace vrn::log
