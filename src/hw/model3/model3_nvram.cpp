// The NVRAM file: backup RAM, the EEPROM's data and the clock, as a chain of
// named chunks {u32 total, u32 name length, u32 creator length, name,
// creator, data}, all little-endian, the first named "Tovrin NVRAM State".
#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/log.h"
#include "base/file_util.h"
#include "hw/model3/model3.h"
#include "hw/nvram_files.h"
#include "rom/game_db.h"

namespace vrn::hw::model3 {

namespace {

constexpr char first_chunk[] = "Tovrin NVRAM State";
constexpr char creator[] = "Tovrin";
// A good file is about 128 KB; anything far larger is not one.
constexpr u64 max_file = u64(1) << 24;

// Returns 64 bits so that sums of lengths taken from a file cannot wrap. The caller must make sure
// four bytes are there.
u64 get32(std::span<const u8> b, u64 at) {
  return u64(b[at]) | u64(b[at + 1]) << 8 | u64(b[at + 2]) << 16 | u64(b[at + 3]) << 24;
}

void put32(std::vector<u8>& out, u32 v) {
  for (u32 i = 0; i < 4; ++i) out.push_back(u8(v >> (8 * i)));
}

void put_chunk(std::vector<u8>& out, const char* name, std::span<const u8> data) {
  // Both name lengths include the terminating zero, and the total includes the 12-byte header. The
  // clock chunk is 12 + 11 + 7 + 8 = 38 bytes.
  const u32 name_length = u32(std::strlen(name) + 1);
  const u32 creator_length = u32(sizeof creator);
  put32(out, u32(12 + name_length + creator_length + data.size()));
  put32(out, name_length);
  put32(out, creator_length);
  out.insert(out.end(), name, name + name_length);
  out.insert(out.end(), creator, creator + creator_length);
  out.insert(out.end(), data.begin(), data.end());
}

// Backup RAM is kept in the file, and in the ROM defaults, with the bytes of
// each 32-bit word reversed.
void copy_reversed_words(u8* dst, const u8* src, u32 size) {
  // Bytes 11 22 33 44 become 44 33 22 11. Doing it twice restores the input, so loading and saving
  // share it. The size must be a multiple of 4 and the buffers must not overlap.
  for (u32 i = 0; i < size; i += 4)
    for (u32 k = 0; k < 4; ++k) dst[i + k] = src[i + 3 - k];
}

// The EEPROM's words from the first bytes of `bytes`, little-endian.
void load_eeprom_words(Eeprom93c46& eeprom, std::span<const u8> bytes) {
  std::array<u8, Eeprom93c46::byte_count> image;
  // Reads a full image without a check, so callers test the size first.
  std::copy_n(bytes.begin(), image.size(), image.begin());
  eeprom.set_bytes(image);
}

}  // namespace

// The chunk walk runs in 64 bits and checks every field against the bytes
// left, so no length in a file can wrap or reach past its end.
std::span<const u8> find_nvram_chunk(std::span<const u8> image, std::string_view name) {
  const u64 size = image.size();
  u64 at = 0;
  if (size < 12) return {};
  for (;;) {
    // At least 12 bytes remain on every pass, ensured by the test before the loop and the one at
    // its end, so the header can be read.
    const u64 left = size - at;
    const u64 total = get32(image, at);
    const u64 name_length = get32(image, at + 4);
    const u64 creator_length = get32(image, at + 8);
    if (total == 0 || total > left || total < 12 + name_length + creator_length) return {};
    // The stored length counts the terminator, hence the minus one; a zero length is ruled out
    // first. The first chunk with a matching name wins, and one with no data looks the same as a
    // missing one.
    if (name_length != 0 && name_length - 1 == name.size() &&
        std::memcmp(image.data() + at + 12, name.data(), name.size()) == 0) {
      const u64 data = at + 12 + name_length + creator_length;
      return image.subspan(size_t(data), size_t(at + total - data));
    }
    // The total was checked to be at least 12, so the walk moves forward and must end.
    at += total;
    if (size - at < 12) return {};
  }
}

std::string Model3::nvram_path() const {
  if (m_nvram_dir.empty() || m_game.name.empty()) return {};
  // The game name becomes part of the path, so an unsuitable one gives an empty path, which
  // callers treat as having no file.
  if (!rom::is_safe_file_name(m_game.name)) return {};
  return hw::nvram_path(m_nvram_dir, m_game.name, ".nv");
}

std::vector<u8> Model3::nvram_image() const {
  std::vector<u8> out;
  out.reserve(backup_ram_size + 512);
  // The first chunk holds a zero word and the game name with its terminator. apply_nvram_image
  // checks that word.
  std::vector<u8> head(4, 0);
  head.insert(head.end(), m_game.name.begin(), m_game.name.end());
  head.push_back(0);
  put_chunk(out, first_chunk, head);

  const std::array<u8, Eeprom93c46::byte_count> words = m_eeprom.bytes();
  std::vector<u8> eeprom(words.begin(), words.end());
  // These fixed fields follow the EEPROM words. Loading takes just the words from the front of the
  // chunk and ignores them.
  for (u32 v : {0u, 0u, 0u, 1u, 0u, 0u, 0u}) put32(eeprom, v);
  eeprom.push_back(1);
  put32(eeprom, 0);
  put32(eeprom, 0);
  eeprom.push_back(1);
  put_chunk(out, "93C46", eeprom);

  std::vector<u8> backup(backup_ram_size);
  copy_reversed_words(backup.data(), m_backup.data(), backup_ram_size);
  put_chunk(out, "Backup RAM", backup);

  std::vector<u8> clock;
  for (u32 i = 0; i < 8; ++i) clock.push_back(u8(m_rtc.seconds >> (8 * i)));
  put_chunk(out, "Tovrin RTC", clock);
  return out;
}

// Fails before changing anything if the first chunk is absent or its leading word is not zero.
// After that each part is optional: a missing or short chunk leaves the current contents alone.
bool Model3::apply_nvram_image(std::span<const u8> image) {
  const std::span<const u8> head = find_nvram_chunk(image, first_chunk);
  if (head.size() < 4 || get32(head, 0) != 0) return false;
  const std::span<const u8> eeprom = find_nvram_chunk(image, "93C46");
  if (eeprom.size() >= Eeprom93c46::byte_count) load_eeprom_words(m_eeprom, eeprom);
  const std::span<const u8> backup = find_nvram_chunk(image, "Backup RAM");
  if (backup.size() >= backup_ram_size) copy_reversed_words(m_backup.data(), backup.data(), backup_ram_size);
  const std::span<const u8> clock = find_nvram_chunk(image, "Tovrin RTC");
  if (clock.size() >= 8) {
    u64 s = 0;
    for (u32 i = 0; i < 8; ++i) s |= u64(clock[i]) << (8 * i);
    m_rtc.seconds = s;
    // The clock restarts on a whole second, with no fraction left from its earlier state.
    m_rtc.remainder = 0;
  }
  return true;
}

void Model3::load_nvram() {
  // Defaults from the ROM set go in first and the file is applied over them, so whatever the file
  // lacks keeps its default. A default of the wrong size is ignored.
  const std::span<const u8> backup = m_roms.region("backup_ram");
  if (backup.size() == backup_ram_size) copy_reversed_words(m_backup.data(), backup.data(), backup_ram_size);
  const std::span<const u8> eeprom = m_roms.region("eeprom");
  if (eeprom.size() == Eeprom93c46::byte_count) load_eeprom_words(m_eeprom, eeprom);

  if (m_nvram_dir.empty() || m_game.name.empty()) return;
  const std::string path = nvram_path();
  if (path.empty()) {
    log::write(log::warn, "model3: '%s' cannot name an NVRAM file; not loading one", m_game.name.c_str());
    return;
  }
  std::error_code ec;
  // No file yet is normal and passes without a warning, as does having no directory or game name
  // configured.
  if (!std::filesystem::exists(path, ec)) return;
  const std::optional<std::vector<u8>> image = read_file(path, max_file);
  if (!image || !apply_nvram_image(*image))
    log::write(log::warn, "model3: '%s' is not a valid NVRAM file; ignoring it", path.c_str());
}

bool Model3::save_nvram() {
  // Nothing to save counts as success, while a name that cannot form a path is reported as a
  // failure.
  if (m_nvram_dir.empty() || m_game.name.empty()) return true;
  const std::string path = nvram_path();
  if (path.empty()) {
    log::write(log::warn, "model3: '%s' cannot name an NVRAM file; not saving one", m_game.name.c_str());
    return false;
  }
  std::error_code ec;
  // The error code is not examined here: if the directory is missing, the write below fails and
  // logs its own reason.
  std::filesystem::create_directories(m_nvram_dir, ec);
  std::string reason;
  if (!write_file_atomic(path, nvram_image(), &reason)) {
    log::write(log::warn, "model3: cannot write NVRAM '%s' (%s)", path.c_str(), reason.c_str());
    return false;
  }
  return true;
}

}  // namespace vrn::hw::model3
