/*
 * Loads a folder of PNG pictures into shared atlas layers and redirects polygons to them by
 * texture hash. load() runs in passes: it reads headers, plans a cell for each accepted picture
 * from its size alone, lets worker threads decode and copy the pixels, then builds the entries and
 * the hash index after the workers have finished. The cell is reserved from the size read_header()
 * predicts, so place() has to arrive at that same size. find_model2() looks up the hash, chooses
 * an entry and packs its place and a colour correction into the polygon's parameters.
 */
#include "render/custom_textures.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <filesystem>
#include <numeric>
#include <thread>

#include "app/log.h"
#include "hw/model2/model2_machine_base.h"
#include "hw/model2/model2_video.h"

// The image library, private to this file. Failure strings are off: the
// library keeps the last one in a global, which the decoder threads would
// race on.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_FAILURE_STRINGS
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace vrn::render {
namespace fs = std::filesystem;

namespace {

// Only ASCII letters change, whatever the locale, so ".PNG" matches ".png" and other bytes pass
// through.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return text;
}

u32 alpha_of(u32 pixel) { return pixel >> 24; }

}  // namespace

// The zeroed memory matters: a cell whose picture fails to decode reads as transparent black. As
// it comes from calloc, Free has to hand it back with std::free.
AtlasLayer::AtlasLayer(size_t texels)
    : m_texels(static_cast<u32*>(std::calloc(texels, sizeof(u32)))), m_size(texels) {
  if (!m_texels) throw std::bad_alloc();
}

void AtlasLayer::Free::operator()(u32* p) const { std::free(p); }

// Bit 0 swaps the axes, bit 1 mirrors the source columns and bit 2 the source rows. Each output
// texel looks up where it came from: with orientation 3 a 4x2 picture becomes 2x4, and row i,
// column j reads source column 3 - i, row j.
void CustomTextures::orient(u32 orientation, u32& width, u32& height, std::vector<u32>& pixels) {
  const u32 o = orientation & 7;
  if (o == 0) return;
  const bool swap = o & 1;
  const u32 w = swap ? height : width;
  const u32 h = swap ? width : height;
  std::vector<u32> out(size_t(w) * h);
  for (u32 i = 0; i < h; ++i) {
    for (u32 j = 0; j < w; ++j) {
      u32 sx = swap ? i : j;
      u32 sy = swap ? j : i;
      if (o & 2) sx = width - 1 - sx;
      if (o & 4) sy = height - 1 - sy;
      out[size_t(i) * w + j] = pixels[size_t(sy) * width + sx];
    }
  }
  // The sizes are references and served as the source stride in the loop, so they change only once
  // it is done.
  width = w;
  height = h;
  pixels.swap(out);
}

void CustomTextures::bleed(u32 width, u32 height, std::vector<u32>& pixels) {
  const size_t count = size_t(width) * height;
  size_t opaque = 0;
  u64 sum[3] = {0, 0, 0};
  for (size_t k = 0; k < count; ++k) {
    if (alpha_of(pixels[k]) != 0) {
      ++opaque;
      for (int c = 0; c < 3; ++c) sum[c] += (pixels[k] >> (8 * c)) & 0xFF;
    }
  }
  // With no opaque texel there is no colour to spread, and with no transparent one nowhere to put
  // it. This return also keeps the division by opaque below from dividing by zero.
  if (opaque == 0 || opaque == count) return;
  // Transparent texels take their filled neighbours' mean, ring by ring, so
  // a filter reaching across an edge blends towards the visible colour
  // instead of the black the file stores there.
  std::vector<u8> filled(count);
  for (size_t k = 0; k < count; ++k) filled[k] = alpha_of(pixels[k]) != 0;
  // Texels coloured in this pass are marked filled only after it. Marking them at once would let a
  // colour run along the scan direction within a single pass.
  std::vector<size_t> fresh;
  for (int pass = 0; pass < 16; ++pass) {
    fresh.clear();
    for (u32 y = 0; y < height; ++y) {
      for (u32 x = 0; x < width; ++x) {
        const size_t k = size_t(y) * width + x;
        if (filled[k]) continue;
        u32 n = 0;
        u32 s[3] = {0, 0, 0};
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            if (!dx && !dy) continue;
            // Neighbours wrap round the edges, matching the gutter that repeats the opposite side.
            // Adding the height first keeps the unsigned sum from going below zero: y 0 and dy -1
            // with height 8 give row 7.
            const u32 ny = (y + height + u32(dy)) % height;
            const u32 nx = (x + width + u32(dx)) % width;
            const size_t nk = size_t(ny) * width + nx;
            if (!filled[nk]) continue;
            ++n;
            for (int c = 0; c < 3; ++c) s[c] += (pixels[nk] >> (8 * c)) & 0xFF;
          }
        }
        if (n == 0) continue;
        u32 rgb = 0;
        // Adding n / 2 rounds to the nearest value: a sum of 5 over 2 neighbours gives 3.
        for (int c = 0; c < 3; ++c) rgb |= ((s[c] + n / 2) / n) << (8 * c);
        pixels[k] = rgb;  // alpha stays 0
        fresh.push_back(k);
      }
    }
    if (fresh.empty()) break;
    for (size_t k : fresh) filled[k] = 1;
  }
  // Texels more than sixteen rings from a visible one get the mean of the originally opaque
  // texels, also with alpha 0.
  u32 mean = 0;
  for (int c = 0; c < 3; ++c) mean |= u32(sum[c] / opaque) << (8 * c);
  for (size_t k = 0; k < count; ++k) {
    if (!filled[k]) pixels[k] = mean;
  }
}

