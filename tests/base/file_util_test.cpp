#include "base/file_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace vrn {
namespace {

TEST(FileUtil, atomic_write_replaces_and_reads_back) {
  const std::string path = ::testing::TempDir() + "file_util_test.bin";
  ASSERT_TRUE(write_file_atomic(path, std::string("first")));
  ASSERT_TRUE(write_file_atomic(path, std::string("second")));
  auto data = read_file(path);
  ASSERT_TRUE(data);
  EXPECT_EQ(std::string(data->begin(), data->end()), "second");
  ::unlink(path.c_str());
}

TEST(FileUtil, failed_rename_keeps_the_target_and_leaves_no_temporary) {
  // Renaming a file over a non-empty folder fails, which stands in for any
  // failure after the data was written.
  const std::string dir = ::testing::TempDir() + "file_util_target";
  ::mkdir(dir.c_str(), 0755);
  ASSERT_TRUE(write_file_atomic(dir + "/inner", std::string("x")));
  std::string error;
  EXPECT_FALSE(write_file_atomic(dir, std::string("new"), &error));
  EXPECT_FALSE(error.empty());
  struct stat st {};
  EXPECT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_NE(::access((dir + ".tmp-" + std::to_string(::getpid())).c_str(), F_OK), 0);
  ::unlink((dir + "/inner").c_str());
  ::rmdir(dir.c_str());
}

TEST(FileUtil, missing_or_oversized_file_reads_nothing) {
  EXPECT_FALSE(read_file("/nonexistent/file"));
  const std::string path = ::testing::TempDir() + "file_util_big.bin";
  ASSERT_TRUE(write_file_atomic(path, std::string(100, 'a')));
  EXPECT_FALSE(read_file(path, 99));
  EXPECT_TRUE(read_file(path, 100));
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace vrn
