/*
 * Runs a Python script that draws reference pictures for named tile cases, loads the files it
 * writes, and compares rendered surfaces with them pixel by pixel. A test first asks whether
 * python3 runs, then lists the case names, then makes the fixture for one of them. The fixture
 * carries the inputs to render, the expected back, front and select surfaces, and the folder where
 * a failed comparison leaves its pictures. Failures come back as text: an error string beside an
 * empty optional, or a non-empty report.
 */
#include "tests/hw/model2/picref_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vrn::test {

namespace {

constexpr int width = 496;
constexpr int height = 384;

std::string script_path() { return std::string(VRN_SOURCE_DIR) + "/tests/tools/picref/tiles.py"; }
std::string out_root() { return std::string(VRN_BINARY_DIR) + "/test-out/model2_video"; }

bool read_file(const std::string& path, std::vector<u8>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Assembles little-endian words byte by byte, so the result does not depend on the host: bytes 34
// 12 become 0x1234 for a 16-bit T. Bytes left over at the end are dropped.
template <typename T>
bool read_words(const std::string& path, std::vector<T>& out) {
  std::vector<u8> bytes;
  if (!read_file(path, bytes)) return false;
  out.assign(bytes.size() / sizeof(T), 0);
  for (size_t i = 0; i < out.size(); ++i) {
    T v = 0;
    for (size_t b = 0; b < sizeof(T); ++b) v = T(v | (T(bytes[i * sizeof(T) + b]) << (8 * b)));
    out[i] = v;
  }
  return true;
}

// The text is the bit pattern of the float, not its value: 3f800000 gives 1.0. This passes
// vertices over without decimal rounding.
float float_from_hex(const std::string& text) {
  u32 bits = u32(std::stoul(text, nullptr, 16));
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Returns what the command printed and drops its exit status. If the pipe cannot be opened the
// result is empty.
std::string run_capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  return out;
}

void write_raw(const std::string& path, const void* data, size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), std::streamsize(bytes));
}

}  // namespace

bool python3_available() { return std::system("python3 -c 'pass' > /dev/null 2>&1") == 0; }

std::vector<std::string> tiles_fixture_names() {
  std::vector<std::string> names;
  std::istringstream lines(run_capture("python3 '" + script_path() + "' --list"));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) names.push_back(line);
  return names;
}

std::optional<TilesFixture> make_tiles_fixture(const std::string& name, std::string& error) {
  std::filesystem::create_directories(out_root());
  std::string command = "python3 '" + script_path() + "' --out '" + out_root() + "' --case '" +
                        name + "' 2>&1";
  // Since run_capture loses the exit status, the shell prints it after the script's output. Error
  // output is merged in, so a failure message carries the script's own words.
  std::string output = run_capture(command + "; echo exit=$?");
  if (output.find("exit=0") == std::string::npos) {
    error = "tiles.py failed: " + output;
    return std::nullopt;
  }
  TilesFixture fx;
  fx.folder = out_root() + "/" + name;
  const std::string& d = fx.folder;
  if (!read_file(d + "/tile.bin", fx.tile) || !read_file(d + "/char.bin", fx.chars) ||
      !read_words(d + "/palette.bin", fx.palette) || !read_words(d + "/xlat.bin", fx.xlat) ||
      !read_words(d + "/below.rgba", fx.below) || !read_words(d + "/above.rgba", fx.above) ||
      !read_file(d + "/select.bin", fx.select)) {
    error = "fixture files missing in " + d;
    return std::nullopt;
  }
  std::ifstream text(d + "/fixture.txt");
  if (!text) {
    error = "no fixture.txt in " + d;
    return std::nullopt;
  }
  // Each line is a key followed by its values. Unknown keys are skipped, and a key that is absent
  // leaves the fixture's default in place.
  for (std::string line; std::getline(text, line);) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    if (key == "brightness") {
      in >> fx.brightness;
    } else if (key == "direct_color") {
      int v;
      in >> v;
      fx.direct_color = v != 0;
    } else if (key == "window_override") {
      int v;
      in >> v;
      fx.window_override = v != 0;
    } else if (key == "rows") {
      in >> fx.first_row >> fx.last_row;
    } else if (key == "tile_view_bytes") {
      in >> fx.tile_view_bytes;
    } else if (key == "overlay_shift") {
      in >> fx.overlay_shift;
    } else if (key == "offsets") {
      in >> fx.x_offset >> fx.y_offset;
    } else if (key == "polygon") {
      hw::RenderPolygon p;
      // Read as int because extracting into an 8-bit type would take a single character. The
      // colour is read wider still, so that 4294967295 does not fail and becomes -1 as an i32.
      int count, flags, x0, y0, x1, y1;
      long long colour;
      in >> count >> flags >> x0 >> y0 >> x1 >> y1 >> colour;
      p.count = u8(count);
      p.flags = u16(flags);
      p.clip_x0 = i16(x0);
      p.clip_y0 = i16(y0);
      p.clip_x1 = i16(x1);
      p.clip_y1 = i16(y1);
      p.flat_color = i32(colour);
      // At most eight vertices are read, whatever count says.
      for (int i = 0; i < count && i < 8; ++i) {
        std::string xs, ys;
        in >> xs >> ys;
        p.vertices[size_t(i)].x = float_from_hex(xs);
        p.vertices[size_t(i)].y = float_from_hex(ys);
      }
      fx.polygons.push_back(p);
    } else if (key == "framebuffer") {
      if (!read_words(d + "/framebuffer.bin", fx.framebuffer)) {
        error = "framebuffer.bin missing";
        return std::nullopt;
      }
    } else if (key == "override_sequence") {
      std::ifstream seq(d + "/override.txt");
      int e, p, f, x;
      while (seq >> e >> p >> f >> x)
        fx.override_frames.push_back({e != 0, u8(p), f != 0, x != 0});
    }
  }
  // compare_surfaces indexes the expected surfaces without checking them, so their size has to be
  // settled here.
  if (fx.below.size() != size_t(width * height) || fx.above.size() != fx.below.size() ||
      fx.select.size() != fx.below.size()) {
    error = "expected surfaces have the wrong size";
    return std::nullopt;
  }
  return fx;
}

