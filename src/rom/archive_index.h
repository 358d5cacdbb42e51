#pragma once
// The chips of one load, listed from every archive that may hold them: the
// given archive, its parent's, its device sets' and siblings that share chips.
// Chips are found by CRC32 (or, without one, by name) and read on demand.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "rom/game_spec.h"

namespace vrn::rom {

class SevenZipArchive;

// ZIP archives are numbered 0, 1, 2 ... in the order added; 7z archives
// seven_zip_base + 0, 1, 2 ...
inline constexpr u64 seven_zip_base = 0x100000;

struct ArchiveEntry {
  std::string name;  // as stored, folder part included
  u32 crc32 = 0;     // 0 for a 7z file without a recorded CRC
  u64 size = 0;
  u32 index = 0;     // position in its archive's directory
  u64 archive = 0;
};

struct FileTally {
  u32 found = 0;
  u32 missing = 0;
  // A set none of whose files is present is never complete.
  bool complete() const { return missing == 0 && found != 0; }
};

class ArchiveIndex {
 public:
  ArchiveIndex();
  ~ArchiveIndex();
  ArchiveIndex(const ArchiveIndex&) = delete;
  ArchiveIndex& operator=(const ArchiveIndex&) = delete;

  // Opens one archive, recognised by its first bytes, and lists its files.
  // False (logged) when it cannot be opened or read; nothing else changes.
  bool add_archive(const std::string& path);
  // By CRC32 when the record has one, else by name ignoring ASCII case.
  const ArchiveEntry* find(const RomFile& file) const;
  const ArchiveEntry* find_crc(u32 crc) const;
  // Present files of the set; absent ones count as missing in required regions.
  // A file absent under its CRC32 but present under its alt_crc counts as
  // present, as it does when the region is built.
  FileTally tally(const GameSpec& game) const;
  // The file's uncompressed bytes, CRC-checked.
  bool extract(const ArchiveEntry& entry, std::vector<u8>& out);
  // The last add_archive failed because the system refused access.
  bool permission_denied() const { return m_permission_denied; }

  // Every entry in the order indexed (for listings and tests).
  const std::vector<const ArchiveEntry*>& entries() const { return m_order; }

 private:
  struct ZipArchive;
  void add_entry(ArchiveEntry entry);
  bool add_zip(const std::string& path);
  bool add_seven_zip(const std::string& path);

  std::vector<std::unique_ptr<ZipArchive>> m_zips;
  std::vector<std::unique_ptr<SevenZipArchive>> m_seven_zips;
  // Entries live in stable storage so the pointers handed out stay valid.
  std::vector<std::unique_ptr<ArchiveEntry>> m_storage;
  std::vector<const ArchiveEntry*> m_order;
  std::unordered_map<u32, const ArchiveEntry*> m_by_crc;
  std::unordered_map<std::string, const ArchiveEntry*> m_by_name;
  bool m_permission_denied = false;
};

// Lowers ASCII A to Z only, byte by byte.
std::string ascii_lower(std::string_view text);

}  // namespace vrn::rom
