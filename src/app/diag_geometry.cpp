/*
 * Turns the last rendered frame of a Model 2 machine into a text report, an outline picture and
 * two display-list files. geometry_text prints the frame's ready-made counters first and then
 * makes a pass over the polygons for totals and extents; report_geometry prints that text.
 * dump_wireframe draws the same polygons' edges into a pixel buffer, while dump_display_list
 * ignores the polygons and decodes the command words in display list memory. The machine is taken
 * by const reference throughout, and the dumps create their folder before writing.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "app/diag.h"
#include "app/diag_internal.h"
#include "app/log.h"
#include "app/text_format.h"
#include "hw/model2/model2_machine_base.h"
#include "hw/model2/model2_video.h"

namespace vrn::diag {
namespace {

constexpr u32 polygon_palette_base = 4096;
constexpr u32 polygon_palette_entries = 1024;
constexpr u32 colour_bases_shown = 20;
constexpr size_t max_edge_points = 4096;
// Bounds the walk, because a jump can lead back to earlier words and the list would then never
// end.
constexpr size_t max_list_entries = 32768;
constexpr size_t max_operands_shown = 64;
// Past this a screen coordinate cannot be a pixel of any raster and does not
// convert to an integer.
constexpr double coordinate_limit = 2147483648.0;

struct Opcode {
  const char* name;
  // Operand words: `fixed`, plus `per_count` times the word two places after
  // the command (the count of the records that follow).
  u32 fixed;
  u32 per_count;
};

// Indexed by the five opcode bits of a command word, so it needs all 32 entries in this order. As
// an example of the two numbers, {"texture", 2, 1} with a count of 3 takes 2 + 1 * 3 = 5 operand
// words.
constexpr std::array<Opcode, 32> opcodes = {{
    {"nop", 0, 0},        {"object", 4, 0},   {"direct", 2, 0},    {"window", 6, 0},
    {"texture", 2, 1},    {"polygon", 2, 1},  {"texparam", 2, 2},  {"mode", 1, 0},
    {"zsort", 1, 0},      {"focus", 2, 0},    {"light", 3, 0},     {"matrix", 12, 0},
    {"translate", 3, 0},  {"mempush", 2, 0},  {"test", 0, 0},      {"end", 0, 0},
    {"dummy", 1, 0},      {"object", 4, 0},   {"direct", 2, 0},    {"window", 6, 0},
    {"log", 2, 1},        {"polygon", 2, 1},  {"lod", 1, 0},       {"mode", 1, 0},
    {"zsort", 1, 0},      {"focus", 2, 0},    {"light", 3, 0},     {"matrix", 12, 0},
    {"translate", 3, 0},  {"upload", 0, 0},   {"jump", 1, 0},      {"end", 0, 0},
}};

u16 palette_entry(std::span<const u16> palette, size_t index) {
  return index < palette.size() ? palette[index] : 0;
}

bool inside_raster(const hw::RenderVertex& v) {
  return v.x >= 0.0f && v.x < float(frame_width) && v.y >= 0.0f && v.y < float(frame_height);
}

// Must hold before a corner goes to llround, whose result is unspecified for values it cannot
// represent.
bool drawable(const hw::RenderVertex& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::fabs(double(v.x)) <= coordinate_limit &&
         std::fabs(double(v.y)) <= coordinate_limit;
}

// Bresenham between two pixels, at most `max_edge_points` points, plotting
// only those inside the picture.
void draw_line(std::vector<u32>& pixels, i64 x0, i64 y0, i64 x1, i64 y1, u32 colour) {
  const i64 dx = x1 > x0 ? x1 - x0 : x0 - x1;
  const i64 dy = -(y1 > y0 ? y1 - y0 : y0 - y1);
  const i64 sx = x0 < x1 ? 1 : -1;
  const i64 sy = y0 < y1 ? 1 : -1;
  // err starts as the sum of dx, which is positive, and dy, which is negative, and its running
  // value decides which axis moves. From (0,0) to (3,1), dx is 3, dy is -1 and err starts at 2;
  // the points are (0,0), (1,0), (2,1) and (3,1).
  i64 err = dx + dy;
  for (size_t n = 0; n < max_edge_points; ++n) {
    if (x0 >= 0 && x0 < i64(frame_width) && y0 >= 0 && y0 < i64(frame_height))
      pixels[size_t(y0) * frame_width + size_t(x0)] = colour;
    if (x0 == x1 && y0 == y1) break;
    const i64 e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

// Near polygons orange, far ones blue.
u32 depth_colour(float z) {
  // Brightness falls with depth: a z of 0 or less gives 255, 50 gives 127.5, and from about 269 on
  // the floor of 40 applies.
  double g = 255.0 / (std::max(double(z), 0.0) * 0.02 + 1.0);
  // Written as a negated test so that NaN, which fails every ordered comparison, also takes the
  // floor; converting NaN to u32 would be undefined.
  if (!(g >= 40.0)) g = 40.0;  // far, infinite or not a number
  if (g > 255.0) g = 255.0;
  const u32 level = u32(g);
  // Red is in the low byte, as write_ppm_over expects, and alpha is full so the background does
  // not show through. Level 255 gives red 255, green 127 and blue 0; level 40 gives 40, 20 and
  // 215.
  return 0xFF000000u | (255u - level) << 16 | (level / 2) << 8 | level;
}

}  // namespace

std::string geometry_text(const hw::Model2MachineBase& machine) {
  const hw::RenderFrame& frame = machine.render_frame();
  const hw::GeoFrameStats& s = frame.stats;
  const hw::Model2Video& video = machine.video();
  std::string out = "\n=== geometry ===\n";
  appendf(out, "polygons kept      : %zu\n", frame.polygons.size());
  appendf(out, "culled             : %u\n", frame.culled);
  appendf(out, "clipped to nothing : %u\n", frame.clipped_out);
  appendf(out, "in the sort buckets: %u\n", frame.sorted);
  appendf(out, "culled because     : backface %u, linktype 0 %u, master z %u, wholly behind %u\n",
          s.culled_backface, s.culled_linktype0, s.culled_master_z, s.culled_behind);
  appendf(out, "clipped away by    : left %u, right %u, top %u, bottom %u (non-finite %u)\n",
          s.clipped_left, s.clipped_right, s.clipped_top, s.clipped_bottom, s.non_finite);
  appendf(out, "display list       : from %05x, %u word(s), %u jump(s), opcodes", s.list_start,
          s.list_words, s.list_jumps);
  for (u32 op = 0; op < s.opcode_counts.size(); ++op)
    if (s.opcode_counts[op]) appendf(out, " %02x:%u", op, s.opcode_counts[op]);
  out += "\n";
  appendf(out, "crtc offsets       : x %d, y %d%s\n", video.m_x_offset, video.m_y_offset,
          machine.render_test_mode() ? "  (render test mode)" : "");
  const hw::GeoFrameStats::Center& centre = s.centers[s.center_select % 4];
  appendf(out, "viewport           : %d,%d..%d,%d  centre[%u] %d,%d\n", s.window_x0, s.window_y0,
          s.window_x1, s.window_y1, u32(s.center_select), centre.x, centre.y);
  appendf(out,
          "geo registers      : mode %08x focus %.3f,%.3f lod %.4f light %.3f,%.3f,%.3f zclip %02x "
          "zsort %08x\n",
          s.mode, double(s.focus_x), double(s.focus_y), double(s.lod_scale), double(s.light_x),
          double(s.light_y), double(s.light_z), s.z_clip, s.z_sort);

  const std::vector<hw::RenderPolygon>& polygons = frame.polygons;
  // Returning here also keeps the mean below from dividing by zero and the starting extents of
  // 1e30 out of the report.
  if (polygons.empty()) {
    out += "\nThe geometry engine produced nothing this frame.\n";
    return out;
  }
  u32 vertices = 0;
  std::array<u32, 9> by_count{};
  std::array<u32, 4> paths{};
  u32 stippled = 0;
  u32 highest_window = 0;
  u32 touching = 0;
  double min_x = 1e30, max_x = -1e30, min_y = 1e30, max_y = -1e30, min_z = 1e30, max_z = -1e30;
  for (const hw::RenderPolygon& p : polygons) {
    const u32 count = std::min<u32>(p.count, 8);
    vertices += count;
    ++by_count[count];
    ++paths[p.pixel_path()];
    if (p.flags & hw::RenderPolygon::stippled) ++stippled;
    highest_window = std::max<u32>(highest_window, p.window);
    bool touches = false;
    for (u32 i = 0; i < count; ++i) {
      const hw::RenderVertex& v = p.vertices[i];
      touches |= inside_raster(v);
      // The running extreme has to be the first argument: a NaN coordinate compares false, and
      // std::min and std::max then return that first argument, so NaN leaves the extent alone.
      min_x = std::min(min_x, double(v.x));
      max_x = std::max(max_x, double(v.x));
      min_y = std::min(min_y, double(v.y));
      max_y = std::max(max_y, double(v.y));
      min_z = std::min(min_z, double(v.z));
      max_z = std::max(max_z, double(v.z));
    }
    // Counts polygons with at least one corner inside; one that covers the picture with its
    // corners all outside is not counted.
    if (touches) ++touching;
  }
  appendf(out, "vertices           : %u (mean %.2f per polygon)\n", vertices,
          double(vertices) / double(polygons.size()));
  out += "vertex counts      :";
  for (u32 n = 3; n <= 8; ++n)
    if (by_count[n]) appendf(out, " %u-gon %u", n, by_count[n]);
  out += "\n";
  appendf(out,
          "pixel paths        : solid %u, solid translucent %u, textured %u, textured translucent "
          "%u\n",
          paths[0], paths[1], paths[2], paths[3]);
  appendf(out, "stippled           : %u of %zu\n", stippled, polygons.size());
  appendf(out, "windows used       : %u\n", highest_window + 1);

  const std::span<const u16> palette = machine.palette_ram();
  out += "colour bases       :";
  for (size_t i = 0; i < polygons.size() && i < colour_bases_shown; ++i) {
    // Sixty-four colour values share a palette entry: color 130 gives base 2 and reads entry 4098.
    // The entry packs five bits each of red, green and blue from the bottom up, so 0x7C1F shows as
    // r31 g0 b31.
    const u32 base = polygons[i].color / 64u;
    const u16 entry = palette_entry(palette, polygon_palette_base + base);
    appendf(out, " %u[r%u g%u b%u]", base, entry & 31u, (entry >> 5) & 31u, (entry >> 10) & 31u);
  }
  out += " ...\n";
  u32 polygon_entries = 0;
  for (u32 i = 0; i < polygon_palette_entries; ++i)
    if (palette_entry(palette, polygon_palette_base + i) & 0x7FFF) ++polygon_entries;
  u32 all_entries = 0;
  for (u16 entry : palette)
    if (entry & 0x7FFF) ++all_entries;
  appendf(out, "polygon palette    : %u/%u non-zero entries\n", polygon_entries,
          polygon_palette_entries);
  appendf(out, "full palette RAM   : %u/%zu non-zero entries\n", all_entries, palette.size());
  appendf(out, "screen extent      : x %.1f..%.1f, y %.1f..%.1f (raster is %ux%u)\n", min_x, max_x,
          min_y, max_y, frame_width, frame_height);
  appendf(out, "view depth         : %.4f..%.4f\n", min_z, max_z);
  appendf(out, "touching the raster: %u of %zu\n", touching, polygons.size());
  return out;
}

void report_geometry(const hw::Model2MachineBase& machine) {
  std::fputs(geometry_text(machine).c_str(), stdout);
}

bool dump_wireframe(const hw::Model2MachineBase& machine, const std::string& folder) {
  if (!detail::make_folder(folder)) return false;
  // Zero pixels are fully transparent, so the untouched ones come out as the background passed to
  // write_ppm_over.
  std::vector<u32> pixels(size_t(frame_width) * frame_height, 0);
  const std::vector<hw::RenderPolygon>& polygons = machine.render_frame().polygons;
  for (const hw::RenderPolygon& p : polygons) {
    const u32 count = std::min<u32>(p.count, 8);
    if (count == 0) continue;
    const u32 colour = depth_colour(p.vertices[0].z);
    for (u32 i = 0; i < count; ++i) {
      const hw::RenderVertex& a = p.vertices[i];
      // The remainder joins the last corner back to the first: in a triangle, corner 2 pairs with
      // corner 0.
      const hw::RenderVertex& b = p.vertices[(i + 1) % count];
      // A corner with no place on any raster has no edge to draw.
      if (!drawable(a) || !drawable(b)) continue;
      draw_line(pixels, std::llround(a.x), std::llround(a.y), std::llround(b.x), std::llround(b.y),
                colour);
    }
  }
  if (!write_ppm_over(detail::join(folder, "wireframe.ppm"), pixels, 0x101018)) return false;
  if (log::level() <= log::info)
    log::write(log::info, "wireframe of %zu polygon(s) -> wireframe.ppm", polygons.size());
  return true;
}

bool dump_display_list(const hw::Model2MachineBase& machine, const std::string& folder) {
  const std::span<const u32> list = machine.display_list_ram();
  if (list.empty()) return false;
  if (!detail::make_folder(folder)) return false;
  const std::string bin = folder + "/display_list.bin";
  if (!detail::write_words(bin, list)) {
    if (log::level() <= log::error) log::write(log::error, "could not write '%s'", bin.c_str());
    return false;
  }
  const u32 start = machine.display_list_start();
  std::string text;
  appendf(text, "# read start %05x, %zu words\n", start, list.size());
  // The start is a byte address, while the list is indexed in 32-bit words.
  size_t index = start / 4;
  for (size_t printed = 0; index < list.size() && printed < max_list_entries; ++printed) {
    const u32 word = list[index];
    // Bit 31 marks a jump. The printed target is a byte address and the new index is the same
    // address in words: 0x80000100 prints 00100 and goes on at index 64. The loop's step still
    // counts it, so circular jumps end at the entry limit.
    if (word & 0x80000000u) {
      appendf(text, "%05zx: %08x  jump %05x\n", index * 4, word, word & 0x1FFFFu);
      index = (word >> 2) & 0x7FFF;
      continue;
    }
    const u32 op = (word >> 23) & 31;
    const Opcode& opcode = opcodes[op];
    const u64 count_word = index + 2 < list.size() ? list[index + 2] : 0;
    const u64 operands = opcode.fixed + opcode.per_count * count_word;
    appendf(text, "%05zx: %08x  %-9s", index * 4, word, opcode.name);
    size_t next = index + 1;
    for (u64 n = 0; n < std::min<u64>(operands, max_operands_shown) && next < list.size(); ++n)
      appendf(text, " %08x", list[next++]);
    text += "\n";
    index = next;
    if (op == 15 || op == 31) break;
  }
  const std::string txt = folder + "/display_list.txt";
  std::FILE* file = std::fopen(txt.c_str(), "w");
  bool ok = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (file && std::fclose(file) != 0) ok = false;
  if (!ok) {
    if (log::level() <= log::error) log::write(log::error, "could not write '%s'", txt.c_str());
    return false;
  }
  return true;
}

}  // namespace vrn::diag
