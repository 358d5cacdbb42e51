#version 450
// The tile layers on the GPU: one invocation per output pixel builds the
// "below" and "above" surfaces (behind and in front of the 3D picture)
// straight from tile RAM, character RAM and the pens, exactly as the CPU
// composer does. In widescreen it also fills the side columns, from the
// game's sky panorama, from map rows that loop, from what the screen showed
// earlier at that world position (the panorama cache), or from a mirror of
// the screen edge; and it can spread a game's HUD towards the edges.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(std430, set = 0, binding = 0) readonly buffer TileRam { uint uTileRam[]; };
layout(std430, set = 0, binding = 1) readonly buffer CharRam { uint uCharRam[]; };
layout(std430, set = 0, binding = 2) readonly buffer Pens { uint uPens[]; };
layout(std430, set = 0, binding = 3) writeonly buffer Below { uint uBelow[]; };
layout(std430, set = 0, binding = 4) writeonly buffer Above { uint uAbove[]; };
layout(std430, set = 0, binding = 5) buffer Panorama { uint uPanorama[]; };

#ifdef VRN_TARGET_GL
layout(std140, binding = 0) uniform Push {
#else
layout(push_constant) uniform Push {
#endif
  uint width;      // 496 + 2 x columns
  uint columns;    // side columns a side
  uint wideBelow;  // bits 0-7 side-column mode, bits 28-31 the layers whose HUD spreads
  uint cacheable;  // bit L: layer L records into and reads from the panorama
  uvec4 offset;    // world column of screen x = 0, per layer
  uvec4 offsetY;   // world row of screen y = 0
  uvec4 epoch;     // scene number per layer
  uvec4 sky;       // sky layer + 1 (0 none), pixel at x = 0, first map row, row count
  uvec4 wrapLow;   // map rows 0-31 that loop unchanged, per layer
  uvec4 wrapHigh;  // map rows 32-63
  uvec4 hud;       // eight bands of 48 rows, 16 bits each
} pc;

const uint kScreenWidth = 496u;
const uint kScreenHeight = 384u;
const uint kTileMask = 0x3FFFu;
const uint kPanoramaWidth = 1024u;
const uint kPanoramaRows = 512u;
const uint kSkyNames = 4u * 1024u * 512u * 2u;  // word index of the sky names
const uint kOpaqueBlack = 0xFF000000u;

struct Texel {
  uint pen;
  uint category;
  bool opaque;
};

uint tile_word(uint index) {
  index &= 0x7FFFu;
  return (uTileRam[index >> 1] >> ((index & 1u) * 16u)) & 0xFFFFu;
}

uint char_byte(uint index) {
  index &= 0x7FFFFu;
  return (uCharRam[index >> 2] >> ((index & 3u) * 8u)) & 0xFFu;
}

uint h_scroll(uint layer) { return tile_word(0x5000u + layer); }
uint v_scroll(uint layer) { return tile_word(0x5004u + layer); }
uint row_scroll(uint layer, uint y) { return tile_word(0x4000u + 0x200u * layer + (y & 0x1FFu)); }
bool blanked(uint layer) { return (v_scroll(layer) & 0x8000u) != 0u; }
uint split_mode(uint layer) { return (v_scroll(layer & 2u) >> 13) & 3u; }

// Character pixel (x, y) of the cell named by `name`.
Texel name_texel(uint name, uint x, uint y) {
  uint tile = name & kTileMask;
  uint b = char_byte(tile * 32u + (((y & 7u) * 4u + ((x & 7u) >> 1)) ^ 1u));
  uint nibble = (x & 1u) == 0u ? b >> 4 : b & 0xFu;
  Texel t;
  t.pen = ((name >> 7) & 0xFFu) * 16u + nibble;
  t.category = name >> 15;
  t.opaque = nibble != 0u;
  return t;
}

Texel layer_sample(uint layer, uvec2 source) {
  uint cell = ((source.y >> 3) & 63u) * 64u + ((source.x >> 3) & 63u);
  return name_texel(tile_word(0x1000u * layer + cell), source.x, source.y);
}

uvec2 plain_source(uint layer, int x, uint y) {
  uint hs = h_scroll(layer);
  uint h = (hs & 0x8000u) != 0u ? (0u - row_scroll(layer, y)) & 0x1FFu : (0u - hs) & 0x1FFu;
  uint v = v_scroll(layer) & 0x1FFu;
  return uvec2((h + uint(x)) & 0x1FFu, (v + y) & 0x1FFu);
}

// The source of a split pair (even layer `even`) and the layer it picks.
uvec2 split_source(uint even, int x, uint y, out uint chosen) {
  uint hs = h_scroll(even);
  uint vs = v_scroll(even);
  uint v = vs & 0x1FFu;
  uint h;
  if (split_mode(even) == 1u) {
    h = (hs & 0x8000u) != 0u ? (0u - row_scroll(even, y)) & 0x1FFu : (0u - hs) & 0x1FFu;
    uint n = 0u - vs;
    uint first = (n & 0x200u) != 0u ? even : even ^ 1u;
    chosen = y >= (n & 0x1FFu) ? first ^ 1u : first;
  } else {
    uint r = (hs & 0x8000u) != 0u ? row_scroll(even, y) : hs;
    h = (0u - r) & 0x1FFu;
    uint left = (r & 0x200u) != 0u ? even : even ^ 1u;
    chosen = x < int(r & 0x1FFu) ? left : left ^ 1u;
  }
  return uvec2((h + uint(x)) & 0x1FFu, (v + y) & 0x1FFu);
}

// Whether the pair's window mask shows `layer` at column mx of line y.
bool mask_shows(uint layer, int mx, uint y) {
  uint base = layer < 2u ? 0x6000u : 0x6800u;
  uint column = uint(mx);
  uint word = tile_word(base + 4u * y + ((column >> 7) & 3u));
  bool hidden = ((word >> (15u - ((column & 127u) >> 3))) & 1u) != 0u;
  return (layer & 1u) != 0u ? hidden : !hidden;
}

// Layer `layer` at column x of line y, its window mask taken at column mx.
bool layer_at(uint layer, int x, uint y, int mx, out Texel t) {
  if (blanked(layer)) return false;
  if (split_mode(layer) != 0u) {
    if ((layer & 1u) != 0u) return false;
    uint chosen;
    uvec2 source = split_source(layer, x, y, chosen);
    t = layer_sample(chosen, source);
    return true;
  }
  if (!mask_shows(layer, mx, y)) return false;
  t = layer_sample(layer, plain_source(layer, x, y));
  return true;
}

// The first layer of `layers` that draws decides: an opaque texel of
// category 1 goes above, pair B's texels and other opaque ones below.
void composite(int x, uint y, int mx, uint layers, out uint below, out uint above) {
  below = 0u;
  above = 0u;
  for (uint layer = 0u; layer < 4u; ++layer) {
    if (((layers >> layer) & 1u) == 0u) continue;
    Texel t;
    if (!layer_at(layer, x, y, mx, t)) continue;
    if (t.opaque && t.category == 1u) {
      above = uPens[t.pen & 0xFFFu];
      return;
    }
    if (layer >= 2u || t.opaque) {
      below = uPens[t.pen & 0xFFFu];
      return;
    }
  }
}

uint above_at(int x, uint y) {
  uint below;
  uint above;
  composite(x, y, x, 15u, below, above);
  return above;
}

uint panorama_index(uint layer, int x, uint y) {
  uint column = (pc.offset[layer] + uint(x)) & (kPanoramaWidth - 1u);
  uint row = (pc.offsetY[layer] + y) & (kPanoramaRows - 1u);
  return ((layer * kPanoramaWidth + column) * kPanoramaRows + row) * 2u;
}

uint panorama_tag(uint layer, int x, uint y) {
  return ((pc.offset[layer] + uint(x)) & 0xFFFFu) | (((pc.offsetY[layer] + y) & 0xFFFFu) << 16);
}

void record_panorama(int x, uint y) {
  for (uint layer = 0u; layer < 4u; ++layer) {
    if (((pc.cacheable >> layer) & 1u) == 0u) continue;
    Texel t;
    if (split_mode(layer) != 0u) {
      uint chosen;
      uvec2 source = split_source(layer & 2u, x, y, chosen);
      t = layer_sample(chosen, source);
    } else {
      t = layer_sample(layer, plain_source(layer, x, y));
    }
    uint entry = (t.pen & 0xFFFu) | (t.category << 12) | (t.opaque ? 0x2000u : 0u) | ((pc.epoch[layer] & 0xFFFFu) << 16);
    uint at = panorama_index(layer, x, y);
    uPanorama[at] = entry;
    uPanorama[at + 1u] = panorama_tag(layer, x, y);
  }
}

bool draws_below(Texel t, uint layer) { return layer >= 2u || (t.opaque && t.category == 0u); }

bool wraps(uint layer, uint y) {
  uint row = (((v_scroll(layer) & 0x1FFu) + y) & 0x1FFu) >> 3;
  uint bits = row < 32u ? pc.wrapLow[layer] : pc.wrapHigh[layer];
  return ((bits >> (row & 31u)) & 1u) != 0u;
}

// 0 nothing, 1 drawn from the layer's own content, 2 drawn by mirroring.
uint side_rule(uint layer, int sx, uint y, int mx, out Texel t) {
  bool cacheable = ((pc.cacheable >> layer) & 1u) != 0u;
  uint skyLayer = pc.sky.x - 1u;
  if (pc.sky.w != 0u && pc.sky.x != 0u && (layer & 2u) == (skyLayer & 2u) && !blanked(layer)) {
    uint mode = split_mode(layer);
    bool tried = false;
    uint chosen = layer;
    uint sy = 0u;
    if (mode == 1u) {
      if ((layer & 1u) == 0u) {
        uvec2 source = split_source(layer, 0, y, chosen);
        sy = source.y;
        tried = true;
      }
    } else if (mode == 0u) {
      sy = plain_source(layer, 0, y).y;
      tried = true;
    }
    uint mapRow = sy >> 3;
    if (tried && chosen == skyLayer && mapRow >= pc.sky.z && mapRow < pc.sky.z + pc.sky.w) {
      uint px = (pc.sky.y + uint(sx)) & 2047u;
      uint index = (mapRow - pc.sky.z) * 256u + (px >> 3);
      uint name = (uPanorama[kSkyNames + (index >> 1)] >> ((index & 1u) * 16u)) & 0xFFFFu;
      t = name_texel(name, px, sy);
      return draws_below(t, layer) ? 1u : 0u;
    }
  }
  if (cacheable && wraps(layer, y)) {
    if (layer_at(layer, sx, y, mx, t) && draws_below(t, layer)) return 1u;
    return 0u;
  }
  if (cacheable && (split_mode(layer) != 0u || mask_shows(layer, mx, y))) {
    uint at = panorama_index(layer, sx, y);
    uint entry = uPanorama[at];
    if ((entry >> 16) == (pc.epoch[layer] & 0xFFFFu) && uPanorama[at + 1u] == panorama_tag(layer, sx, y)) {
      t.pen = entry & 0xFFFu;
      t.category = (entry >> 12) & 1u;
      t.opaque = (entry & 0x2000u) != 0u;
      return draws_below(t, layer) ? 1u : 0u;
    }
  }
  if (layer_at(layer, mx, y, mx, t) && draws_below(t, layer)) return 2u;
  return 0u;
}

bool menu_tile(uint layer, int mx, uint y) {
  if ((h_scroll(layer) & 0x8000u) == 0u || split_mode(layer) != 0u) return false;
  Texel t;
  if (!layer_at(layer, mx, y, mx, t)) return false;
  return t.category == 1u;
}

uint side_below(int sx, uint y, int mx, uint mode) {
  for (uint layer = 0u; layer < 4u; ++layer) {
    Texel t;
    uint how = side_rule(layer, sx, y, mx, t);
    if (how == 0u) continue;
    if (how == 2u && mode == 2u) return kOpaqueBlack;
    if (mode == 3u && menu_tile(layer, mx, y)) return kOpaqueBlack;
    return uPens[t.pen & 0xFFFu];
  }
  return 0u;
}

// The front layers' colour at the screen edge on line y, when the same
// colour runs 2, 4 and 6 pixels inward; else 0.
uint edge_colour(int edge, int inward, uint y) {
  uint colour = above_at(edge, y);
  if (colour == 0u) return 0u;
  for (int k = 2; k <= 6; k += 2) {
    if (above_at(edge + inward * k, y) != colour) return 0u;
  }
  return colour;
}

// A letterbox bar or a solid panel reaching the edge continues outward; HUD
// text and art do not.
uint edge_bar(int sx, uint y) {
  int edge = sx < 0 ? 0 : int(kScreenWidth) - 1;
  int inward = sx < 0 ? 1 : -1;
  uint colour = edge_colour(edge, inward, y);
  if (colour == 0u) return 0u;
  int agree = 0;
  for (int d = -2; d <= 2; ++d) {
    int line = int(y) + d;
    if (d == 0 || line < 0 || line >= int(kScreenHeight)) continue;
    if (edge_colour(edge, inward, uint(line)) == colour) agree += 1;
  }
  return agree >= 2 ? colour : 0u;
}

void main() {
  uint ox = gl_GlobalInvocationID.x;
  uint y = gl_GlobalInvocationID.y;
  if (ox >= pc.width || y >= kScreenHeight) return;
  int sx = int(ox) - int(pc.columns);
  bool onScreen = sx >= 0 && sx < int(kScreenWidth);
  int mx = sx < 0 ? -1 - sx : min(sx, 991 - sx);
#ifdef VRN_TARGET_GL
  uint at = (kScreenHeight - 1u - y) * pc.width + ox;
#else
  uint at = y * pc.width + ox;
#endif
  uint spread = (pc.wideBelow >> 28) & 0xFu;
  uint mode = pc.wideBelow & 0xFFu;
  uint below = 0u;
  uint above = 0u;
  if (onScreen) {
    if (pc.columns != 0u) record_panorama(sx, y);
    composite(sx, y, mx, spread != 0u ? (15u & ~spread) : 15u, below, above);
  } else if (mode == 0u) {
    below = kOpaqueBlack;
  } else {
    below = side_below(sx, y, mx, mode);
    if (spread == 0u) above = edge_bar(sx, y);
  }
  if (spread != 0u) {
    uint band = min(y / 48u, 7u);
    uint bounds = (pc.hud[band >> 1] >> ((band & 1u) * 16u)) & 0xFFFFu;
    int reach = int(2u * (bounds & 0xFFu));
    int start = int(2u * (bounds >> 8));
    int c = int(pc.columns);
    int x = int(ox);
    int src = x - c;
    uint hudBelow = 0u;
    uint hudAbove = 0u;
    bool shown = false;
    if (x < reach) {
      composite(x, y, x, spread, hudBelow, hudAbove);
      shown = hudBelow != 0u || hudAbove != 0u;
    }
    if (!shown && start != 0 && x >= 2 * c + start && x < 2 * c + int(kScreenWidth)) {
      composite(x - 2 * c, y, x - 2 * c, spread, hudBelow, hudAbove);
      shown = hudBelow != 0u || hudAbove != 0u;
    }
    if (!shown && x >= c && src < int(kScreenWidth) && src >= reach && (start == 0 || src < start)) {
      composite(src, y, src, spread, hudBelow, hudAbove);
      shown = hudBelow != 0u || hudAbove != 0u;
    }
    if (shown) {
      if (hudBelow != 0u) below = hudBelow;
      if (hudAbove != 0u) above = hudAbove;
    }
  }
  uBelow[at] = below;
  uAbove[at] = above;
}
