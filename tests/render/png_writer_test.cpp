/*
 * Runs write_png against real files and checks three things: the return value, the message on
 * stderr and what is left in the folder. Each test works in a folder named after it and emptied
 * beforehand, so a directory listing can show that a failed or repeated write left nothing extra.
 * The last test walks the produced PNG chunk by chunk and inflates the pixel data with zlib, so
 * its verdict does not rest on an image decoder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>
#include <cstring>
#include <zlib.h>
#include <sys/stat.h>

#include "render/png_writer.h"

namespace vrn::render {
namespace {
namespace fs = std::filesystem;

class PngWriter : public testing::Test {
 protected:
  void SetUp() override {
    // The running test's name ends the path, so two tests do not share a folder. What an earlier
    // run left is removed, as it would show up in entries().
    m_dir = fs::path(VRN_BINARY_DIR) / "tests" / "render" / "png_writer" /
            testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  std::string path(const char* name) const { return (m_dir / name).string(); }
  // Gives the bytes unchanged, whitespace included. A file that cannot be opened reads as an empty
  // string, not as an error.
  static std::string read(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // Nothing but the named entries in the folder: no temporary left behind.
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(m_dir)) out.push_back(e.path().filename().string());
    // A directory iterator promises no order; sorting lets the result be compared with a literal
    // list.
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path m_dir;
};

TEST_F(PngWriter, NothingToWrite) {
  const u8 pixel[4] = {1, 2, 3, 4};
  struct Case {
    u32 w, h;
    const u8* pixels;
  };
  // Each case lacks one thing: the pixels, the width or the height.
  for (const Case& c : {Case{1, 1, nullptr}, Case{0, 1, pixel}, Case{1, 0, pixel}}) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(write_png(path("a.png"), c.w, c.h, 4, c.pixels));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("png write: nothing to write"), std::string::npos);
  }
  testing::internal::CaptureStderr();
  // Five channels get past the check for empty input and fail in the encoder, hence the other
  // message.
  EXPECT_FALSE(write_png(path("a.png"), 1, 1, 5, pixel));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("png write: encode failed"), std::string::npos);
  EXPECT_TRUE(entries().empty());
}

TEST_F(PngWriter, MissingFolder) {
  const u8 pixel[3] = {1, 2, 3};
  const std::string target = path("no/such/folder/a.png");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(write_png(target, 1, 1, 3, pixel));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("png write: could not open '" + target + "'"),
            std::string::npos);
  // The missing parent folders are not created on the way either.
  EXPECT_TRUE(entries().empty());
}

TEST_F(PngWriter, OverwriteReplaces) {
  const u8 red[3] = {255, 0, 0};
  const u8 blue[3] = {0, 0, 255};
  ASSERT_TRUE(write_png(path("a.png"), 1, 1, 3, red));
  const std::string first = read(path("a.png"));
  ASSERT_TRUE(write_png(path("a.png"), 1, 1, 3, blue));
  const std::string second = read(path("a.png"));
  EXPECT_NE(first, second);
  EXPECT_EQ(entries(), std::vector<std::string>{"a.png"});
}

TEST_F(PngWriter, FailedRenameKeepsWhatWasThere) {
  // The target is a folder: everything is written, the rename fails, and
  // the temporary goes while the folder stays.
  fs::create_directories(m_dir / "taken");
  const u8 pixel[4] = {9, 9, 9, 9};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(write_png(path("taken"), 1, 1, 4, pixel));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("png write: could not write"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(m_dir / "taken"));
  EXPECT_EQ(entries(), std::vector<std::string>{"taken"});
}

TEST_F(PngWriter, PipeOrDeviceAtThePathIsNeverReplaced) {
  // A rename over a pipe or a device (a shot sent to /dev/null by a root
  // user) would leave a plain file in its place: such a target is refused
  // before anything is written, also when a link leads to it.
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  fs::create_symlink(m_dir / "pipe", m_dir / "link");
  const u8 pixel[3] = {1, 2, 3};
  for (const char* name : {"pipe", "link"}) {
    SCOPED_TRACE(name);
    testing::internal::CaptureStderr();
    // The pipe has no reader, so a plain blocking open for writing would hang the test here
    // instead of failing.
    EXPECT_FALSE(write_png(path(name), 1, 1, 3, pixel));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not a regular file"), std::string::npos);
    EXPECT_TRUE(fs::is_fifo(m_dir / "pipe"));
    // is_symlink looks at the link itself, while is_fifo follows links; together they show that
    // neither end was replaced.
    EXPECT_TRUE(fs::is_symlink(m_dir / "link"));
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{"link", "pipe"}));
}

// The file's own structure: signature, IHDR with the size and colour type,
// IDAT chunks whose inflated rows carry filter 0 and the pixels, IEND, every
// CRC right.
TEST_F(PngWriter, ChunksAndRows) {
  const u32 w = 3;
  // Width and height differ, so swapping them would show in IHDR.
  const u32 h = 5;
  // PNG colour types by channel count: grey, grey with alpha, RGB, RGBA.
  const u8 types[] = {0, 4, 2, 6};
  for (u32 channels = 1; channels <= 4; ++channels) {
    SCOPED_TRACE(channels);
    std::vector<u8> pixels(w * h * channels);
    for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = u8(k * 37 + 11);
    ASSERT_TRUE(write_png(path("a.png"), w, h, channels, pixels.data()));
    const std::string file = read(path("a.png"));
    ASSERT_EQ(file.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    size_t at = 8;
    std::string idat;
    std::vector<std::string> order;
    // PNG integers are big-endian. The cast to u8 comes first because char may be signed, and a
    // byte from 0x80 up would otherwise spread ones into the higher bits.
    auto be32 = [&](size_t p) {
      return u32(u8(file[p])) << 24 | u32(u8(file[p + 1])) << 16 | u32(u8(file[p + 2])) << 8 | u8(file[p + 3]);
    };
    // A chunk has 12 bytes besides its data: length, type and CRC. Fewer than 12 bytes left end
    // the walk, and the check of `at` after the loop catches such a rest.
    while (at + 12 <= file.size()) {
      const u32 length = be32(at);
      const std::string type = file.substr(at + 4, 4);
      ASSERT_LE(at + 12 + length, file.size());
      // The CRC covers the type and the data but not the length field, hence the start at +4 and
      // the 4 extra bytes.
      const u32 crc = u32(crc32(0, reinterpret_cast<const Bytef*>(file.data() + at + 4), length + 4));
      EXPECT_EQ(crc, be32(at + 8 + length)) << type;
      if (type == "IHDR") {
        EXPECT_EQ(be32(at + 8), w);
        EXPECT_EQ(be32(at + 12), h);
        EXPECT_EQ(u8(file[at + 16]), 8);
        EXPECT_EQ(u8(file[at + 17]), types[channels - 1]);
      }
      // One zlib stream may be cut at any byte over several IDAT chunks, so they are joined before
      // inflating.
      if (type == "IDAT") idat += file.substr(at + 8, length);
      order.push_back(type);
      at += 12 + length;
    }
    EXPECT_EQ(at, file.size());
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order.front(), "IHDR");
    EXPECT_EQ(order.back(), "IEND");
    // Each row has one filter byte in front: 4 channels give (3 * 4 + 1) * 5 = 65 bytes. Surplus
    // data makes uncompress fail, and the size check catches missing data.
    std::vector<u8> raw((w * channels + 1) * h);
    uLongf size = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(idat.data()), idat.size()), Z_OK);
    ASSERT_EQ(size, raw.size());
    for (u32 y = 0; y < h; ++y) {
      EXPECT_EQ(raw[y * (w * channels + 1)], 0);
      EXPECT_EQ(0, std::memcmp(&raw[y * (w * channels + 1) + 1], &pixels[y * w * channels], w * channels));
    }
  }
}

}  // namespace
}  // namespace vrn::render