// Averages blocks of 2x2 texels, each channel by itself, alpha included. An odd side loses its
// last row or column, so width 5 becomes 2 and reads columns 0 to 3; a side of 1 stays 1 and reads
// the same texel twice.
void CustomTextures::halve(u32& width, u32& height, std::vector<u32>& pixels) {
  const u32 w = std::max(1u, width >> 1);
  const u32 h = std::max(1u, height >> 1);
  std::vector<u32> out(size_t(w) * h);
  for (u32 r = 0; r < h; ++r) {
    const u32 r0 = std::min(2 * r, height - 1);
    const u32 r1 = std::min(2 * r + 1, height - 1);
    for (u32 c = 0; c < w; ++c) {
      const u32 c0 = std::min(2 * c, width - 1);
      const u32 c1 = std::min(2 * c + 1, width - 1);
      const u32 a = pixels[size_t(r0) * width + c0];
      const u32 b = pixels[size_t(r0) * width + c1];
      const u32 d = pixels[size_t(r1) * width + c0];
      const u32 e = pixels[size_t(r1) * width + c1];
      u32 v = 0;
      for (int ch = 0; ch < 4; ++ch) {
        const u32 s = ((a >> (8 * ch)) & 0xFF) + ((b >> (8 * ch)) & 0xFF) + ((d >> (8 * ch)) & 0xFF) +
                      ((e >> (8 * ch)) & 0xFF);
        // The rounding cannot carry into the next channel: four times 255 is 1020, and 1022 >> 2
        // is still 255.
        v |= ((s + 2) >> 2) << (8 * ch);
      }
      out[size_t(r) * w + c] = v;
    }
  }
  width = w;
  height = h;
  pixels.swap(out);
}

bool CustomTextures::read_header(LoadItem& item) {
  int w = 0;
  int h = 0;
  int n = 0;
  // The header first: an absurd size is refused before any pixel memory is
  // taken, so one bad file cannot exhaust the machine.
  if (!stbi_info(item.path.c_str(), &w, &h, &n)) {
    if (log::level() <= 3) log::write(3, "custom textures: could not decode '%s'", item.path.c_str());
    return false;
  }
  if (w <= 0 || h <= 0 || u32(w) > kMaxImageSide || u32(h) > kMaxImageSide ||
      u64(w) * u64(h) > kMaxImagePixels) {
    if (log::level() <= 3) {
      log::write(3, "custom textures: skipping '%s', %dx%d is larger than a pack image may be",
                 item.path.c_str(), w, h);
    }
    return false;
  }
  item.file_width = u32(w);
  item.file_height = u32(h);
  // The size the picture will have in the pack: turned back, then halved
  // until it and its gutter fit a layer, as place() does to the pixels.
  const bool swap = item.name.orientation & 1;
  item.width = swap ? item.file_height : item.file_width;
  item.height = swap ? item.file_width : item.file_height;
  // This has to round exactly as halve() does, or place() would reject the picture for not
  // matching its planned size.
  while (item.width + 2 * kGutter > kLayerSize || item.height + 2 * kGutter > kLayerSize) {
    item.width = std::max(1u, item.width >> 1);
    item.height = std::max(1u, item.height >> 1);
  }
  return true;
}

