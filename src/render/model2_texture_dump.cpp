/*
 * Each captured frame is walked polygon by polygon, and a textured one with three corners or more
 * is filed under its texture's content hash. The entry gathers area, frame count, direction votes,
 * outlines and colourings, while a separate list keeps the hashes in order of first sight. A frame
 * that brings a new texture is also rendered and queued as a screenshot. Finishing reads these
 * sums, settles one orientation for the whole dump, queues the pictures and writes the page's
 * JSON.
 */
#include "render/model2_texture_dump.h"

#include <cmath>
#include <cstdio>

#include "app/log.h"
#include "hw/model2/model2_machine_base.h"
#include "hw/model2/model2_softrender.h"
#include "hw/model2/model2_video.h"
#include "render/texture_dump_page.h"

namespace vrn::render {
namespace {

bool finite(double v) { return std::isfinite(v); }

// A double as the JSON's unsigned integer, never an undefined conversion.
unsigned long long whole(double v) {
  // Written as a negated test so that NaN ends up at 0 along with the negative values.
  if (!(v > 0.0)) return 0;
  if (v >= 1.8e19) return 18000000000000000000ull;
  return static_cast<unsigned long long>(v);
}

void append(std::string& out, const char* format, auto... args) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, args...);
  out += buf;
}

}  // namespace

double polygon_area(const hw::RenderPolygon& polygon) {
  const u32 n = std::min<u32>(polygon.count, 8);
  double sum = 0.0;
  for (u32 i = 0; i < n; ++i) {
    const hw::RenderVertex& a = polygon.vertices[i];
    // The modulo joins the last corner to the first. A square (0,0), (10,0), (10,10), (0,10) sums
    // to 200, hence area 100; the sign follows the winding and is dropped below. With no corners
    // the loop does not run, so there is no modulo by 0.
    const hw::RenderVertex& b = polygon.vertices[(i + 1) % n];
    sum += double(a.x) * double(b.y) - double(a.y) * double(b.x);
  }
  const double area = std::fabs(sum) / 2.0;
  return finite(area) ? area : 0.0;
}

Model2TextureDump::Model2TextureDump(std::string directory, std::string game)
    : m_directory(std::move(directory)),
      m_game(std::move(game)),
      m_renderer(std::make_unique<hw::Model2SoftRenderer>()) {
  create_texture_dump_folder(m_directory);
}

Model2TextureDump::~Model2TextureDump() { m_writer.stop(); }

