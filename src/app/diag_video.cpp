/*
 * Saves the machine's video memories as binary files and its composed 2D picture as images, with a
 * table of what the tile layers contribute. The memory dump copies buffers out as they are and
 * skips empty ones. The frame dump works from the video unit's finished buffers below and above
 * the 3D picture, merges them, then redraws the layers one category at a time into a scratch
 * buffer. A pixel whose top byte is 0 counts as not drawn throughout.
 */
#include <cstdio>
#include <vector>

#include "app/diag.h"
#include "app/diag_internal.h"
#include "app/log.h"
#include "app/text_format.h"
#include "hw/model2/model2_machine_base.h"
#include "hw/model2/model2_video.h"

namespace vrn::diag {
namespace {

constexpr u32 frame_pixels = frame_width * frame_height;
// A grey that lets black pixels of a partial picture stand out from places where nothing was
// drawn.
constexpr u32 layer_background = 0x404040;

// Black that was drawn, such as 0xFF000000, is counted, while a plain 0 is not.
u32 drawn_pixels(std::span<const u32> pixels) {
  u32 n = 0;
  for (u32 p : pixels)
    if (p >> 24) ++n;
  return n;
}

}  // namespace

// The framebuffers are the required part: failing to write one ends the dump with false. An empty
// bank is skipped and is not a failure.
bool dump_video_memories(const hw::Model2MachineBase& machine, const std::string& folder) {
  if (!detail::make_folder(folder, true)) return false;
  const char* const framebuffers[2] = {"/framebuffer_a.bin", "/framebuffer_b.bin"};
  for (i32 bank = 0; bank < 2; ++bank) {
    const std::span<const u16> words = machine.framebuffer(bank);
    if (!words.empty() && !detail::write_words(folder + framebuffers[bank], words)) return false;
  }
  // The rest is kept when it can be; a file that cannot be written is left out.
  const char* const sheets[2] = {"/texture0.bin", "/texture1.bin"};
  for (i32 bank = 0; bank < 2; ++bank) {
    const std::span<const u32> words = machine.texture_ram(bank);
    if (!words.empty()) detail::write_words(folder + sheets[bank], words);
  }
  if (!machine.color_xlat_ram().empty())
    detail::write_words(folder + "/colorxlat.bin", machine.color_xlat_ram());
  if (!machine.palette_ram().empty())
    detail::write_words(folder + "/palette_ram.bin", machine.palette_ram());
  if (!machine.work_ram().empty()) detail::write_raw(folder + "/work_ram.bin", machine.work_ram());
  return true;
}

bool dump_composed_frame(const hw::Model2MachineBase& machine, const std::string& folder) {
  if (!detail::make_folder(folder)) return false;
  const hw::Model2Video& video = machine.video();
  // Pen 0 fills the places that neither buffer covers; without pens opaque black is used.
  const u32 background = video.m_pens.empty() ? 0xFF000000u : video.m_pens[0];
  // The results of these two raw dumps are ignored, so a failure here does not stop the pictures.
  detail::write_raw(detail::join(folder, "tile_ram.bin"), machine.tile_ram());
  detail::write_raw(detail::join(folder, "char_ram.bin"), machine.char_ram());

  const std::span<const u32> below = video.m_below;
  const std::span<const u32> above = video.m_above;
  if (!write_ppm_over(detail::join(folder, "frame_below.ppm"), below, layer_background) ||
      !write_ppm_over(detail::join(folder, "frame_above.ppm"), above, layer_background))
    return false;
  std::vector<u32> frame(frame_pixels, 0);
  for (size_t i = 0; i < frame.size(); ++i) {
    const u32 a = i < above.size() ? above[i] : 0;
    // The upper buffer wins wherever its top byte is set: 0xFF0000FF replaces the pixel below,
    // while 0x000000FF lets it through. Positions past the end of a buffer count as not drawn.
    frame[i] = (a >> 24) ? a : (i < below.size() ? below[i] : 0);
  }
  if (!write_ppm_over(detail::join(folder, "frame.ppm"), frame, background)) return false;

  std::string text = "\n=== composed contributions ===\n";
  appendf(text, "%-6s %-9s %-12s %s\n", "LAYER", "CATEGORY", "PIXELS", "FILE");
  std::vector<u32> layer(frame_pixels);
  bool ok = true;
  // The break further down leaves just the inner loop; the test of ok here ends the outer one.
  for (u32 index = 0; ok && index < 4; ++index) {
    for (u32 category = 0; ok && category < 2; ++category) {
      // One buffer serves all eight draws, so it is cleared first or pixels of the previous draw
      // would be counted and saved again.
      std::fill(layer.begin(), layer.end(), 0u);
      // The draw number joins layer and category: layer 3, category 1 is 7.
      video.draw(machine.tile_ram(), video.m_window_override, 2 * index + category, false,
                 video.m_pens, layer, {}, 0, 0, i32(frame_height));
      const u32 pixels = drawn_pixels(layer);
      // A combination that draws nothing gets neither a file nor a table row.
      if (pixels == 0) continue;
      const std::string name =
          "layer" + std::to_string(index) + "_cat" + std::to_string(category) + ".ppm";
      if (!write_ppm_over(detail::join(folder, name), layer, layer_background)) {
        ok = false;
        break;
      }
      appendf(text, "%-6u %-9u %-12u %s\n", index, category, pixels, name.c_str());
    }
  }
  text += ok ? "\n" : "";
  // Printed before the failure return, so the rows finished before a failed write still appear.
  std::fputs(text.c_str(), stdout);
  if (!ok) return false;
  if (log::level() <= log::info) {
    log::write(log::info, "composed frame: %u/%u pixels below the 3D, %u above, background %08x",
               drawn_pixels(below), frame_pixels, drawn_pixels(above), background);
  }
  return true;
}

}  // namespace vrn::diag
