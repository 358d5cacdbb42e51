/*
 * Builds and reads save-state images, wraps them in compressed files and manages the named slots
 * those files live in. An image is a header with set name and board, the machine body and an
 * optional host section; a file puts a magic and the raw size before one zlib stream. Loading goes
 * from file to image to machine, with the header checked before the body runs. Machine and host
 * state are each backed up first, so a failed read is rolled back. The host provider and the bytes
 * waiting for it are shared by the whole program.
 */
#include "state/save_state.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "app/log.h"
#include "base/file_util.h"
#include "hw/machine.h"

namespace vrn {

// Holds the host section of the last loaded image while no provider is set;
// set_host_state_provider applies it and empties it.
std::vector<u8> pending_host_state;

namespace {

// Images and files have separate magics, which lets read_state_file tell a bare image from a
// compressed one. New data gets the first of each pair, and both are accepted when reading.
constexpr char image_magic[8] = {'T', 'O', 'V', 'R', 'I', 'N', 'S', 'T'};
constexpr char legacy_image_magic[8] = {'V', 'R', 'N', 'S', 'T', 'A', 'T', 'E'};
constexpr char file_magic[8] = {'T', 'O', 'V', 'R', 'I', 'N', 'S', 'Z'};
constexpr char legacy_file_magic[8] = {'V', 'R', 'N', 'S', 'T', 'A', 'T', 'Z'};
// Eight bytes of magic, then the raw size as a little-endian u64.
constexpr size_t file_header_size = 16;

// Returned by reference so that set_host_state_provider can assign through it. An empty function
// means images are written without a host section.
StateBody& host_provider() {
  static StateBody provider;
  return provider;
}

bool starts_with(std::span<const u8> bytes, const char (&magic)[8]) {
  return bytes.size() >= 8 && std::memcmp(bytes.data(), magic, 8) == 0;
}

u32 read_le32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

u64 read_le64(const u8* p) { return u64(read_le32(p)) | u64(read_le32(p + 4)) << 32; }

// Names from an image are outside input: keep control bytes out of the log.
std::string printable(std::string_view text) {
  std::string out(text.substr(0, 64));
  for (char& c : out)
    if (u8(c) < 0x20 || c == 0x7F) c = '?';
  if (text.size() > 64) out += "...";
  return out;
}

bool log_on(int level) { return log::level() <= level; }

// Inflates one zlib stream into exactly `raw_size` bytes. The output grows
// with what the stream really produces, so a header that lies about the size
// cannot make us allocate more than the data supports.
bool inflate_exact(std::span<const u8> in, u64 raw_size, std::vector<u8>& out) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  // One byte beyond the raw size shows whether the stream holds more.
  const u64 cap = raw_size + 1;
  // The buffer starts at four times the input but at least 64 KiB, then doubles. For 1000 packed
  // bytes and a raw size of 300000 it goes 65536, 131072, 262144, 300001.
  u64 size = std::min<u64>(cap, std::max<u64>(u64(64) << 10, u64(in.size()) * 4));
  out.resize(size_t(size));
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = uInt(in.size());
  zs.next_out = out.data();
  zs.avail_out = uInt(size);
  bool ok = false;
  for (;;) {
    const int ret = inflate(&zs, Z_NO_FLUSH);
    if (ret == Z_STREAM_END) {
      // A stream that ends early or yields one byte too many both miss this equality.
      ok = zs.total_out == raw_size;
      break;
    }
    // Z_BUF_ERROR with a full buffer only asks for more room. With room left it means the input
    // ran out before the stream ended, so the data is truncated.
    const bool progress_possible = ret == Z_OK || (ret == Z_BUF_ERROR && zs.avail_out == 0);
    if (!progress_possible) break;
    if (zs.avail_out != 0) continue;
    if (size >= cap) break;  // more output than the header announced
    const u64 grown = std::min<u64>(cap, size * 2);
    out.resize(size_t(grown));
    // The resize may have moved the buffer, so zlib's output pointer is set again, just past the
    // bytes already written.
    zs.next_out = out.data() + size;
    zs.avail_out = uInt(grown - size);
    size = grown;
  }
  inflateEnd(&zs);
  if (!ok) {
    out.clear();
    return false;
  }
  out.resize(size_t(raw_size));
  return true;
}

std::string local_time_text(const std::filesystem::path& path) {
  std::error_code ec;
  const auto stamp = std::filesystem::last_write_time(path, ec);
  if (ec) return {};
  // The file clock may count from another epoch than the system clock, so the stamp is converted
  // before it becomes a time_t.
  const auto sys = std::chrono::file_clock::to_sys(stamp);
  const std::time_t t = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys));
  const std::tm* tm = std::localtime(&t);
  if (!tm) return {};
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", tm) == 0) return {};
  return text;
}

