#pragma once
// A game's memory regions built from its chip dumps, and the builder that
// places files, copies, patches and the byte swap exactly as a region record
// declares them.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rom/game_spec.h"

namespace vrn::rom {

// Largest region the builder makes. Real boards map at most a few hundred MiB
// per region; the bound keeps a broken record from asking for gigabytes.
inline constexpr u64 max_region_bytes = u64(1) << 30;
// Largest total of all a game's regions: the largest real sets are a small
// fraction of it.
inline constexpr u64 max_game_bytes = u64(2) << 30;

// Region name to bytes. Moved, never copied, on its way into the machine.
class RomSet {
 public:
  RomSet() = default;
  RomSet(RomSet&&) noexcept = default;
  RomSet& operator=(RomSet&&) noexcept = default;
  RomSet(const RomSet&) = delete;
  RomSet& operator=(const RomSet&) = delete;

  bool has_region(const std::string& name) const;
  // Empty span when the set has no region of that name.
  std::span<const u8> region(const std::string& name) const;
  // The same bytes for the machine that owns the set, to patch its own
  // copy (the files are never touched). Valid until the region is replaced.
  std::span<u8> writable_region(const std::string& name);
  // Sorted in byte order.
  std::vector<std::string> region_names() const;
  // A later region of the same name replaces the earlier bytes.
  void set_region(const std::string& name, std::vector<u8> bytes);
  size_t region_count() const { return m_regions.size(); }
  u64 total_bytes() const;

 private:
  std::map<std::string, std::vector<u8>> m_regions;
};

// One data vector per file of the region, in its file order; an empty vector
// is an absent file. Nothing (reason logged) when the files do not fit.
std::optional<std::vector<u8>> build_region(const RegionSpec& region,
                                            const std::vector<std::vector<u8>>& files);

// Writes each region to folder/<name>.bin in sorted order.
bool dump_regions(const RomSet& roms, const std::string& folder);

}  // namespace vrn::rom
