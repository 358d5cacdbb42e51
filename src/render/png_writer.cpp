#include "render/png_writer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "base/file_util.h"

#include "app/log.h"

namespace vrn::render {
namespace {

// Largest width and height a PNG header can hold.
constexpr u32 kMaxDimension = 0x7FFFFFFFu;
// Compressed bytes gathered before they go out as one IDAT chunk.
constexpr size_t kChunkBytes = 256 * 1024;

void put_be32(u8* out, u32 value) {
  out[0] = u8(value >> 24);
  out[1] = u8(value >> 16);
  out[2] = u8(value >> 8);
  out[3] = u8(value);
}

// The file side: every chunk written in full or the whole write failed.
class ChunkFile {
 public:
  explicit ChunkFile(int fd) : m_fd(fd) {}

  bool write_bytes(const u8* data, size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(m_fd, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      data += n;
      size -= size_t(n);
    }
    return true;
  }

  // Length, type, data, then the CRC of type and data.
  bool write_chunk(const char type[4], const u8* data, size_t size) {
    u8 head[8];
    put_be32(head, u32(size));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type), 4);
    if (size > 0) crc = crc32_z(crc, data, size);
    u8 tail[4];
    put_be32(tail, u32(crc));
    return write_bytes(head, 8) && (size == 0 || write_bytes(data, size)) && write_bytes(tail, 4);
  }

 private:
  int m_fd;
};

u8 colour_type(u32 channels) {
  switch (channels) {
    case 1: return 0;  // grey
    case 2: return 4;  // grey and alpha
    case 3: return 2;  // RGB
    default: return 6; // RGBA
  }
}

// Header, the deflated rows (filter byte 0, as stored) and the end marker.
bool encode(ChunkFile& file, u32 width, u32 height, u32 channels, const u8* pixels) {
  static const u8 signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (!file.write_bytes(signature, sizeof signature)) return false;
  u8 ihdr[13];
  put_be32(ihdr, width);
  put_be32(ihdr + 4, height);
  ihdr[8] = 8;  // bits per channel
  ihdr[9] = colour_type(channels);
  ihdr[10] = 0;  // deflate
  ihdr[11] = 0;  // adaptive filtering
  ihdr[12] = 0;  // not interlaced
  if (!file.write_chunk("IHDR", ihdr, sizeof ihdr)) return false;

  z_stream z{};
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return false;
  const u64 row_bytes = u64(width) * channels;
  std::vector<u8> row(size_t(row_bytes) + 1, 0);
  std::vector<u8> out(kChunkBytes);
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  // Compressed bytes collect in `out`; each time it fills it becomes an IDAT.
  auto flush_out = [&]() {
    const size_t produced = out.size() - z.avail_out;
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    return produced == 0 || file.write_chunk("IDAT", out.data(), produced);
  };
  bool ok = true;
  for (u32 y = 0; ok && y < height; ++y) {
    std::memcpy(row.data() + 1, pixels + u64(y) * row_bytes, size_t(row_bytes));
    size_t done = 0;
    while (ok && done < row.size()) {
      // Rows longer than zlib's 32-bit counters go in pieces.
      const size_t piece = std::min<size_t>(row.size() - done, 0x40000000u);
      z.next_in = row.data() + done;
      z.avail_in = uInt(piece);
      while (ok && z.avail_in > 0) {
        if (deflate(&z, Z_NO_FLUSH) == Z_STREAM_ERROR) ok = false;
        if (ok && z.avail_out == 0) ok = flush_out();
      }
      done += piece;
    }
  }
  while (ok) {
    const int rc = deflate(&z, Z_FINISH);
    if (rc == Z_STREAM_ERROR) ok = false;
    if (ok && (z.avail_out == 0 || rc == Z_STREAM_END)) ok = flush_out();
    if (rc == Z_STREAM_END) break;
  }
  deflateEnd(&z);
  return ok && file.write_chunk("IEND", nullptr, 0);
}

}  // namespace

bool write_png(const std::string& path, u32 width, u32 height, u32 channels, const u8* pixels) {
  if (!pixels || width == 0 || height == 0) {
    if (log::level() <= 4) log::write(4, "png write: nothing to write");
    return false;
  }
  if (channels < 1 || channels > 4 || width > kMaxDimension || height > kMaxDimension) {
    if (log::level() <= 4) log::write(4, "png write: encode failed");
    return false;
  }
  if (const std::string why = refusal_to_replace(path); !why.empty()) {
    if (log::level() <= 4) {
      log::write(4, "png write: could not write '%s': %s", path.c_str(), why.c_str());
    }
    return false;
  }
  // A temporary in the same folder, so the final rename never crosses file
  // systems and a failure leaves the old file untouched.
  // The process id and a counter keep the writer threads of both dumpers
  // and the main thread's captures apart.
  static std::atomic<u64> serial{0};
  const std::string temp = path + ".tmp-" + std::to_string(::getpid()) + "-" +
                           std::to_string(serial.fetch_add(1, std::memory_order_relaxed));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (log::level() <= 4) log::write(4, "png write: could not open '%s'", path.c_str());
    return false;
  }
  ChunkFile file(fd);
  bool ok = encode(file, width, height, channels, pixels);
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(temp.c_str());
    if (log::level() <= 4) log::write(4, "png write: could not write '%s'", path.c_str());
  }
  return ok;
}

}  // namespace vrn::render
