/*
 * Writes WAV, PGM and PPM files into a scratch folder and checks their bytes, the return values
 * and the logged messages. The fixture opens a log file in that folder before each test, and
 * log_text closes it before reading, so a test calls it after the last action whose message
 * matters. The streaming tests drive a WavStream through open, append and finish, and one compares
 * the result byte for byte with that of write_wav.
 */
#include "app/diag_files.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "child_process.h"
#include "app/log.h"

namespace vrn::diag {
namespace {

namespace fs = std::filesystem;

class DiagFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name holds only the process id, so tests of one process reuse the same folder one after
    // another and depend on TearDown removing it.
    m_dir = fs::temp_directory_path() / ("vrn_diag_" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
    // The level outlives a test, so it is saved here and put back in TearDown.
    m_level = log::level();
    log::set_level(log::info);
    ASSERT_TRUE(log::open_file((m_dir / "log.txt").string()));
  }
  void TearDown() override {
    // Tests that called log_text have already closed the log, so close_file has to accept a second
    // call.
    log::close_file();
    log::set_level(m_level);
    fs::remove_all(m_dir);
  }
  std::string path(const char* name) const { return (m_dir / name).string(); }
  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    // The empty braces make the end-of-stream iterator. A file that cannot be opened gives an
    // empty string, not an error.
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string log_text() {
    log::close_file();
    return read((m_dir / "log.txt").string());
  }

