// Builds 7z archives whose header records come in whatever order and number
// the input picks (pack, folder and substream records, file properties, with
// counts that agree or not), wraps them in a container with correct CRCs so
// the reader gets past its checksums, and lists and extracts every file.
// Byte flips alone rarely get a damaged header past the CRC of the start
// header; building the header here reaches the parser's record logic.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "rom/seven_zip.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A 7z number tells in its first byte how many bytes follow. This writes just the two ends of that
// scheme: one byte below 0x80, otherwise 0xFF and eight little-endian bytes. 0x7F becomes 7F,
// while 0x80 becomes FF 80 and seven zero bytes.
void put_number(Bytes& out, uint64_t v) {
  if (v < 0x80) {
    out.push_back(uint8_t(v));
    return;
  }
  out.push_back(0xFF);
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The input steers away from a consistent archive: an exhausted input reads
// as zeros, and zeros everywhere build a well-formed one-file archive, so
// every choice below is "what a real archive has" unless the input says
// otherwise. Counts and sizes mostly agree, sometimes go far astray.
uint64_t pick(FuzzedDataProvider& in, uint64_t sane, uint64_t small) {
  // Draws 0 to 4 give the sane value, so five in eight agree. An exhausted input draws 0 and lands
  // there too. Case 7 can return anything up to 2^64-1, so callers must cap every loop that runs
  // on a picked count.
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 5: return in.ConsumeIntegralInRange<uint64_t>(0, small);
    case 6: return in.ConsumeIntegralInRange<uint64_t>(0, 0x10000);
    case 7: return in.ConsumeIntegral<uint64_t>();
    default: return sane;
  }
}

// What the records have to agree on. Each writer passes these to pick() as the sane value and
// draws for itself, so two records can disagree about the same count.
struct Shape {
  uint64_t pack_size = 0;
  uint64_t folders = 1;
  uint64_t files = 1;
};

// The byte after the id is 1 when every item has a digest; 0 means a bit map follows, one bit per
// item. The caps of 8 map bytes and 16 digests keep a huge n from filling memory, and the list
// then simply ends early.
void put_digests(FuzzedDataProvider& in, Bytes& out, uint64_t n) {
  out.push_back(0x0A);
  const bool some = in.ConsumeBool();
  out.push_back(some ? 0 : 1);
  if (some)
    for (uint64_t i = 0; i < (n + 7) / 8 && i < 8; ++i) out.push_back(in.ConsumeIntegral<uint8_t>());
  for (uint64_t i = 0; i < n && i < 16; ++i)
    for (int b = 0; b < 4; ++b) out.push_back(in.ConsumeIntegral<uint8_t>());
}

// Each id's length, 1 to 4 here, goes into the low four bits of the coder's flag byte. An
// exhausted input picks the first entry.
const Bytes k_methods[] = {
    {0x00}, {0x03, 0x01, 0x01}, {0x21}, {0x04, 0x01, 0x08}, {0x03, 0x03, 0x01, 0x03},
    {0x03}, {0x04}, {0x0A}, {0x06, 0xF1, 0x07, 0x01},
};

void put_folder(FuzzedDataProvider& in, Bytes& out, int& outputs) {
  // Gives 0 to 5 coders: the last term takes one away in one draw of sixteen, which is the only
  // way to a folder with none.
  const int coders = 1 + in.ConsumeIntegralInRange<int>(0, 4) % 5 - (in.ConsumeIntegralInRange<int>(0, 15) == 15);
  put_number(out, uint64_t(coders));
  int total_in = 0;
  for (int c = 0; c < coders; ++c) {
    const Bytes& id = k_methods[in.ConsumeIntegralInRange<size_t>(0, std::size(k_methods) - 1)];
    const bool complex = in.ConsumeIntegralInRange<int>(0, 7) == 7;
    const bool props = in.ConsumeBool();
    // For a three-byte id with properties this is 0x23. Bit 0x10 announces the two stream counts
    // and bit 0x20 the property block, so both must match what is written below.
    out.push_back(uint8_t(id.size() | (complex ? 0x10 : 0) | (props ? 0x20 : 0)));
    out.insert(out.end(), id.begin(), id.end());
    int streams = 1;
    if (complex) {
      streams = in.ConsumeIntegralInRange<int>(0, 4);
      put_number(out, uint64_t(streams));
      put_number(out, in.ConsumeIntegralInRange<uint64_t>(0, 2));
    }
    total_in += streams;
    if (props) {
      const Bytes p = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 6));
      put_number(out, p.size());
      out.insert(out.end(), p.begin(), p.end());
    }
  }
  // Bind pairs: the chain a real encoder writes unless the input forges one.
  for (int b = 0; b + 1 < coders; ++b) {
    // Input b+1 is fed by output b. Three coders give the pairs (1,0) and (2,1), which leaves
    // input 0 for the packed data and output 2 as the folder's result.
    put_number(out, pick(in, uint64_t(b + 1), 4));
    put_number(out, pick(in, uint64_t(b), 4));
  }
  // Inputs that no pair feeds come from packed streams. The format lists their indexes only when
  // there is more than one: two coders with five inputs in all leave four to list.
  if (total_in - (coders - 1) > 1)
    for (int p = 0; p < total_in - (coders - 1); ++p) put_number(out, pick(in, uint64_t(p), 4));
  // Counts one output per coder, whatever a complex coder declared, and so sets how many unpack
  // sizes follow the folders.
  outputs += coders;
}

