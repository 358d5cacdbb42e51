#include "model1_list_timing.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/log.h"
#include "hw/model1/model1_display_list.h"
#include "model1_list_words.h"

namespace vrn::bench {

namespace {

using Words = Model1ListWords;

// The common head: a full-screen view port, focal lengths, a light, a
// material and the attributes.
Words head() {
  Words l;
  l.u32v(4);  // attributes 0-7 at 0x40000
  l.u32v(0x40000);
  l.u32v(7);
  for (u16 i = 0; i < 8; ++i) {
    l.w.push_back(i);
    l.w.push_back(0);
  }
  l.screen();
  l.u32v(10);
  l.f(0.3f);
  l.f(0.4f);
  l.f(-0.866f);
  l.u32v(6);
  l.u32v(0);
  l.u32v(1);
  l.u32v(0x001AFF);
  return l;
}

// A strip of `count` quadrilaterals in the polygon ROM: rows of 100
// across the view at depth 20, each record adding the next two corners.
std::vector<u8> strip_rom(u32 count) {
  std::vector<u32> words;
  auto f = [&](float v) { words.push_back(std::bit_cast<u32>(v)); };
  const u32 per_row = 100;
  for (u32 row = 0; row * per_row < count; ++row) {
    const float y = -9.0f + 18.0f * float(row % 50) / 50.0f;
    const float z = 20.0f + float(row / 50) * 0.01f;
    f(-12.0f); f(y + 0.3f); f(z);
    f(-12.0f); f(y); f(z);
    for (u32 k = 0; k < per_row && row * per_row + k < count; ++k) {
      const float x = -12.0f + 24.0f * float(k + 1) / float(per_row);
      words.push_back(0x0001 | 0x0100 | 0x0400 | 0x4000 | ((k & 3) << 17));
      f(0.0f); f(0.0f); f(-1.0f);
      f(x); f(y); f(z);
      f(x); f(y + 0.3f); f(z);
    }
    words.push_back(0);
  }
  std::vector<u8> bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

std::vector<u16> strip_list(u32 count) {
  Words l = head();
  const u32 per_row = 100;
  u32 address = 0;
  for (u32 row = 0; row * per_row < count; ++row) {
    const u32 records = std::min(per_row, count - row * per_row);
    l.object(0x40000 + (row & 7), address);
    address += 6 + records * 10 + 1;
  }
  return l.words();
}

// Objects that never end: polygon RAM full of a word that is both a
// drawing record and a coordinate, between view ports.
std::vector<u16> endless_list() {
  Words l = head();
  l.matrix({0.1f, 0.0f, 0.0f, 0.0f, 0.1f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f});
  for (int k = 0; k < 20; ++k) {
    l.object(0x40001, 0x800000);
    l.viewport(248, 230, 0, 39, 495, 422);
  }
  return l.words();
}

}  // namespace

std::string time_model1_lists(int frames) {
  frames = std::max(frames, 1);
  std::vector<u16> palette(0x2000, 0x7FFF), xlat(0x6000, 0xF8);
  std::string out = "display-list pass (scene and overlay, per frame):\n";
  struct Case {
    const char* name;
    u32 count;  // 0: the endless list
  };
  const int level = log::level();
  log::set_level(log::error);  // the capped list's warning is expected
  for (const Case& c : {Case{"1k", 1000}, Case{"10k", 10000}, Case{"30k", 30000}, Case{"capped", 0}}) {
    hw::Model1DisplayList dl;
    std::vector<u8> rom;
    std::vector<u16> list;
    if (c.count) {
      rom = strip_rom(c.count);
      list = strip_list(c.count);
      dl.set_polygon_rom(rom);
    } else {
      std::fill(dl.m_polygon_ram.begin(), dl.m_polygon_ram.end(), std::bit_cast<float>(0x41200201u));
      list = endless_list();
    }
    hw::Model1ListParams params;
    params.list = list;
    params.palette = palette;
    params.color_xlat = xlat;
    hw::RenderFrame scene, overlay;
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f) {
      params.frame = u64(f);
      scene.clear();
      dl.execute(params, 0, scene);
      overlay.clear();
      dl.execute(params, 1, overlay);
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    char line[160];
    std::snprintf(line, sizeof line, "  %-7s %7zu polygon(s)  %8.3f ms\n", c.name, scene.polygons.size(),
                  ms / frames);
    out += line;
  }
  log::set_level(level);
  return out;
}

}  // namespace vrn::bench
