/*
 * Writes picture and sound files in binary form and reports short writes and failed closes through
 * the log and a false result. The picture writers and write_wav work in one go: open, header, body
 * in rows or chunks, then the shared finish. WavStream spreads the same work over time, with open
 * reserving room for the header, append adding samples, and its own finish filling the header in
 * and renaming the temporary file. Sample counts are in single values, two to a stereo frame.
 */
#include "app/diag_files.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/log.h"
#include "base/file_util.h"

namespace vrn::diag {
namespace {

// The format must contain exactly one %s, for the path.
void log_error(const char* format, const std::string& path) {
  if (log::level() <= log::error) log::write(log::error, format, path.c_str());
}

// Writes the whole header and body, then closes; any short write or a
// failed close (a full disk shows up there) is a failure.
bool finish(std::FILE* file, bool ok) {
  // The later steps run even after a failure, so the file is closed on every path and an early
  // failure is not lost.
  if (std::fflush(file) != 0) ok = false;
  if (std::ferror(file)) ok = false;
  if (std::fclose(file) != 0) ok = false;
  return ok;
}

// Low byte first: 0x1234 goes out as 34 12.
void put_u16(std::vector<u8>& out, u32 value) {
  out.push_back(u8(value));
  out.push_back(u8(value >> 8));
}

void put_u32(std::vector<u8>& out, u32 value) {
  put_u16(out, value & 0xffff);
  put_u16(out, value >> 16);
}

void put_tag(std::vector<u8>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

void log_written(const std::string& path, u64 samples, u32 rate) {
  if (log::level() <= log::info) {
    // 88200 samples at 44100 Hz are 44100 frames, or 1.00 s; a rate of 0 is shown as 0.00 s, which
    // avoids the division.
    const u64 frames = samples / 2;
    log::write(log::info, "wrote %s (%llu frame(s), %.2f s at %u Hz)", path.c_str(),
               static_cast<unsigned long long>(frames), rate ? double(frames) / rate : 0.0, rate);
  }
}

}  // namespace

std::vector<u8> wav_header(u32 data_size, u32 rate) {
  std::vector<u8> header;
  header.reserve(44);
  put_tag(header, "RIFF");
  // The RIFF size counts what follows its own field: 44 header bytes less 8, plus the samples. The
  // caller must keep data_size low enough for the sum to fit 32 bits.
  put_u32(header, data_size + 36);
  put_tag(header, "WAVE");
  put_tag(header, "fmt ");
  put_u32(header, 16);
  put_u16(header, 1);  // PCM
  put_u16(header, 2);  // channels
  put_u32(header, rate);
  put_u32(header, rate * 4);  // bytes per second
  put_u16(header, 4);         // bytes per frame
  put_u16(header, 16);        // bits per sample
  put_tag(header, "data");
  put_u32(header, data_size);
  return header;
}

bool write_pgm(const std::string& path, std::span<const u8> bytes, u32 width, u32 height) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    log_error("could not write '%s'", path);
    return false;
  }
  bool ok = std::fprintf(file, "P5\n%u %u\n255\n", width, height) > 0;
  std::vector<u8> row(width, 0);
  for (u64 y = 0; ok && y < height; ++y) {
    const u64 start = y * width;
    for (u64 x = 0; x < width; ++x) {
      const u64 at = start + x;
      row[x] = at < bytes.size() ? bytes[at] : 0;
    }
    ok = std::fwrite(row.data(), 1, row.size(), file) == row.size();
  }
  if (!finish(file, ok)) {
    log_error("could not write '%s'", path);
    return false;
  }
  return true;
}

bool write_ppm_over(const std::string& path, std::span<const u32> pixels, u32 background) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    log_error("could not write '%s'", path);
    return false;
  }
  bool ok = std::fprintf(file, "P6\n%u %u\n255\n", frame_width, frame_height) > 0;
  std::vector<u8> row(frame_width * 3);
  for (u32 y = 0; ok && y < frame_height; ++y) {
    for (u32 x = 0; x < frame_width; ++x) {
      const size_t at = size_t(y) * frame_width + x;
      const u32 pixel = at < pixels.size() ? pixels[at] : 0;
      const u32 alpha = pixel >> 24;
      for (u32 c = 0; c < 3; ++c) {
        // The sum below stays within a byte as long as no colour channel exceeds the pixel's
        // alpha. A background of 24 under alpha 128 leaves 24 * 127 / 255 = 11, and a front value
        // of 100 makes 111.
        const u32 back = background >> (8 * c) & 0xff;
        const u32 front = pixel >> (8 * c) & 0xff;
        // Premultiplied: the pixel already carries its own alpha.
        row[x * 3 + c] = u8(back * (255 - alpha) / 255 + front);
      }
    }
    ok = std::fwrite(row.data(), 1, row.size(), file) == row.size();
  }
  if (!finish(file, ok)) {
    log_error("could not write '%s'", path);
    return false;
  }
  return true;
}