// Checks the first bytes of an image of `size` bytes against the running
// set and board, logging why it is refused. `head` may be only the image's
// beginning: it holds at least the header of an image of the running set.
bool state_header_matches(std::span<const u8> head, u64 size, std::string_view game,
                          rom::BoardKind board) {
  auto refuse = [](const char* text) {
    if (log_on(log::error)) log::write(log::error, "%s", text);
    return false;
  };
  // The layout is magic at 0, version at 8, name length at 12, name at 16, then the board. For a
  // three-letter set name the board is at 19 and the body starts at 23.
  if (!starts_with(head, image_magic) && !starts_with(head, legacy_image_magic))
    return refuse("save-state: bad magic (not a save state)");
  if (size < 12 || head.size() < 12) return refuse("save-state: truncated header (no version)");
  const u32 version = read_le32(head.data() + 8);
  if (version < state_oldest_readable_version || version > state_format_version) {
    if (log_on(log::error))
      log::write(log::error,
                 "save-state: format version %u, this build reads %u to %u; the file is from a "
                 "different version and cannot be loaded",
                 version, state_oldest_readable_version, state_format_version);
    return false;
  }
  if (size < 16 || head.size() < 16) return refuse("save-state: truncated header (no game length)");
  // Kept in 64 bits so that adding 20 to a forged length near 4 GiB cannot wrap below the size.
  const u64 name_length = read_le32(head.data() + 12);
  if (size < 16 + name_length + 4) return refuse("save-state: truncated header (game name / board)");
  // The view is clipped to the bytes at hand, which still allows a foreign set to be named in the
  // log when only the image's beginning was inflated.
  const std::string_view name(reinterpret_cast<const char*>(head.data() + 16),
                              size_t(std::min<u64>(name_length, head.size() - 16)));
  // The stored length is compared as well, since a clipped view could match the name by accident.
  if (name_length != game.size() || name != game) {
    if (log_on(log::error))
      log::write(log::error, "save-state: state is for '%s', running '%s' \u2014 refused",
                 printable(name).c_str(), printable(game).c_str());
    return false;
  }
  if (head.size() < 16 + name_length + 4) return refuse("save-state: truncated header (game name / board)");
  const u32 kind = read_le32(head.data() + 16 + name_length);
  if (kind != u32(board)) return refuse("save-state: board mismatch \u2014 refused");
  return true;
}

// The first `count` bytes of one zlib stream (fewer when it ends sooner);
// nothing when the stream is damaged before them.
std::optional<std::vector<u8>> inflate_head(std::span<const u8> in, size_t count) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return std::nullopt;
  std::vector<u8> out(count);
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = uInt(in.size());
  zs.next_out = out.data();
  zs.avail_out = uInt(count);
  int ret = Z_OK;
  while (zs.avail_out != 0 && ret == Z_OK) ret = inflate(&zs, Z_NO_FLUSH);
  // Running out of input before the requested bytes are there leaves Z_BUF_ERROR with room in the
  // output, which counts as damage. A clean end of stream is accepted and gives a shorter result.
  const bool ok = ret == Z_OK || ret == Z_STREAM_END || (ret == Z_BUF_ERROR && zs.avail_out == 0);
  out.resize(size_t(zs.total_out));
  inflateEnd(&zs);
  if (!ok) return std::nullopt;
  return out;
}

// The largest file that can hold an image of `raw` bytes, stored or
// compressed.
u64 largest_state_file(u64 raw) { return file_header_size + compressBound(uLong(raw)); }

}  // namespace

bool save_state(std::vector<u8>& out, std::string_view game, rom::BoardKind board,
                bool mid_frame, const StateBody& body) {
  if (mid_frame) {
    if (log_on(log::error))
      log::write(log::error, "save_state called mid-frame; only allowed between frames");
    return false;
  }
  out.clear();
  Archive ar(out, state_format_version);
  ar.io_bytes(const_cast<char*>(image_magic), sizeof image_magic);
  u32 version = state_format_version;
  ar.io_u32(version);
  u32 name_length = u32(game.size());
  ar.io_u32(name_length);
  ar.io_bytes(const_cast<char*>(game.data()), game.size());
  u32 kind = u32(board);
  ar.io_u32(kind);
  // The body has no length field, so the host section can be found only by reading exactly what
  // was written here.
  body(ar);
  if (const StateBody& provider = host_provider()) {
    // The host state is collected in its own vector so that it is stored with a length. A loader
    // without a provider can then lift it out as plain bytes and keep it for later.
    std::vector<u8> section;
    Archive host(section, state_format_version);
    provider(host);
    u32 tag = host_section_tag;
    ar.io_u32(tag);
    ar.io_byte_vector(section);
  }
  return true;
}

