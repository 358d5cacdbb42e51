#include "base/file_util.h"

#include <cerrno>
#include <cstdio>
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

bool write_file_atomic(const std::string& link_path, std::span<const u8> bytes,
                       std::string* error) {
  const std::string path = resolve_links(link_path);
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

bool write_file_atomic(const std::string& path, const std::string& text, std::string* error) {
  return write_file_atomic(
      path, std::span<const u8>(reinterpret_cast<const u8*>(text.data()), text.size()), error);
}

std::optional<std::vector<u8>> read_file(const std::string& path, u64 max_size) {
  // Opened without waiting, so a pipe with no writer reads as empty instead
  // of blocking; reads themselves then block as usual.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    ::close(fd);
    return std::nullopt;
  }
  std::vector<u8> data;
  struct stat st {};
  if (::fstat(::fileno(file), &st) == 0 && S_ISREG(st.st_mode)) {
    if (u64(st.st_size) > max_size) {
      std::fclose(file);
      return std::nullopt;
    }
    data.reserve(size_t(st.st_size));
  }
  u8 chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    if (data.size() + n > max_size) {
      std::fclose(file);
      return std::nullopt;
    }
    data.insert(data.end(), chunk, chunk + n);
  }
  const bool bad = std::ferror(file);
  std::fclose(file);
  if (bad) return std::nullopt;
  return data;
}

}  // namespace vrn
