/*
 * Renders the machine's current 3D picture with the software renderer and saves it as a binary PPM
 * file. The dump makes the folder, renders into a zeroed buffer of one frame, picks a file name
 * and passes the buffer to the writer. A failure to make the folder or write the file gives false.
 */
#include <cstdio>
#include <vector>

#include "app/diag.h"
#include "app/diag_internal.h"
#include "app/log.h"
#include "hw/model2/model2_machine_base.h"
#include "hw/model2/model2_softrender.h"

namespace vrn::diag {
namespace {

// The picture's bytes as they are, without a background: red, green, blue
// from bits 0-7, 8-15 and 16-23.
bool write_plain_ppm(const std::string& path, std::span<const u32> pixels) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fprintf(file, "P6\n%u %u\n255\n", frame_width, frame_height) > 0;
  std::vector<u8> row(size_t(frame_width) * 3);
  for (u32 y = 0; ok && y < frame_height; ++y) {
    for (u32 x = 0; x < frame_width; ++x) {
      const size_t at = size_t(y) * frame_width + x;
      // A buffer shorter than the frame leaves black pixels, so the file still has the size its
      // header gives.
      const u32 p = at < pixels.size() ? pixels[at] : 0;
      row[x * 3] = u8(p);
      row[x * 3 + 1] = u8(p >> 8);
      row[x * 3 + 2] = u8(p >> 16);
    }
    ok = std::fwrite(row.data(), 1, row.size(), file) == row.size();
  }
  // Closing flushes buffered data, so a write error such as a full disk may first show here.
  if (std::fclose(file) != 0) ok = false;
  return ok;
}

}  // namespace

bool dump_software_frame(const hw::Model2MachineBase& machine, const std::string& folder,
                         int index) {
  if (!detail::make_folder(folder, true)) return false;
  std::vector<u32> target(size_t(frame_width) * frame_height, 0);
  hw::Model2SoftRenderer renderer;
  renderer.render_machine(machine, machine.render_frame(), target);
  char name[32];
  // Index 42 gives software_000042.ppm; a negative index uses one fixed name, which the next such
  // dump overwrites.
  if (index >= 0) {
    std::snprintf(name, sizeof name, "/software_%06d.ppm", index);
  } else {
    std::snprintf(name, sizeof name, "/software_frame.ppm");
  }
  const std::string path = folder + name;
  if (!write_plain_ppm(path, target)) {
    if (log::level() <= log::error) log::write(log::error, "could not write '%s'", path.c_str());
    return false;
  }
  if (log::level() <= log::info) {
    log::write(log::info, "software renderer wrote %u 3D pixel(s) to %s", renderer.pixels_written(),
               path.c_str());
  }
  return true;
}

}  // namespace vrn::diag
