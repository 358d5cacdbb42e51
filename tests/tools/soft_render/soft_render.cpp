// soft_render SCENE OUT [--threads N]: draws a scene file (the format that
// tests/tools/picref/raster.py reads and writes) with the software renderer
// and writes the 496x384 picture as little-endian 32-bit pixels; prints
// "pixels N" with the count of pixels polygons claimed.
// soft_render --fixture DIR SCENE OUT [--threads N]: the same through a
// Model 1/2 board stand-in: tile, character, palette and colour-translation
// RAM, brightness, colour mode and overlay polygons from a folder that
// tests/tools/picref/tiles.py wrote, luminance and texture RAM and the 3D
// polygons from the scene; the board composes its layers and the picture
// is drawn with render_machine.
// soft_render --bench-scene SEED [--polygons N] OUT: writes the benchmark
// frame of `video_bench --case soft` as a scene file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "bench/video/soft_frame.h"
#include "hw/model2/model2_softrender.h"
#include "hw/model2/model2_video.h"
#include "tests/hw/model2/fake_model2_machine.h"
#include "tests/tools/soft_render/polygon_record.h"

using namespace vrn;

namespace {

// The array also holds a terminating zero, so readers and writers pass the length 8 explicitly.
constexpr char magic[] = "VRNSOFT1";

// Everything read from a scene file. The scalar defaults stay in force when the file has no PARM
// section, and a missing section leaves its vector empty.
struct Scene {
  std::vector<u16> palette, color_xlat;
  std::vector<u8> luma;
  std::vector<u32> sheets[2], below, above;
  u32 background = 0xFF000000, render_test = 0, brightness = 40, extra_width = 0;
  hw::RenderFrame frame;
};

// Decodes little-endian values byte by byte, so neither the alignment of `p` nor the host's byte
// order matters. Trailing bytes that don't fill a whole value are ignored: 7 bytes read as u16
// give 3 values.
template <typename T>
std::vector<T> words(const u8* p, size_t bytes) {
  std::vector<T> out(bytes / sizeof(T));
  for (size_t i = 0; i < out.size(); ++i) {
    u64 v = 0;
    for (size_t b = 0; b < sizeof(T); ++b) v |= u64(p[i * sizeof(T) + b]) << (8 * b);
    out[i] = T(v);
  }
  return out;
}

// Little-endian reader over one polygon record.
struct Reader {
  // Moves forward with each read and carries no end, so the caller must make sure a full record is
  // there first.
  const u8* p;
  u32 u(size_t n) {
    u32 v = 0;
    for (size_t b = 0; b < n; ++b) v |= u32(p[b]) << (8 * b);
    p += n;
    return v;
  }
  float f() {
    u32 bits = u(4);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
};

// Walks a list of sections, each a 4-byte tag, a 4-byte little-endian size and the body. Unknown
// tags are skipped, and a repeated memory section replaces the earlier one, while repeated POLY
// sections add up. On failure `s` may be partly filled.
bool read_scene(const std::string& path, Scene& s) {
  const auto file = read_file(path);
  if (!file || file->size() < 8 || std::memcmp(file->data(), magic, 8)) {
    std::fprintf(stderr, "soft_render: '%s' is not a scene file\n", path.c_str());
    return false;
  }
  const std::vector<u8>& data = *file;
  size_t at = 8;
  // Fewer than 8 bytes left at the end can't hold a header and are ignored.
  while (at + 8 <= data.size()) {
    const u8* head = data.data() + at;
    const std::string tag(reinterpret_cast<const char*>(head), 4);
    // The top byte is widened before its shift; as an int, a value of 0x80 or more would reach the
    // sign bit and turn into a huge size.
    const size_t size = head[4] | head[5] << 8 | head[6] << 16 | size_t(head[7]) << 24;
    // The loop condition guarantees that at + 8 fits, so the subtraction can't wrap, and comparing
    // against what is left avoids adding an untested size to `at`.
    if (size > data.size() - at - 8) {
      std::fprintf(stderr, "soft_render: section '%s' runs past the end\n", tag.c_str());
      return false;
    }
    const u8* body = head + 8;
    at += 8 + size;
    if (tag == "PAL ") s.palette = words<u16>(body, size);
    else if (tag == "XLAT") s.color_xlat = words<u16>(body, size);
    else if (tag == "LUMA") s.luma.assign(body, body + size);
    else if (tag == "SHT0") s.sheets[0] = words<u32>(body, size);
    else if (tag == "SHT1") s.sheets[1] = words<u32>(body, size);
    else if (tag == "BELO") s.below = words<u32>(body, size);
    else if (tag == "ABOV") s.above = words<u32>(body, size);
    else if (tag == "PARM" && size >= 16) {
      auto w = words<u32>(body, 16);
      s.background = w[0];
      s.render_test = w[1];
      s.brightness = w[2];
      s.extra_width = w[3];
    } else if (tag == "POLY") {
      // Steps in whole records of 219 bytes, so a partial one at the end is dropped before Reader
      // could run past the body.
      for (size_t k = 0; k + test::polygon_record_size <= size; k += test::polygon_record_size) {
        Reader r{body + k};
        hw::RenderPolygon& p = s.frame.add_polygon();
        // All eight corners are stored whatever the polygon's count, which keeps the record size
        // fixed. The reads from here on must follow the order and widths of put_polygon_record.
        for (auto& v : p.vertices) {
          v.x = r.f();
          v.y = r.f();
          v.z = r.f();
          v.u = r.f();
          v.v = r.f();
          v.w = r.f();
        }
        p.count = u8(r.u(1));
        p.flags = u16(r.u(2));
        p.tone = u16(r.u(2));
        p.texture = u16(r.u(2));
        p.color = u16(r.u(2));
        p.light = u8(r.u(1));
        p.lod = i32(r.u(4));
        // The cast through i16 restores the sign: stored 0xFFFF becomes -1.
        p.clip_x0 = i16(r.u(2));
        p.clip_y0 = i16(r.u(2));
        p.clip_x1 = i16(r.u(2));
        p.clip_y1 = i16(r.u(2));
        p.window = u8(r.u(1));
        p.flat_color = i32(r.u(4));
      }
    }
  }
  // Done after the loop so that the width reaches the frame whichever order PARM and POLY came in.
  s.frame.extra_width = s.extra_width;
  return true;
}

void put(std::vector<u8>& out, u32 v, size_t n) {
  for (size_t b = 0; b < n; ++b) out.push_back(u8(v >> (8 * b)));
}
// `tag` must have at least four characters, which is why the palette's is padded with a space. The
// size written is in bytes, not elements.
template <typename T>
void section(std::vector<u8>& out, const char* tag, const std::vector<T>& values) {
  out.insert(out.end(), tag, tag + 4);
  put(out, u32(values.size() * sizeof(T)), 4);
  for (T v : values) put(out, u32(v), sizeof(T));
}

// Writes what read_scene reads back. There are no BELO or ABOV sections, so those layers are empty
// on reading.
bool write_bench_scene(u32 seed, u32 polygons, const std::string& path) {
  const bench::SoftBenchScene b = bench::make_soft_bench_scene(seed, polygons);
  std::vector<u8> out(magic, magic + 8);
  section(out, "PAL ", b.palette);
  section(out, "XLAT", b.color_xlat);
  section(out, "LUMA", b.luma);
  section(out, "SHT0", b.sheets[0]);
  section(out, "SHT1", b.sheets[1]);
  // Same order as read_scene unpacks: background, render test, brightness, extra width.
  section(out, "PARM", std::vector<u32>{b.background, 0, 40, 0});
  // Polygon records mix field widths, so section can't write them. The size goes out before the
  // records and must match what put_polygon_record appends; 10000 polygons take 2190000 bytes.
  out.insert(out.end(), {'P', 'O', 'L', 'Y'});
  put(out, u32(b.frame.polygons.size() * test::polygon_record_size), 4);
  for (const hw::RenderPolygon& p : b.frame.polygons) test::put_polygon_record(out, p);
  return write_file_atomic(path, out);
}

// Loads a tiles.py fixture folder into the board stand-in.
bool load_fixture(const std::string& folder, test::FakeModel2Machine& m) {
  auto bytes = [&](const char* name) { return read_file(folder + "/" + name); };
  const auto tile = bytes("tile.bin"), chars = bytes("char.bin");
  const auto palette = bytes("palette.bin"), xlat = bytes("xlat.bin");
  const auto text = bytes("fixture.txt");
  if (!tile || !chars || !palette || !xlat || !text) {
    std::fprintf(stderr, "soft_render: '%s' is not a complete fixture\n", folder.c_str());
    return false;
  }
  // The copies are clamped to the smaller side: a short file leaves the rest of the memory as it
  // was, and a long one is cut off.
  std::copy_n(tile->begin(), std::min(tile->size(), m.m_tile_ram.size()), m.m_tile_ram.begin());
  std::copy_n(chars->begin(), std::min(chars->size(), m.m_char_ram.size()), m.m_char_ram.begin());
  const auto pal = words<u16>(palette->data(), palette->size());
  std::copy_n(pal.begin(), std::min(pal.size(), m.m_palette.size()), m.m_palette.begin());
  const auto xl = words<u16>(xlat->data(), xlat->size());
  std::copy_n(xl.begin(), std::min(xl.size(), m.m_color_xlat.size()), m.m_color_xlat.begin());
  m.wire_video();
  std::vector<hw::RenderPolygon> overlay;
  i32 shift = 0;
  std::string all(text->begin(), text->end());
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find('\n', at);
    // A last line without a newline still counts; `at` then lands past the end and stops the loop.
    if (end == std::string::npos) end = all.size();
    const std::string line = all.substr(at, end - at);
    at = end + 1;
    unsigned a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    int g = 0;
    if (std::sscanf(line.c_str(), "brightness %u", &a) == 1) {
      m.m_video.set_brightness(a);
    } else if (std::sscanf(line.c_str(), "overlay_shift %d", &g) == 1) {
      shift = g;
    } else if (std::sscanf(line.c_str(), "polygon %u %u %u %u %u %u %d", &a, &b, &c, &d, &e, &f,
                           &g) == 7) {
      hw::RenderPolygon& p = overlay.emplace_back();
      // Limited to 8 because the count also bounds the index into the polygon's eight corners
      // below.
      p.count = u8(std::min(a, 8u));
      p.flags = u16(b);
      p.clip_x0 = i16(c);
      p.clip_y0 = i16(d);
      p.clip_x1 = i16(e);
      p.clip_y1 = i16(f);
      p.flat_color = g;
      // The corners follow as pairs of float bits, after the seventh field.
      size_t pos = 0;
      // Finds the eighth space, the one before the first corner: the keyword and seven numbers
      // come ahead of it. This counts on single spaces between fields.
      for (int field = 0; field < 8 && pos != std::string::npos; ++field) {
        pos = line.find(' ', pos + 1);
      }
      // Stops early if the line runs out of pairs, leaving the remaining corners as emplace_back
      // made them.
      for (u32 k = 0; k < p.count && pos != std::string::npos; ++k) {
        unsigned xb = 0, yb = 0;
        if (std::sscanf(line.c_str() + pos, " %x %x", &xb, &yb) != 2) break;
        // The hex text is the float's bit pattern, not its value: 3f800000 gives 1.0.
        std::memcpy(&p.vertices[k].x, &xb, 4);
        std::memcpy(&p.vertices[k].y, &yb, 4);
        // Moves past both numbers of the pair to the space before the next one; after the last
        // pair the search finds nothing and ends the loop.
        for (int skip = 0; skip < 2 && pos != std::string::npos; ++skip) pos = line.find(' ', pos + 1);
      }
    }
  }
  // Overlay polygons are handed over only in the Model 1 mode; otherwise the parsed list is
  // discarded.
  if (m.m_model1) m.set_overlay(std::move(overlay), shift);
  return true;
}

// Returns 2 as the exit status for a bad command line, distinct from 1 for a failed read or write.
int usage() {
  std::fprintf(stderr,
               "usage: soft_render SCENE OUT [--threads N]\n"
               "       soft_render --bench-scene SEED [--polygons N] OUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  u32 threads = 1, polygons = 10000, seed = 0;
  bool bench_scene = false;
  std::string fixture;
  std::vector<std::string> paths;
  for (size_t i = 0; i < args.size(); ++i) {
    // An option given last without its value falls through to the paths, so `SCENE OUT --threads`
    // ends up with three paths and prints the usage. Base 0 lets numbers be written in hex, and
    // text that isn't a number reads as 0.
    if (args[i] == "--threads" && i + 1 < args.size()) {
      threads = u32(std::strtoul(args[++i].c_str(), nullptr, 0));
    } else if (args[i] == "--polygons" && i + 1 < args.size()) {
      polygons = u32(std::strtoul(args[++i].c_str(), nullptr, 0));
    } else if (args[i] == "--fixture" && i + 1 < args.size()) {
      fixture = args[++i];
    } else if (args[i] == "--bench-scene" && i + 1 < args.size()) {
      bench_scene = true;
      seed = u32(std::strtoul(args[++i].c_str(), nullptr, 0));
    } else {
      paths.push_back(args[i]);
    }
  }
  if (bench_scene) {
    if (paths.size() != 1) return usage();
    return write_bench_scene(seed, polygons, paths[0]) ? 0 : 1;
  }
  if (paths.size() != 2) return usage();
  Scene scene;
  if (!read_scene(paths[0], scene)) return 1;
  hw::Model2SoftRenderer renderer;
  renderer.set_thread_setting(threads);
  renderer.set_brightness(scene.brightness);
  // Used only when no fixture is given. The frame is passed by pointer, so `scene` has to outlive
  // the render call.
  hw::SoftFrameInputs in;
  in.palette = scene.palette;
  in.color_xlat = scene.color_xlat;
  in.luma = scene.luma;
  in.sheet0 = scene.sheets[0];
  in.sheet1 = scene.sheets[1];
  in.below = scene.below;
  in.above = scene.above;
  in.background = scene.background;
  in.render_test = scene.render_test != 0;
  in.frame = &scene.frame;
  std::vector<u32> picture(hw::Model2SoftRenderer::picture_pixels, 0);
  if (!fixture.empty()) {
    // The colour mode comes first: it decides which memories the board has.
    const auto text = read_file(fixture + "/fixture.txt");
    // A missing fixture.txt counts as Model 2 here; load_fixture then reports the incomplete
    // folder.
    const bool model1 = text && std::string(text->begin(), text->end()).find("direct_color 1") !=
                                    std::string::npos;
    test::FakeModel2Machine machine(model1);
    if (!load_fixture(fixture, machine)) return 1;
    // Luminance and texture data from the scene are loaded for Model 2 only, again clamped to the
    // board's sizes.
    if (!model1) {
      std::copy_n(scene.luma.begin(), std::min(scene.luma.size(), machine.m_luma.size()),
                  machine.m_luma.begin());
      for (int bank = 0; bank < 2; ++bank) {
        auto& sheet = machine.m_texture[bank];
        std::copy_n(scene.sheets[bank].begin(), std::min(scene.sheets[bank].size(), sheet.size()),
                    sheet.begin());
      }
    }
    // The frame goes in before the layers are composed and drawn. The scene's own palette, below
    // and above layers and background are not used on this path.
    machine.m_frame = scene.frame;
    machine.compose_video();
    renderer.render_machine(machine, machine.render_frame(), picture);
  } else {
    renderer.render_frame(in, picture);
  }
  std::vector<u8> bytes;
  bytes.reserve(picture.size() * 4);
  // Going through put fixes the file's byte order as little-endian on any host.
  for (u32 p : picture) put(bytes, p, 4);
  if (!write_file_atomic(paths[1], bytes)) {
    std::fprintf(stderr, "soft_render: could not write '%s'\n", paths[1].c_str());
    return 1;
  }
  std::printf("pixels %u\n", renderer.pixels_written());
  return 0;
}