void write_ppm(const std::string& path, const std::vector<u32>& below,
               const std::vector<u32>& above) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << width << " " << height << "\n255\n";
  for (size_t i = 0; i < size_t(width * height); ++i) {
    u32 a = i < above.size() ? above[i] : 0;
    u32 b = i < below.size() ? below[i] : 0;
    // The front pixel wins wherever its alpha byte is not 0; nothing is blended. Where both are
    // transparent the grey set below stays.
    u32 p = (a >> 24) ? a : b;
    u8 rgb[3] = {0x40, 0x40, 0x40};
    if (p >> 24) {
      rgb[0] = u8(p);
      rgb[1] = u8(p >> 8);
      rgb[2] = u8(p >> 16);
    }
    out.write(reinterpret_cast<const char*>(rgb), 3);
  }
}

// An empty result means all three surfaces match exactly. Pictures and raw dumps are written only
// on a mismatch.
std::string compare_surfaces(const std::string& folder, const std::vector<u32>& below,
                             const std::vector<u32>& above, const std::vector<u8>& select,
                             const TilesFixture& expected) {
  size_t n = size_t(width * height);
  if (below.size() < n || above.size() < n || select.size() < n) return "surfaces too small";
  std::ostringstream report;
  size_t differing = 0;
  std::vector<u8> diff(n * 3, 0x20);
  for (size_t i = 0; i < n; ++i) {
    bool b = below[i] != expected.below[i];
    bool a = above[i] != expected.above[i];
    bool s = select[i] != expected.select[i];
    if (!(a || b || s)) continue;
    // Red: back surface, green: front surface, blue: select map.
    diff[i * 3 + 0] = b ? 0xFF : 0;
    diff[i * 3 + 1] = a ? 0xFF : 0;
    diff[i * 3 + 2] = s ? 0xFF : 0;
    // Every differing pixel is counted, but only the first eight are described. Index 500 is
    // reported as (4,1), since a row has 496 pixels.
    if (differing++ < 8) {
      report << " (" << i % width << "," << i / width << "): below " << std::hex << below[i]
             << "/" << expected.below[i] << " above " << above[i] << "/" << expected.above[i]
             << " select " << int(select[i]) << "/" << int(expected.select[i]) << std::dec;
    }
  }
  if (!differing) return "";
  write_ppm(folder + "/actual.ppm", below, above);
  write_raw(folder + "/actual_below.rgba", below.data(), n * 4);
  write_raw(folder + "/actual_above.rgba", above.data(), n * 4);
  write_raw(folder + "/actual_select.bin", select.data(), n);
  {
    std::ofstream out(folder + "/diff.ppm", std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    out.write(reinterpret_cast<const char*>(diff.data()), std::streamsize(diff.size()));
  }
  std::ostringstream head;
  head << differing << " pixels differ (actual/expected), pictures in " << folder << ":"
       << report.str();
  return head.str();
}

}  // namespace vrn::test
