// The 7z container: signature header, then the header at the end of the
// file, which may itself be packed (an "encoded header") and then describes
// the pack streams, the folders (solid blocks with their coder chains), how
// each folder's output splits into files, and the files' names and flags.
#include "rom/seven_zip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <span>

namespace vrn::rom {
namespace {

// Property ids of the header records.
enum Nid : u64 {
  // The numeric order matters: the record-order checks compare these ids with the previous one,
  // relying on pack < unpack < substreams and on properties < additional < main < files.
  k_end = 0x00, k_header = 0x01, k_archive_properties = 0x02, k_additional_streams = 0x03,
  k_main_streams = 0x04, k_files_info = 0x05, k_pack_info = 0x06, k_unpack_info = 0x07,
  k_substreams_info = 0x08, k_size = 0x09, k_crc = 0x0A, k_folder = 0x0B,
  k_coders_unpack_size = 0x0C, k_num_unpack_stream = 0x0D, k_empty_stream = 0x0E,
  k_empty_file = 0x0F, k_name = 0x11, k_win_attributes = 0x15, k_encoded_header = 0x17,
  k_dummy = 0x19,
};

constexpr u8 k_signature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
// Offsets stored in the archive count from the end of these 32 bytes, so this is added to each of
// them.
constexpr u64 k_signature_header_bytes = 32;
// Caps the counts of files, folders and pack streams before anything is allocated for them.
constexpr u64 k_max_files = u64(1) << 20;
constexpr u32 k_attribute_directory = 0x10;
constexpr const char* k_out_of_order = "the header's records are out of order or repeated";

u32 crc_of(std::span<const u8> bytes) {
  return u32(crc32_z(0, bytes.data(), bytes.size()));
}

// Names are stored as UTF-16; the index keys and logs them as UTF-8. A
// surrogate without its partner becomes U+FFFD rather than a byte sequence
// no UTF-8 reader would accept.
constexpr u32 k_replacement = 0xFFFD;
// Shifts bind tighter than & and |, so each byte is a prefix plus six bits of c. U+00E9 becomes C3
// A9, and U+1F600 becomes F0 9F 98 80.
void append_utf8(std::string& out, u32 c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | c >> 6));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | c >> 12));
    out.push_back(char(0x80 | (c >> 6 & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | c >> 18));
    out.push_back(char(0x80 | (c >> 12 & 0x3F)));
    out.push_back(char(0x80 | (c >> 6 & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

u32 le32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }
u64 le64(const u8* p) { return u64(le32(p)) | u64(le32(p + 4)) << 32; }

// Bounds-checked reads over a header buffer. A read past the end sets the
// sticky failure and yields zeros, so the parser can check once per record.
class Reader {
 public:
  // The reader only views the buffer, which must outlive it and keep its bytes in place.
  explicit Reader(std::span<const u8> data) : m_data(data) {}
  bool failed() const { return m_failed; }
  // Reports zero after a failure, so the size checks in count and bits then refuse anything that
  // needs bytes.
  u64 remaining() const { return m_failed ? 0 : m_data.size() - m_pos; }
  void fail() { m_failed = true; }

  u8 byte() {
    if (m_failed || m_pos >= m_data.size()) return fail(), 0;
    return m_data[m_pos++];
  }
  // The header's variable-length number: the leading one bits of the first
  // byte count the extra bytes, the rest of it holds the high bits.
  u64 number() {
    // For the bytes 81 02 the top bit asks for one extra byte, giving 0x02; the next bit is clear,
    // so the remaining low bits (1) go above it: 0x102. A first byte of FF never meets a clear bit
    // and takes all eight following bytes as the value.
    const u8 first = byte();
    u8 mask = 0x80;
    u64 value = 0;
    for (int i = 0; i < 8; ++i) {
      if ((first & mask) == 0) {
        const u64 high = first & (mask - 1u);
        return value | high << (8 * i);
      }
      value |= u64(byte()) << (8 * i);
      mask >>= 1;
    }
    return value;
  }
  u32 u32_le() {
    const std::span<const u8> b = take(4);
    return b.empty() ? 0 : le32(b.data());
  }
  std::span<const u8> take(u64 n) {
    // Comparing with what is left, rather than adding n to m_pos, keeps a huge n from wrapping
    // around. Taking zero bytes succeeds and returns an empty span, so callers tell failure by
    // failed(), not by emptiness.
    if (m_failed || n > m_data.size() - m_pos) return fail(), std::span<const u8>{};
    const std::span<const u8> out = m_data.subspan(m_pos, size_t(n));
    m_pos += size_t(n);
    return out;
  }
  // A count of items that each take at least `min_bytes` of what remains.
  u64 count(u64 min_bytes, u64 limit) {
    const u64 n = number();
    // Dividing instead of multiplying avoids overflow. Failure returns 0, so a loop or resize
    // driven by the result does nothing.
    if (n > limit || (min_bytes && n > remaining() / min_bytes)) fail();
    return m_failed ? 0 : n;
  }
  std::vector<bool> bits(u64 n) {
    std::vector<bool> out;
    // Checked before the resize, so the vector cannot be larger than the data behind it.
    if (n > remaining() * 8) return fail(), out;
    out.resize(size_t(n));
    u8 b = 0;
    for (u64 i = 0; i < n; ++i) {
      // Bits run from the highest to the lowest of each byte: for n = 3, the byte A0 gives true,
      // false, true. Unused low bits of the last byte are consumed with it.
      if (i % 8 == 0) b = byte();
      out[size_t(i)] = (b & (0x80 >> (i % 8))) != 0;
    }
    return out;
  }
  // "All defined" byte, else a bit vector.
  std::vector<bool> defined(u64 n) {
    // The all-defined form costs one byte whatever n is, so nothing in the data bounds this
    // allocation; callers must pass an n they have already limited.
    if (byte() != 0) return std::vector<bool>(size_t(n), true);
    return bits(n);
  }
  void skip_data() { take(number()); }

 private:
  std::span<const u8> m_data;
  size_t m_pos = 0;
  bool m_failed = false;
};

struct Digests {
  std::vector<bool> defined;
  std::vector<u32> crc;
};

// CRCs are stored only for the defined items, back to back, and the others keep 0. When the bit
// vector cannot be read, crc comes back empty, so callers have to check the reader before indexing
// it.
Digests read_digests(Reader& r, u64 n) {
  Digests d;
  d.defined = r.defined(n);
  if (r.failed()) return d;
  d.crc.assign(size_t(n), 0);
  for (u64 i = 0; i < n; ++i)
    if (d.defined[size_t(i)]) d.crc[size_t(i)] = r.u32_le();
  return d;
}

// The substream vectors are flat lists over all folders in order, and substream_counts says how
// many entries belong to each. Counts of {2, 0, 1} mean entries 0 and 1 belong to folder 0 and
// entry 2 to folder 2.
struct StreamsInfo {
  u64 pack_pos = 0;
  std::vector<u64> pack_sizes;
  std::vector<SevenZipArchive::Folder> folders;
  // Per folder: the sizes and CRCs of the files packed in it.
  std::vector<u64> substream_counts;
  std::vector<u64> substream_sizes;
  std::vector<bool> substream_has_crc;
  std::vector<u32> substream_crc;
  bool out_of_order = false;  // why read_streams_info failed, when it was that
};

bool read_folder(Reader& r, SevenZipArchive::Folder& f) {
  const u64 coders = r.count(1, 64);
  if (coders == 0 || coders > seven_zip_max_coders) return false;
  u64 total_in = 0, total_out = 0;
  for (u64 i = 0; i < coders; ++i) {
    // The low four bits give the length of the method id, 0x10 says that stream counts follow, and
    // 0x20 that properties follow.
    const u8 flags = r.byte();
    if (flags & 0x80) return false;  // alternative methods: never written by current tools
    SevenZipArchive::Coder c;
    const std::span<const u8> id = r.take(flags & 0x0F);
    c.method.assign(id.begin(), id.end());
    if (flags & 0x10) {
      c.in_streams = u32(r.count(0, 8));
      c.out_streams = u32(r.count(0, 8));
      // One unpack size is read per coder, and unpack_size uses the same index for coder outputs,
      // so a coder with several outputs would break that match.
      if (c.out_streams != 1) return false;
    }
    if (flags & 0x20) {
      const std::span<const u8> props = r.take(r.number());
      c.props.assign(props.begin(), props.end());
    }
    if (r.failed()) return false;
    total_in += c.in_streams;
    total_out += c.out_streams;
    f.coders.push_back(std::move(c));
  }
  // Every output but the final one feeds some coder's input, and the inputs left over read packed
  // data. Two simple coders have 2 inputs and 2 outputs, so 1 bind pair and 1 packed stream. The
  // check keeps the subtraction for packed from wrapping.
  const u64 binds = total_out - 1;
  if (binds > total_in) return false;
  for (u64 i = 0; i < binds; ++i) {
    // The input index is stored first and the output index second; unpack_size and the search
    // below rely on that order in the pair.
    const u64 in = r.number(), out = r.number();
    if (in >= total_in || out >= total_out) return false;
    f.bind_pairs.emplace_back(in, out);
  }
  const u64 packed = total_in - binds;
  if (packed == 0) return false;
  // The index of a single packed stream is not stored, so it is found as the input that no bind
  // pair feeds.
  if (packed == 1) {
    for (u64 i = 0; i < total_in; ++i) {
      const bool bound = std::any_of(f.bind_pairs.begin(), f.bind_pairs.end(),
                                     [&](const auto& b) { return b.first == i; });
      if (!bound) {
        f.packed_streams.push_back(i);
        break;
      }
    }
    if (f.packed_streams.empty()) return false;
  } else {
    for (u64 i = 0; i < packed; ++i) {
      const u64 index = r.number();
      if (index >= total_in) return false;
      f.packed_streams.push_back(index);
    }
  }
  return !r.failed();
}

bool read_unpack_info(Reader& r, StreamsInfo& s) {
  if (r.number() != k_folder) return false;
  const u64 count = r.count(2, k_max_files);
  if (r.byte() != 0) return false;  // folders kept in an external stream: not written by 7-Zip
  s.folders.resize(size_t(count));
  u64 pack_index = 0;
  for (auto& f : s.folders) {
    if (!read_folder(r, f)) return false;
    // Folders own consecutive runs of pack streams, so a running count gives each one's start:
    // folders with 1, 4 and 1 streams start at 0, 1 and 5.
    f.first_pack_stream = pack_index;
    pack_index += f.packed_streams.size();
  }
  if (r.number() != k_coders_unpack_size) return false;
  // The sizes come after all the folder descriptions, one per coder in folder order, hence the
  // second pass.
  for (auto& f : s.folders) {
    for (size_t i = 0; i < f.coders.size(); ++i) f.unpack_sizes.push_back(r.number());
  }
  for (;;) {
    const u64 id = r.number();
    if (r.failed()) return false;
    if (id == k_end) break;
    if (id == k_crc) {
      const Digests d = read_digests(r, s.folders.size());
      // The failure test has to come before the indexing, because a failed read leaves the digest
      // vectors short.
      for (size_t i = 0; i < s.folders.size() && !r.failed(); ++i) {
        s.folders[i].has_crc = d.defined[i];
        s.folders[i].crc = d.crc[i];
      }
    } else {
      r.skip_data();
    }
  }
  return !r.failed();
}

bool read_substreams(Reader& r, StreamsInfo& s) {
  // Without a count record each folder holds exactly one file.
  s.substream_counts.assign(s.folders.size(), 1);
  u64 id = r.number();
  for (;;) {
    if (r.failed()) return false;
    if (id == k_num_unpack_stream) {
      for (auto& n : s.substream_counts) {
        n = r.number();
        // Bounding each count first means the total below cannot overflow.
        if (n > k_max_files) return false;
      }
      id = r.number();
      continue;
    }
    if (id == k_crc || id == k_size || id == k_end) break;
    r.skip_data();
    id = r.number();
  }
  u64 total = 0;
  for (const u64 n : s.substream_counts) total += n;
  if (total > k_max_files) return false;
  for (size_t i = 0; i < s.folders.size(); ++i) {
    const u64 n = s.substream_counts[i];
    // A folder without files adds no entry to the substream lists; the other loops here skip it
    // the same way, which keeps the indexes aligned.
    if (n == 0) continue;
    const u64 folder_size = s.folders[i].unpack_size();
    u64 sum = 0;
    if (id == k_size) {
      // Every size but the last is stored; the last is what remains.
      if (n - 1 > r.remaining()) return false;
      for (u64 k = 0; k + 1 < n; ++k) {
        const u64 size = r.number();
        // sum never exceeds folder_size, so the subtraction cannot wrap. A folder of 100 bytes
        // with three files stores 30 and 50, and the last file gets the remaining 20.
        if (size > folder_size - sum) return false;
        sum += size;
        s.substream_sizes.push_back(size);
      }
    } else if (n > 1) {
      return false;
    }
    s.substream_sizes.push_back(folder_size - sum);
  }
  // The loop above left id at the size record, whose contents are now consumed; in the other cases
  // id already holds the next record.
  if (id == k_size) id = r.number();

  // CRCs are listed only for files whose CRC the folder record does not
  // already give (a folder holding one file with a folder CRC).
  s.substream_has_crc.assign(size_t(total), false);
  s.substream_crc.assign(size_t(total), 0);
  u64 unknown = 0;
  for (size_t i = 0; i < s.folders.size(); ++i) {
    const u64 n = s.substream_counts[i];
    if (!(n == 1 && s.folders[i].has_crc)) unknown += n;
  }
  for (;;) {
    if (r.failed()) return false;
    if (id == k_end) break;
    if (id == k_crc) {
      const Digests d = read_digests(r, unknown);
      if (r.failed()) return false;
      // stream counts all files while digest counts only those with a listed CRC. With a one-file
      // folder that has a CRC followed by a folder of three files, unknown is 3, and digest 0
      // belongs to stream 1.
      size_t stream = 0, digest = 0;
      for (size_t i = 0; i < s.folders.size(); ++i) {
        const u64 n = s.substream_counts[i];
        if (n == 1 && s.folders[i].has_crc) {
          s.substream_has_crc[stream] = true;
          s.substream_crc[stream] = s.folders[i].crc;
          ++stream;
          continue;
        }
        for (u64 k = 0; k < n; ++k, ++stream, ++digest) {
          s.substream_has_crc[stream] = d.defined[digest];
          s.substream_crc[stream] = d.crc[digest];
        }
      }
    } else {
      r.skip_data();
    }
    id = r.number();
  }
  // Without a CRC record, single-file folders still carry the folder's CRC.
  size_t stream = 0;
  for (size_t i = 0; i < s.folders.size(); ++i) {
    const u64 n = s.substream_counts[i];
    if (n == 1 && s.folders[i].has_crc && !s.substream_has_crc[stream]) {
      s.substream_has_crc[stream] = true;
      s.substream_crc[stream] = s.folders[i].crc;
    }
    stream += size_t(n);
  }
  return true;
}

// The pack, folder and substream records each appear at most once and in
// that order: the later ones are sized by the earlier ones, so a record out
// of order or repeated would describe folders the others do not know.
bool read_streams_info(Reader& r, StreamsInfo& s) {
  bool have_substreams = false;
  u64 last = k_end;
  for (;;) {
    const u64 id = r.number();
    if (r.failed()) return false;
    if (id == k_end) break;
    // Equality catches a repeat and a smaller id catches a wrong order. Ids other than these three
    // drop through to the final branch, which rejects them.
    if (id <= last && (id == k_pack_info || id == k_unpack_info || id == k_substreams_info)) {
      s.out_of_order = true;
      return false;
    }
    last = id;
    if (id == k_pack_info) {
      s.pack_pos = r.number();
      const u64 n = r.count(1, k_max_files);
      for (;;) {
        const u64 sub = r.number();
        if (r.failed()) return false;
        if (sub == k_end) break;
        if (sub == k_size) {
          // Clearing first makes a repeated size record replace the earlier one instead of
          // appending to it.
          s.pack_sizes.clear();
          for (u64 i = 0; i < n; ++i) s.pack_sizes.push_back(r.number());
        } else if (sub == k_crc) {
          // The CRCs of packed data are read only to move past them; the checks in this code use
          // the CRCs of unpacked data.
          read_digests(r, n);
        } else {
          r.skip_data();
        }
      }
      if (s.pack_sizes.size() != n) return false;
    } else if (id == k_unpack_info) {
      if (!read_unpack_info(r, s)) return false;
    } else if (id == k_substreams_info) {
      if (!read_substreams(r, s)) return false;
      have_substreams = true;
    } else {
      return false;
    }
  }
  // With no substreams record, each folder is one file that spans its whole output and carries the
  // folder's CRC.
  if (!have_substreams) {
    s.substream_counts.assign(s.folders.size(), 1);
    for (const auto& f : s.folders) {
      s.substream_sizes.push_back(f.unpack_size());
      s.substream_has_crc.push_back(f.has_crc);
      s.substream_crc.push_back(f.crc);
    }
  }
  // Later code indexes the pack sizes through first_pack_stream without a check, so this must
  // hold. Since read_folder refuses a folder with no packed stream, any folder at all also implies
  // at least one pack size.
  u64 pack_streams = 0;
  for (const auto& f : s.folders) pack_streams += f.packed_streams.size();
  return pack_streams <= s.pack_sizes.size();
}

}  // namespace

// With two coders and the bind pair (0, 1), output 1 feeds input 0, so output 0 is the folder's
// result and its size is returned. A folder without sizes gives 0.
u64 SevenZipArchive::Folder::unpack_size() const {
  // The folder's output is the one coder output no bind pair consumes.
  for (size_t i = 0; i < unpack_sizes.size(); ++i) {
    const bool bound = std::any_of(bind_pairs.begin(), bind_pairs.end(),
                                   [&](const auto& b) { return b.second == i; });
    if (!bound) return unpack_sizes[i];
  }
  return 0;
}

bool SevenZipArchive::read_at(u64 offset, void* data, size_t size) {
  if (offset > m_file_size || size > m_file_size - offset) return false;
  // An earlier read that failed leaves error bits on the stream, which would make the seek and the
  // read fail as well.
  m_file.clear();
  m_file.seekg(std::streamoff(offset));
  m_file.read(static_cast<char*>(data), std::streamsize(size));
  return m_file.good() || (m_file.eof() && size_t(m_file.gcount()) == size);
}

// Checks the fixed signature header, loads the header it points to and passes that to
// parse_header. The parser appends to m_files without clearing it, so one object serves one
// archive.
bool SevenZipArchive::open(const std::string& path, std::string& error) {
  m_file.open(path, std::ios::binary);
  if (!m_file) return error = "the file cannot be opened", false;
  m_file.seekg(0, std::ios::end);
  const std::streamoff end = m_file.tellg();
  if (end < 0) return error = "the file size cannot be read", false;
  m_file_size = u64(end);

  u8 sig[k_signature_header_bytes];
  if (!read_at(0, sig, sizeof sig) || std::memcmp(sig, k_signature, 6) != 0)
    return error = "the signature header is truncated", false;
  // The CRC at byte 8 covers the 20 bytes after it: the header's offset (8 bytes), size (8) and
  // CRC (4).
  if (le32(sig + 8) != crc_of({sig + 12, 20}))
    return error = "the signature header's CRC does not match", false;
  const u64 next_offset = le64(sig + 12);
  const u64 next_size = le64(sig + 20);
  const u32 next_crc = le32(sig + 28);
  if (next_size == 0) return true;  // an archive without files
  // Cannot wrap, because the read of the signature header has already shown that the file has at
  // least these 32 bytes.
  const u64 room = m_file_size - k_signature_header_bytes;
  if (next_offset > room || next_size > room - next_offset)
    return error = "the header lies beyond the end of the file (truncated archive?)", false;
  // Comes before the vector is created, so a damaged size cannot cause a huge allocation.
  if (next_size > seven_zip_max_header_bytes)
    return error = "the header is implausibly large", false;
  std::vector<u8> header(static_cast<size_t>(next_size));
  if (!read_at(k_signature_header_bytes + next_offset, header.data(), header.size()))
    return error = "the header cannot be read", false;
  if (crc_of(header) != next_crc) return error = "the header's CRC does not match", false;
  return parse_header(std::move(header), error);
}

// Takes the header by value because each unpacking round replaces it with the decoded bytes. Once
// a plain header is reached, its records are collected first and then joined into m_files, since
// names, flags and sizes arrive in separate lists.
bool SevenZipArchive::parse_header(std::vector<u8> header, std::string& error) {
  // A packed header is one more folder to decode; 7-Zip packs it once, a
  // few rounds are allowed before the archive counts as broken.
  for (int round = 0;; ++round) {
    Reader r(header);
    const u64 id = r.number();
    if (id == k_header) break;
    // Rounds 0 to 3 may each unpack a header; one that is still packed at round 4 is refused.
    if (id != k_encoded_header || round == 4) return error = "the header record is unknown", false;
    StreamsInfo s;
    if (!read_streams_info(r, s) || s.folders.empty())
      return error = s.out_of_order ? k_out_of_order : "the packed header's description is damaged",
             false;
    // The limit on the stored header applies to its unpacked form too, and is checked before any
    // decoding.
    if (s.folders[0].unpack_size() > seven_zip_max_header_bytes)
      return error = "the header is implausibly large", false;
    std::vector<u8> unpacked;
    const u64 base = k_signature_header_bytes + s.pack_pos;
    if (!decode_folder(s.folders[0], s.pack_sizes[0], base, unpacked, error)) return false;
    if (s.folders[0].has_crc && crc_of(unpacked) != s.folders[0].crc)
      return error = "the packed header's CRC does not match", false;
    header = std::move(unpacked);
  }

  // A new reader is needed because the loop's reader ended with its round; it starts again at the
  // id already checked.
  Reader r(header);
  r.number();  // k_header
  StreamsInfo main;
  std::vector<bool> empty_stream, empty_file, is_dir;
  u64 empty_streams = 0;  // the set bits of empty_stream, counted once
  std::vector<std::string> names;
  u64 file_count = 0;
  u64 last = k_header;
  for (;;) {
    const u64 id = r.number();
    if (r.failed()) return error = "the header is truncated", false;
    if (id == k_end) break;
    // Properties, extra streams, main streams and files, each once, in order.
    if (id <= last && id >= k_archive_properties && id <= k_files_info)
      return error = k_out_of_order, false;
    last = id;
    if (id == k_archive_properties) {
      while (!r.failed() && r.number() != 0) r.skip_data();
    } else if (id == k_additional_streams || id == k_main_streams) {
      StreamsInfo s;
      if (!read_streams_info(r, s))
        return error = s.out_of_order ? k_out_of_order : "the stream records are damaged", false;
      // Additional streams still have to be parsed to get past them, but their description is
      // dropped.
      if (id == k_main_streams) main = std::move(s);
    } else if (id == k_files_info) {
      // No minimum size per file is required; the count is limited to one file per remaining bit.
      // A failed count gives 0, and the loop below then reports the failure.
      file_count = r.count(0, std::min<u64>(k_max_files, r.remaining() * 8));
      names.resize(size_t(file_count));
      is_dir.assign(size_t(file_count), false);
      for (;;) {
        const u64 type = r.number();
        if (r.failed()) return error = "the file records are truncated", false;
        if (type == k_end) break;
        // Each record gets a reader limited to its declared size, and r has already moved past it.
        // Record types not handled below are thereby skipped, and an overrun inside a record fails
        // p rather than r.
        Reader p(r.take(r.number()));
        if (r.failed()) return error = "a file record is larger than the header", false;
        if (type == k_empty_stream) {
          empty_stream = p.bits(file_count);
          empty_streams = u64(std::count(empty_stream.begin(), empty_stream.end(), true));
        } else if (type == k_empty_file) {
          // Has one bit per empty stream, not per file, so the empty-stream record must have been
          // read before it.
          empty_file = p.bits(empty_streams);
        } else if (type == k_name) {
          if (p.byte() != 0) return error = "file names kept outside the header", false;
          for (auto& name : names) {
            u32 high = 0;  // a leading surrogate waiting for its partner
            for (;;) {
              const std::span<const u8> unit = p.take(2);
              if (p.failed()) return error = "the file names are truncated", false;
              const u32 c = u32(unit[0]) | u32(unit[1]) << 8;
              if (c == 0) break;
              if (c >= 0xDC00 && c < 0xE000 && high) {
                // Each half supplies ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                append_utf8(name, 0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00));
                high = 0;
                continue;
              }
              // The waiting surrogate was not followed by its partner, so it is replaced before
              // the current unit is handled.
              if (high) append_utf8(name, k_replacement);
              high = 0;
              if (c >= 0xD800 && c < 0xDC00)
                high = c;
              else
                append_utf8(name, c >= 0xDC00 && c < 0xE000 ? k_replacement : c);
            }
            // The name ended while a leading surrogate was still waiting.
            if (high) append_utf8(name, k_replacement);
          }
        } else if (type == k_win_attributes) {
          const std::vector<bool> defined = p.defined(file_count);
          if (p.byte() != 0) return error = "file attributes kept outside the header", false;
          // Attributes are present only for the defined files, so reading one for any other would
          // shift all that follow.
          for (u64 i = 0; i < file_count && !p.failed(); ++i)
            if (defined[size_t(i)]) is_dir[size_t(i)] = (p.u32_le() & k_attribute_directory) != 0;
        }
        if (p.failed()) return error = "a file record is damaged", false;
      }
    } else {
      return error = "the header holds an unknown record", false;
    }
  }

  // Files with data take the folders' substreams in order.
  m_pack_base = k_signature_header_bytes + main.pack_pos;
  m_pack_sizes = std::move(main.pack_sizes);
  m_folders = std::move(main.folders);
  // Without an empty-stream record, each file is taken to have data.
  if (empty_stream.size() != file_count) empty_stream.assign(size_t(file_count), false);
  size_t folder = 0, stream = 0, empty_index = 0;
  u64 in_folder = 0, offset = 0;
  for (u64 i = 0; i < file_count; ++i) {
    File f;
    f.name = std::move(names[size_t(i)]);
    if (empty_stream[size_t(i)]) {
      // An entry without data is a directory unless its empty-file bit is set. With stream bits 0,
      // 1, 1 and file bits 0, 1, the second entry is a directory and the third a zero-length file.
      const bool file = empty_index < empty_file.size() && empty_file[empty_index];
      ++empty_index;
      f.directory = !file || is_dir[size_t(i)];
      m_files.push_back(std::move(f));
      continue;
    }
    // A loop rather than a single step, because folders may hold no files: counts {2, 0, 1} take
    // the third file from folder 0 straight to folder 2. Offsets are relative to a folder's
    // output, so they restart at 0.
    while (folder < m_folders.size() && in_folder >= main.substream_counts[folder]) {
      ++folder;
      in_folder = 0;
      offset = 0;
    }
    if (folder >= m_folders.size() || stream >= main.substream_sizes.size())
      return error = "more files than packed streams", false;
    f.has_stream = true;
    f.directory = is_dir[size_t(i)];
    f.folder = u32(folder);
    f.offset = offset;
    f.size = main.substream_sizes[stream];
    f.has_crc = main.substream_has_crc[stream];
    f.crc = main.substream_crc[stream];
    offset += f.size;
    ++in_folder;
    ++stream;
    m_files.push_back(std::move(f));
  }
  // Folders take the pack streams in order, so one running sum gives where
  // each folder's packed data ends.
  u64 pos = m_pack_base;
  for (const Folder& f : m_folders) {
    // extract keeps a whole decoded folder in memory, so this limit also bounds the size the
    // archive may declare for that cache.
    if (f.unpack_size() > seven_zip_max_folder_bytes)
      return error = "a solid block is implausibly large", false;
    const u64 first = f.first_pack_stream;
    for (u64 k = 0; k < f.packed_streams.size(); ++k) pos += m_pack_sizes[size_t(first + k)];
    if (pos > m_file_size) return error = "packed data lies beyond the end of the file", false;
  }
  return true;
}

// Decodes the file's whole folder and cuts the file out of it. The last decoded folder is kept, so
// going through the files in archive order decodes each folder once, while jumping between folders
// decodes again at each change.
bool SevenZipArchive::extract(u32 index, std::vector<u8>& out, std::string& error) {
  if (index >= m_files.size()) return error = "no such file", false;
  const File& f = m_files[index];
  out.clear();
  if (f.has_stream) {
    if (m_cached_folder != f.folder) {
      // The old folder is forgotten before decoding starts and the new one is recorded only after
      // its CRC check, so a failure cannot leave bad bytes marked as cached.
      m_cached_folder.reset();
      m_cache.clear();
      const Folder& folder = m_folders[f.folder];
      u64 base = m_pack_base;
      // Pack sizes of 10, 20 and 30 with a first stream of 2 put the folder's data 30 bytes after
      // m_pack_base.
      for (u64 k = 0; k < folder.first_pack_stream; ++k) base += m_pack_sizes[size_t(k)];
      const u64 pack_size = m_pack_sizes[size_t(folder.first_pack_stream)];
      if (!decode_folder(folder, pack_size, base, m_cache, error)) {
        m_cache.clear();
        return false;
      }
      if (folder.has_crc && crc_of(m_cache) != folder.crc) {
        m_cache.clear();
        return error = "the solid block's CRC does not match", false;
      }
      m_cached_folder = f.folder;
    }
    // The offsets come from the header while the cache holds what was really decoded, so the range
    // is checked against the actual bytes.
    if (f.offset > m_cache.size() || f.size > m_cache.size() - f.offset)
      return error = "the file lies outside its solid block", false;
    out.assign(m_cache.begin() + ptrdiff_t(f.offset),
               m_cache.begin() + ptrdiff_t(f.offset + f.size));
  }
  // On a mismatch out still holds the extracted bytes, so callers must go by the return value.
  if (f.has_crc && crc_of(out) != f.crc) return error = "CRC mismatch", false;
  return true;
}

}  // namespace vrn::rom
