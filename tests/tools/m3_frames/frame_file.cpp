// The frame file layout, little-endian throughout, after zlib inflation:
// the magic, then the VideoFrame's fields in their order; a span or list is
// its element count (u32) and its elements; VROM is its length in words and
// the CRC-32 of its bytes (the words themselves are in the folder's VROM
// file).
#include "tests/tools/m3_frames/frame_file.h"

#include <zlib.h>
#include <algorithm>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "base/file_util.h"

namespace vrn::tools {

namespace {

// Stores video frames and VROM images as zlib-compressed files and loads them back. Writer builds
// the body in memory and Reader walks an inflated one. The body has no field tags, so encode_frame
// and read_frame_file must handle the same fields in the same order and widths. A loaded frame's
// tables go into vectors of LoadedFrame, and the frame's spans are pointed at them last.
struct Writer {
  std::vector<u8> out;
  void bytes(const void* p, size_t n) {
    const u8* b = static_cast<const u8*>(p);
    out.insert(out.end(), b, b + n);
  }
  template <typename T>
  void put(T v) {
    // Low byte first, as many bytes as T has: the u32 0x01020304 goes out as 04 03 02 01.
    for (size_t i = 0; i < sizeof(T); ++i) out.push_back(u8(u64(v) >> (8 * i)));
  }
  template <typename T>
  void words(std::span<const T> s) {
    put(u32(s.size()));
    bytes(s.data(), s.size_bytes());  // the host is little-endian
  }
};

// A failed read clears ok for good, after which get returns 0 and words leaves its vector alone,
// so callers can read every field and test once at the end. It refers to the body without copying
// it, so the body must outlive it.
struct Reader {
  const std::vector<u8>& in;
  size_t at = 0;
  bool ok = true;
  bool bytes(void* p, size_t n) {
    // at does not pass in.size(), so the subtraction cannot wrap, whereas at + n could for a huge
    // n.
    if (!ok || n > in.size() - at) return ok = false;
    if (n) std::memcpy(p, in.data() + at, n);  // an empty table has no storage to copy into
    at += n;
    return true;
  }
  template <typename T>
  T get() {
    T v{};
    u8 b[sizeof(T)] = {};
    if (bytes(b, sizeof(T)))
      for (size_t i = 0; i < sizeof(T); ++i) v = T(v | T(u64(b[i]) << (8 * i)));
    return v;
  }
  template <typename T>
  void words(std::vector<T>& v) {
    const u32 n = get<u32>();
    // The count is checked against the bytes left before resize, so a damaged count cannot ask for
    // a huge allocation. With 10 bytes left, at most 2 u32 elements pass.
    if (!ok || n > (in.size() - at) / sizeof(T)) {
      ok = false;
      return;
    }
    v.resize(n);
    bytes(v.data(), size_t(n) * sizeof(T));
  }
};

bool write_compressed(const std::string& path, const std::vector<u8>& body, std::string* reason) {
  // compressBound gives the worst-case size; compress2 then sets size to the length really used,
  // and the buffer is cut to it. Level 1 favours speed over size.
  uLongf size = compressBound(uLong(body.size()));
  std::vector<u8> packed(size);
  if (compress2(packed.data(), &size, body.data(), uLong(body.size()), 1) != Z_OK) {
    if (reason) *reason = "zlib failed";
    return false;
  }
  packed.resize(size);
  return write_file_atomic(path, packed, reason);
}

}  // namespace

std::string frame_file_name(u64 serial) {
  char name[40];
  // Six digits is a minimum: 42 gives frame_000042.m3f, and longer serials just widen the name.
  // Even a 20-digit serial fits the buffer.
  std::snprintf(name, sizeof name, "frame_%06llu.m3f", static_cast<unsigned long long>(serial));
  return name;
}

std::vector<u8> encode_frame(const hw::model3::VideoFrame& f) {
  Writer w;
  w.bytes(frame_magic, 8);
  // put writes the full width of the field's type, while the reader asks for a fixed type, so
  // changing a field's type changes the format.
  w.put(f.step);
  w.put(f.centre_letterbox);
  w.put(f.serial);
  w.words(f.culling_ram_high);
  w.words(f.culling_ram_low);
  w.words(f.polygon_ram);
  w.put(u32(f.vrom.size()));
  w.put(vrom_crc(f.vrom));
  w.words(f.texture_ram);
  w.words(std::span<const hw::model3::TextureUpdate>(f.texture_updates));
  w.put(f.texture_reload);
  w.put(f.status_bit);
  w.put(f.no_3d);
  // The fixed-size arrays are written without a count, so a change in their length also changes
  // the layout.
  for (u32 m : f.mode_words) w.put(m);
  w.words(f.tilegen_vram);
  w.words(std::span<const hw::model3::TilegenWrite>(f.tilegen_writes));
  for (u32 r : f.tilegen_regs) w.put(r);
  for (const hw::model3::TilegenLineState& l : f.line_state)
    for (u32 r : l.regs) w.put(r);
  // A member is not moved out on return by itself; without std::move the whole buffer would be
  // copied.
  return std::move(w.out);
}

bool write_frame_file(const std::string& path, const hw::model3::VideoFrame& frame, std::string* reason) {
  return write_compressed(path, encode_frame(frame), reason);
}

bool write_vrom_file(const std::string& path, std::span<const u32> vrom, std::string* reason) {
  Writer w;
  w.bytes(vrom_magic, 8);
  w.words(vrom);
  return write_compressed(path, w.out, reason);
}

namespace {

// Files unpack to at most a whole VROM (64 MiB of words) and its header;
// frames are far smaller.
constexpr size_t kMaxUnpacked = (64u << 20) + 4096;

// The inflated contents of a zlib-compressed file, at most kMaxUnpacked each way.
bool read_compressed(const std::string& path, std::vector<u8>& body, std::string* reason) {
  const std::optional<std::vector<u8>> file = read_file(path, kMaxUnpacked);
  if (!file) {
    if (reason) *reason = "cannot read the file";
    return false;
  }
  const std::vector<u8>& packed = *file;
  body.clear();
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  // The cast is for zlib's non-const input pointer; inflate does not write to its input.
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = uInt(packed.size());
  int rc = Z_OK;
  bool too_large = false;
  while (rc == Z_OK) {
    // Stops a small file from expanding without bound when the stream has not reported its end by
    // the cap.
    if (body.size() >= kMaxUnpacked) {
      too_large = true;
      break;
    }
    body.resize(std::min(body.size() + (1u << 20), kMaxUnpacked));
    // resize may have moved the buffer, so the output pointer is worked out again from total_out
    // each turn.
    z.next_out = body.data() + z.total_out;
    z.avail_out = uInt(body.size() - z.total_out);
    rc = inflate(&z, Z_NO_FLUSH);
    // With room left in the output, the same code means that the input ran out, so the loop ends
    // and a cut-off file is refused below.
    if (rc == Z_BUF_ERROR && z.avail_out == 0) rc = Z_OK;  // full: grow and go on
  }
  // Drops the unused tail; the callers compare their read position with this size.
  body.resize(z.total_out);
  inflateEnd(&z);
  if (too_large) {
    if (reason) *reason = "unpacks to more than " + std::to_string(kMaxUnpacked) + " bytes";
    return false;
  }
  if (rc != Z_STREAM_END) {
    if (reason) *reason = "not a zlib stream";
    return false;
  }
  return true;
}

}  // namespace

u32 vrom_crc(std::span<const u32> vrom) {
  return u32(crc32(0, reinterpret_cast<const Bytef*>(vrom.data()), uInt(vrom.size_bytes())));
}

bool read_vrom_file(const std::string& path, std::vector<u32>& out, std::string* reason) {
  std::vector<u8> body;
  if (!read_compressed(path, body, reason)) return false;
  Reader r{body};
  char magic[8];
  if (!r.bytes(magic, 8) || std::memcmp(magic, vrom_magic, 8) != 0) {
    if (reason) *reason = "not a VROM file";
    return false;
  }
  r.words(out);
  // The data must end exactly here. On failure out may already have been changed.
  if (!r.ok || r.at != body.size()) {
    if (reason) *reason = "a short or overlong VROM file";
    return false;
  }
  return true;
}

bool read_frame_file(const std::string& path, LoadedFrame& out, std::string* reason) {
  std::vector<u8> body;
  if (!read_compressed(path, body, reason)) return false;
  Reader r{body};
  char magic[8];
  if (!r.bytes(magic, 8) || std::memcmp(magic, frame_magic, 8) != 0) {
    if (reason) *reason = "not a frame file";
    return false;
  }
  hw::model3::VideoFrame& f = out.frame;
  f.step = r.get<u8>();
  f.centre_letterbox = r.get<u8>();
  f.serial = r.get<u64>();
  r.words(out.culling_ram_high);
  r.words(out.culling_ram_low);
  r.words(out.polygon_ram);
  // Only the length and checksum are stored, so the frame's own vrom span is not set here.
  out.vrom_words = r.get<u32>();
  out.vrom_crc = r.get<u32>();
  r.words(out.texture_ram);
  r.words(f.texture_updates);
  f.texture_reload = r.get<u8>();
  f.status_bit = r.get<u8>();
  f.no_3d = r.get<u8>();
  for (u32& m : f.mode_words) m = r.get<u32>();
  r.words(out.tilegen_vram);
  r.words(f.tilegen_writes);
  for (u32& v : f.tilegen_regs) v = r.get<u32>();
  for (hw::model3::TilegenLineState& l : f.line_state)
    for (u32& v : l.regs) v = r.get<u32>();
  if (!r.ok || r.at != body.size()) {
    if (reason) *reason = "a short or overlong frame file";
    return false;
  }
  // Done only after every vector has its final size, as a resize could leave a span dangling. For
  // the same reason the vectors must not be resized while the frame is in use.
  f.culling_ram_high = out.culling_ram_high;
  f.culling_ram_low = out.culling_ram_low;
  f.polygon_ram = out.polygon_ram;
  f.texture_ram = out.texture_ram;
  f.tilegen_vram = out.tilegen_vram;
  return true;
}

}  // namespace vrn::tools
