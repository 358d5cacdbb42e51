/*
 * Lists the files of ZIP and 7z archives in one index and reads single files back out with their
 * size checked. An archive is recognised by its first bytes, opened by the matching reader, and
 * its files are passed to add_entry, which feeds the ordered list and the two lookup maps. The
 * archive stays open in the index, because an entry holds only an archive number and a position,
 * which extract later uses to reach the data. Archives added earlier win when two hold the same
 * chip, so the order of add_archive calls is a priority order.
 */
#include "rom/archive_index.h"

#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/log.h"
#include "rom/seven_zip.h"

namespace vrn::rom {
namespace {

// The largest single chip the index reads. Real chips are at most a few tens
// of MiB; a central directory that claims more is damaged or hostile.
constexpr u64 k_max_entry_bytes = u64(1) << 30;

constexpr u8 k_zip_magic[4] = {0x50, 0x4B, 0x03, 0x04};
constexpr u8 k_seven_zip_magic[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};

// The level is tested first, so nothing is formatted when errors are not being logged.
template <typename... Args>
void log_error(const char* format, Args... args) {
  if (vrn::log::level() <= vrn::log::error) vrn::log::write(vrn::log::error, format, args...);
}

// Returns a copy, since the text libzip hands out belongs to the archive handle.
std::string zip_error_text(zip_t* zip) {
  return zip ? zip_strerror(zip) : "unknown error";
}

}  // namespace

// Names are lowered both when stored and when looked up, so the two sides meet: "EPR-1.BIN" and
// "epr-1.bin" share one key. Bytes outside A to Z pass unchanged.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Owns one libzip handle. Discarding closes it without writing anything back, and the null test
// covers an archive that failed to open.
struct ArchiveIndex::ZipArchive {
  zip_t* zip = nullptr;
  ~ZipArchive() {
    if (zip) zip_discard(zip);
  }
};

// Defined here and not in the header because destroying the unique_ptr members needs the complete
// ZipArchive and SevenZipArchive types.
ArchiveIndex::ArchiveIndex() = default;
ArchiveIndex::~ArchiveIndex() = default;

// The entry gets its own heap block, so the pointer put in the list and both maps survives growth
// of m_storage. If two archives hold a chip with the same CRC, both appear in entries() but
// lookups return the one added first.
void ArchiveIndex::add_entry(ArchiveEntry entry) {
  m_storage.push_back(std::make_unique<ArchiveEntry>(std::move(entry)));
  const ArchiveEntry* e = m_storage.back().get();
  m_order.push_back(e);
  m_by_crc.emplace(e->crc32, e);       // the first entry under a key stays
  m_by_name.emplace(ascii_lower(e->name), e);
}

bool ArchiveIndex::add_archive(const std::string& path) {
  m_permission_denied = false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    // Copied at once, because later library calls may overwrite errno.
    const int err = errno;
    if (err == EACCES || err == EPERM) {
      m_permission_denied = true;
      log_error("permission denied reading '%s' (errno=%d); grant external storage access",
                path.c_str(), err);
    } else {
      log_error("could not open '%s' for reading (errno=%d)", path.c_str(), err);
    }
    return false;
  }
  // A short file is no error in itself: the count read decides which signatures can be tested, so
  // a file of five bytes can match the first but not the second.
  u8 magic[8] = {};
  const size_t got = std::fread(magic, 1, sizeof magic, f);
  std::fclose(f);
  if (got >= 4 && std::memcmp(magic, k_zip_magic, 4) == 0) return add_zip(path);
  if (got >= 6 && std::memcmp(magic, k_seven_zip_magic, 6) == 0) return add_seven_zip(path);
  log_error("'%s' is not a zip or 7z archive (unrecognised signature)", path.c_str());
  return false;
}

bool ArchiveIndex::add_zip(const std::string& path) {
  int code = 0;
  auto archive = std::make_unique<ZipArchive>();
  archive->zip = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!archive->zip) {
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    log_error("could not open '%s' as a zip archive: %s", path.c_str(), zip_error_strerror(&err));
    zip_error_fini(&err);
    return false;
  }
  // The number is the slot the archive will take in m_zips, so the push after the loop must stay
  // the next one made to that vector.
  const u64 number = m_zips.size();
  const zip_int64_t count = zip_get_num_entries(archive->zip, 0);
  u32 added = 0;
  // Positions are stored as u32, so the loop stops at the last one that fits.
  for (zip_int64_t i = 0; i < count && i <= zip_int64_t(0xFFFFFFFF); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    // The raw flag asks for the name bytes as stored, without conversion to another encoding.
    if (zip_stat_index(archive->zip, zip_uint64_t(i), ZIP_FL_ENC_RAW, &st) != 0) continue;
    if (!(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE)) continue;
    const std::string name = st.name;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(archive->zip, zip_uint64_t(i), 0, &opsys, &attributes);
    // Either a trailing slash or the attribute bit is enough to leave the entry out. The
    // attributes start at 0, so when none are obtained the name decides alone.
    if ((!name.empty() && name.back() == '/') || (attributes & 0x10)) continue;
    add_entry({name, (st.valid & ZIP_STAT_CRC) ? u32(st.crc) : 0, u64(st.size), u32(i), number});
    ++added;
  }
  m_zips.push_back(std::move(archive));
  if (vrn::log::level() <= vrn::log::debug)
    vrn::log::write(vrn::log::debug, "indexed %u file(s) from %s (zip)", added, path.c_str());
  return true;
}