void Model2TextureDump::capture(hw::Model2MachineBase& machine) {
  // Frames count from 1, so the 0 in a new entry's last_frame differs from the first frame and
  // that frame is counted.
  const u32 f = ++m_frame;
  const hw::Model2Video& video = machine.video();
  const std::span<const u8> luma = machine.luma_ram();
  const hw::RenderFrame& frame = machine.render_frame();
  const float shift = float(frame.extra_width);
  bool found_new = false;
  bool table_ready = false;
  for (const hw::RenderPolygon& polygon : frame.polygons) {
    const u32 count = std::min<u32>(polygon.count, 8);
    if (count < 3) continue;
    const PolyParams params = model2_poly_params(polygon, video.m_palette);
    if (!(params.flags & kFlagTextured)) continue;
    const u64 hash = model2_texture_key(m_cache, machine, params).hash;
    auto it = m_textures.find(hash);
    if (it == m_textures.end()) {
      Texture t;
      t.width = params.texWidth;
      t.height = params.texHeight;
      t.texels = decode_model2_texture(machine, params);
      t.first = f;
      it = m_textures.emplace(hash, std::move(t)).first;
      m_order.push_back(hash);
      found_new = true;
    }
    Texture& t = it->second;
    const double a = polygon_area(polygon);
    t.area += a;
    // One translucent polygon is enough: the flag is not cleared again, and finish then writes
    // texel 15 as transparent throughout the texture.
    if (params.flags & kFlagTranslucent) t.cut = true;
    if (t.last_frame != f) {
      t.last_frame = f;
      ++t.frames;
    }

    // Which way texture space runs on screen, from the first three corners:
    // each polygon votes with its direction, weighted by its size.
    const hw::RenderVertex& v0 = polygon.vertices[0];
    const hw::RenderVertex& v1 = polygon.vertices[1];
    const hw::RenderVertex& v2 = polygon.vertices[2];
    const double x1 = double(v1.x) - v0.x, y1 = double(v1.y) - v0.y;
    const double x2 = double(v2.x) - v0.x, y2 = double(v2.y) - v0.y;
    const double u1 = double(v1.u) - v0.u, u2 = double(v2.u) - v0.u;
    const double w1 = double(v1.v) - v0.v, w2 = double(v2.v) - v0.v;
    // Twice the signed area of the triangle and the determinant of the equations solved below;
    // near 0 the corners lie on a line and give no direction.
    const double n = x1 * y2 - x2 * y1;
    if (std::fabs(n) >= 1e-6 && finite(n)) {
      // Cramer's rule on the two edges from corner 0. Corners (0,0), (10,0), (0,10) with u 0, 32,
      // 0 and v 0, 0, 32 give n = 100 and the gradient 3.2, 0, 0, 3.2.
      const double g[4] = {(u1 * y2 - u2 * y1) / n, (u2 * x1 - u1 * x2) / n, (w1 * y2 - w2 * y1) / n,
                           (w2 * x1 - w1 * x2) / n};
      const double s = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2] + g[3] * g[3]);
      if (s >= 1e-9 && finite(s)) {
        // Brought to length 1 first, so that texel density does not count; the weight is at least
        // 1, so tiny polygons still vote.
        for (int k = 0; k < 4; ++k) t.gradient[k] += g[k] / s * std::max(1.0, a);
      }
    }

    // Only outlines from the texture's first frame are kept, because that is the frame whose
    // screenshot is queued below.
    if (f == t.first && t.outlines.size() < kMaxOutlines) {
      // In the 496-pixel picture the screenshots show.
      std::vector<float> outline;
      bool ok = true;
      for (u32 k = 0; k < count; ++k) {
        const float x = polygon.vertices[k].x - shift;
        const float y = polygon.vertices[k].y;
        ok = ok && std::isfinite(x) && std::isfinite(y);
        outline.push_back(x);
        outline.push_back(y);
      }
      // One bad corner drops the whole outline, as JSON has no number for NaN or infinity.
      if (ok) t.outlines.push_back(std::move(outline));
    }

    const u32 colour = polygon.color >> 6;
    const u32 tone = polygon.tone & 0xFF;
    Variant* variant = nullptr;
    for (Variant& v : t.variants) {
      if (v.colour == colour && v.tone == tone) variant = &v;
    }
    const bool fresh = variant == nullptr;
    if (fresh) {
      t.variants.push_back({colour, tone, 0, 0.0, {}});
      variant = &t.variants.back();
    }
    variant->area += a;
    // A new colouring starts with light 0, so a polygon of light 0 would fail the comparison;
    // testing fresh as well gets it a palette.
    if (fresh || polygon.light > variant->light) {
      variant->light = polygon.light;
      // The colour table is built at most once a capture, and only when a palette has to be worked
      // out.
      if (!table_ready) {
        video.build_color_lut(m_colour_table);
        table_ready = true;
      }
      variant->palette = model2_texel_palette(luma, m_colour_table, params.colour, params.lumaBase, polygon.light);
    }
  }

  if (found_new) {
    machine.compose_video();
    std::vector<u32> picture(size_t(496) * 384, 0);
    m_renderer->render_machine(machine, frame, picture);
    std::vector<u8> rgb(picture.size() * 3);
    for (size_t k = 0; k < picture.size(); ++k) {
      rgb[k * 3] = u8(picture[k]);
      rgb[k * 3 + 1] = u8(picture[k] >> 8);
      rgb[k * 3 + 2] = u8(picture[k] >> 16);
    }
    char name[40];
    std::snprintf(name, sizeof name, "/frames/frame_%06u.png", f);
    m_writer.push({m_directory + name, 496, 384, 3, std::move(rgb)});
    ++m_screenshots;
  }
}

u32 Model2TextureDump::orientation() const {
  double ux = 0, uy = 0, vx = 0, vy = 0;
  for (const auto& [hash, t] : m_textures) {
    const auto& g = t.gradient;
    // Each texture's sum is brought to length 1 again, so one large background does not outvote
    // many small textures.
    const double len = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2] + g[3] * g[3]);
    if (!(len > 0.0) || !finite(len)) continue;
    ux += g[0] / len;
    uy += g[1] / len;
    vx += g[2] / len;
    vy += g[3] / len;
  }
  // Bit 0 is set when u runs mostly down the screen and v mostly across; a tie or an empty dump
  // leaves it clear. Bit 1 mirrors columns and bit 2 rows: ux -3 and vy 5 with the others 0 give
  // 2.
  if (std::fabs(uy) + std::fabs(vx) > std::fabs(vy) + std::fabs(ux)) {
    return 1 | (vx < 0 ? 2 : 0) | (uy < 0 ? 4 : 0);
  }
  return (ux < 0 ? 2 : 0) | (vy < 0 ? 4 : 0);
}

