// Decoding one 7z folder: a linear chain of coders from the packed stream to
// the folder's output. LZMA, LZMA2, the branch converters and delta run
// through liblzma's raw decoder, deflate through zlib, stored data is copied.
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "rom/seven_zip.h"

namespace vrn::rom {
namespace {

enum class Method { copy, lzma, lzma2, deflate, x86, powerpc, ia64, arm, armthumb, sparc, arm64, delta };

struct MethodId {
  u8 bytes[4];
  u8 length;
  Method method;
};
constexpr MethodId k_methods[] = {
    {{0x00}, 1, Method::copy},
    {{0x03, 0x01, 0x01}, 3, Method::lzma},
    {{0x21}, 1, Method::lzma2},
    {{0x04, 0x01, 0x08}, 3, Method::deflate},
    {{0x03, 0x03, 0x01, 0x03}, 4, Method::x86},
    {{0x03, 0x03, 0x02, 0x05}, 4, Method::powerpc},
    {{0x03, 0x03, 0x04, 0x01}, 4, Method::ia64},
    {{0x03, 0x03, 0x05, 0x01}, 4, Method::arm},
    {{0x03, 0x03, 0x07, 0x01}, 4, Method::armthumb},
    {{0x03, 0x03, 0x08, 0x05}, 4, Method::sparc},
    // Newer archives may name the branch converters by one-byte ids.
    {{0x04}, 1, Method::x86},
    {{0x05}, 1, Method::powerpc},
    {{0x06}, 1, Method::ia64},
    {{0x07}, 1, Method::arm},
    {{0x08}, 1, Method::armthumb},
    {{0x09}, 1, Method::sparc},
    {{0x0A}, 1, Method::arm64},
    {{0x03}, 1, Method::delta},
};

std::optional<Method> method_of(const std::vector<u8>& id) {
  for (const MethodId& m : k_methods)
    if (id.size() == m.length && std::equal(id.begin(), id.end(), m.bytes)) return m.method;
  return std::nullopt;
}

// Streams the packed bytes in blocks of this size rather than reading them
// whole: a solid block may be hundreds of MiB.
constexpr size_t k_read_block = 0x40000;

// Grows the output as data really arrives, so a header that declares a huge
// size over a few packed bytes never makes the reader allocate it. The first
// step covers any plausible compression ratio of the packed bytes, so a real
// block is allocated once at its final size.
void grow(std::vector<u8>& out, size_t used, u64 total, u64 pack_size) {
  const u64 first = std::max<u64>(pack_size * 32, u64(16) << 20);
  const u64 next = std::min<u64>(total, used == 0 ? first : u64(used) * 2);
  out.resize(size_t(next));
}

// LZMA dictionaries never need to exceed the data they cover; clamping keeps
// a forged 4 GiB dictionary from being allocated for a small block.
u32 clamp_dict(u64 dict, u64 size) {
  return u32(std::max<u64>(LZMA_DICT_SIZE_MIN, std::min<u64>(dict, std::max<u64>(size, 1))));
}

}  // namespace

bool SevenZipArchive::decode_folder(const Folder& folder, u64 pack_size, u64 pack_base,
                                    std::vector<u8>& out, std::string& error) {
  out.clear();
  // Walk from the folder's output coder to the coder fed by the packed
  // stream. Only single-input coders in one line are supported; BCJ2's four
  // inputs and encrypted folders are refused.
  std::vector<size_t> chain;
  for (size_t i = 0; i < folder.coders.size(); ++i)
    if (folder.coders[i].in_streams != 1)
      return error = "unsupported compression method (multi-stream coder)", false;
  if (folder.packed_streams.size() != 1)
    return error = "unsupported folder layout", false;
  size_t current = folder.coders.size();
  for (size_t i = 0; i < folder.unpack_sizes.size(); ++i) {
    const bool bound = std::any_of(folder.bind_pairs.begin(), folder.bind_pairs.end(),
                                   [&](const auto& b) { return b.second == i; });
    if (!bound) current = i;
  }
  while (current < folder.coders.size() && chain.size() <= folder.coders.size()) {
    chain.push_back(current);
    const auto it = std::find_if(folder.bind_pairs.begin(), folder.bind_pairs.end(),
                                 [&](const auto& b) { return b.first == current; });
    if (it == folder.bind_pairs.end()) break;
    current = size_t(it->second);
  }
  if (chain.empty() || chain.size() > folder.coders.size() ||
      folder.packed_streams[0] != chain.back())
    return error = "the coder chain is damaged", false;

  std::vector<Method> methods;
  for (const size_t c : chain) {
    const auto m = method_of(folder.coders[c].method);
    if (!m) return error = "unsupported compression method", false;
    methods.push_back(*m);
  }

  if (pack_base > m_file_size || pack_size > m_file_size - pack_base)
    return error = "packed data lies beyond the end of the file (truncated archive?)", false;
  const u64 total = folder.unpack_size();
  if (total > seven_zip_max_folder_bytes) return error = "a solid block is implausibly large", false;

  std::vector<u8> in(k_read_block);
  u64 in_pos = 0;
  const auto refill = [&](size_t& avail) {
    const size_t n = size_t(std::min<u64>(in.size(), pack_size - in_pos));
    if (n && !read_at(pack_base + in_pos, in.data(), n)) return false;
    in_pos += n;
    avail = n;
    return true;
  };

  if (methods.size() == 1 && methods[0] == Method::copy) {
    if (pack_size < total) return error = "stored data is truncated", false;
    out.resize(size_t(total));
    if (total && !read_at(pack_base, out.data(), out.size()))
      return error = "stored data cannot be read", false;
    return true;
  }

  if (methods.size() == 1 && methods[0] == Method::deflate) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return error = "zlib cannot start", false;
    size_t used = 0;
    int ret = Z_OK;
    while (used < total) {
      if (z.avail_in == 0) {
        size_t avail = 0;
        if (!refill(avail)) break;
        z.next_in = in.data();
        z.avail_in = uInt(avail);
      }
      if (used == out.size()) grow(out, used, total, pack_size);
      z.next_out = out.data() + used;
      z.avail_out = uInt(std::min<size_t>(out.size() - used, 1u << 30));
      const uInt before_in = z.avail_in, before_out = z.avail_out;
      ret = inflate(&z, Z_NO_FLUSH);
      used += before_out - z.avail_out;
      if (ret == Z_STREAM_END || (ret != Z_OK && ret != Z_BUF_ERROR)) break;
      if (before_in == z.avail_in && before_out == z.avail_out) break;  // starved
    }
    inflateEnd(&z);
    if (used != total) return error = "deflate data is damaged or truncated", false;
    return true;
  }