bool load_state(std::span<const u8> image, std::string_view game, rom::BoardKind board,
                bool mid_frame, const StateBody& body) {
  if (mid_frame) {
    if (log_on(log::error))
      log::write(log::error, "load_state called mid-frame; only allowed between frames");
    return false;
  }
  if (!state_header_matches(image, image.size(), game, board)) return false;
  const u32 version = read_le32(image.data() + 8);
  const u64 name_length = read_le32(image.data() + 12);

  std::vector<u8> scratch;
  {
    // The backup uses the current format version, whatever the image's version is, and the restore
    // below must use the same one to read it back.
    Archive backup(scratch, state_format_version);
    body(backup);
  }
  // The 20 bytes are magic, version, name length and board; the header check has already shown
  // that the image holds them and the name.
  Archive ar(image.subspan(size_t(20 + name_length)), version);
  body(ar);
  // By now the body may have overwritten part of the machine, so the backup is loaded over it
  // before the refusal is reported.
  if (ar.failed()) {
    if (log_on(log::error))
      log::write(log::error, "save-state: state is truncated or corrupt \u2014 rolling back");
    Archive restore(std::span<const u8>(scratch), state_format_version);
    body(restore);
    return false;
  }

  // Bytes still waiting from an earlier load belong to a state that has just been replaced. They
  // are dropped only here, so a refused image leaves them alone.
  pending_host_state.clear();
  // An image that ends with the body has no host section and is complete. From here on nothing
  // fails the load: a damaged section costs only a warning.
  if (ar.remaining() >= 4) {
    u32 tag = 0;
    ar.io_u32(tag);
    std::vector<u8> section;
    if (tag == host_section_tag) ar.io_byte_vector(section);
    if (tag == host_section_tag && !ar.failed()) {
      if (host_provider()) {
        apply_pending_host_state(section);
      } else {
        pending_host_state = std::move(section);
      }
    } else if (log_on(log::warn)) {
      log::write(log::warn, "save-state: state ends with bytes that are no host section, ignored");
    }
  }
  return true;
}

void apply_pending_host_state(std::span<const u8> bytes) {
  const StateBody& provider = host_provider();
  if (!provider) return;
  // The provider's present state is saved first, because a failed read may leave it partly
  // overwritten.
  std::vector<u8> own;
  {
    Archive backup(own, state_format_version);
    provider(backup);
  }
  Archive ar(bytes, state_format_version);
  provider(ar);
  if (ar.failed()) {
    if (log_on(log::warn))
      log::write(log::warn, "save-state: the drive board's state does not read; it keeps its own");
    Archive restore(std::span<const u8>(own), state_format_version);
    provider(restore);
    return;
  }
  if (log_on(log::debug))
    log::write(log::debug, "save-state: the drive board's state restored (%zu bytes)",
               bytes.size());
}

void set_host_state_provider(StateBody provider) {
  host_provider() = std::move(provider);
  if (host_provider() && !pending_host_state.empty()) {
    // Applying may not run against the vector it reads from.
    std::vector<u8> waiting = std::move(pending_host_state);
    apply_pending_host_state(waiting);
  }
  // This runs in every case: it empties the moved-from vector, and removing the provider also
  // discards bytes still waiting.
  pending_host_state.clear();
}

bool write_state_file(const std::string& path, std::span<const u8> image) {
  if (u64(image.size()) > state_max_raw_size) {
    // A reader refuses raw sizes above this bound, so such a file could never
    // be loaded again: better to say so now than to report a useless save.
    if (log_on(log::error))
      log::write(log::error, "save-state: the state is too large to store (%zu bytes)",
                 image.size());
    return false;
  }
  // A folder that cannot be made is the real reason the write below would
  // fail ("No such file or directory" says nothing of a read-only disk).
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) {
      if (log_on(log::error))
        log::write(log::error, "save-state: could not create '%s': %s", parent.string().c_str(),
                   ec.message().c_str());
      return false;
    }
  }
  const uLong bound = compressBound(uLong(image.size()));
  // The compressed stream is written straight behind the space left for the header, so it needs no
  // second copy.
  std::vector<u8> file(file_header_size + bound);
  // On input this is the room available; compress2 replaces it with the length really used, which
  // the resize below relies on. Level 1 is zlib's fastest.
  uLongf packed = bound;
  if (compress2(file.data() + file_header_size, &packed, image.data(), uLong(image.size()), 1) !=
      Z_OK) {
    if (log_on(log::error)) log::write(log::error, "save-state: could not compress the state");
    return false;
  }
  std::memcpy(file.data(), file_magic, 8);
  const u64 raw = image.size();
  // Least significant byte first, as read_le64 expects it.
  for (int i = 0; i < 8; ++i) file[8 + i] = u8(raw >> (8 * i));
  file.resize(file_header_size + packed);
  std::string reason;
  if (!write_file_atomic(path, file, &reason)) {
    if (log_on(log::error))
      log::write(log::error, "save-state: could not write '%s': %s", path.c_str(), reason.c_str());
    return false;
  }
  if (log_on(log::info))
    log::write(log::info, "save-state: wrote %zu bytes (%zu raw) to '%s'", file.size(),
               image.size(), path.c_str());
  return true;
}

