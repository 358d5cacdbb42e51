// geo_run: one or more geometrizer passes over a display list read from a
// file, each frame printed as text (numbers in decimal, floats as the hex bits
// of the single) so a reference model can compare it exactly.
//
//   geo_run --list FILE [--start N] [--x-shift N] [--y-shift N]
//           [--extra-width N] [--no-stretch] [--z-clip N]
//           [--param-rom FILE] [--polygon-rom FILE] [--passes N]
//
// The list file holds little-endian words, at most 32768; display-list RAM
// past its end reads 0. Warnings go to standard error.
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/log.h"
#include "hw/model2/geometrizer.h"

namespace {

using vrn::u32;
using vrn::u8;

// Replaces whatever `out` held. The stream-buffer iterator copies raw bytes, whitespace included,
// and an empty file counts as success.
bool read_file(const std::string& path, std::vector<u8>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

u32 bits(float f) { return std::bit_cast<u32>(f); }

// Each line is a keyword followed by values identified by position alone, so the order here and in
// the reference must change together. Printing floats as bits keeps apart values that compare
// equal, such as 0 and -0 (00000000 and 80000000).
void print_frame(const vrn::hw::RenderFrame& f) {
  const vrn::hw::GeoFrameStats& s = f.stats;
  std::printf("frame %u %u %u %u %zu\n", f.sorted, f.culled, f.clipped_out, f.extra_width, f.polygons.size());
  std::printf("culls %u %u %u %u\n", s.culled_backface, s.culled_linktype0, s.culled_master_z, s.culled_behind);
  std::printf("clips %u %u %u %u\n", s.clipped_left, s.clipped_right, s.clipped_top, s.clipped_bottom);
  std::printf("opcodes");
  for (u32 n : s.opcode_counts) std::printf(" %u", n);
  std::printf("\nwalk %u %u %u\n", s.list_words, s.list_jumps, s.list_start);
  std::printf("window %d %d %d %d\n", s.window_x0, s.window_y0, s.window_x1, s.window_y1);
  std::printf("centres");
  for (const auto& c : s.centers) std::printf(" %d %d", c.x, c.y);
  std::printf("\nregisters %u %08x %08x %08x %08x %08x %08x %u %u %08x %u\n", s.center_select, bits(s.focus_x),
              bits(s.focus_y), bits(s.light_x), bits(s.light_y), bits(s.light_z), bits(s.lod_scale), s.mode,
              s.z_clip, s.z_sort, s.non_finite);
  for (const vrn::hw::RenderPolygon& p : f.polygons) {
    std::printf("poly %u %u %u %u %u %u %d %d %d %d %d %u %d\n", p.count, p.flags, p.tone, p.texture, p.color,
                p.light, p.lod, p.clip_x0, p.clip_y0, p.clip_x1, p.clip_y1, p.window, p.flat_color);
    // Goes through the whole vertices container, whatever p.count on the line above says.
    for (const vrn::hw::RenderVertex& v : p.vertices)
      std::printf("v %08x %08x %08x %08x %08x %08x\n", bits(v.x), bits(v.y), bits(v.z), bits(v.u), bits(v.v),
                  bits(v.w));
  }
}

// Returns 2 for main to pass on, which sets a bad command line apart from the unusable files that
// exit with 1.
int usage() {
  std::fprintf(stderr,
               "usage: geo_run --list FILE [--start N] [--x-shift N] [--y-shift N] [--extra-width N]\n"
               "               [--no-stretch] [--z-clip N] [--param-rom FILE] [--polygon-rom FILE] [--passes N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string list_path, param_path, polygon_path;
  long start = 0, x_shift = 0, y_shift = 0, extra = 0, z_clip = 255, passes = 1;
  bool stretch = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument and advances i past it, so the loop does not read a value as an
    // option. It gives nullptr when the option was the last argument.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    // Has to be handled before value() is called, or it would swallow the option after it.
    if (a == "--no-stretch") {
      stretch = false;
      continue;
    }
    if (!(v = value())) return usage();
    if (a == "--list") list_path = v;
    else if (a == "--param-rom") param_path = v;
    else if (a == "--polygon-rom") polygon_path = v;
    else if (a == "--start") start = std::strtol(v, nullptr, 0);
    else if (a == "--x-shift") x_shift = std::strtol(v, nullptr, 0);
    else if (a == "--y-shift") y_shift = std::strtol(v, nullptr, 0);
    else if (a == "--extra-width") extra = std::strtol(v, nullptr, 0);
    else if (a == "--z-clip") z_clip = std::strtol(v, nullptr, 0);
    else if (a == "--passes") passes = std::strtol(v, nullptr, 0);
    else return usage();
  }
  if (list_path.empty()) return usage();

  std::vector<u8> bytes, param_rom, polygon_rom;
  // The limit is in bytes, four to a word: 32768 words make 131072 bytes. A longer list is
  // refused, which also keeps the copy below inside `ram`.
  if (!read_file(list_path, bytes) || bytes.size() > 4 * vrn::hw::Geometrizer::list_ram_words) {
    std::fprintf(stderr, "geo_run: cannot use the list '%s'\n", list_path.c_str());
    return 1;
  }
  // ROM files are optional. Without its option a ROM stays an empty vector, which is still handed
  // to the geometrizer below.
  if ((!param_path.empty() && !read_file(param_path, param_rom)) ||
      (!polygon_path.empty() && !read_file(polygon_path, polygon_rom))) {
    std::fprintf(stderr, "geo_run: cannot read a ROM file\n");
    return 1;
  }
  std::vector<u32> ram(vrn::hw::Geometrizer::list_ram_words, 0);
  // The mask drops an incomplete last word: a 10-byte file copies 8 bytes, two words. Bytes are
  // copied unswapped, which suits the little-endian file on a little-endian host.
  std::memcpy(ram.data(), bytes.data(), bytes.size() & ~size_t(3));

  vrn::log::set_level(vrn::log::warn);
  // Declared after `ram` and the ROM vectors, so it is destroyed before them and they outlive it.
  vrn::hw::Geometrizer geo;
  // Comes before the setters so that it cannot undo what they set.
  geo.reset();
  geo.set_list_ram(ram);
  geo.set_param_rom(param_rom);
  geo.set_polygon_rom(polygon_rom);
  geo.set_extra_width(vrn::i32(extra));
  geo.set_stretch(stretch);
  // The cast keeps the low 8 bits, so 256 becomes 0; the default of 255 is the largest value that
  // fits.
  geo.set_z_clip(u8(z_clip));
  geo.set_list_start(u32(start));
  geo.set_shift(vrn::i16(x_shift), vrn::i16(y_shift));
  vrn::hw::RenderFrame frame;
  // The same geometrizer and frame serve each pass with no reset between, so state they keep
  // carries over into the next one. With --passes 0 or less nothing is printed and the exit code
  // is still 0.
  for (long p = 0; p < passes; ++p) {
    geo.execute_list(frame);
    std::printf("pass %ld\n", p);
    print_frame(frame);
  }
  // Counts of the repeated warnings.
  vrn::log::close_file();
  return 0;
}
