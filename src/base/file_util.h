#pragma once
// Small file helpers shared by everything that keeps files for the user.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/types.h"

namespace vrn {

// Writes `bytes` to a temporary file beside `path` and renames it over `path`,
// so a crash or a full disk mid-write never destroys the previous contents.
// A link is followed and its target replaced; the old file's mode is kept.
// Only a regular file is ever replaced: a path that is, or links to, a pipe,
// a device or a folder is refused before anything is written.
// On failure the old file is left as it was, the temporary is removed, and
// `error` (when given) receives the reason.
// With LinkPolicy::refuse a link at the path is refused like a pipe: for
// files written from downloads, which must land in their folder only.
enum class LinkPolicy { follow, refuse };
bool write_file_atomic(const std::string& path, std::span<const u8> bytes,
                       std::string* error = nullptr, LinkPolicy links = LinkPolicy::follow);
bool write_file_atomic(const std::string& path, const std::string& text,
                       std::string* error = nullptr, LinkPolicy links = LinkPolicy::follow);

// Why a writer that renames a finished temporary over `path` must not: empty
// when `path` is a regular file, a link to one, or not there yet. A rename
// would turn a pipe or a device (a capture sent to /dev/null) into a plain
// file, so such a target is refused before anything is written.
std::string refusal_to_replace(const std::string& path);

// Reads a whole regular file; nothing when it cannot be, with the reason in
// `error` when given. Pipes, devices and folders are refused without being
// opened, so a pipe never waits for a writer and a device never streams
// without end; a file larger than `max_size` is refused before it is read.
std::optional<std::vector<u8>> read_file(const std::string& path,
                                         u64 max_size = u64(1) << 32,
                                         std::string* error = nullptr);
// The first `count` bytes of a regular file (all of a shorter one), refused
// as `read_file` refuses: for images of a fixed size that take a longer
// file's beginning.
std::optional<std::vector<u8>> read_file_head(const std::string& path, u64 count,
                                              std::string* error = nullptr);

// The most a settings or filters file may hold: thousands of times what the
// longest real one takes.
inline constexpr u64 max_settings_file_bytes = u64(4) << 20;

}  // namespace vrn
