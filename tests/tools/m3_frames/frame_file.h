#pragma once
// Model 3 frame files: one VideoFrame as a zlib stream, the folder's VROM in
// a file of its own (it never changes after the board's init). The Python
// side is tests/tools/testsets/m3frame.py, which reads and writes the same
// files; the layout is described there.
#include <string>
#include <vector>

#include "base/types.h"
#include "hw/model3/video_frame.h"

namespace vrn::tools {

inline constexpr char frame_magic[9] = "TVM3FRM1";
inline constexpr char vrom_magic[9] = "TVM3VRM1";

// "frame_000001.m3f" for serial 1.
std::string frame_file_name(u64 serial);
inline constexpr const char* vrom_file_name = "vrom.m3v";

// The uncompressed body of a frame file, and the file itself.
std::vector<u8> encode_frame(const hw::model3::VideoFrame& frame);
bool write_frame_file(const std::string& path, const hw::model3::VideoFrame& frame, std::string* reason);
bool write_vrom_file(const std::string& path, std::span<const u32> vrom, std::string* reason);

// A frame read back: the record plus the memories its spans point at.
struct LoadedFrame {
  hw::model3::VideoFrame frame;
  std::vector<u32> culling_ram_high, culling_ram_low, polygon_ram;
  std::vector<u16> texture_ram;
  std::vector<u8> tilegen_vram;
  u32 vrom_words = 0;
  u32 vrom_crc = 0;
};
// False (with the reason) for a file that is not a whole frame file.
bool read_frame_file(const std::string& path, LoadedFrame& out, std::string* reason);
// The words of a VROM file; false (with the reason) for anything else.
bool read_vrom_file(const std::string& path, std::vector<u32>& out, std::string* reason);
// CRC-32 of VROM words as a frame file records it.
u32 vrom_crc(std::span<const u32> vrom);

}  // namespace vrn::tools
