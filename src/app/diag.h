#pragma once
// The inspection tools of the headless runs: plain-text reports on a Model 1
// or Model 2 machine's tile layers, its last frame's geometry output and its
// coprocessor's maths units, and files that capture its video memories, its
// composed picture, its 3D output as a wireframe and as the software
// renderer draws it. They read the machine only through its board views and
// change nothing in it, except that the maths test drives the coprocessor's
// units. Every dump into a folder creates the folder, parents included.
//
// The reports print to standard output; the *_text forms return the same
// text.
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/diag_files.h"
#include "base/types.h"

namespace vrn::hw {
class CoproTgp;
class Model2MachineBase;
}  // namespace vrn::hw

namespace vrn::diag {

// --- diag_tiles.cpp: tile RAM and character RAM as the reports read them -----

inline constexpr u32 layer_image_size = 512;  // pixels a side, 64 x 64 cells
inline constexpr u32 window_mask_words = 1536;

// One layer's whole map drawn with grey character pixels (nibble x 17),
// row-major; all zero for a layer outside 0..3.
std::vector<u8> tile_layer_image(const hw::Model2MachineBase& machine, u32 layer);

struct LayerStats {
  u32 cells_used = 0;  // map entries naming a character other than 0
  u32 foreground = 0;  // entries with bit 15 set
  u32 pixels_set = 0;  // non-zero bytes of the layer image
};
LayerStats tile_layer_stats(const hw::Model2MachineBase& machine, u32 layer,
                            std::span<const u8> image);

std::string tile_registers_text(const hw::Model2MachineBase& machine);
void report_tile_registers(const hw::Model2MachineBase& machine);
// The register table, then the layer table and a sketch of each layer that
// has anything drawn.
std::string tile_layers_text(const hw::Model2MachineBase& machine);
void report_tile_layers(const hw::Model2MachineBase& machine);

// tilemap0..3.pgm and characters.pgm (all 16,384 characters, 64 a row).
bool dump_tile_layers(const hw::Model2MachineBase& machine, const std::string& folder);

// --- diag_geometry.cpp: the last frame's 3D output ---------------------------

std::string geometry_text(const hw::Model2MachineBase& machine);
void report_geometry(const hw::Model2MachineBase& machine);
// wireframe.ppm: every polygon's outline, near ones orange and far ones blue.
bool dump_wireframe(const hw::Model2MachineBase& machine, const std::string& folder);
// display_list.bin and display_list.txt, the list walked from its read start.
bool dump_display_list(const hw::Model2MachineBase& machine, const std::string& folder);

// --- diag_video.cpp, diag_soft.cpp: memories and pictures ------------------

// Raw framebuffers, texture sheets, colour tables, palette and work RAM.
bool dump_video_memories(const hw::Model2MachineBase& machine, const std::string& folder);
// The composed layers below and above the 3D, their union, and one picture
// per layer and category that drew anything (listed on standard output).
bool dump_composed_frame(const hw::Model2MachineBase& machine, const std::string& folder);
// The whole picture as the software renderer draws it, into
// software_NNNNNN.ppm, or software_frame.ppm for index -1.
bool dump_software_frame(const hw::Model2MachineBase& machine, const std::string& folder,
                         int index);

// --- diag_maths.cpp, diag_copro.cpp: the coprocessor's maths units ----------

// The external addresses of a maths unit block: writes of arguments, reads
// of results, as 32-bit words (floats by their bits).
struct MathsPort {
  std::function<void(u32 address, u32 value)> write;
  std::function<u32(u32 address)> read;
};
// Sine, cosine, 2/x, 1.5/sqrt(x) and arctangent against the host's maths
// library: the table of the five units and, for each, the first samples out
// of tolerance. True when every unit is within tolerance.
bool maths_units_text(const MathsPort& port, std::string& out);
// Selects the maths units on the TGP board and prints their table.
bool test_copro_maths(hw::CoproTgp& tgp);

}  // namespace vrn::diag