// Runs on several threads at once and changes only its own item and cell. An early return leaves
// placed false, which load() later reports as a picture that could not be decoded.
void CustomTextures::place(LoadItem& item) {
  int w = 0;
  int h = 0;
  int n = 0;
  stbi_uc* data = stbi_load(item.path.c_str(), &w, &h, &n, 4);
  if (!data) return;
  if (u32(w) != item.file_width || u32(h) != item.file_height) {
    stbi_image_free(data);  // not the picture the header promised
    return;
  }
  u32 width = u32(w);
  u32 height = u32(h);
  std::vector<u32> pixels(size_t(w) * size_t(h));
  // Packing byte by byte puts red in the low bits and alpha in the top eight on any byte order, as
  // alpha_of() expects.
  for (size_t k = 0; k < pixels.size(); ++k) {
    const stbi_uc* p = data + k * 4;
    pixels[k] = u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
  }
  stbi_image_free(data);
  orient(item.name.orientation, width, height, pixels);
  // Colour is spread before any halving, so that averages along an edge mix in the neighbouring
  // colour and not the hidden one.
  if (item.name.model3) bleed(width, height, pixels);
  while (width + 2 * kGutter > kLayerSize || height + 2 * kGutter > kLayerSize) halve(width, height, pixels);
  if (width != item.width || height != item.height) return;
  // The image and its gutter, which repeats the opposite edges. Every item
  // has a cell of its own, so the workers never write the same texels.
  u32* layer = layers[size_t(item.layer)].data();
  // Signed, because the loops start at negative offsets in the gutter.
  const i32 g = i32(kGutter);
  for (i32 i = -g; i < i32(height) + g; ++i) {
    // In C++ the remainder of a negative number is not positive, hence the second step: i = -1
    // with height 64 gives 63, the bottom row. The first remainder also covers pictures smaller
    // than the gutter.
    const u32 si = u32((i % i32(height) + i32(height)) % i32(height));
    u32* row = layer + size_t(item.y + i) * kLayerSize;
    for (i32 j = -g; j < i32(width) + g; ++j) {
      const u32 sj = u32((j % i32(width) + i32(width)) % i32(width));
      row[item.x + j] = pixels[size_t(si) * width + sj];
    }
  }
  item.placed = true;
}

