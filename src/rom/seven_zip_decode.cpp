// Decoding one 7z folder: a linear chain of coders from the packed stream to
// the folder's output. LZMA, LZMA2, the branch converters and delta run
// through liblzma's raw decoder, deflate through zlib, stored data is copied.
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>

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

// The folder's coders from the one that writes its output to the one the
// packed stream feeds, with their methods. Only single-input coders in one
// line are supported; BCJ2's four inputs and encrypted folders are refused.
struct CoderChain {
  std::vector<size_t> coders;
  std::vector<Method> methods;
};

bool walk_chain(const SevenZipArchive::Folder& folder, CoderChain& chain, std::string& error) {
  for (size_t i = 0; i < folder.coders.size(); ++i)
    if (folder.coders[i].in_streams != 1)
      return error = "unsupported compression method (multi-stream coder)", false;
  if (folder.packed_streams.size() != 1)
    return error = "unsupported folder layout", false;
  // The output no bind pair consumes is the folder's own.
  size_t current = folder.coders.size();
  for (size_t i = 0; i < folder.unpack_sizes.size(); ++i) {
    const bool bound = std::any_of(folder.bind_pairs.begin(), folder.bind_pairs.end(),
                                   [&](const auto& b) { return b.second == i; });
    if (!bound) current = i;
  }
  std::vector<size_t>& coders = chain.coders;
  while (current < folder.coders.size() && coders.size() <= folder.coders.size()) {
    coders.push_back(current);
    const auto it = std::find_if(folder.bind_pairs.begin(), folder.bind_pairs.end(),
                                 [&](const auto& b) { return b.first == current; });
    if (it == folder.bind_pairs.end()) break;
    current = size_t(it->second);
  }
  if (coders.empty() || coders.size() > folder.coders.size() ||
      folder.packed_streams[0] != coders.back())
    return error = "the coder chain is damaged", false;

  for (const size_t c : coders) {
    const auto m = method_of(folder.coders[c].method);
    if (!m) return error = "unsupported compression method", false;
    chain.methods.push_back(*m);
  }
  return true;
}

// The packed bytes, handed to a decoder block by block.
class PackedStream {
 public:
  using ReadAt = std::function<bool(u64 offset, void* data, size_t size)>;
  PackedStream(ReadAt read_at, u64 base, u64 size)
      : m_read_at(std::move(read_at)), m_base(base), m_size(size), m_block(k_read_block) {}

  // The next block into data(); `avail` is 0 once the stream is used up.
  // False when the file cannot be read.
  bool refill(size_t& avail) {
    const size_t n = size_t(std::min<u64>(m_block.size(), m_size - m_pos));
    if (n && !m_read_at(m_base + m_pos, m_block.data(), n)) return false;
    m_pos += n;
    avail = n;
    return true;
  }
  u8* data() { return m_block.data(); }

 private:
  ReadAt m_read_at;
  u64 m_base;
  u64 m_size;
  u64 m_pos = 0;
  std::vector<u8> m_block;
};

