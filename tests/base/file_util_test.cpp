#include "base/file_util.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <set>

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

// The names in a folder, "." and ".." left out.
std::set<std::string> entries_of(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(d);
  }
  return names;
}

// Saves users point at a pipe or a device (to throw them away, or by
// mistake) are refused: the rename would turn the pipe or the device node
// into a plain file. Links to regular files are written through, by a
// rename beside the target, and stay links.
TEST(FileUtil, atomic_write_replaces_regular_files_only) {
  const std::string dir = ::testing::TempDir() + "file_util_special_" + std::to_string(::getpid());
  ::mkdir(dir.c_str(), 0755);
  const std::string fifo = dir + "/pipe", node = dir + "/node", folder = dir + "/folder",
                    file = dir + "/file";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_TRUE(write_file_atomic(file, std::string("old")));
  // A character device of the null driver's numbers, made here; only where
  // this process may make device nodes.
  const bool have_node = ::mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  const struct Link {
    const char* name;
    const char* target;
  } links[] = {{"to_pipe", "pipe"},      {"to_link", "to_pipe"},       {"to_node", "node"},
               {"to_folder", "folder"},  {"to_file", "file"},          {"to_file_link", "to_file"}};
  for (const Link& l : links) ASSERT_EQ(::symlink(l.target, (dir + "/" + l.name).c_str()), 0);
  const std::set<std::string> names = entries_of(dir);

  const struct Case {
    const char* path;    // written, in the test folder
    const char* target;  // what it finally names
    bool writes;
    const char* reason;  // part of the reason given
  } cases[] = {
      {"pipe", "pipe", false, "not a regular file"},
      {"to_pipe", "pipe", false, "a link to '"},
      {"to_link", "pipe", false, "a link to '"},
      {"node", "node", false, "not a regular file"},
      {"to_node", "node", false, "a link to '"},
      {"to_folder", "folder", false, "a link to '"},
      {"to_file", "file", true, ""},
      {"to_file_link", "file", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string target = dir + "/" + c.target;
    if (std::string(c.target) == "node" && !have_node) continue;
    struct stat before {}, after {};
    ASSERT_EQ(::lstat(target.c_str(), &before), 0);
    std::string error;
    EXPECT_EQ(write_file_atomic(dir + "/" + c.path, std::string(c.path), &error), c.writes);
    ASSERT_EQ(::lstat(target.c_str(), &after), 0);
    EXPECT_EQ(entries_of(dir), names) << "a link was replaced or a temporary was left";
    if (!c.writes) {
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
      if (std::string(c.reason) == "a link to '") {
        EXPECT_NE(error.find(target), std::string::npos) << error;
      }
      EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
      EXPECT_EQ(after.st_ino, before.st_ino) << "the target was replaced";
    } else {
      EXPECT_TRUE(S_ISREG(after.st_mode));
      EXPECT_NE(after.st_ino, before.st_ino) << "written in place, not replaced whole";
      const auto data = read_file(target);
      ASSERT_TRUE(data);
      EXPECT_EQ(std::string(data->begin(), data->end()), c.path);
    }
  }
  if (!have_node) std::printf("note: no device node could be made here; those cases were skipped\n");
  for (const std::string& name : entries_of(dir)) {
    const std::string p = dir + "/" + name;
    if (::rmdir(p.c_str()) != 0) ::unlink(p.c_str());
  }
  ::rmdir(dir.c_str());
}

// Only regular files are read: a pipe, a device node or a folder is refused
// before it is opened (a pipe never waits for a writer, a device never
// streams without end), a file past the limit before it is read. The head of
// a longer file is its first bytes.
TEST(FileUtil, reads_take_regular_files_within_their_limit) {
  const std::string dir = ::testing::TempDir() + "file_util_read_" + std::to_string(::getpid());
  ::mkdir(dir.c_str(), 0755);
  ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir + "/folder").c_str(), 0755), 0);
  ASSERT_TRUE(write_file_atomic(dir + "/small", std::string("abcdef")));
  // 200 MB that take no disk space.
  {
    std::FILE* f = std::fopen((dir + "/huge").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("ab", f);
    std::fclose(f);
    ASSERT_EQ(::truncate((dir + "/huge").c_str(), 200 << 20), 0);
  }
  // The zero driver's numbers, made here where this process may make nodes.
  const bool have_node = ::mknod((dir + "/node").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;
  ASSERT_EQ(::symlink("pipe", (dir + "/to_pipe").c_str()), 0);
  ASSERT_EQ(::symlink("node", (dir + "/to_node").c_str()), 0);
  ASSERT_EQ(::symlink("small", (dir + "/to_small").c_str()), 0);

  const struct Case {
    const char* path;
    u64 limit;
    bool head;           // read_file_head instead of read_file
    const char* result;  // the bytes read, or nullptr for a refusal
    const char* reason;
  } cases[] = {
      {"small", 6, false, "abcdef", ""},
      {"small", 5, false, nullptr, "larger than 5 bytes"},
      {"small", 4, true, "abcd", ""},
      {"small", 100, true, "abcdef", ""},
      {"to_small", 6, false, "abcdef", ""},
      {"huge", 1 << 20, false, nullptr, "larger than 1048576 bytes"},
      {"huge", 2, true, "ab", ""},
      {"pipe", 1 << 20, false, nullptr, "not a regular file"},
      {"to_pipe", 1 << 20, true, nullptr, "not a regular file"},
      {"node", 1 << 20, false, nullptr, "not a regular file"},
      {"to_node", 16, true, nullptr, "not a regular file"},
      {"folder", 1 << 20, false, nullptr, "not a regular file"},
      {"missing", 1 << 20, false, nullptr, "No such file or directory"},
  };
  ::alarm(60);  // a read that waits is a failure, not a hang
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.head ? " head" : ""));
    if (std::string(c.path).find("node") != std::string::npos && !have_node) continue;
    std::string error;
    const std::string path = dir + "/" + c.path;
    const auto data = c.head ? read_file_head(path, c.limit, &error) : read_file(path, c.limit, &error);
    if (c.result) {
      ASSERT_TRUE(data) << error;
      EXPECT_EQ(std::string(data->begin(), data->end()), c.result);
    } else {
      EXPECT_FALSE(data);
      EXPECT_EQ(error, c.reason);
    }
  }
  ::alarm(0);
  if (!have_node) std::printf("note: no device node could be made here; those cases were skipped\n");
  for (const char* name : {"pipe", "small", "huge", "node", "to_pipe", "to_node", "to_small"})
    ::unlink((dir + "/" + name).c_str());
  ::rmdir((dir + "/folder").c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace vrn