std::optional<StateFileLimits> state_file_limits(hw::Machine& machine) {
  std::vector<u8> own;
  // The machine's own fresh image supplies the set name, the board and a typical size, read at the
  // offsets save_state uses.
  if (!machine.save_state_data(own) || own.size() < 16) return std::nullopt;
  const u64 name_length = read_le32(own.data() + 12);
  if (own.size() < 16 + name_length + 4) return std::nullopt;
  StateFileLimits limits;
  limits.game.assign(reinterpret_cast<const char*>(own.data() + 16), size_t(name_length));
  limits.board = rom::BoardKind(read_le32(own.data() + 16 + name_length));
  // Twice the present size plus 1 MiB leaves room for states that vary in length: an 8 MiB image
  // allows 17 MiB, unless state_max_raw_size is lower.
  limits.max_raw_size = std::min<u64>(state_max_raw_size, 2 * u64(own.size()) + (u64(1) << 20));
  return limits;
}

bool read_state_file(const std::string& path, std::vector<u8>& image, const StateFileLimits* limits) {
  const u64 max_raw = limits ? limits->max_raw_size : state_max_raw_size;
  std::string reason;
  // The size bound is passed to the read itself, derived from the largest raw image that would be
  // accepted.
  std::optional<std::vector<u8>> read = read_file(path, largest_state_file(max_raw), &reason);
  if (!read) {
    if (log_on(log::error))
      log::write(log::error, "save-state: could not open '%s' for reading: %s", path.c_str(),
                 reason.c_str());
    return false;
  }
  std::vector<u8> bytes = std::move(*read);
  if (bytes.empty()) {
    if (log_on(log::error))
      log::write(log::error, "save-state: '%s' is empty or unreadable", path.c_str());
    return false;
  }
  // A file without the file magic is handed back unchanged as a bare image, and its header is left
  // for load_state to check.
  if (bytes.size() < file_header_size ||
      (!starts_with(bytes, file_magic) && !starts_with(bytes, legacy_file_magic))) {
    image = std::move(bytes);
    return true;
  }
  const u64 raw_size = read_le64(bytes.data() + 8);
  if (raw_size < 1 || raw_size > state_max_raw_size) {
    if (log_on(log::error))
      log::write(log::error, "save-state: '%s' is corrupt (bad size)", path.c_str());
    return false;
  }
  const std::span<const u8> stream = std::span<const u8>(bytes).subspan(file_header_size);
  // The image's header first: a state of another set or board, or one that
  // claims more than this board's could hold, is refused before the rest is
  // inflated. An image no longer than that header is inflated whole below.
  const size_t head_size = limits ? 16 + 256 + limits->game.size() + 4 : 0;
  if (limits && raw_size > head_size) {
    const std::optional<std::vector<u8>> head = inflate_head(stream, head_size);
    if (!head) {
      if (log_on(log::error))
        log::write(log::error, "save-state: '%s' is corrupt or truncated", path.c_str());
      return false;
    }
    // The announced raw size is passed along with the partial head, so the length checks apply to
    // the whole image. A foreign set is thus reported as such before its size is judged.
    if (!state_header_matches(*head, raw_size, limits->game, limits->board)) return false;
    if (raw_size > limits->max_raw_size) {
      if (log_on(log::error))
        log::write(log::error,
                   "save-state: '%s' claims a %llu-byte state; this board's are at most %llu",
                   path.c_str(), static_cast<unsigned long long>(raw_size),
                   static_cast<unsigned long long>(limits->max_raw_size));
      return false;
    }
  }
  std::vector<u8> raw;
  if (!inflate_exact(stream, raw_size, raw)) {
    if (log_on(log::error))
      log::write(log::error, "save-state: '%s' is corrupt or truncated", path.c_str());
    return false;
  }
  // Images too short for the early check get the same header check here, after full inflation.
  if (limits && raw_size <= head_size && !state_header_matches(raw, raw.size(), limits->game, limits->board))
    return false;
  // The caller's vector is replaced only on success; the refusals above leave it as it was.
  image = std::move(raw);
  return true;
}

