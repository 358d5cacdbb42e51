// m1_list_run INPUT OUTPUT: runs the display list of an exchange file
// (tests/tools/picref/m1list.py describes it) for its frames, frame k
// running list k modulo their number, through the
// Model 1 display-list processor, both passes a frame as the machine runs
// them, and writes per frame the scene and overlay polygon counts and the
// polygons in the picture reference's record layout. Warnings go to the
// standard error.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/log.h"
#include "base/file_util.h"
#include "hw/model1/model1_display_list.h"
#include "tests/tools/soft_render/polygon_record.h"

using namespace vrn;

namespace {

template <typename T>
std::vector<T> words_of(const std::vector<u8>& bytes) {
  std::vector<T> out(bytes.size() / sizeof(T));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
  return out;
}

void put(std::vector<u8>& out, const void* p, size_t n) {
  const u8* b = static_cast<const u8*>(p);
  out.insert(out.end(), b, b + n);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: m1_list_run INPUT OUTPUT\n");
    return 2;
  }
  log::set_level(log::warn);
  std::string reason;
  const auto data = read_file(argv[1]);
  if (!data || data->size() < 8 || std::memcmp(data->data(), "VRNM1LS1", 8) != 0) {
    std::fprintf(stderr, "m1_list_run: %s is not a display-list file\n", argv[1]);
    return 1;
  }
  std::map<std::string, std::vector<u8>> sections;
  for (size_t at = 8; at + 8 <= data->size();) {
    u32 size;
    std::memcpy(&size, data->data() + at + 4, 4);
    const std::string tag(reinterpret_cast<const char*>(data->data() + at), 4);
    const size_t body = at + 8;
    const size_t n = std::min<size_t>(size, data->size() - body);
    sections[tag].assign(data->begin() + body, data->begin() + body + n);
    at = body + n;
  }
  const std::vector<u16> list = words_of<u16>(sections["LIST"]);
  const std::vector<u16> palette = words_of<u16>(sections["PAL "]);
  const std::vector<u16> xlat = words_of<u16>(sections["XLAT"]);
  const std::vector<u8>& rom = sections["PROM"];
  std::vector<u32> parm = words_of<u32>(sections["PARM"]);
  parm.resize(5, 0);

  hw::Model1DisplayList dl;
  dl.set_polygon_rom(rom);
  const size_t lists = std::max<size_t>(1, list.size() / hw::Model1DisplayList::list_words);
  hw::Model1ListParams params;
  params.palette = palette;
  params.color_xlat = xlat;
  params.extra_width = parm[2];
  params.hud_left = u16(parm[3]);
  params.hud_right = u16(parm[4]);
  std::vector<u8> out;
  hw::RenderFrame scene, overlay;
  for (u32 f = 0; f < parm[0]; ++f) {
    params.frame = u64(parm[1]) + f;
    // Frame k runs list k modulo their number.
    params.list = std::span<const u16>(list).subspan(
        std::min(list.size(), (f % lists) * hw::Model1DisplayList::list_words));
    if (params.list.size() > hw::Model1DisplayList::list_words)
      params.list = params.list.first(hw::Model1DisplayList::list_words);
    scene.clear();
    dl.execute(params, 0, scene);
    std::reverse(scene.polygons.begin(), scene.polygons.end());
    overlay.clear();
    dl.execute(params, 1, overlay);
    std::reverse(overlay.polygons.begin(), overlay.polygons.end());
    const u32 counts[2] = {u32(scene.polygons.size()), u32(overlay.polygons.size())};
    put(out, counts, sizeof counts);
    for (const hw::RenderPolygon& p : scene.polygons) test::put_polygon_record(out, p);
    for (const hw::RenderPolygon& p : overlay.polygons) test::put_polygon_record(out, p);
  }
  if (!write_file_atomic(argv[2], out, &reason)) {
    std::fprintf(stderr, "m1_list_run: %s: %s\n", argv[2], reason.c_str());
    return 1;
  }
  return 0;
}