// Replaces whatever was loaded before and returns the number of usable pictures; 0 workers means
// one per hardware thread, within the limits below.
size_t CustomTextures::load(const std::string& folder, u32 workers) {
  const auto start = std::chrono::steady_clock::now();
  entries.clear();
  index.clear();
  layers.clear();
  // Counted up before the early returns, since the old layers are gone even when the folder is
  // missing or empty.
  ++generation;

  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return 0;

  std::vector<LoadItem> items;
  // An error while walking ends the loop, and the files found up to then are still loaded. The
  // separate file_ec lets a file that cannot be examined be skipped without ending the walk.
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code file_ec;
    if (!it->is_regular_file(file_ec)) continue;
    const fs::path& path = it->path();
    if (lower(path.extension().string()) != ".png") continue;
    LoadItem item;
    if (!parse_texture_file_name(path.stem().string(), item.name)) {
      if (log::level() <= 3) {
        log::write(3, "custom textures: skipping '%s', not a dumped texture name",
                   path.filename().string().c_str());
      }
      continue;
    }
    item.path = path.string();
    items.push_back(std::move(item));
  }
  if (items.empty()) return 0;
  // Directory order differs between file systems; a sorted walk packs the
  // same folder the same way everywhere.
  std::sort(items.begin(), items.end(),
            [](const LoadItem& a, const LoadItem& b) { return a.path < b.path; });
  std::erase_if(items, [](LoadItem& item) { return !read_header(item); });

  std::vector<size_t> order(items.size());
  std::iota(order.begin(), order.end(), size_t(0));
  // Tallest first, so the first picture on a shelf sets its height and the later ones fit under
  // it. The stable sort keeps path order among equal heights, which the repeatable packing relies
  // on.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return items[a].height > items[b].height; });

  // Shelf packing, one cursor, from the headers alone; what does not fit
  // the layers or the decoding budget is never decoded.
  u32 cx = 0;
  u32 cy = 0;
  u32 shelf = 0;
  u32 layer_count = 0;
  u64 budget_left = kDecodeBudget;
  size_t planned = 0;
  bool over_budget = false;
  for (; planned < order.size(); ++planned) {
    LoadItem& item = items[order[planned]];
    // Adds 32 texels for the two gutters and rounds up to a multiple of 32: a width of 64 takes
    // 96, and 100 takes 160. A gutter wider than 16 would overlap the next cell unless this grows
    // too.
    const u32 cw = (item.width + 63) & ~31u;
    const u32 ch = (item.height + 63) & ~31u;
    bool open = layer_count == 0;
    if (!open) {
      if (cx + cw > kLayerSize) {
        cy += shelf;
        cx = 0;
        shelf = 0;
      }
      // Tested after the move to a new shelf, because the row the picture would really occupy
      // decides whether another layer is needed.
      open = cy + ch > kLayerSize;
    }
    // Planning stops at the first picture that does not fit, even if a later one would. The
    // accepted ones are thus exactly the first planned entries of order, which the loops below
    // depend on.
    if (open && layer_count == kMaxLayers) break;
    // Counted in file pixels, not in the halved size, because the decoder has to produce the full
    // picture first.
    const u64 cost = u64(item.file_width) * item.file_height;
    if (cost > budget_left) {
      over_budget = true;
      break;
    }
    // Opened only after both limits have passed, so no layer is allocated without a picture
    // planned for it.
    if (open) {
      ++layer_count;
      cx = cy = shelf = 0;
    }
    budget_left -= cost;
    item.layer = i32(layer_count - 1);
    item.x = i32(cx + kGutter);
    item.y = i32(cy + kGutter);
    cx += cw;
    shelf = std::max(shelf, ch);
  }
  const size_t left_out = order.size() - planned;
  if (left_out && log::level() <= 3) {
    if (over_budget) {
      log::write(3, "custom textures: the pack reaches its decoding budget of %llu pixels; %zu image(s) left out",
                 static_cast<unsigned long long>(kDecodeBudget), left_out);
    } else {
      log::write(3, "custom textures: the pack fills %u atlas layers; %zu image(s) left out", kMaxLayers,
                 left_out);
    }
  }
  // The layers must exist before the threads start, as place() writes through pointers into them.
  for (u32 l = 0; l < layer_count; ++l) layers.emplace_back(size_t(kLayerSize) * kLayerSize);

  // Decoding: large pictures by two workers only, in packing order. A freed
  // buffer stays with the allocator of the thread that used it, so every
  // worker that ever decoded a large picture would go on holding one's
  // worth; small pictures go to every worker.
  std::vector<size_t> large;
  std::vector<size_t> small;
  for (size_t k = 0; k < planned; ++k) {
    const LoadItem& item = items[order[k]];
    (u64(item.file_width) * item.file_height >= kLargePicture ? large : small).push_back(order[k]);
  }
  u32 threads = workers ? workers : std::thread::hardware_concurrency();
  // hardware_concurrency() may return 0 when the count is unknown; the clamp turns that into one
  // thread.
  threads = std::clamp<u32>(threads, 1, 16);
  threads = std::min<u32>(threads, u32(std::max<size_t>(planned, 1)));
  // Each fetch_add hands an index to one worker, so no picture is decoded twice and idle workers
  // simply take the next one.
  std::atomic<size_t> next_large{0};
  std::atomic<size_t> next_small{0};
  auto work = [&](bool takes_large) {
    if (takes_large) {
      for (size_t k = next_large.fetch_add(1); k < large.size(); k = next_large.fetch_add(1)) place(items[large[k]]);
    }
    for (size_t k = next_small.fetch_add(1); k < small.size(); k = next_small.fetch_add(1)) place(items[small[k]]);
  };
  std::vector<std::thread> pool;
  // The calling thread is worker 0 and takes large pictures itself, so the pool starts at 1 and
  // supplies only the remaining large workers.
  for (u32 t = 1; t < threads; ++t) pool.emplace_back(work, t < kLargeWorkers);
  work(true);
  // Joining also makes the workers' writes to the layers and to placed visible to the loop below.
  for (std::thread& t : pool) t.join();

  for (size_t k = 0; k < planned; ++k) {
    const LoadItem& item = items[order[k]];
    if (!item.placed) {
      // Its cell stays empty: the others keep the places they were given.
      if (log::level() <= 3) log::write(3, "custom textures: could not decode '%s'", item.path.c_str());
      continue;
    }
    Entry e;
    e.hash = item.name.hash;
    e.colour = item.name.colour;
    e.tone = item.name.tone;
    e.light = item.name.light;
    e.layer = item.layer;
    e.x = item.x;
    e.y = item.y;
    e.width = item.width;
    e.height = item.height;
    e.max_lod = 0;
    // Counts how often the shorter side can be halved before reaching 1: a 100x48 picture goes 48,
    // 24, 12, 6, 3 and gets 5.
    for (u32 m = std::min(item.width, item.height); m > 1; m >>= 1) ++e.max_lod;
    // The size before the push is the new entry's number, so these two lines must keep their
    // order.
    index[e.hash].push_back(u32(entries.size()));
    entries.push_back(e);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (log::level() <= 2) {
    log::write(2, "custom textures: %zu loaded from '%s' into %zu atlas layer(s) in %.2fs",
               entries.size(), folder.c_str(), layers.size(), seconds);
  }
  return entries.size();
}

