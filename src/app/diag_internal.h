#pragma once
// Helpers the diagnostic dumps share.
#include <span>
#include <string>

#include "base/types.h"

namespace vrn::diag::detail {

// Creates `folder` with its parents. A failure is logged ("could not create
// '%s': %s") unless `quiet`.
bool make_folder(const std::string& folder, bool quiet = false);
std::string join(const std::string& folder, const std::string& name);
// The bytes as they are; false when the file cannot be opened or written.
bool write_raw(const std::string& path, std::span<const u8> bytes);
// 16- and 32-bit words as little-endian bytes.
bool write_words(const std::string& path, std::span<const u16> words);
bool write_words(const std::string& path, std::span<const u32> words);

// A little-endian 16-bit word of a byte view, 0 past its end.
inline u16 word_at(std::span<const u8> bytes, size_t byte_offset) {
  if (byte_offset >= bytes.size() || bytes.size() - byte_offset < 2) return 0;
  return u16(bytes[byte_offset] | (bytes[byte_offset + 1] << 8));
}

}  // namespace vrn::diag::detail