void Model2TextureDump::finish(const hw::Model2MachineBase* machine) {
  const u32 o = orientation();
  const bool swap = o & 1;
  std::string json = "{\"game\":";
  append_json_string(json, m_game);
  json += ",\"textures\":[";
  size_t variants = 0;
  bool first_texture = true;
  for (u64 hash : m_order) {
    const Texture& t = m_textures.at(hash);
    variants += t.variants.size();
    size_t shown = 0;
    for (size_t k = 1; k < t.variants.size(); ++k) {
      if (t.variants[k].area > t.variants[shown].area) shown = k;
    }
    const Variant fallback;
    const Variant& v = t.variants.empty() ? fallback : t.variants[shown];

    const u32 w = swap ? t.height : t.width;
    const u32 h = swap ? t.width : t.height;
    std::vector<u8> pixels(size_t(w) * h * 4);
    for (u32 i = 0; i < t.height; ++i) {
      for (u32 j = 0; j < t.width; ++j) {
        u32 r = swap ? j : i;
        u32 c = swap ? i : j;
        // Mirroring comes after the swap and works in output sizes. With o = 3 a texture 4 wide
        // and 2 high comes out 2 wide and 4 high, and its texel at row 0, column 3 lands at row 3,
        // column 1.
        if (o & 4) r = h - 1 - r;
        if (o & 2) c = w - 1 - c;
        const u8 texel = t.texels[size_t(i) * t.width + j];
        const u32 colour = v.palette[texel & 15];
        u8* p = pixels.data() + (size_t(r) * w + c) * 4;
        p[0] = u8(colour);
        p[1] = u8(colour >> 8);
        p[2] = u8(colour >> 16);
        p[3] = (t.cut && texel == 15) ? 0 : 255;
      }
    }
    const std::string file = texture_file_name(hash, v.colour, v.tone, v.light, o);
    m_writer.push({m_directory + "/" + file, w, h, 4, std::move(pixels)});

    if (!first_texture) json += ',';
    first_texture = false;
    append_texture_object_head(json, file, t.width, t.height, orientation_suffix(o), t.cut, whole(t.area), t.frames,
                               t.first);
    json += ",\"variants\":[";
    for (size_t k = 0; k < t.variants.size(); ++k) {
      const Variant& var = t.variants[k];
      if (k) json += ',';
      // The key is five hex digits: colour 0x2a with tone 5 gives 02a05.
      append(json, "{\"key\":\"%03x%02x\",\"area\":%llu,\"shown\":%s,\"palette\":[", var.colour & 0x3FF,
             var.tone & 0xFF, whole(var.area), k == shown ? "true" : "false");
      for (u32 p = 0; p < 16; ++p) {
        const u32 c = var.palette[p];
        append(json, "%s\"#%02x%02x%02x\"", p ? "," : "", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
      }
      json += "]}";
    }
    json += "],\"outlines\":[";
    for (size_t k = 0; k < t.outlines.size(); ++k) {
      if (k) json += ',';
      json += '[';
      for (size_t p = 0; p < t.outlines[k].size(); ++p) append(json, "%s%.1f", p ? "," : "", t.outlines[k][p]);
      json += ']';
    }
    json += "]}";
  }
  json += "]}";

  if (machine) {
    for (i32 bank = 0; bank < 2; ++bank) {
      const std::span<const u32> sheet = machine->texture_ram(bank);
      std::vector<u8> grey(size_t(2048) * 1024);
      for (u32 i = 0; i < 1024; ++i) {
        // Times 17 spreads the texel values 0 to 15 over 0 to 255.
        for (u32 j = 0; j < 2048; ++j) grey[size_t(i) * 2048 + j] = u8(model2_sheet_texel(sheet, j, i) * 17);
      }
      m_writer.push({m_directory + "/frames/sheet" + std::to_string(bank) + ".png", 2048, 1024, 1, std::move(grey)});
    }
  }

  // Pictures queued above may still be waiting for the writer thread here; the destructor sees
  // them written.
  write_texture_dump_index(m_directory, json);
  if (log::level() <= 2) {
    log::write(2, "texture dump: %zu texture(s), %zu colour variant(s), %u frame(s), orientation '%s'; open '%s/index.html'",
               m_order.size(), variants, m_screenshots, orientation_suffix(o), m_directory.c_str());
  }
}

}  // namespace vrn::render
