#pragma once
// Our reader of the 7z container: the signature header, the (possibly
// compressed) header with its pack, folder, substream and file records. Files
// are listed with names, sizes and stored CRC32s without touching their data;
// a folder (solid block) is decoded once and kept while its files are read.
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/types.h"

namespace vrn::rom {

// Limits that keep a damaged or hostile archive from asking for huge
// allocations: every count is also bounded by the bytes that hold it.
inline constexpr u64 seven_zip_max_header_bytes = u64(64) << 20;
inline constexpr u64 seven_zip_max_folder_bytes = u64(2) << 30;
inline constexpr u32 seven_zip_max_coders = 4;

class SevenZipArchive {
 public:
  struct Coder {
    std::vector<u8> method;  // codec id bytes
    std::vector<u8> props;
    u32 in_streams = 1;
    u32 out_streams = 1;
  };
  struct Folder {
    std::vector<Coder> coders;
    std::vector<std::pair<u64, u64>> bind_pairs;  // in index, out index
    std::vector<u64> packed_streams;              // folder in-stream indices
    std::vector<u64> unpack_sizes;                // one per coder out-stream
    u64 first_pack_stream = 0;
    bool has_crc = false;
    u32 crc = 0;
    u64 unpack_size() const;  // the size of the folder's final output
  };
  struct File {
    std::string name;  // UTF-8, decoded from the stored UTF-16
    u64 size = 0;
    bool has_crc = false;
    u32 crc = 0;
    bool directory = false;
    bool has_stream = false;
    u32 folder = 0;       // valid when has_stream
    u64 offset = 0;       // within the folder's output
  };

  // Reads the container's directory. False with `error` set on any fault.
  bool open(const std::string& path, std::string& error);
  const std::vector<File>& files() const { return m_files; }
  // Copies file `index` out of its folder, decoding the folder unless it is
  // the one cached. The file's CRC32 is checked when one is recorded.
  bool extract(u32 index, std::vector<u8>& out, std::string& error);

 private:
  bool read_at(u64 offset, void* data, size_t size);
  bool decode_folder(const Folder& folder, u64 pack_size, u64 pack_base,
                     std::vector<u8>& out, std::string& error);
  bool parse_header(std::vector<u8> header, std::string& error);

  std::ifstream m_file;
  u64 m_file_size = 0;
  u64 m_pack_base = 32;  // pack positions count from the end of the signature header
  std::vector<u64> m_pack_sizes;
  std::vector<Folder> m_folders;
  std::vector<File> m_files;
  // One-folder decompression cache.
  std::optional<u32> m_cached_folder;
  std::vector<u8> m_cache;

  friend struct SevenZipHeaderParser;
};

}  // namespace vrn::rom
