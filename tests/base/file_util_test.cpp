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

TEST(FileUtil, atomic_write_keeps_the_mode_and_writes_through_a_link) {
  const std::string dir = ::testing::TempDir() + "file_util_link";
  ::mkdir(dir.c_str(), 0755);
  const std::string target = dir + "/state.bin", link = dir + "/link.bin";
  ASSERT_TRUE(write_file_atomic(target, std::string("old")));
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  ::unlink(link.c_str());
  ASSERT_EQ(::symlink("state.bin", link.c_str()), 0);  // relative, as users make them
  ASSERT_TRUE(write_file_atomic(link, std::string("new")));
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "a private file became readable by others";
  const auto data = read_file(target);
  ASSERT_TRUE(data);
  EXPECT_EQ(std::string(data->begin(), data->end()), "new");
  // A new file gets the usual mode.
  const std::string fresh = dir + "/fresh.bin";
  ::unlink(fresh.c_str());
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(write_file_atomic(fresh, std::string("x")));
  ::umask(mask);
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  for (const std::string& f : {target, link, fresh}) ::unlink(f.c_str());
  ::rmdir(dir.c_str());
}

// Devices and pipes have no size to check up front: the read stops at the
// limit, and a pipe nobody writes to reads as empty instead of waiting.
TEST(FileUtil, special_files_stop_at_the_limit_and_never_wait) {
  EXPECT_FALSE(read_file("/dev/zero", 1 << 20));
  const std::string fifo = ::testing::TempDir() + "file_util_fifo";
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto data = read_file(fifo, 1 << 20);
  ASSERT_TRUE(data);
  EXPECT_TRUE(data->empty());
  ::unlink(fifo.c_str());
}

}  // namespace
}  // namespace vrn
