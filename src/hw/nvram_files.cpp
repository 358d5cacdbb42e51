/*
 * Builds the paths of a set's saved images and moves them between disk and the board's memories.
 * Loading covers the backup RAM alone, while saving writes both the RAM and the EEPROM. Failures
 * are logged and returned as false rather than thrown, so a board can go on without its files.
 */
#include "hw/nvram_files.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/log.h"
#include "base/file_util.h"
#include "hw/eeprom_93c46.h"

namespace vrn::hw {

std::string nvram_path(const std::string& dir, const std::string& set, const char* extension) {
  return (std::filesystem::path(dir) / (set + extension)).string();
}

void apply_nvram_defaults(std::span<const u8> backup, std::vector<u8>& ram,
                          std::span<const u8> eeprom_image, Eeprom93c46& eeprom) {
  // The two images are judged separately, so a backup of the wrong size leaves the RAM as it was
  // and the EEPROM can still be set.
  if (backup.size() == ram.size()) std::copy(backup.begin(), backup.end(), ram.begin());
  if (eeprom_image.size() == Eeprom93c46::byte_count) {
    std::array<u8, Eeprom93c46::byte_count> bytes;
    std::copy(eeprom_image.begin(), eeprom_image.end(), bytes.begin());
    eeprom.set_bytes(bytes);
  }
}

bool load_backup_ram(const std::string& dir, const std::string& set, std::vector<u8>& ram) {
  const std::string nv = nvram_path(dir, set, ".nv");
  std::error_code ec;
  // With the error code passed in, a path that cannot be examined counts as absent and gives no
  // warning.
  if (!std::filesystem::exists(nv, ec)) return false;
  // No more than the board's backup RAM is read, and only from a regular
  // file: a pipe or a device there would hold the boot up or never end.
  std::string reason;
  std::optional<std::vector<u8>> bytes = read_file_head(nv, ram.size(), &reason);
  if (!bytes) {
    if (log::level() <= log::warn)
      log::write(log::warn, "could not read nvram '%s': %s; ignoring it", nv.c_str(), reason.c_str());
    // A failed read leaves the RAM with what it already held, such as defaults, unlike a short
    // file, which blanks it.
    return false;
  }
  // The read stops at the RAM's size, so a longer file yields its head and only a short one has to
  // be caught here.
  if (bytes->size() < ram.size()) {
    if (log::level() <= log::warn) log::write(log::warn, "nvram '%s' is the wrong size; starting blank", nv.c_str());
    std::fill(ram.begin(), ram.end(), u8(0xFF));
    return false;
  }
  ram = std::move(*bytes);
  if (log::level() <= log::info) log::write(log::info, "loaded nvram from %s", nv.c_str());
  return true;
}

bool save_nvram_files(const std::string& dir, const std::string& set, const std::vector<u8>& ram,
                      const Eeprom93c46& eeprom) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    if (log::level() <= log::warn)
      log::write(log::warn, "could not create '%s': %s", dir.c_str(), ec.message().c_str());
    return false;
  }
  const std::string nv = nvram_path(dir, set, ".nv");
  std::string reason;
  const bool backup_written = write_file_atomic(nv, ram, &reason);
  if (!backup_written && log::level() <= log::warn)
    log::write(log::warn, "could not write nvram to '%s': %s", nv.c_str(), reason.c_str());
  // The EEPROM is written even when the backup RAM could not be, so one failure does not cost both
  // images.
  const bool eeprom_written = eeprom.save_file(nvram_path(dir, set, ".eeprom"));
  return backup_written && eeprom_written;
}

}  // namespace vrn::hw