// An unknown hash gives a shared empty list, so callers need no null test. The reference to a
// found list lasts only until the next load().
const std::vector<u32>& CustomTextures::find(u64 hash) const {
  static const std::vector<u32> none;
  auto it = index.find(hash);
  return it == index.end() ? none : it->second;
}

// Entries and index stay, so lookups still give the same places after this.
void CustomTextures::release_pixels() {
  for (AtlasLayer& layer : layers) layer.release();
}

void CustomTextures::find_model2(const hw::Model2MachineBase& machine, const hw::Model2Video& video,
                                 const hw::RenderPolygon& polygon, PolyParams& params) {
  find_model2(machine, video.m_palette, polygon, params);
}

// Without a picture for the hash the parameters are left as they came.
void CustomTextures::find_model2(const hw::Model2MachineBase& machine, std::span<const u16> palette,
                                 const hw::RenderPolygon& polygon, PolyParams& params) {
  const Model2TextureInfo& info = model2_texture_key(texture_cache, machine, params);
  auto it = index.find(info.hash);
  if (it == index.end() || it->second.empty()) return;
  const u32 want_colour = polygon.color >> 6;
  const u32 want_tone = polygon.tone & 0xFF;
  // An exact match of colour and tone wins; otherwise the first picture for the hash is used and
  // the tint makes up for the different colouring.
  u32 chosen = it->second.front();
  for (u32 k : it->second) {
    if (entries[k].colour == want_colour && entries[k].tone == want_tone) {
      chosen = k;
      break;
    }
  }
  Entry& e = entries[chosen];
  // The reference palette is worked out at most once per frame for an entry and shared by the
  // polygons using it, since palette memory can change between frames.
  if (e.palette_frame != frame_counter) {
    const size_t at = size_t(e.colour & 0x3FF) + 0x1000;
    const u32 word = at < palette.size() ? palette[at] : 0;
    // Spreads three 5-bit fields to bits 0, 8 and 16: 0x7FFF becomes 0x1F1F1F.
    const u32 packed = (word & 0x1F) | ((word >> 5) & 0x1F) << 8 | ((word >> 10) & 0x1F) << 16;
    e.palette = model2_texel_palette(luminance, colour_table, packed, e.tone * 128, e.light);
    e.palette_frame = frame_counter;
  }
  const std::array<u32, 16> current =
      model2_texel_palette(luminance, colour_table, params.colour, params.lumaBase, polygon.light);
  // The tint carries the ratio of the colouring on screen now to the one the
  // image was painted over, weighted by how often each texel value occurs.
  const u32 values = (params.flags & kFlagTranslucent) ? 15 : 16;
  float s = 0.0f;
  float cur[3] = {0.0f, 0.0f, 0.0f};
  float ref[3] = {0.0f, 0.0f, 0.0f};
  for (u32 v = 0; v < values; ++v) {
    const float w = float(info.histogram[v]);
    s += w;
    for (int c = 0; c < 3; ++c) {
      cur[c] += w * float((current[v] >> (8 * c)) & 0xFF);
      ref[c] += w * float((e.palette[v] >> (8 * c)) & 0xFF);
    }
  }
  // Adds four levels per counted texel to both sides, which keeps the divisor above zero and calms
  // the ratio for dark pictures. A factor of 512 means unchanged: means of 100 now and 50 in the
  // reference give 104 / 54 * 512, or 986. The clamp at 1023 keeps each channel in its ten bits,
  // just under double brightness.
  const float b = std::max(1.0f, s) * 4.0f;
  u32 tint = 0;
  for (int c = 0; c < 3; ++c) {
    const float t = std::clamp((cur[c] + b) / (ref[c] + b) * 512.0f + 0.5f, 0.0f, 1023.0f);
    tint |= u32(t) << (10 * c);
  }
  // The layer is stored plus one, so a hit on the first layer still differs from 0: layer 0 with
  // max_lod 6 gives 0x601.
  params.replace = u32(e.max_lod) << 8 | u32(e.layer + 1);
  params.replaceXY = u32(e.x) | u32(e.y) << 16;
  params.replaceWH = e.width | e.height << 16;
  params.tint = tint;
}

}  // namespace vrn::render