// A raw deflate stream, decoded through zlib.
bool inflate_folder(PackedStream& in, u64 total, u64 pack_size, std::vector<u8>& out,
                    std::string& error) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return error = "zlib cannot start", false;
  size_t used = 0;
  int ret = Z_OK;
  while (used < total) {
    if (z.avail_in == 0) {
      size_t avail = 0;
      if (!in.refill(avail)) break;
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

// liblzma's filter chain for the coders, with the options it points to.
struct LzmaFilters {
  lzma_options_lzma lzma{};
  lzma_options_delta delta{};
  lzma_filter filters[seven_zip_max_coders + 1];
};

// LZMA's properties: lc, lp and pb in one byte, then the dictionary size.
bool lzma1_options(const SevenZipArchive::Coder& c, u64 coder_size, u64 dict_bound,
                   lzma_options_lzma& opts, std::string& error) {
  if (c.props.size() < 5) return error = "bad LZMA properties", false;
  u32 d = c.props[0];
  if (d >= 9 * 5 * 5) return error = "bad LZMA properties", false;
  opts.lc = d % 9;
  d /= 9;
  opts.lp = d % 5;
  opts.pb = d / 5;
  const u64 dict = u64(c.props[1]) | u64(c.props[2]) << 8 | u64(c.props[3]) << 16 |
                   u64(c.props[4]) << 24;
  opts.dict_size = clamp_dict(dict, dict_bound);
  // 7z stores the size, not an end marker, though some encoders add one.
  opts.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  opts.ext_size_low = u32(coder_size);
  opts.ext_size_high = u32(coder_size >> 32);
  return true;
}

// LZMA2's one property byte is the dictionary size.
bool lzma2_options(const SevenZipArchive::Coder& c, u64 dict_bound, lzma_options_lzma& opts,
                   std::string& error) {
  if (c.props.size() < 1 || c.props[0] > 40) return error = "bad LZMA2 properties", false;
  const u32 p = c.props[0];
  const u64 dict = p == 40 ? 0xFFFFFFFFull : u64(2 | (p & 1)) << (p / 2 + 11);
  opts.dict_size = clamp_dict(dict, dict_bound);
  return true;
}

// A branch converter or delta filter before LZMA or LZMA2.
bool filter_options(Method m, const SevenZipArchive::Coder& c, lzma_filter& f,
                    lzma_options_delta& delta, std::string& error) {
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
      delta.type = LZMA_DELTA_TYPE_BYTE;
      delta.dist = u32(c.props[0]) + 1;
      f.id = LZMA_FILTER_DELTA;
      f.options = &delta;
      break;
    default: return error = "unsupported coder chain", false;
  }
  return true;
}

// liblzma takes the chain in the encoder's order: the filter nearest the
// uncompressed data first, LZMA or LZMA2 last.
bool build_filters(const SevenZipArchive::Folder& folder, const CoderChain& chain, u64 total,
                   LzmaFilters& out, std::string& error) {
  size_t nf = 0;
  for (size_t i = 0; i < chain.coders.size(); ++i) {
    const SevenZipArchive::Coder& c = folder.coders[chain.coders[i]];
    const bool last = i + 1 == chain.coders.size();
    const Method m = chain.methods[i];
    const u64 coder_size = folder.unpack_sizes[chain.coders[i]];
    // Every coder of the chain feeds the next one byte for byte, so no
    // dictionary needs to reach past the folder's own output, whatever size
    // an inner coder claims for itself.
    const u64 dict_bound = std::min(coder_size, total);
    lzma_filter& f = out.filters[nf++];
    f.options = nullptr;
    if (m == Method::lzma || m == Method::lzma2) {
      if (!last) return error = "unsupported coder chain", false;
      lzma_lzma_preset(&out.lzma, 0);
      if (m == Method::lzma) {
        if (!lzma1_options(c, coder_size, dict_bound, out.lzma, error)) return false;
        f.id = LZMA_FILTER_LZMA1EXT;
      } else {
        if (!lzma2_options(c, dict_bound, out.lzma, error)) return false;
        f.id = LZMA_FILTER_LZMA2;
      }
      f.options = &out.lzma;
      continue;
    }
    if (last) return error = "unsupported coder chain", false;
    if (!filter_options(m, c, f, out.delta, error)) return false;
  }
  out.filters[nf].id = LZMA_VLI_UNKNOWN;
  out.filters[nf].options = nullptr;
  return true;
}

// The filter chain run over the packed stream by liblzma's raw decoder.
bool lzma_decode(PackedStream& in, const LzmaFilters& chain, u64 total, u64 pack_size,
                 std::vector<u8>& out, std::string& error) {
  lzma_stream z = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&z, chain.filters) != LZMA_OK)
    return error = "unsupported LZMA settings", false;
  size_t used = 0;
  bool ok = true;
  while (used < total) {
    lzma_action action = LZMA_RUN;
    if (z.avail_in == 0) {
      size_t avail = 0;
      if (!in.refill(avail)) {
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

}  // namespace

bool SevenZipArchive::decode_folder(const Folder& folder, u64 pack_size, u64 pack_base,
                                    std::vector<u8>& out, std::string& error) {
  out.clear();
  CoderChain chain;
  if (!walk_chain(folder, chain, error)) return false;

  if (pack_base > m_file_size || pack_size > m_file_size - pack_base)
    return error = "packed data lies beyond the end of the file (truncated archive?)", false;
  const u64 total = folder.unpack_size();
  if (total > seven_zip_max_folder_bytes) return error = "a solid block is implausibly large", false;

  const std::vector<Method>& methods = chain.methods;
  if (methods.size() == 1 && methods[0] == Method::copy) {
    if (pack_size < total) return error = "stored data is truncated", false;
    out.resize(size_t(total));
    if (total && !read_at(pack_base, out.data(), out.size()))
      return error = "stored data cannot be read", false;
    return true;
  }
  const auto read = [this](u64 offset, void* data, size_t size) {
    return read_at(offset, data, size);
  };
  PackedStream in(read, pack_base, pack_size);
  if (methods.size() == 1 && methods[0] == Method::deflate)
    return inflate_folder(in, total, pack_size, out, error);
  LzmaFilters filters;
  if (!build_filters(folder, chain, total, filters, error)) return false;
  return lzma_decode(in, filters, total, pack_size, out, error);
}

}  // namespace vrn::rom
