#include "base/file_util.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vrn {

namespace {

// The file a path finally names: a settings or state file kept elsewhere
// through a link is updated where it lives, and the link stays a link.
std::string resolve_links(const std::string& path) {
  std::string current = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::vector<char> buf(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(current.c_str(), buf.data(), buf.size());
    if (n <= 0 || size_t(n) >= buf.size()) return current;
    const std::string target(buf.data(), size_t(n));
    if (target.front() == '/') {
      current = target;
    } else {
      const size_t slash = current.rfind('/');
      current = slash == std::string::npos ? target : current.substr(0, slash + 1) + target;
    }
  }
  return current;
}

// Why the file at `path`, which `named` reaches through links, may not be
// replaced; empty when it is a regular file or nothing is there yet. A
// rename would turn a pipe or a device into a plain file, so only a
// regular file is ever replaced.
std::string refusal_to_replace(const std::string& named, const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
  if (named == path) return "not a regular file";
  return "a link to '" + path + "', which is not a regular file";
}

}  // namespace

std::string refusal_to_replace(const std::string& path) {
  return refusal_to_replace(path, resolve_links(path));
}

bool write_file_atomic(const std::string& link_path, std::span<const u8> bytes,
                       std::string* error, LinkPolicy links) {
  const std::string path = links == LinkPolicy::follow ? resolve_links(link_path) : link_path;
  const std::string temp = path + ".tmp-" + std::to_string(::getpid());
  auto refuse = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (std::string why = refusal_to_replace(link_path, path); !why.empty()) return refuse(why);
  auto fail = [&](int err) {
    if (error) *error = std::strerror(err);
    ::unlink(temp.c_str());
    return false;
  };
  // The replacement takes the old file's permissions, so a private file
  // stays private; a new one gets the usual rw-r--r--.
  mode_t mode = 0644;
  if (struct stat st {}; ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    mode = st.st_mode & 07777;
  // A stale temporary of an earlier run goes; whatever stands at the name
  // then, even a pipe or a device, is never opened.
  ::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  if (::fchmod(fd, mode) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(err);
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fail(err);
    }
    done += size_t(n);
  }
  if (::fsync(fd) != 0 && errno != EINVAL) {
    const int err = errno;
    ::close(fd);
    return fail(err);
  }
  if (::close(fd) != 0) return fail(errno);
  // Looked at again just before the rename: the target may have changed
  // while the data was written.
  if (std::string why = refusal_to_replace(link_path, path); !why.empty()) {
    ::unlink(temp.c_str());
    return refuse(why);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  return true;
}

bool write_file_atomic(const std::string& path, const std::string& text, std::string* error,
                       LinkPolicy links) {
  return write_file_atomic(
      path, std::span<const u8>(reinterpret_cast<const u8*>(text.data()), text.size()), error,
      links);
}

namespace {

// Regular files only: a pipe, a device or a folder is refused after a look
// at its name, before it is opened, so nothing waits for a pipe's writer or
// streams from a device. Past `limit` bytes a file is refused whole, or with
// `cut` read only that far.
std::optional<std::vector<u8>> read_regular(const std::string& path, u64 limit, bool cut,
                                            std::string* error) {
  auto fail = [&](std::string why) -> std::optional<std::vector<u8>> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  const std::string too_large = "larger than " + std::to_string(limit) + " bytes";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  if (!cut && u64(st.st_size) > limit) return fail(too_large);
  // Opened without waiting, in case the name was given to a pipe meanwhile;
  // what was opened is looked at again.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(std::strerror(errno));
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail("not a regular file");
  }
  std::vector<u8> data;
  data.reserve(size_t(std::min<u64>(u64(st.st_size), limit)));
  // One byte past the limit shows a file that grew while it was read.
  const u64 most = cut ? limit : limit + 1;
  u8 chunk[65536];
  while (data.size() < most) {
    const ssize_t n = ::read(fd, chunk, size_t(std::min<u64>(sizeof chunk, most - data.size())));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return fail(std::strerror(err));
    }
    if (n == 0) break;
    data.insert(data.end(), chunk, chunk + n);
  }
  ::close(fd);
  if (data.size() > limit) return fail(too_large);
  return data;
}

}  // namespace

std::optional<std::vector<u8>> read_file(const std::string& path, u64 max_size,
                                         std::string* error) {
  return read_regular(path, max_size, false, error);
}

std::optional<std::vector<u8>> read_file_head(const std::string& path, u64 count,
                                              std::string* error) {
  return read_regular(path, count, true, error);
}

}  // namespace vrn
