#version 450
// Unpacks the two 4-bit texture sheets once per change of texture RAM: each
// 16-bit container (a 2x2 block of texels) becomes one RGBA8UI texel, R and
// G the even row's even and odd columns, B and A the odd row's, so that the
// polygon shader fetches a texel without unpacking words per tap.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

const uint kSheetWords = 0x40000u;

layout(std430, set = 0, binding = 0) readonly buffer Sheets { uint uSheet[]; };
layout(set = 0, binding = 1, rgba8ui) uniform writeonly uimage2DArray uDecoded;

void main() {
  uvec3 id = gl_GlobalInvocationID;
  if (id.x >= 512u || id.y >= 1024u || id.z >= 2u) return;
  uint offset = id.y * 512u + id.x;
  uint word = (offset >> 1) < kSheetWords ? uSheet[id.z * kSheetWords + (offset >> 1)] : 0u;
  uint h = (offset & 1u) != 0u ? word >> 16 : word & 0xFFFFu;
  uint e = h >> 8;     // even row
  uint o = h & 0xFFu;  // odd row
  imageStore(uDecoded, ivec3(id), uvec4(e >> 4, e & 0xFu, o >> 4, o & 0xFu));
}