void put_unpack_info(FuzzedDataProvider& in, Bytes& out, const Shape& shape) {
  out.push_back(0x07);
  out.push_back(0x0B);
  const uint64_t folders = pick(in, shape.folders, 4);
  put_number(out, folders);
  out.push_back(in.ConsumeIntegralInRange<int>(0, 15) == 15 ? 1 : 0);
  int outputs = 0;
  // The declared count stays as picked, but at most six folders are written: a count of 65536 is
  // followed by six.
  for (uint64_t f = 0; f < folders && f < 6; ++f) put_folder(in, out, outputs);
  out.push_back(0x0C);
  for (int n = 0; n < outputs; ++n) put_number(out, pick(in, shape.pack_size, 64));
  if (in.ConsumeIntegralInRange<int>(0, 3) == 3) put_digests(in, out, folders);
  out.push_back(0x00);
}

void put_pack_info(FuzzedDataProvider& in, Bytes& out, const Shape& shape) {
  out.push_back(0x06);
  // The pack position counts from the end of the 32-byte start header, where container() puts the
  // packed bytes, so 0 is the true one.
  put_number(out, pick(in, 0, 16));
  const uint64_t n = pick(in, shape.folders, 4);
  put_number(out, n);
  if (in.ConsumeIntegralInRange<int>(0, 7) != 7) {
    out.push_back(0x09);
    for (uint64_t i = 0; i < n && i < 8; ++i) put_number(out, pick(in, shape.pack_size, 64));
  }
  if (in.ConsumeIntegralInRange<int>(0, 3) == 3) put_digests(in, out, n);
  out.push_back(0x00);
}

void put_substreams(FuzzedDataProvider& in, Bytes& out, const Shape& shape) {
  out.push_back(0x08);
  for (int r = in.ConsumeIntegralInRange<int>(0, 3); r > 0; --r) {
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
      case 0:
        out.push_back(0x0D);
        // The picked value is also the loop counter, so 8 or more writes no counts at all instead
        // of a capped number.
        for (uint64_t n = pick(in, shape.folders, 6); n > 0 && n < 8; --n) put_number(out, pick(in, 1, 4));
        break;
      case 1:
        out.push_back(0x09);
        for (int n = in.ConsumeIntegralInRange<int>(0, 8); n > 0; --n) put_number(out, pick(in, 1, 32));
        break;
      default: put_digests(in, out, pick(in, shape.files, 6)); break;
    }
  }
  out.push_back(0x00);
}

void put_files(FuzzedDataProvider& in, Bytes& out, const Shape& shape) {
  out.push_back(0x05);
  const uint64_t files = pick(in, shape.files, 6);
  put_number(out, files);
  for (int r = in.ConsumeIntegralInRange<int>(0, 5); r > 0; --r) {
    Bytes body;
    const int kind = in.ConsumeIntegralInRange<int>(0, 4);
    static const uint8_t k_types[] = {0x11, 0x0E, 0x0F, 0x15, 0x19};
    if (kind == 0) {
      // A name list starts with a zero byte saying the names are stored inline, then holds UTF-16
      // little-endian units with a zero unit after each name. A drawn unit of 0 ends a name early
      // and shifts the count.
      body.push_back(0);
      for (uint64_t f = 0; f < files && f < 8; ++f) {
        for (int u = in.ConsumeIntegralInRange<int>(0, 4); u > 0; --u) {
          const uint16_t unit = in.ConsumeIntegral<uint16_t>();
          body.push_back(uint8_t(unit));
          body.push_back(uint8_t(unit >> 8));
        }
        body.push_back(0);
        body.push_back(0);
      }
    } else {
      body = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 8));
    }
    out.push_back(k_types[kind]);
    // The length is the body's real one, so a reader can step over a property whose content makes
    // no sense.
    put_number(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
  }
  out.push_back(0x00);
}

