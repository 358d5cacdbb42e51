// soft_render SCENE OUT [--threads N]: draws a scene file (the format that
// tests/tools/picref/raster.py reads and writes) with the software renderer
// and writes the 496x384 picture as little-endian 32-bit pixels; prints
// "pixels N" with the count of pixels polygons claimed.
// soft_render --bench-scene SEED [--polygons N] OUT: writes the benchmark
// frame of `video_bench --case soft` as a scene file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "bench/video/soft_frame.h"
#include "hw/model2/model2_softrender.h"

using namespace vrn;

namespace {

constexpr char magic[] = "VRNSOFT1";

struct Scene {
  std::vector<u16> palette, color_xlat;
  std::vector<u8> luma;
  std::vector<u32> sheets[2], below, above;
  u32 background = 0xFF000000, render_test = 0, brightness = 40, extra_width = 0;
  hw::RenderFrame frame;
};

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
constexpr size_t poly_size = 48 * 4 + 1 + 2 * 4 + 1 + 4 + 2 * 4 + 1 + 4;

bool read_scene(const std::string& path, Scene& s) {
  const auto file = read_file(path);
  if (!file || file->size() < 8 || std::memcmp(file->data(), magic, 8)) {
    std::fprintf(stderr, "soft_render: '%s' is not a scene file\n", path.c_str());
    return false;
  }
  const std::vector<u8>& data = *file;
  size_t at = 8;
  while (at + 8 <= data.size()) {
    const u8* head = data.data() + at;
    const std::string tag(reinterpret_cast<const char*>(head), 4);
    const size_t size = head[4] | head[5] << 8 | head[6] << 16 | size_t(head[7]) << 24;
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
      for (size_t k = 0; k + poly_size <= size; k += poly_size) {
        Reader r{body + k};
        hw::RenderPolygon& p = s.frame.add_polygon();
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
        p.clip_x0 = i16(r.u(2));
        p.clip_y0 = i16(r.u(2));
        p.clip_x1 = i16(r.u(2));
        p.clip_y1 = i16(r.u(2));
        p.window = u8(r.u(1));
        p.flat_color = i32(r.u(4));
      }
    }
  }
  s.frame.extra_width = s.extra_width;
  return true;
}

void put(std::vector<u8>& out, u32 v, size_t n) {
  for (size_t b = 0; b < n; ++b) out.push_back(u8(v >> (8 * b)));
}
template <typename T>
void section(std::vector<u8>& out, const char* tag, const std::vector<T>& values) {
  out.insert(out.end(), tag, tag + 4);
  put(out, u32(values.size() * sizeof(T)), 4);
  for (T v : values) put(out, u32(v), sizeof(T));
}

bool write_bench_scene(u32 seed, u32 polygons, const std::string& path) {
  const bench::SoftBenchScene b = bench::make_soft_bench_scene(seed, polygons);
  std::vector<u8> out(magic, magic + 8);
  section(out, "PAL ", b.palette);
  section(out, "XLAT", b.color_xlat);
  section(out, "LUMA", b.luma);
  section(out, "SHT0", b.sheets[0]);
  section(out, "SHT1", b.sheets[1]);
  section(out, "PARM", std::vector<u32>{b.background, 0, 40, 0});
  out.insert(out.end(), {'P', 'O', 'L', 'Y'});
  put(out, u32(b.frame.polygons.size() * poly_size), 4);
  for (const hw::RenderPolygon& p : b.frame.polygons) {
    for (const auto& v : p.vertices) {
      for (float f : {v.x, v.y, v.z, v.u, v.v, v.w}) {
        u32 bits;
        std::memcpy(&bits, &f, 4);
        put(out, bits, 4);
      }
    }
    put(out, p.count, 1);
    put(out, p.flags, 2);
    put(out, p.tone, 2);
    put(out, p.texture, 2);
    put(out, p.color, 2);
    put(out, p.light, 1);
    put(out, u32(p.lod), 4);
    put(out, u16(p.clip_x0), 2);
    put(out, u16(p.clip_y0), 2);
    put(out, u16(p.clip_x1), 2);
    put(out, u16(p.clip_y1), 2);
    put(out, p.window, 1);
    put(out, u32(p.flat_color), 4);
  }
  return write_file_atomic(path, out);
}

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
  std::vector<std::string> paths;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--threads" && i + 1 < args.size()) {
      threads = u32(std::strtoul(args[++i].c_str(), nullptr, 0));
    } else if (args[i] == "--polygons" && i + 1 < args.size()) {
      polygons = u32(std::strtoul(args[++i].c_str(), nullptr, 0));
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
  renderer.render_frame(in, picture);
  std::vector<u8> bytes;
  bytes.reserve(picture.size() * 4);
  for (u32 p : picture) put(bytes, p, 4);
  if (!write_file_atomic(paths[1], bytes)) {
    std::fprintf(stderr, "soft_render: could not write '%s'\n", paths[1].c_str());
    return 1;
  }
  std::printf("pixels %u\n", renderer.pixels_written());
  return 0;
}
