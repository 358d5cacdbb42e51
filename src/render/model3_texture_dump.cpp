/*
 * Collects the textures that a frame's draws use, keyed by a hash of their contents, and writes
 * them out as PNG files with a JSON index. capture() takes one frame: it finds or decodes the
 * texture of each usable draw, counts its use, and hands images to the writer early when too many
 * pixels are held. finish() writes whatever is still held and then the index, in the order the
 * textures were first seen. Draw and frame totals reach the index only there, so captures have to
 * come before it.
 */
#include "render/model3_texture_dump.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/log.h"
#include "render/model3/frame_plan.h"
#include "render/model3/texture_mirror.h"
#include "render/texture_dump_page.h"

namespace vrn::render {
const char* model3_format_name(u32 format) {
  static const char* const names[12] = {"T1RGB5",          "A4L4 (low byte)", "L4A4 (low byte)", "A4L4 (high byte)",
                                        "L4A4 (high byte)", "L8 (low byte)",   "L8 (high byte)",  "RGBA4",
                                        "L4 (bits 0-3)",    "L4 (bits 4-7)",   "L4 (bits 8-11)",  "L4 (bits 12-15)"};
  return format < 12 ? names[format] : "?";
}

// Bit 0 clamps and bit 1 mirrors; higher bits are dropped, so 5 reads as "clamp".
const char* model3_wrap_name(u32 wrap) {
  static const char* const names[4] = {"repeat", "clamp", "mirror", "mirror, clamp"};
  return names[wrap & 3];
}

Model3TextureDump::Model3TextureDump(std::string directory, std::string game)
    : m_directory(std::move(directory)), m_game(std::move(game)) {
  create_texture_dump_folder(m_directory);
}

Model3TextureDump::~Model3TextureDump() {
  // finish() still pushes images, so the writer can stop only after it.
  finish();
  m_writer.stop();
}

void Model3TextureDump::capture(const model3::FramePlan& plan, const model3::TextureMirror& mirror,
                                model3::TextureHashCache& hashes) {
  const u32 f = ++m_frame;
  bool found_new = false;
  // Consecutive draws of one uniform record draw one texture: hash it once.
  bool have_last = false;
  u32 last_index = 0;
  // Set by the first draw that gets past the checks, since have_last is still false then; the
  // count at the loop's end never meets null.
  Texture* current = nullptr;
  for (const model3::R3DDraw& draw : plan.draws) {
    if (draw.uniform >= plan.uniforms.size()) continue;
    const model3::R3DUniforms& u = plan.uniforms[draw.uniform];
    if (!u.b_textureEnabled) continue;
    if (!have_last || draw.uniform != last_index) {
      const model3::TextureRegion region = model3::texture_region_of(u);
      const u64 hash = model3::texture_hash(hashes, mirror, region);
      auto it = m_textures.find(hash);
      // Region and wrap modes are kept from the first draw seen; later draws with the same hash
      // only add to the counts and may set `cut`.
      if (it == m_textures.end()) {
        Texture t;
        t.region = region;
        t.first = f;
        t.wrap_s = u32(u.textureWrapMode.x);
        t.wrap_t = u32(u.textureWrapMode.y);
        model3::decode_texture(mirror, region, t.pixels);
        m_held_bytes += t.pixels.size();
        it = m_textures.emplace(hash, std::move(t)).first;
        m_order.push_back(hash);
        found_new = true;
      }
      current = &it->second;
      if ((u.b_textureAlpha || u.b_alphaTest) && !current->cut) {
        current->cut = true;
        // Written early without its alpha: again, with it. The hash says
        // texture memory holds the same texels now.
        if (current->written) {
          // write_texture() gave the pixels away, so they are decoded afresh and counted as held
          // again before it subtracts them.
          model3::decode_texture(mirror, region, current->pixels);
          m_held_bytes += current->pixels.size();
          write_texture(hash, *current);
        }
      }
      // Draws in the order A, B, A look A up twice, yet add one to its frames and two to its
      // draws.
      if (current->last_frame != f) {
        current->last_frame = f;
        ++current->frames;
      }
      have_last = true;
      last_index = draw.uniform;
    }
    ++current->draws;
  }
  // Over the cap, the textures first seen longest ago go to the writer.
  while (m_held_bytes > kMaxHeldBytes && m_oldest_held < m_order.size()) {
    // The index only moves forward: whatever it passes has been written and holds no pixels.
    const u64 hash = m_order[m_oldest_held++];
    Texture& t = m_textures.at(hash);
    if (!t.written) write_texture(hash, t);
  }
  if (found_new) {
    char name[40];
    std::snprintf(name, sizeof name, "/frames/frame_%06u.png", f);
    // One request a frame, however many textures are new; an untaken one is replaced.
    m_frame_request = m_directory + name;
  }
}

void Model3TextureDump::write_texture(u64 hash, Texture& t) {
  // Only draws that use the texture's alpha show it; the rest see it opaque.
  if (!t.cut) {
    for (size_t p = 3; p < t.pixels.size(); p += 4) t.pixels[p] = 255;
  }
  char file[32];
  std::snprintf(file, sizeof file, "tex_%016llx.png", static_cast<unsigned long long>(hash));
  // Has to precede the move, which takes the size along with the pixels.
  m_held_bytes -= t.pixels.size();
  m_writer.push({m_directory + "/" + file, t.region.width, t.region.height, 4, std::move(t.pixels)});
  t.pixels = {};
  t.written = true;
}

std::string Model3TextureDump::take_frame_request() { return std::exchange(m_frame_request, std::string()); }

void Model3TextureDump::finish() {
  // Lets the destructor call this again after an explicit finish without a second index.
  if (m_finished) return;
  m_finished = true;
  std::string json = "{\"game\":";
  append_json_string(json, m_game);
  json += ",\"unit\":\"draws\",\"textures\":[";
  for (size_t k = 0; k < m_order.size(); ++k) {
    const u64 hash = m_order[k];
    Texture& t = m_textures.at(hash);
    if (!t.written) write_texture(hash, t);
    char file[32];
    std::snprintf(file, sizeof file, "tex_%016llx.png", static_cast<unsigned long long>(hash));
    const model3::TextureRegion& r = t.region;

    char info[160];
    std::snprintf(info, sizeof info, "%s, page %u at %u,%u, wrap %s / %s", model3_format_name(r.format), r.page, r.x,
                  r.y, model3_wrap_name(t.wrap_s), model3_wrap_name(t.wrap_t));
    if (k) json += ',';
    append_texture_object_head(json, file, r.width, r.height, "", t.cut, t.draws, t.frames, t.first);
    json += ",\"info\":";
    append_json_string(json, info);
    // Closes the object that append_texture_object_head() left open.
    json += ",\"variants\":[],\"outlines\":[]}";
  }
  json += "]}";
  write_texture_dump_index(m_directory, json);
  if (log::level() <= log::info) {
    log::write(log::info, "texture dump: %zu texture(s) over %u frame(s); open '%s/index.html'", m_order.size(),
               m_frame, m_directory.c_str());
  }
}

}  // namespace vrn::render
