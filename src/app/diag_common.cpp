/*
 * Creates dump folders and writes raw byte and word files for the diagnostic dumps. Words are
 * first turned into little-endian bytes and then go through write_raw, so the files are the same
 * on any host. Failures come back as false, and only make_folder can log them as well.
 */
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/diag_internal.h"
#include "app/log.h"

namespace vrn::diag::detail {

namespace fs = std::filesystem;

bool make_folder(const std::string& folder, bool quiet) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // An existing folder is a success too, so the outcome rests on is_directory and not on whether
  // anything was created.
  if (!ec && fs::is_directory(folder, ec)) return true;
  if (!quiet && log::level() <= log::error) {
    const std::string reason = ec ? ec.message() : "not a folder";
    log::write(log::error, "could not create '%s': %s", folder.c_str(), reason.c_str());
  }
  return false;
}

std::string join(const std::string& folder, const std::string& name) {
  return (fs::path(folder) / name).string();
}

bool write_raw(const std::string& path, std::span<const u8> bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  // An empty span leaves an empty file and counts as success.
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0) ok = false;
  return ok;
}

namespace {

template <typename Word>
bool write_le(const std::string& path, std::span<const Word> words) {
  std::vector<u8> bytes;
  bytes.reserve(words.size() * sizeof(Word));
  for (Word w : words)
    for (size_t b = 0; b < sizeof(Word); ++b) bytes.push_back(u8(w >> (8 * b)));
  return write_raw(path, bytes);
}

}  // namespace

bool write_words(const std::string& path, std::span<const u16> words) { return write_le(path, words); }
bool write_words(const std::string& path, std::span<const u32> words) { return write_le(path, words); }

}  // namespace vrn::diag::detail