  // liblzma takes the chain in the encoder's order: the filter nearest the
  // uncompressed data first, LZMA or LZMA2 last.
  lzma_options_lzma lzma_opts{};
  lzma_options_delta delta_opts{};
  lzma_filter filters[seven_zip_max_coders + 1];
  size_t nf = 0;
  for (size_t i = 0; i < chain.size(); ++i) {
    const Coder& c = folder.coders[chain[i]];
    const bool last = i + 1 == chain.size();
    const Method m = methods[i];
    const u64 coder_size = folder.unpack_sizes[chain[i]];
    // Every coder of the chain feeds the next one byte for byte, so no
    // dictionary needs to reach past the folder's own output, whatever size
    // an inner coder claims for itself.
    const u64 dict_bound = std::min(coder_size, total);
    lzma_filter& f = filters[nf++];
    f.options = nullptr;
    if (m == Method::lzma || m == Method::lzma2) {
      if (!last) return error = "unsupported coder chain", false;
      lzma_lzma_preset(&lzma_opts, 0);
      if (m == Method::lzma) {
        if (c.props.size() < 5) return error = "bad LZMA properties", false;
        u32 d = c.props[0];
        if (d >= 9 * 5 * 5) return error = "bad LZMA properties", false;
        lzma_opts.lc = d % 9;
        d /= 9;
        lzma_opts.lp = d % 5;
        lzma_opts.pb = d / 5;
        const u64 dict = u64(c.props[1]) | u64(c.props[2]) << 8 | u64(c.props[3]) << 16 |
                         u64(c.props[4]) << 24;
        lzma_opts.dict_size = clamp_dict(dict, dict_bound);
        // 7z stores the size, not an end marker, though some encoders add one.
        lzma_opts.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        lzma_opts.ext_size_low = u32(coder_size);
        lzma_opts.ext_size_high = u32(coder_size >> 32);
        f.id = LZMA_FILTER_LZMA1EXT;
      } else {
        if (c.props.size() < 1 || c.props[0] > 40) return error = "bad LZMA2 properties", false;
        const u32 p = c.props[0];
        const u64 dict = p == 40 ? 0xFFFFFFFFull : u64(2 | (p & 1)) << (p / 2 + 11);
        lzma_opts.dict_size = clamp_dict(dict, dict_bound);
        f.id = LZMA_FILTER_LZMA2;
      }
      f.options = &lzma_opts;
      continue;
    }
    if (last) return error = "unsupported coder chain", false;
    switch (m) {
      case Method::x86: f.id = LZMA_FILTER_X86; break;
      case Method::powerpc: f.id = LZMA_FILTER_POWERPC; break;
      case Method::ia64: f.id = LZMA_FILTER_IA64; break;
      case Method::arm: f.id = LZMA_FILTER_ARM; break;
      case Method::armthumb: f.id = LZMA_FILTER_ARMTHUMB; break;
      case Method::sparc: f.id = LZMA_FILTER_SPARC; break;
      case Method::arm64: f.id = LZMA_FILTER_ARM64; break;
      case Method::delta:
        if (c.props.size() < 1) return error = "bad delta properties", false;
        delta_opts.type = LZMA_DELTA_TYPE_BYTE;
        delta_opts.dist = u32(c.props[0]) + 1;
        f.id = LZMA_FILTER_DELTA;
        f.options = &delta_opts;
        break;
      default: return error = "unsupported coder chain", false;
    }
  }
  filters[nf].id = LZMA_VLI_UNKNOWN;
  filters[nf].options = nullptr;

  lzma_stream z = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&z, filters) != LZMA_OK) return error = "unsupported LZMA settings", false;
  size_t used = 0;
  bool ok = true;
  while (used < total) {
    lzma_action action = LZMA_RUN;
    if (z.avail_in == 0) {
      size_t avail = 0;
      if (!refill(avail)) {
        ok = false;
        break;
      }
      z.next_in = in.data();
      z.avail_in = avail;
      if (avail == 0) action = LZMA_FINISH;
    }
    if (used == out.size()) grow(out, used, total, pack_size);
    z.next_out = out.data() + used;
    z.avail_out = out.size() - used;
    const size_t before_in = z.avail_in, before_out = z.avail_out;
    const lzma_ret ret = lzma_code(&z, action);
    used += before_out - z.avail_out;
    if (ret == LZMA_STREAM_END) break;
    if (ret != LZMA_OK || (before_in == z.avail_in && before_out == z.avail_out &&
                           action == LZMA_FINISH)) {
      ok = false;
      break;
    }
  }
  lzma_end(&z);
  if (!ok || used != total) return error = "LZMA data is damaged or truncated", false;
  out.resize(used);
  return true;
}

}  // namespace vrn::rom
