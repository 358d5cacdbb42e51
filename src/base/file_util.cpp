#include "base/file_util.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vrn {

bool write_file_atomic(const std::string& path, std::span<const u8> bytes, std::string* error) {
  const std::string temp = path + ".tmp-" + std::to_string(::getpid());
  auto fail = [&](int err) {
    if (error) *error = std::strerror(err);
    ::unlink(temp.c_str());
    return false;
  };
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return false;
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
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  return true;
}

bool write_file_atomic(const std::string& path, const std::string& text, std::string* error) {
  return write_file_atomic(
      path, std::span<const u8>(reinterpret_cast<const u8*>(text.data()), text.size()), error);
}

std::optional<std::vector<u8>> read_file(const std::string& path, u64 max_size) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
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