bool save_state_to_file(hw::Machine& machine, const std::string& path) {
  std::vector<u8> image;
  if (!machine.save_state_data(image)) return false;
  return write_state_file(path, image);
}

bool load_state_from_file(hw::Machine& machine, const std::string& path) {
  const std::optional<StateFileLimits> limits = state_file_limits(machine);
  std::vector<u8> image;
  // Without limits the file is still read, bounded by state_max_raw_size alone and with no early
  // header check.
  if (!read_state_file(path, image, limits ? &*limits : nullptr)) return false;
  if (!machine.load_state_data(image)) return false;
  if (log_on(log::info)) log::write(log::info, "save-state: loaded '%s'", path.c_str());
  return true;
}

bool is_safe_file_component(std::string_view name) {
  if (name.empty() || name.size() > 200 || name == "." || name == "..") return false;
  for (char c : name) {
    // Where char is signed, a UTF-8 byte of 0x80 or more would be negative and fail the control
    // test below; as u8 it passes.
    const u8 b = u8(c);
    if (b < 0x20 || b == 0x7F) return false;
    if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) return false;
  }
  // Windows drops trailing dots and blanks, which would alias another name.
  return name.back() != '.' && name.back() != ' ';
}

bool is_state_slot_name(std::string_view slot) {
  for (std::string_view known : state_slot_names)
    if (slot == known) return true;
  return false;
}

std::string state_slot_path(const std::string& state_dir, std::string_view set,
                            std::string_view slot) {
  // An empty path is returned only for a bad set or slot name, so callers can test for it.
  if (!is_safe_file_component(set) || !is_state_slot_name(slot)) {
    if (log_on(log::error))
      log::write(log::error, "save-state: '%s' slot '%s' cannot name a state file",
                 printable(set).c_str(), printable(slot).c_str());
    return {};
  }
  namespace fs = std::filesystem;
  const std::string stem = std::string(set) + "." + std::string(slot);
  const std::string path = (fs::path(state_dir) / (stem + ".tstate")).string();
  const std::string legacy = (fs::path(state_dir) / (stem + ".vrnstate")).string();
  std::error_code ec;
  // An existing new-style file wins and the legacy one is left untouched. Only a lone legacy file
  // goes on to be converted, so asking for a path can write to the disk.
  if (fs::exists(path, ec) || !fs::exists(legacy, ec)) return path;

  std::vector<u8> image;
  // When the conversion fails at any step, the new path is still returned and the legacy file
  // stays, so the next call tries again.
  if (!read_state_file(legacy, image)) return path;
  // Both magics are eight bytes, so the swap happens in place and the rest of the image is kept.
  if (starts_with(image, legacy_image_magic)) std::memcpy(image.data(), image_magic, 8);
  if (!write_state_file(path, image)) return path;
  // The legacy file goes only after the new one has been written.
  fs::remove(legacy, ec);
  if (log_on(log::info))
    log::write(log::info, "save-state: converted '%s' to '%s'", legacy.c_str(), path.c_str());
  return path;
}

std::vector<StateSlot> list_state_slots(const std::string& state_dir, std::string_view set) {
  std::vector<StateSlot> slots;
  for (std::string_view name : state_slot_names) {
    StateSlot slot;
    slot.slot = std::string(name);
    // Each lookup may convert a legacy file, so old slots are listed too. A set name that is
    // refused gives an empty path, and its slots are listed as not existing.
    const std::string path = state_slot_path(state_dir, set, name);
    std::error_code ec;
    slot.exists = !path.empty() && std::filesystem::exists(path, ec);
    if (slot.exists) slot.modified = local_time_text(path);
    slots.push_back(std::move(slot));
  }
  return slots;
}

bool delete_state_slot(const std::string& state_dir, std::string_view set,
                       std::string_view slot) {
  // Going through state_slot_path converts a legacy file first, so the remove below takes away the
  // slot's only copy and no old file brings it back.
  const std::string path = state_slot_path(state_dir, set, slot);
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::remove(path, ec);
  // Removing a file that does not exist sets no error, so deleting an empty slot succeeds.
  if (ec) {
    if (log_on(log::error))
      log::write(log::error, "save-state: could not delete '%s': %s", path.c_str(),
                 ec.message().c_str());
    return false;
  }
  return true;
}

}  // namespace vrn
