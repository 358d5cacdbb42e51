#pragma once
// The files a board keeps in its NVRAM folder between runs: SET.nv, the
// backup RAM, and SET.eeprom, the EEPROM image.
#include <span>
#include <string>
#include <vector>

#include "base/types.h"

namespace vrn::hw {

class Eeprom93c46;

std::string nvram_path(const std::string& dir, const std::string& set, const char* extension);

// The set's default images: `backup` into `ram` and `eeprom_image` into the
// EEPROM, each only when it has exactly the right size.
void apply_nvram_defaults(std::span<const u8> backup, std::vector<u8>& ram,
                          std::span<const u8> eeprom_image, Eeprom93c46& eeprom);

// Reads SET.nv into `ram` when the file exists. A file shorter than `ram`
// leaves it blank (0xFF) with a warning. True when an image was taken.
bool load_backup_ram(const std::string& dir, const std::string& set, std::vector<u8>& ram);

// Makes the folder, writes SET.nv through a temporary file and a rename (a
// failed write leaves the old image as it was) and the EEPROM image beside
// it; each failure is warned with the path and the reason. True when both
// images were written.
bool save_nvram_files(const std::string& dir, const std::string& set, const std::vector<u8>& ram,
                      const Eeprom93c46& eeprom);

}  // namespace vrn::hw
