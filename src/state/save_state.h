#pragma once
// Save-state images, the compressed state files and the per-set slots.
//
// Image (little-endian): "TOVRINST", u32 version, u32 name length, the set
// name, u32 board kind, the machine's serialised body, and optionally the
// host's section: u32 "HOST" tag, u32 length, bytes. A file is "TOVRINSZ", a
// u64 raw size and the image as one zlib stream.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"
#include "rom/board_kind.h"
#include "state/archive.h"

namespace vrn {

namespace hw {
class Machine;
}

using StateBody = std::function<void(Archive&)>;

inline constexpr u32 state_oldest_readable_version = 2;
inline constexpr u32 host_section_tag = 0x54534F48;  // "HOST"
inline constexpr u64 state_max_raw_size = 0x40000000;

// Clears `out` and writes the image of a machine whose set is `game` and
// whose body is `body`. Refused (false) mid-frame.
bool save_state(std::vector<u8>& out, std::string_view game, rom::BoardKind board,
                bool mid_frame, const StateBody& body);
// Checks the header against the running set and board, then loads the body.
// On false the machine holds the state it had before the call.
bool load_state(std::span<const u8> image, std::string_view game, rom::BoardKind board,
                bool mid_frame, const StateBody& body);

// The host's own section of every image (the drive board's decoder and force
// state). A section read while no provider is installed waits in
// `pending_host_state` until one is.
void set_host_state_provider(StateBody provider);
void apply_pending_host_state(std::span<const u8> bytes);
extern std::vector<u8> pending_host_state;

// What a state file must hold to load into the running machine: its set and
// board, checked from the image's first bytes before the rest is inflated,
// and the largest image it may claim.
struct StateFileLimits {
  std::string game;
  rom::BoardKind board{};
  u64 max_raw_size = state_max_raw_size;
};
// The running machine's: its own image's set and board, and twice its
// image's size and 1 MiB more (a state's variable parts never come near
// that). Nothing when the machine gives no image (mid-frame).
std::optional<StateFileLimits> state_file_limits(hw::Machine& machine);

// State files. Writing goes through a temporary file and a rename, so a failed
// save never destroys the previous file. Reading takes regular files only,
// no larger than the largest image allowed could be; with `limits` an image
// of another set or board, or one larger than allowed, is refused from its
// first bytes.
bool write_state_file(const std::string& path, std::span<const u8> image);
bool read_state_file(const std::string& path, std::vector<u8>& image,
                     const StateFileLimits* limits = nullptr);
bool save_state_to_file(hw::Machine& machine, const std::string& path);
bool load_state_from_file(hw::Machine& machine, const std::string& path);

// Slots "quick" and "1" to "4", one file per set and slot.
struct StateSlot {
  std::string slot;
  bool exists = false;
  std::string modified;  // "%Y-%m-%d %H:%M:%S", local time; empty if unknown
};

inline constexpr std::string_view state_slot_names[] = {"quick", "1", "2", "3", "4"};

// True when `name` can stand as one file-name component on every host: not
// empty, at most 200 bytes, no path separator, drive colon, control byte or
// characters reserved on Windows, not "." or "..", no trailing dot or blank.
bool is_safe_file_component(std::string_view name);
bool is_state_slot_name(std::string_view slot);

// The path of a slot's file ("<dir>/<set>.<slot>.tstate"), converting a legacy
// ".vrnstate" file on the way. Empty (with an error logged) when the set or
// slot name cannot name a file.
std::string state_slot_path(const std::string& state_dir, std::string_view set,
                            std::string_view slot);
std::vector<StateSlot> list_state_slots(const std::string& state_dir, std::string_view set);
bool delete_state_slot(const std::string& state_dir, std::string_view set,
                       std::string_view slot);

}  // namespace vrn