// The records of one level in the order a real archive has them, then
// reordered, repeated or dropped as the input says.
std::vector<int> record_order(FuzzedDataProvider& in, int count) {
  std::vector<int> order;
  for (int i = 0; i < count; ++i) order.push_back(i);
  for (int edits = in.ConsumeIntegralInRange<int>(0, 3); edits > 0 && !order.empty(); --edits) {
    const size_t a = in.ConsumeIntegralInRange<size_t>(0, order.size() - 1);
    const size_t b = in.ConsumeIntegralInRange<size_t>(0, order.size() - 1);
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
      case 0: std::swap(order[a], order[b]); break;
      // With the order 0 1 2, a = 0 and b = 2 this gives 0 1 0 2. Three edits at most keep the
      // list within count + 3 records.
      case 1: order.insert(order.begin() + ptrdiff_t(b), order[a]); break;
      default: order.erase(order.begin() + ptrdiff_t(a)); break;
    }
  }
  return order;
}

void put_streams(FuzzedDataProvider& in, Bytes& out, const Shape& shape) {
  for (const int record : record_order(in, 3)) {
    if (record == 0) put_pack_info(in, out, shape);
    if (record == 1) put_unpack_info(in, out, shape);
    if (record == 2) put_substreams(in, out, shape);
  }
  out.push_back(0x00);
}

// The start header is the packed size, the header size and the header's CRC, 20 bytes in all. Its
// own CRC must come last, once those are filled in. With 96 packed bytes the offset is 96 and the
// header begins at file byte 128.
Bytes container(const Bytes& packed, const Bytes& header) {
  Bytes start(20);
  const uint64_t offset = packed.size(), size = header.size();
  const uint32_t header_crc = uint32_t(crc32_z(0, header.data(), header.size()));
  for (int i = 0; i < 8; ++i) start[size_t(i)] = uint8_t(offset >> (8 * i));
  for (int i = 0; i < 8; ++i) start[size_t(8 + i)] = uint8_t(size >> (8 * i));
  for (int i = 0; i < 4; ++i) start[size_t(16 + i)] = uint8_t(header_crc >> (8 * i));
  const uint32_t start_crc = uint32_t(crc32_z(0, start.data(), start.size()));
  Bytes out = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0x00, 0x04};
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(start_crc >> (8 * i)));
  out.insert(out.end(), start.begin(), start.end());
  out.insert(out.end(), packed.begin(), packed.end());
  out.insert(out.end(), header.begin(), header.end());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  Shape shape;
  const Bytes packed = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 96));
  // Taken from the bytes received, since ConsumeBytes returns fewer than asked when the input runs
  // short.
  shape.pack_size = packed.size();
  Bytes header;
  // A plain header, or (sometimes) a packed one that describes itself.
  const bool encoded = in.ConsumeIntegralInRange<int>(0, 7) == 7;
  header.push_back(encoded ? 0x17 : 0x01);
  if (encoded) {
    // put_streams() writes its own closing zero, so this branch adds none.
    put_streams(in, header, shape);
  } else {
    for (const int record : record_order(in, 4)) {
      if (record == 0) header.insert(header.end(), {0x02, 0x00});
      if (record == 1) header.push_back(0x03), put_streams(in, header, shape);
      if (record == 2) header.push_back(0x04), put_streams(in, header, shape);
      if (record == 3) put_files(in, header, shape);
    }
    header.push_back(0x00);
  }
  const Bytes file = container(packed, header);

  // The process id keeps parallel fuzzing jobs off each other's file; within a process each input
  // overwrites the last.
  static const std::string path = "/tmp/vrn_seven_zip_fuzz_" + std::to_string(getpid()) + ".7z";
  // Registers the removal once. The handler is registered after path is built, so at exit it runs
  // before path is destroyed.
  static const bool cleaned = [] { return std::atexit([] { std::remove(path.c_str()); }) == 0; }();
  (void)cleaned;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);

  vrn::rom::SevenZipArchive archive;
  std::string error;
  // A refusal is a normal outcome, and extraction results are ignored too: only a crash or a
  // sanitizer report counts. The limit of 64 bounds the time spent on an archive that lists many
  // files.
  if (archive.open(path, error)) {
    std::vector<vrn::u8> out;
    for (size_t i = 0; i < archive.files().size() && i < 64; ++i) archive.extract(vrn::u32(i), out, error);
  }
  return 0;
}
