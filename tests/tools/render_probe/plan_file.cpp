/*
 * Unpacks a zlib-compressed plan file, cuts it into tagged sections and copies them into one
 * PlanFile that a drawing path reads through view(). read_plan_file() inflates the file, checks
 * the eight-byte magic, maps each tag to a span of the unpacked bytes, copies the arrays with
 * records() and then picks the scalar fields out of HEAD with take(). The spans borrow from the
 * unpacked buffer, so the copying has to finish while that buffer lives. A failed step returns
 * null, and a half-filled plan is dropped with it.
 */
#include "tests/tools/render_probe/plan_file.h"

#include <zlib.h>

#include <cstring>
#include <map>

#include "base/file_util.h"
#include "render/model3/soft_renderer.h"

namespace vrn::test {
namespace {

using namespace render::model3;

// Bounds the packed file as well as its contents, which also keeps the packed size within zlib's
// 32-bit avail_in.
constexpr size_t kMaxUnpacked = size_t(256) << 20;

// The whole zlib stream of `packed`, or nothing past kMaxUnpacked.
std::optional<std::vector<u8>> inflate_all(const std::vector<u8>& packed) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  std::vector<u8> out;
  std::vector<u8> chunk(size_t(1) << 20);
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = uInt(packed.size());
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = chunk.data();
    z.avail_out = uInt(chunk.size());
    status = inflate(&z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
    // Tested after each chunk, so the output overshoots the limit by at most one chunk (1 MiB)
    // before it is given up.
    if (out.size() > kMaxUnpacked) status = Z_MEM_ERROR;
    // Input used up with room left in the chunk means the stream was cut short. A chunk that is
    // exactly full may have more output waiting in zlib, so that case goes round again.
    if (status == Z_OK && z.avail_in == 0 && z.avail_out != 0) status = Z_DATA_ERROR;
  }
  inflateEnd(&z);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

// Copies the bytes straight over T, so the file holds T's in-memory layout and changing a record
// struct changes the format. Ten bytes of u32 fail, twelve give three records, and an empty
// section gives an empty vector.
template <typename T>
bool records(const std::map<std::string, std::span<const u8>>& sections, const char* tag, std::vector<T>& out) {
  const auto it = sections.find(tag);
  if (it == sections.end() || it->second.size() % sizeof(T)) return false;
  out.resize(it->second.size() / sizeof(T));
  if (!out.empty()) std::memcpy(out.data(), it->second.data(), it->second.size());
  return true;
}

// Uses memcpy because a field need not be aligned for T. There is no bounds check: the caller must
// know that at + sizeof(T) lies inside `bytes`.
template <typename T>
T take(std::span<const u8> bytes, size_t at) {
  T v;
  std::memcpy(&v, bytes.data() + at, sizeof(T));
  return v;
}

}  // namespace

// The surface spans point into this object's vectors, so the view must not outlive the PlanFile.
FrameView PlanFile::view() const {
  return FrameView{plan,
                   cached,
                   frame,
                   mesh_generation,
                   mirror,
                   {std::span<const u32>(surfaces[0]), std::span<const u32>(surfaces[1])},
                   layer_width,
                   letterbox,
                   true,
                   serial,
                   1};
}

std::unique_ptr<PlanFile> read_plan_file(const std::string& path, std::string& reason) {
  const std::optional<std::vector<u8>> packed = read_file(path, kMaxUnpacked, &reason);
  if (!packed) return nullptr;
  const std::optional<std::vector<u8>> data = inflate_all(*packed);
  if (!data || data->size() < 8 || std::memcmp(data->data(), "TVM3PLN1", 8) != 0) {
    reason = "not a plan file";
    return nullptr;
  }
  std::map<std::string, std::span<const u8>> sections;
  for (size_t at = 8; at < data->size();) {
    if (data->size() - at < 8) {
      reason = "a cut section";
      return nullptr;
    }
    const std::string tag(reinterpret_cast<const char*>(data->data() + at), 4);
    const u32 size = take<u32>(*data, at + 4);
    // The subtraction cannot wrap, as at least 8 bytes are left here. With 100 bytes and at = 8,
    // size may be at most 84.
    if (size > data->size() - at - 8) {
      reason = "a cut section";
      return nullptr;
    }
    // A repeated tag replaces the earlier section; a tag that is not looked up below is ignored.
    sections[tag] = std::span<const u8>(data->data() + at + 8, size);
    at += 8 + size_t(size);
  }

  auto plan = std::make_unique<PlanFile>();
  FramePlan& p = plan->plan;
  const auto head = sections.find("HEAD");
  std::vector<R3DLayer> layers;
  std::vector<u16> texels;
  // HEAD's length is tested here so that the take() calls below stay inside it: the last field
  // ends at 60 + 4 = 64.
  if (head == sections.end() || head->second.size() < 64 || !records(sections, "LAYR", layers) || layers.size() != 2 ||
      !records(sections, "FOGS", p.scroll_fog) || !records(sections, "GRPS", p.groups) ||
      !records(sections, "DRAW", p.draws) || !records(sections, "UNIF", p.uniforms) ||
      !records(sections, "MODL", p.models) || !records(sections, "RECT", p.viewports) ||
      !records(sections, "VCAC", plan->cached) || !records(sections, "VFRM", plan->frame) ||
      !records(sections, "TEXR", texels) || texels.size() != plan->mirror.texels.size() ||
      !records(sections, "SRF0", plan->surfaces[0]) || !records(sections, "SRF1", plan->surfaces[1])) {
    reason = "a section is missing or of the wrong size";
    return nullptr;
  }
  const std::span<const u8> h = head->second;
  plan->serial = take<u64>(h, 0);
  plan->mesh_generation = take<u64>(h, 8);
  p.width = take<u32>(h, 16);
  p.height = take<u32>(h, 20);
  p.no_3d = h[24];
  p.full_width = h[25];
  plan->letterbox = h[26] != 0;
  for (u32 k = 0; k < 2; ++k) {
    // Four i32 each: display fills bytes 28 to 43 and picture 44 to 59, just before layer_width at
    // 60.
    PlanRect& r = k ? p.picture : p.display;
    r = {take<i32>(h, 28 + 16 * k), take<i32>(h, 32 + 16 * k), take<i32>(h, 36 + 16 * k), take<i32>(h, 40 + 16 * k)};
  }
  plan->layer_width = take<u32>(h, 60);
  if (p.width > SoftRenderer::kMaxSide || p.height > SoftRenderer::kMaxSide) {
    reason = "a plan larger than the rasteriser draws";
    return nullptr;
  }
  p.layers = {layers[0], layers[1]};
  plan->mirror.texels = std::move(texels);
  return plan;
}

}  // namespace vrn::test
