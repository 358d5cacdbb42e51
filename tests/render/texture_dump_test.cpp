/*
 * Exercises a threaded PNG writer and the helpers that build a texture dump page. The writer tests
 * push jobs, call stop() to drain the queue, and only then read the written and failed counters.
 * One uses real files, the other replaces the write with a callback so it can hold the thread and
 * watch producers block. The page tests are plain input and output checks on string escaping, page
 * assembly, folder paths and orientation labels.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "render/png_writer_thread.h"
#include "render/texture_dump_page.h"

namespace vrn::render {
namespace {
namespace fs = std::filesystem;

// Must be called from a running test, since the folder takes that test's name. Wiping it first
// keeps files of an earlier run out of the file count.
fs::path test_dir() {
  const fs::path dir = fs::path(VRN_BINARY_DIR) / "tests" / "render" / "texture_dump" /
                       testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(TextureDumpWriter, DrainsEveryJobOnStop) {
  const fs::path dir = test_dir();
  {
    PngWriterThread writer;
    for (int k = 0; k < 50; ++k) {
      // The channel count cycles through 1 to 4 while the buffer stays at 64 bytes, enough for 4 x
      // 4 pixels at four channels.
      writer.push({(dir / ("f" + std::to_string(k) + ".png")).string(), 4, 4, 1 + u32(k % 4),
                   std::vector<u8>(64, u8(k))});
    }
    // The folder "missing" is never created, so this write fails and must count as failed without
    // stopping the drain.
    writer.push({(dir / "missing" / "x.png").string(), 1, 1, 3, std::vector<u8>(3, 0)});
    writer.stop();
    EXPECT_EQ(writer.written(), 50u);
    EXPECT_EQ(writer.failed(), 1u);
    // After the stop a push is written at once, on the caller's thread.
    writer.push({(dir / "late.png").string(), 1, 1, 4, std::vector<u8>(4, 7)});
    EXPECT_EQ(writer.written(), 51u);
  }
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 51u);
}

TEST(TextureDumpWriter, QueueIsCappedProducersWait) {
  // The writer is held on its first job. Jobs of 100 MiB: the one being
  // written and one more fit under 256 MiB, the third waits until the
  // writer gets going again.
  std::mutex gate;
  // Locked before the writer exists, so its first job is sure to block. Gate and counter are
  // declared ahead of the writer because its callback refers to them.
  gate.lock();
  std::atomic<int> writes{0};
  PngWriterThread writer([&](const PngWriterThread::Job&) {
    // Only the first call sees 0 and waits; the guard is released as soon as the if statement
    // ends.
    if (writes++ == 0) std::lock_guard<std::mutex> wait(gate);
    return true;
  });
  std::atomic<int> pushed{0};
  std::thread producer([&] {
    for (int k = 0; k < 3; ++k) {
      writer.push({"x.png", 1, 1, 4, std::vector<u8>(size_t(100) << 20, 0)});
      ++pushed;
    }
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pushed.load() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  // Gives a third push time to slip through if the cap did not hold.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Not an ASSERT: returning here would leave the gate locked and destroy a joinable thread.
  EXPECT_EQ(pushed.load(), 2);
  gate.unlock();
  // Joined before stop() so the third push still goes through the queue.
  producer.join();
  writer.stop();
  EXPECT_EQ(pushed.load(), 3);
  EXPECT_EQ(writer.written(), 3u);

  // A job larger than the cap alone still goes through an empty queue.
  PngWriterThread big([](const PngWriterThread::Job&) { return true; });
  big.push({"y.png", 1, 1, 4, std::vector<u8>(size_t(300) << 20, 0)});
  big.stop();
  EXPECT_EQ(big.written(), 1u);
}

TEST(TextureDumpPage, JsonStringsStayInsideTheScript) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"</script><b>x", "\"\\u003c/script>\\u003cb>x\""},
      {"line\nbreak\ttab\r", "\"line\\nbreak\\ttab\\r\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
      {"\xe2\x80\xa8|\xe2\x80\xa9", "\"\\u2028|\\u2029\""},
      {"caf\xc3\xa9 \xe2\x80\xa6", "\"caf\xc3\xa9 \xe2\x80\xa6\""},  // other UTF-8 passes
  };
  for (const Case& c : cases) {
    std::string out;
    append_json_string(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

TEST(TextureDumpPage, PageHoldsTheDocument) {
  const std::string page = write_texture_dump_page("{\"game\":\"x\",\"textures\":[]}");
  EXPECT_NE(page.find("const DATA = {\"game\":\"x\",\"textures\":[]};"), std::string::npos);
  EXPECT_EQ(page.find("/*DATA*/"), std::string::npos);
  // rfind from position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.find("<title>Texture Dump</title>"), std::string::npos);
  // Self-contained: nothing fetched from outside.
  EXPECT_EQ(page.find("http://"), page.find("http://www.w3.org/2000/svg"));
  EXPECT_EQ(page.find("https://"), std::string::npos);
}

TEST(TextureDumpPage, Folder) {
  EXPECT_EQ(texture_dump_folder("nv", "tv2a_pict"), "nv/textures/tv2a_pict/dump");
  EXPECT_EQ(texture_dump_folder("/a/b/", "daytona"), "/a/b/textures/daytona/dump");
  EXPECT_EQ(texture_dump_folder("", "x"), "textures/x/dump");
  // Two dots are refused even inside a name, as in "x..y".
  for (const char* bad : {"", "..", "a/b", "../x", "x..y", "a\\b", "/abs"}) {
    EXPECT_FALSE(texture_dump_folder("nv", bad).has_value()) << bad;
  }
}

TEST(TextureDumpPage, OrientationTexts) {
  EXPECT_STREQ(orientation_text(0), "as stored");
  EXPECT_STREQ(orientation_text(3), "rotated 90\u00b0");
  EXPECT_STREQ(orientation_text(7), "anti-transposed");
  EXPECT_STREQ(orientation_text(8), "as stored");
}

}  // namespace
}  // namespace vrn::render
