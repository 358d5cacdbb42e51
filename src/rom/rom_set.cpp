/*
 * Builds a game's memory regions from the contents of its files and keeps them by name in RomSet.
 * build_region works in a fixed order: measure, allocate with the fill byte, place files, run
 * copies, then patch and swap, giving up at the first rule a record breaks. It takes file data as
 * vectors and does no disk access itself, while dump_regions walks a finished set and writes one
 * file per region. The spans RomSet hands out view the vectors in its map, so they last only until
 * that region is replaced.
 */
#include "rom/rom_set.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/log.h"
#include "rom/game_db.h"

namespace vrn::rom {
namespace {

template <typename... Args>
void log_error(const char* format, Args... args) {
  if (vrn::log::level() <= vrn::log::error) vrn::log::write(vrn::log::error, format, args...);
}

// Does no range check, so build_region must have checked offset and width first. The value 0x1234
// with 16 bits is stored as 12 34 when big-endian (shifts 8, 0) and as 34 12 otherwise (shifts 0,
// 8).
void apply_patch(std::vector<u8>& bytes, const RegionSpec& region, const RegionPatch& p) {
  const u32 width = p.bits / 8u;
  for (u32 j = 0; j < width; ++j) {
    const u32 shift = p.big_endian ? 8 * (width - 1 - j) : 8 * j;
    bytes[size_t(p.offset) + j] = u8(p.value >> shift);
  }
  if (vrn::log::level() <= vrn::log::debug)
    vrn::log::write(vrn::log::debug, "region '%s': patched %u bits at 0x%x = 0x%llx (%s-endian)",
                    region.name.c_str(), unsigned(p.bits), p.offset,
                    static_cast<unsigned long long>(p.value), p.big_endian ? "big" : "little");
}

}  // namespace

bool RomSet::has_region(const std::string& name) const { return m_regions.count(name) != 0; }

std::span<const u8> RomSet::region(const std::string& name) const {
  const auto it = m_regions.find(name);
  // A stored region without bytes also yields an empty span; has_region tells the two cases apart.
  if (it == m_regions.end()) return {};
  return it->second;
}

std::span<u8> RomSet::writable_region(const std::string& name) {
  const auto it = m_regions.find(name);
  if (it == m_regions.end()) return {};
  return it->second;
}

std::vector<std::string> RomSet::region_names() const {
  std::vector<std::string> names;
  names.reserve(m_regions.size());
  for (const auto& [name, bytes] : m_regions) names.push_back(name);
  return names;  // std::map with std::less<std::string> orders by byte value
}

void RomSet::set_region(const std::string& name, std::vector<u8> bytes) {
  // Replacing a region frees its old bytes, so spans to it dangle; spans to other regions stay
  // valid because map nodes do not move.
  m_regions[name] = std::move(bytes);
}

u64 RomSet::total_bytes() const {
  u64 total = 0;
  for (const auto& [name, bytes] : m_regions) total += bytes.size();
  return total;
}

std::optional<std::vector<u8>> build_region(const RegionSpec& region,
                                            const std::vector<std::vector<u8>>& files) {
  const char* name = region.name.c_str();
  if (files.size() != region.files.size()) {
    log_error("region '%s': %zu file(s) declared but %zu provided", name, region.files.size(),
              files.size());
    return std::nullopt;
  }
  const auto stride_of = [&](const RomFile& f) -> u64 { return f.stride ? f.stride : region.stride; };
  const auto chunk_of = [&](const RomFile& f) -> u64 { return f.chunk ? f.chunk : region.chunk; };

  // All placement arithmetic is 64-bit: a u32 offset plus stride times a chunk
  // count overflows 32 bits long before it overflows these.
  u64 needed = 0;
  // The end of a file is the end of its last chunk, not of a last stride. Four bytes at offset 1
  // with stride 2 and chunk 1 need 1 + 2 * 3 + 1 = 8 bytes. A partial last chunk is ignored here
  // and rejected in the placement loop.
  for (size_t i = 0; i < files.size(); ++i) {
    const RomFile& f = region.files[i];
    const u64 chunk = chunk_of(f);
    if (files[i].empty() || chunk == 0) continue;
    const u64 chunks = files[i].size() / chunk;
    if (chunks == 0) continue;
    needed = std::max(needed, u64(f.offset) + stride_of(f) * (chunks - 1) + chunk);
  }
  // Only a copy's destination can enlarge a derived size; its source is checked just before the
  // copy runs.
  for (const RegionCopy& c : region.copies) needed = std::max(needed, u64(c.to) + c.size);

  const u64 size = region.size ? u64(region.size) : needed;
  if (size == 0) {
    log_error("region '%s': size is zero and cannot be derived", name);
    return std::nullopt;
  }
  if (size < needed) {
    log_error("region '%s': declared size 0x%zx is too small for its files, which need 0x%zx",
              name, size_t(size), size_t(needed));
    return std::nullopt;
  }
  if (size > max_region_bytes) {
    log_error("region '%s': 0x%zx bytes is more than the 0x%zx-byte limit of a region", name,
              size_t(size), size_t(max_region_bytes));
    return std::nullopt;
  }

  // The fill byte stays visible wherever nothing is placed: between strides, under absent files
  // and in the tail of a larger declared size.
  std::vector<u8> bytes(size_t(size), region.fill);
  for (size_t i = 0; i < files.size(); ++i) {
    const std::vector<u8>& data = files[i];
    if (data.empty()) continue;
    const RomFile& f = region.files[i];
    const u64 stride = stride_of(f), chunk = chunk_of(f);
    if (chunk == 0 || data.size() % chunk != 0) {
      log_error("region '%s': file '%s' is %zu bytes, which is not a multiple of the %u-byte "
                "chunk size",
                name, f.name.c_str(), data.size(), unsigned(chunk));
      return std::nullopt;
    }
    // With no gap between chunks, one copy gives the same result as the loop below.
    if (stride == chunk) {
      std::memcpy(bytes.data() + f.offset, data.data(), data.size());
      continue;
    }
    const u64 chunks = data.size() / chunk;
    for (u64 k = 0; k < chunks; ++k)
      std::memcpy(bytes.data() + f.offset + k * stride, data.data() + k * chunk, size_t(chunk));
  }

  // Copies run in declared order, so a later one can read what an earlier one wrote; memmove lets
  // source and destination overlap.
  for (const RegionCopy& c : region.copies) {
    if (u64(c.from) + c.size > size || u64(c.to) + c.size > size) {
      log_error("region '%s': copy of 0x%zx bytes from 0x%zx to 0x%zx does not fit in 0x%zx", name,
                size_t(c.size), size_t(c.from), size_t(c.to), size_t(size));
      return std::nullopt;
    }
    std::memmove(bytes.data() + c.to, bytes.data() + c.from, c.size);
  }

  for (const RegionPatch& p : region.patches) {
    if (u64(p.offset) + p.bits / 8u > size) {
      log_error("region '%s': patch at 0x%x is outside the region's 0x%zx bytes", name, p.offset,
                size_t(size));
      return std::nullopt;
    }
  }
  // Little-endian patches go in before the swap and are swapped with the
  // data around them; big-endian ones land afterwards exactly as declared.
  for (const RegionPatch& p : region.patches)
    if (!p.big_endian) apply_patch(bytes, region, p);
  // A 16-bit little-endian patch of 0x1234 is in place as 34 12 and becomes 12 34 here. In a
  // region of odd length the last byte stays where it is.
  if (region.byte_swap)
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
  for (const RegionPatch& p : region.patches)
    if (p.big_endian) apply_patch(bytes, region, p);
  return bytes;
}

bool dump_regions(const RomSet& roms, const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    log_error("could not create '%s': %s", folder.c_str(), ec.message().c_str());
    return false;
  }
  for (const std::string& name : roms.region_names()) {
    const std::string path = (fs::path(folder) / region_file_name(name)).string();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
      log_error("could not write '%s'", path.c_str());
      return false;
    }
    const std::span<const u8> bytes = roms.region(name);
    size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), out);
    // Buffered data may reach the disk only at fclose, so a failed close counts as a failed write
    // even if fwrite took everything.
    if (std::fclose(out) != 0 && written == bytes.size()) written = 0;
    if (written != bytes.size()) {
      log_error("short write to '%s': %zu of %zu bytes", path.c_str(), written, bytes.size());
      return false;
    }
    if (vrn::log::level() <= vrn::log::info)
      vrn::log::write(vrn::log::info, "wrote %s (0x%zx bytes)", path.c_str(), bytes.size());
  }
  return true;
}

}  // namespace vrn::rom
