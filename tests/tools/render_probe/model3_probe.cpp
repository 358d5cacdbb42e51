// render_probe --model3 F [--columns C] [--side-fill M] [--scale S] --save-layers DIR
//
// F is a frame file (tests/tools/testsets/m3frame.py) or a folder of them.
// A file is built alone, as the first frame after start; a folder's frames
// are built in the order of their names, each after the ones before it,
// and each frame's output goes into DIR/<frame name without .m3f>.
//
// --save-layers writes the tile-layer composer's surfaces as it finished
// them: layer0.png (under the 3D) and layer1.png (over it), 512 x 384, and
// with widescreen columns wide0.png and wide1.png, (496 + 2 x C) x 384.
//
// The output options default to those of case.json beside the frames (the
// integers after "columns", "fill" and "scale"), else 0, 0 and 1.
#include "tests/tools/render_probe/model3_probe.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "render/model3/frame_builder.h"
#include "render/png_writer.h"
#include "tests/tools/m3_frames/frame_file.h"

namespace vrn::test {
namespace {

namespace fs = std::filesystem;
using render::model3::TilegenRenderer;

int usage() {
  std::fprintf(stderr,
               "usage: render_probe --model3 FRAME.m3f|FOLDER [--columns C] [--side-fill M] [--scale S]\n"
               "       --save-layers DIR\n");
  return 2;
}

// The integer after "key": in a small JSON object, if any.
std::optional<u32> json_uint(const std::string& text, const char* key) {
  const std::string quoted = std::string("\"") + key + "\"";
  size_t at = text.find(quoted);
  if (at == std::string::npos) return std::nullopt;
  at = text.find(':', at + quoted.size());
  if (at == std::string::npos) return std::nullopt;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str() + at + 1, &end, 10);
  if (end == text.c_str() + at + 1) return std::nullopt;
  return u32(v);
}

struct Options {
  std::optional<u32> columns, fill, scale;
};

// Writes the pictures of one frame. A picture equal to the one written for
// the frame before is linked to that file rather than encoded again: long
// runs of still frames cost no compression.
class LayerWriter {
 public:
  bool save(const TilegenRenderer& tilegen, const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    bool ok = save(0, dir / "layer0.png", tilegen.surface(0), TilegenRenderer::kSurfaceWidth) &&
              save(1, dir / "layer1.png", tilegen.surface(1), TilegenRenderer::kSurfaceWidth);
    if (tilegen.columns()) {
      ok = ok && save(2, dir / "wide0.png", tilegen.wide(0), tilegen.wide_width()) &&
           save(3, dir / "wide1.png", tilegen.wide(1), tilegen.wide_width());
    }
    if (!ok) std::fprintf(stderr, "render_probe: could not write the layers into '%s'\n", dir.string().c_str());
    return ok;
  }

 private:
  struct Last {
    fs::path path;
    std::vector<u32> pixels;
    u32 width = 0;
  };

  bool save(u32 slot, const fs::path& path, std::span<const u32> pixels, u32 width) {
    Last& last = m_last[slot];
    if (!last.path.empty() && last.width == width && std::equal(pixels.begin(), pixels.end(), last.pixels.begin(),
                                                                last.pixels.end())) {
      std::error_code ec;
      fs::remove(path, ec);
      fs::create_hard_link(last.path, path, ec);
      if (!ec) return true;
    }
    if (!render::write_png(path.string(), width, u32(pixels.size() / width), 4,
                           reinterpret_cast<const u8*>(pixels.data()))) {
      return false;
    }
    last.path = path;
    last.pixels.assign(pixels.begin(), pixels.end());
    last.width = width;
    return true;
  }

  std::array<Last, 4> m_last;
};

}  // namespace

int model3_probe(int argc, char** argv) {
  std::string input;
  std::string layers_dir;
  Options given;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    const char* value = argv[++i];
    if (arg == "--model3") input = value;
    else if (arg == "--save-layers") layers_dir = value;
    else if (arg == "--columns") given.columns = u32(std::strtoul(value, nullptr, 10));
    else if (arg == "--side-fill") given.fill = u32(std::strtoul(value, nullptr, 10));
    else if (arg == "--scale") given.scale = u32(std::strtoul(value, nullptr, 10));
    else return usage();
  }
  if (input.empty() || layers_dir.empty()) return usage();

  const bool folder = fs::is_directory(input);
  std::vector<fs::path> frames;
  fs::path home = fs::path(input).parent_path();
  if (folder) {
    home = input;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(input, ec)) {
      if (e.path().extension() == ".m3f") frames.push_back(e.path());
    }
    std::sort(frames.begin(), frames.end());
  } else {
    frames.push_back(input);
  }
  if (frames.empty()) {
    std::fprintf(stderr, "render_probe: no frame files in '%s'\n", input.c_str());
    return 1;
  }

  Options options;
  std::ifstream case_file(home / "case.json");
  if (case_file) {
    std::stringstream text;
    text << case_file.rdbuf();
    options.columns = json_uint(text.str(), "columns");
    options.fill = json_uint(text.str(), "fill");
    options.scale = json_uint(text.str(), "scale");
  }
  if (given.columns) options.columns = given.columns;
  if (given.fill) options.fill = given.fill;
  if (given.scale) options.scale = given.scale;
  const render::model3::FrameOptions frame_options =
      render::model3::frame_options(options.scale.value_or(1), options.columns.value_or(0), options.fill.value_or(0));

  TilegenRenderer tilegen;
  LayerWriter writer;
  for (const fs::path& path : frames) {
    tools::LoadedFrame loaded;
    std::string reason;
    if (!tools::read_frame_file(path.string(), loaded, &reason)) {
      std::fprintf(stderr, "render_probe: '%s': %s\n", path.string().c_str(), reason.c_str());
      return 1;
    }
    render::model3::compose_frame_layers(tilegen, loaded.frame, frame_options);
    const fs::path out = folder ? fs::path(layers_dir) / path.stem() : fs::path(layers_dir);
    if (!writer.save(tilegen, out)) return 1;
  }
  std::printf("render_probe: built %zu Model 3 frame(s) from %s\n", frames.size(), input.c_str());
  return 0;
}

}  // namespace vrn::test