bool ArchiveIndex::add_seven_zip(const std::string& path) {
  auto archive = std::make_unique<SevenZipArchive>();
  std::string error;
  if (!archive->open(path, error)) {
    log_error("could not open '%s' as a 7z archive: %s", path.c_str(), error.c_str());
    return false;
  }
  // The base keeps the two kinds of archive apart in one number: the second 7z archive gets
  // 0x100001, whatever the count of ZIP archives.
  const u64 number = seven_zip_base + m_seven_zips.size();
  u32 added = 0;
  const auto& files = archive->files();
  for (size_t i = 0; i < files.size(); ++i) {
    const SevenZipArchive::File& f = files[i];
    if (f.directory) continue;
    add_entry({f.name, f.has_crc ? f.crc : 0, f.size, u32(i), number});
    ++added;
  }
  m_seven_zips.push_back(std::move(archive));
  if (vrn::log::level() <= vrn::log::debug)
    vrn::log::write(vrn::log::debug, "indexed %u file(s) from %s (7z)", added, path.c_str());
  return true;
}

const ArchiveEntry* ArchiveIndex::find_crc(u32 crc) const {
  const auto it = m_by_crc.find(crc);
  return it == m_by_crc.end() ? nullptr : it->second;
}

// A record with a CRC never falls back to its name, so a file of the right name but other contents
// is not taken for the chip.
const ArchiveEntry* ArchiveIndex::find(const RomFile& file) const {
  if (file.has_crc) return find_crc(file.crc);
  const auto it = m_by_name.find(ascii_lower(file.name));
  return it == m_by_name.end() ? nullptr : it->second;
}

// Absent files in optional regions are not counted at all. With two of three required files
// present and one optional file absent, the result is found 2, missing 1.
FileTally ArchiveIndex::tally(const GameSpec& game) const {
  FileTally t;
  for (const RegionSpec& region : game.regions) {
    for (const RomFile& file : region.files) {
      const bool present =
          find(file) || (file.has_crc && file.has_alt_crc && find_crc(file.alt_crc));
      if (present)
        ++t.found;
      else if (region.required)
        ++t.missing;
    }
  }
  return t;
}

// The archive number picks the reader: numbers from seven_zip_base up go to the 7z branch, lower
// ones index m_zips directly. The buffer is emptied first, so old contents never mix with the new.
bool ArchiveIndex::extract(const ArchiveEntry& entry, std::vector<u8>& out) {
  out.clear();
  if (entry.size > k_max_entry_bytes) {
    log_error("could not extract '%s': %s", entry.name.c_str(),
              "the archive declares an implausibly large file");
    return false;
  }
  if (entry.archive >= seven_zip_base) {
    const u64 which = entry.archive - seven_zip_base;
    std::string error = "no such archive";
    // The range test comes first and guards the element access; when it fails, the preset error
    // text is what gets logged.
    if (which >= m_seven_zips.size() || !m_seven_zips[size_t(which)]->extract(entry.index, out, error)) {
      log_error("could not extract '%s': %s", entry.name.c_str(), error.c_str());
      out.clear();
      return false;
    }
    if (out.size() != entry.size) {
      log_error("could not extract '%s': %s", entry.name.c_str(), "size mismatch");
      return false;
    }
    return true;
  }
  if (entry.archive >= m_zips.size()) {
    log_error("could not extract '%s': %s", entry.name.c_str(), "no such archive");
    return false;
  }
  zip_t* zip = m_zips[size_t(entry.archive)]->zip;
  // No bytes have CRC 0: an empty entry that claims another CRC must not
  // stand in for the chip with that CRC.
  if (entry.size == 0) {
    if (entry.crc32 == 0) return true;
    log_error("could not extract '%s': %s", entry.name.c_str(), "CRC error");
    return false;
  }
  zip_file_t* file = zip_fopen_index(zip, entry.index, 0);
  if (!file) {
    log_error("could not extract '%s': %s", entry.name.c_str(), zip_error_text(zip).c_str());
    return false;
  }
  // Read straight into the destination; grow only as data arrives so a
  // forged size in the directory cannot force a large allocation up front.
  size_t used = 0;
  bool ok = true;
  std::string reason;
  while (used < entry.size) {
    // The buffer grows when full, to 16 MiB first and then to double, capped at the declared size:
    // a 40 MiB file goes through 16, 32 and 40 MiB.
    if (used == out.size())
      out.resize(size_t(std::min<u64>(entry.size, used == 0 ? u64(16) << 20 : u64(used) * 2)));
    const zip_int64_t n = zip_fread(file, out.data() + used, out.size() - used);
    if (n < 0) {
      ok = false;
      reason = zip_file_strerror(file);
      break;
    }
    // No more data before the declared size is reached; the length test after the loop turns this
    // into a failure.
    if (n == 0) break;
    used += size_t(n);
  }
  // After a full read the capped growth makes out.size() equal to entry.size, so the CRC below
  // covers exactly the bytes read. After a short read the buffer may have an unfilled tail, and it
  // is cleared with the failure.
  if (ok && used != entry.size) {
    ok = false;
    reason = "the file is shorter than its directory entry says";
  }
  zip_fclose(file);
  // The library checks the CRC at the end of a full read; checking again
  // here keeps the guarantee independent of how the entry was stored.
  if (ok && u32(crc32_z(0, out.data(), out.size())) != entry.crc32) {
    ok = false;
    reason = "CRC error";
  }
  if (!ok) {
    log_error("could not extract '%s': %s", entry.name.c_str(), reason.c_str());
    out.clear();
    return false;
  }
  return true;
}

}  // namespace vrn::rom