bool write_wav(const std::string& path, std::span<const i16> samples, u32 rate) {
  // Checked before the file is opened, so a refused capture does not truncate a file already at
  // the path.
  if (samples.size() > max_wav_samples) {
    if (log::level() <= log::error) {
      log::write(log::error, "could not write '%s': %zu samples exceed the WAV size limit",
                 path.c_str(), samples.size());
    }
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    log_error("could not open '%s' for writing", path);
    return false;
  }
  const std::vector<u8> header = wav_header(u32(samples.size() * 2), rate);
  bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
  // Little-endian on disk whatever the host order.
  std::vector<u8> chunk;
  constexpr size_t chunk_samples = 16384;
  for (size_t at = 0; ok && at < samples.size(); at += chunk_samples) {
    const size_t count = std::min(chunk_samples, samples.size() - at);
    chunk.clear();
    for (size_t i = 0; i < count; ++i) put_u16(chunk, u16(samples[at + i]));
    ok = std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size();
  }
  if (!finish(file, ok)) {
    log_error("could not write '%s'", path);
    return false;
  }
  log_written(path, samples.size(), rate);
  return true;
}

WavStream::~WavStream() { finish(); }

bool WavStream::open(const std::string& path, u32 rate) {
  // Closes an earlier capture first, while m_path and m_temp still name its files.
  finish();
  m_path = path;
  m_temp = path + ".part";
  m_rate = rate;
  m_samples = 0;
  m_full = false;
  m_ok = true;
  if (const std::string why = refusal_to_replace(path); !why.empty()) {
    if (log::level() <= log::error) {
      log::write(log::error, "could not write '%s': %s", path.c_str(), why.c_str());
    }
    m_ok = false;
    return false;
  }
  m_file = std::fopen(m_temp.c_str(), "wb");
  if (!m_file) {
    log_error("could not open '%s' for writing", m_path);
    m_ok = false;  // finish reports the capture as failed
    return false;
  }
  // Room for the header, which is written once the size is known.
  const std::vector<u8> blank(44, 0);
  m_ok = std::fwrite(blank.data(), 1, blank.size(), m_file) == blank.size();
  return m_ok;
}

void WavStream::append(std::span<const i16> samples) {
  if (!m_file || !m_ok || samples.empty()) return;
  size_t count = samples.size() & ~size_t(1);  // whole stereo frames only
  // The room left is rounded down to a whole frame: with a limit of 10 and 8 samples written, 6
  // more are cut to 2. Once the limit is reached the count is 0 and nothing more is written.
  if (m_samples + count > m_limit) {
    count = size_t(m_limit - m_samples) & ~size_t(1);
    if (!m_full && log::level() <= log::warn) {
      log::write(log::warn, "'%s' reached the WAV size limit; later sound is not recorded",
                 m_path.c_str());
    }
    m_full = true;
  }
  m_chunk.clear();
  for (size_t i = 0; i < count; ++i) put_u16(m_chunk, u16(samples[i]));
  if (std::fwrite(m_chunk.data(), 1, m_chunk.size(), m_file) != m_chunk.size()) m_ok = false;
  m_samples += count;
}

bool WavStream::finish() {
  // With no file open the stored outcome is returned, so a second call does no work.
  if (!m_file) return m_ok;
  const std::vector<u8> header = wav_header(u32(m_samples * 2), m_rate);
  // An earlier failure skips the header but still goes on to close and remove the temporary file.
  bool ok = m_ok && std::fseek(m_file, 0, SEEK_SET) == 0 &&
            std::fwrite(header.data(), 1, header.size(), m_file) == header.size();
  ok = diag::finish(m_file, ok);
  m_file = nullptr;
  // The rename comes after a successful close, so a partly written file does not get the target's
  // name.
  if (ok && std::rename(m_temp.c_str(), m_path.c_str()) != 0) ok = false;
  if (!ok) {
    log_error("could not write '%s'", m_path);
    std::remove(m_temp.c_str());
  } else {
    log_written(m_path, m_samples, m_rate);
  }
  m_ok = ok;
  return ok;
}

}  // namespace vrn::diag