  fs::path m_dir;
  int m_level = 0;
};

TEST_F(DiagFilesTest, wav_files_read_back_with_pythons_reader) {
  struct Case {
    const char* name;
    u32 rate;
    std::vector<i16> samples;
  };
  // Two samples per frame and 44642 frames at 44642 Hz make exactly the 1.00 s expected in the
  // log.
  std::vector<i16> long_capture(2 * 44642);
  // The cast wraps, so the ramp crosses the 16-bit boundary: sample 1696 is 32752 and sample 1697,
  // at 32789, becomes -32747.
  for (size_t i = 0; i < long_capture.size(); ++i) long_capture[i] = i16(i * 37 - 30000);
  const Case cases[] = {
      {"empty.wav", 44100, {}},
      {"short.wav", 44642, {1, -1, 32767, -32768}},
      {"second.wav", 44642, long_capture},
  };
  for (const Case& c : cases) {
    const std::string file = path(c.name);
    ASSERT_TRUE(write_wav(file, c.samples, c.rate)) << c.name;
    // The header takes 44 bytes and each sample two, so short.wav with four samples has 52 bytes
    // and empty.wav just 44.
    EXPECT_EQ(fs::file_size(file), 44 + c.samples.size() * 2) << c.name;
    // VRN_SOURCE_DIR must be a string literal, since it is joined to the script path by literal
    // concatenation. The last number is the frame count, half the sample count; up to eight
    // leading sample values follow it.
    std::vector<std::string> argv{"python3", VRN_SOURCE_DIR "/tests/app/check_wav.py", file,
                                  std::to_string(c.rate), std::to_string(c.samples.size() / 2)};
    for (size_t i = 0; i < c.samples.size() && i < 8; ++i) argv.push_back(std::to_string(c.samples[i]));
    vrn::test::ChildProcess check(argv);
    // The output is read to its end before waiting, since a child blocked on a full pipe would
    // never exit.
    const std::string problems = check.read_all();
    EXPECT_EQ(check.wait(), 0) << c.name << ": " << problems;
  }
  const std::string text = log_text();
  EXPECT_NE(text.find("wrote " + path("empty.wav") + " (0 frame(s), 0.00 s at 44100 Hz)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("wrote " + path("second.wav") + " (44642 frame(s), 1.00 s at 44642 Hz)"),
            std::string::npos)
      << text;
}

TEST_F(DiagFilesTest, wav_failures_are_reported) {
  // 1000 samples make a file of 2044 bytes, which can fit in a stream's buffer, so each single
  // write may seem to succeed.
  const std::vector<i16> samples(1000, 5);
  struct Case {
    std::string file;
    std::string message;
  };
  const Case cases[] = {
      {path("missing/out.wav"), "could not open '" + path("missing/out.wav") + "' for writing"},
      // A full disk shows up when the buffered data is flushed and closed.
      {"/dev/full", "could not write '/dev/full'"},
  };
  for (const Case& c : cases) EXPECT_FALSE(write_wav(c.file, samples, 44100)) << c.file;
  const std::string text = log_text();
  for (const Case& c : cases) EXPECT_NE(text.find(c.message), std::string::npos) << text;
  // A failed write must not also log the success line.
  EXPECT_EQ(text.find("wrote "), std::string::npos);
}

TEST_F(DiagFilesTest, a_capture_past_the_wav_size_limit_is_refused_unwritten) {
  // Address space for more samples than the size fields can count, never
  // touched: the writer must refuse before reading any of it.
  const size_t count = size_t(max_wav_samples) + 2;
  void* memory = ::mmap(nullptr, count * 2, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                        -1, 0);
  // A limit on address space says nothing about the writer, so the test is skipped and not failed.
  if (memory == MAP_FAILED) GTEST_SKIP() << "no address space for the oversized capture";
  const std::string file = path("huge.wav");
  EXPECT_FALSE(write_wav(file, std::span<const i16>(static_cast<const i16*>(memory), count), 44100));
  // The refusal has to come before the file is created, or an empty one would remain.
  EXPECT_FALSE(fs::exists(file));
  ::munmap(memory, count * 2);
  EXPECT_NE(log_text().find("exceed the WAV size limit"), std::string::npos);
}

TEST_F(DiagFilesTest, pgm_files_follow_the_header_rules_and_pad_short_images) {
  const std::vector<u8> grey{0, 17, 34, 51, 68, 85, 255};  // one short of 4 x 2
  const std::string file = path("grey.pgm");
  ASSERT_TRUE(write_pgm(file, grey, 4, 2));
  const std::string bytes = read(file);
  const std::string header = "P5\n4 2\n255\n";
  ASSERT_EQ(bytes.size(), header.size() + 8);
  EXPECT_EQ(bytes.substr(0, header.size()), header);
  // The explicit length is needed because the literal starts with a zero byte, where a plain
  // conversion would stop. The eighth byte is the padding for the missing pixel.
  EXPECT_EQ(bytes.substr(header.size()), std::string("\x00\x11\x22\x33\x44\x55\xff\x00", 8));
  EXPECT_FALSE(write_pgm(path("missing/grey.pgm"), grey, 4, 2));
  EXPECT_FALSE(write_pgm("/dev/full", grey, 4, 2));
  const std::string text = log_text();
  EXPECT_NE(text.find("could not write '" + path("missing/grey.pgm") + "'"), std::string::npos);
  EXPECT_NE(text.find("could not write '/dev/full'"), std::string::npos);
}

TEST_F(DiagFilesTest, ppm_pixels_are_laid_over_the_background) {
  struct Case {
    u32 pixel;
    u32 background;
    u8 rgb[3];
  };
  // Pixels hold red in bits 0-7 and alpha in bits 24-31, and their colour is added unscaled to the
  // background weighted by 255 - alpha. For 0x80102030 over white the background gives 255 - 128 =
  // 127, so red is 127 + 48 = 175. In the next row 127 + 255 = 382 keeps its low eight bits, 126.
  const Case cases[] = {
      {0x00000000, 0x404040, {0x40, 0x40, 0x40}},  // transparent: background
      {0xff112233, 0x404040, {0x33, 0x22, 0x11}},  // opaque: the pixel
      {0x80102030, 0xffffff, {0x7f + 0x30, 0x7f + 0x20, 0x7f + 0x10}},
      {0x80ffffff, 0xffffff, {u8(0x7f + 0xff), u8(0x7f + 0xff), u8(0x7f + 0xff)}},  // 8 bits kept
      {0x00000000, 0x030201, {0x01, 0x02, 0x03}},  // background red in bits 0-7
  };
  const std::string header = "P6\n496 384\n255\n";
  for (const Case& c : cases) {
    std::vector<u32> pixels(frame_width * frame_height, 0);
    pixels[frame_width + 2] = c.pixel;  // row 1, column 2
    const std::string file = path("frame.ppm");
    ASSERT_TRUE(write_ppm_over(file, pixels, c.background));
    const std::string bytes = read(file);
    ASSERT_EQ(bytes.size(), header.size() + frame_width * frame_height * 3);
    EXPECT_EQ(bytes.substr(0, header.size()), header);
    // Row 1, column 2 is pixel 498, so a wrong row stride would miss it.
    const size_t at = header.size() + (frame_width + 2) * 3;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(u8(bytes[at + i]), c.rgb[i]) << std::hex << c.pixel << " " << i;
  }
  // A short span: the missing pixels are transparent.
  const std::vector<u32> short_span(10, 0xff0000ff);
  ASSERT_TRUE(write_ppm_over(path("short.ppm"), short_span, 0x00ff00));
  const std::string bytes = read(path("short.ppm"));
  ASSERT_EQ(bytes.size(), header.size() + frame_width * frame_height * 3);
  EXPECT_EQ(bytes.substr(header.size(), 3), std::string("\xff\x00\x00", 3));
  // Pixel 10 is the first one past the span, so it shows the plain green background.
  EXPECT_EQ(bytes.substr(header.size() + 10 * 3, 3), std::string("\x00\xff\x00", 3));
  EXPECT_EQ(bytes.substr(bytes.size() - 3), std::string("\x00\xff\x00", 3));
}

TEST_F(DiagFilesTest, streamed_wav_matches_the_one_shot_writer_and_appears_only_when_done) {
  std::vector<i16> samples(2 * 3000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = i16(i * 91 - 20000);
  ASSERT_TRUE(write_wav(path("whole.wav"), samples, 44642));
  const std::string target = path("streamed.wav");
  {
    WavStream stream;
    ASSERT_TRUE(stream.open(target, 44642));
    // 6000 samples go in as three pieces of 1600 and a last one of 1200, so an uneven end is
    // covered too.
    for (size_t at = 0; at < samples.size(); at += 1600)
      stream.append(std::span<const i16>(samples).subspan(at, std::min<size_t>(1600, samples.size() - at)));
    EXPECT_FALSE(fs::exists(target));  // still the temporary file beside it
    EXPECT_TRUE(fs::exists(target + ".part"));
    EXPECT_TRUE(stream.finish());
  }
  EXPECT_FALSE(fs::exists(target + ".part"));
  // Equal bytes include the header, whose sizes are not known when the stream is opened.
  EXPECT_EQ(read(target), read(path("whole.wav")));
}

TEST_F(DiagFilesTest, streamed_wav_stops_at_the_size_limit_and_warns_once) {
  const std::string target = path("full.wav");
  WavStream stream;
  ASSERT_TRUE(stream.open(target, 44100));
  // The limit counts samples. Of the 24 offered, the first append stores 8, the second 2 and the
  // third none, which leaves 20 bytes of data.
  stream.set_limit(10);
  const std::vector<i16> frame(8, 5);
  for (int i = 0; i < 3; ++i) stream.append(frame);
  EXPECT_TRUE(stream.full());
  EXPECT_EQ(stream.samples(), 10u);
  // Reaching the limit shortens the recording but does not count as a failure.
  EXPECT_TRUE(stream.finish());
  EXPECT_EQ(fs::file_size(target), 44u + 20u);
  const std::string log = log_text();
  const std::string warning = "reached the WAV size limit";
  const size_t first = log.find(warning);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.find(warning, first + 1), std::string::npos);
}

TEST_F(DiagFilesTest, streamed_wav_into_a_missing_folder_fails_and_leaves_nothing) {
  WavStream stream;
  EXPECT_FALSE(stream.open(path("no/such/dir/a.wav"), 44100));
  // Appending after a failed open must do nothing, so a caller can go on feeding samples without
  // checking.
  stream.append(std::vector<i16>(4, 1));
  EXPECT_FALSE(fs::exists(path("no")));
  // The run that asked for it learns of the failure when it finishes.
  EXPECT_FALSE(stream.finish());
  // The failure is kept: asking again gives the same answer.
  EXPECT_FALSE(stream.finish());
}

TEST_F(DiagFilesTest, streamed_wav_onto_a_pipe_is_refused_and_the_pipe_stays) {
  // The finished recording is renamed over its name, which would turn a
  // pipe or a device into a plain file: refused at the start instead.
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  WavStream stream;
  EXPECT_FALSE(stream.open(path("pipe"), 44100));
  stream.append(std::vector<i16>(4, 1));
  EXPECT_FALSE(stream.finish());
  EXPECT_TRUE(fs::is_fifo(path("pipe")));
  // The refusal must leave no temporary file beside the pipe either.
  EXPECT_FALSE(fs::exists(path("pipe") + ".part"));
  EXPECT_NE(log_text().find("not a regular file"), std::string::npos);
}

}  // namespace
}  // namespace vrn::diag
