// The scraper against tests/scraper/artwork_server.py on 127.0.0.1: what it
// keeps of full, empty and hostile replies, which names it asks for, how
// far it lets a body or a redirect go, how fast a stop ends a silent
// transfer, and what the picker makes of the pictures it saved.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "gui/scraper.h"
#include "tests/gui/artwork_server.h"
#include "tests/gui/texture_backend.h"

namespace vrn::osd {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The server log's lines of one kind, split at their tabs (the kind
// dropped).
std::vector<std::vector<std::string>> log_lines(const std::string& log, const std::string& kind) {
  std::vector<std::vector<std::string>> out;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    if (fields.front() != kind) continue;
    fields.erase(fields.begin());
    out.push_back(std::move(fields));
  }
  return out;
}

class ScraperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/scraper_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    cache = root / "cfg" / "artwork";
    expected = root / "expected";
  }
  void TearDown() override {
    unsetenv("TOVRIN_ARTWORK_URL");
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Starts the server and points the scraper at it.
  std::unique_ptr<test::ArtworkServer> serve() {
    auto server = std::make_unique<test::ArtworkServer>((root / "server.log").string(), expected.string());
    if (server->port == 0) return nullptr;
    setenv("TOVRIN_ARTWORK_URL", server->url().c_str(), 1);
    return server;
  }

  // Everything the scraper queued until it queued `last` (sets go one at
  // a time in the given order, so every set before it is done too).
  static std::vector<std::string> queued_until(Scraper& scraper, const std::string& last) {
    std::vector<std::string> queued;
    const auto guard = Clock::now() + std::chrono::minutes(3);
    while (Clock::now() < guard) {
      for (std::string& set : scraper.take_finished()) queued.push_back(std::move(set));
      if (std::find(queued.begin(), queued.end(), last) != queued.end()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return queued;
  }

  static void wait_for_log(const test::ArtworkServer& server, const std::string& text) {
    const auto guard = Clock::now() + std::chrono::minutes(1);
    while (Clock::now() < guard && server.log().find(text) == std::string::npos)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  fs::path root;
  fs::path cache;
  fs::path expected;
};

struct Row {
  const char* set;
  bool kept;                          // a cache file is written and the set queued
  std::vector<const char*> pictures;  // the picture kinds saved
};

const std::vector<const char*> all_kinds = {"flyer", "title", "ingame", "marquee"};

// In the order the scraper is given them; "sentinel" last.
const Row rows[] = {
    {"full", true, all_kinds},
    {"empty", true, {}},
    {"noresult", true, {}},
    {"noshort", true, all_kinds},
    {"tiny", true, {"title"}},             // a 64-byte picture is not kept, a 65-byte one is
    {"hugereply", false, {}},              // 100 MiB reply: cut at 1 MiB
    {"endlessreply", false, {}},           // chunked without end
    {"hugepic", true, {"title"}},          // 100 MiB picture: cut at 16 MiB
    {"endlesspic", true, {"title"}},
    {"redir_file", false, {}},
    {"redir_ftp", false, {}},
    {"redir_gopher", false, {}},
    {"redir_far", false, {}},              // http to another machine
    {"redir_chain", false, {}},            // six hops
    {"missing", false, {}},                // HTTP 404
    {"redirpic", true, {"title"}},         // the flyer redirects to file://
    {"offsite", true, {}},                 // pictures on other machines, directly or redirected
    {"linked", true, {"title"}},           // a link stands at linked.flyer.png
    {"a&b", true, all_kinds},
    {"c d", true, all_kinds},
    {"e#f", true, all_kinds},
    {"x/y", false, {}},
    {"..", false, {}},
    {"badpng", true, {"flyer"}},
    {"bigpng", true, {"flyer"}},
    {"cutjpg", true, {"flyer"}},
    {"sentinel", true, {"flyer"}},
};

TEST_F(ScraperTest, KeepsWhatEachReplyAllowsAndNothingElse) {
  auto server = serve();
  ASSERT_TRUE(server) << "the artwork server did not start";
  fs::create_directories(cache);
  const fs::path outside = root / "outside.txt";
  write_text(outside, "the user's own file\n");
  fs::create_symlink(outside, cache / "linked.flyer.png");

  std::vector<std::string> sets;
  for (const Row& row : rows) sets.push_back(row.set);
  Scraper scraper;
  scraper.start(cache.string(), sets, true);
  ASSERT_TRUE(scraper.enabled());
  const std::vector<std::string> queued = queued_until(scraper, "sentinel");
  scraper.stop();
  const std::string log = server->log();

  std::set<std::string> expected_files = {"linked.flyer.png"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.set);
    const std::string set = row.set;
    const bool was_queued = std::find(queued.begin(), queued.end(), set) != queued.end();
    EXPECT_EQ(was_queued, row.kept);
    if (!row.kept) {
      EXPECT_FALSE(fs::exists(cache / (set + ".json")));
      continue;
    }
    expected_files.insert(set + ".json");
    EXPECT_EQ(read_text(cache / (set + ".json")), read_text(expected / (set + ".json")));
    for (const char* kind : row.pictures) {
      const fs::path picture = cache / (set + "." + kind + ".png");
      expected_files.insert(picture.filename().string());
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(picture))) << picture;
      EXPECT_GT(fs::file_size(picture), 64u) << picture;
    }
  }
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(cache)) files.insert(entry.path().filename().string());
  EXPECT_EQ(files, expected_files);

  // The link was left alone, and so was the file it names.
  EXPECT_TRUE(fs::is_symlink(cache / "linked.flyer.png"));
  EXPECT_EQ(read_text(outside), "the user's own file\n");

  // Names: escaped on the way, decoded by the server; the unsafe ones never
  // asked for.
  for (const char* name : {"a&b", "c d", "e#f", "full"})
    EXPECT_NE(log.find(std::string("query\t") + name + "\t"), std::string::npos) << name;
  for (const char* name : {"x/y", ".."}) EXPECT_EQ(log.find(std::string("query\t") + name + "\t"), std::string::npos);
  const auto queries = log_lines(log, "query");
  EXPECT_EQ(queries.size(), std::size(rows) - 2);
  for (const auto& q : queries) {
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[1], "Tovrin/1.0 (Sega Model 1, 2 & 3 emulator; game picker artwork)");
    EXPECT_EQ(q[2], "query_arcade");
    EXPECT_EQ(q[3], "en");
  }

  // Every picture asked at 400 pixels.
  const auto pictures = log_lines(log, "picture");
  EXPECT_GT(pictures.size(), 20u);
  for (const auto& p : pictures) EXPECT_NE(p[0].find("?resize=400&v=1"), std::string::npos) << p[0];

  // Five redirects followed, the sixth refused.
  EXPECT_NE(log.find("redirect\t/hop/5\t/hop/6"), std::string::npos);
  EXPECT_EQ(log.find("\t/hop/6\t/"), std::string::npos);
  EXPECT_EQ(log.find("unknown"), std::string::npos) << log;

  // Bodies past their cap were cut off: far less than was on offer was
  // ever sent.
  std::set<std::string> cut;
  for (const auto& c : log_lines(log, "cut")) {
    cut.insert(c[0]);
    EXPECT_LT(std::stoull(c[1]), 48ull << 20) << c[0];
  }
  EXPECT_EQ(cut, (std::set<std::string>{"hugereply", "endlessreply", "hugepic.flyer", "endlesspic.flyer"}));

  // Saved as the service delivered them.
  EXPECT_EQ(read_text(cache / "tiny.title.png"), std::string("\x89PNG", 4) + std::string(61, '\0'));
  std::string bad = "\x89PNG\r\n\x1a\n";
  for (int i = 0; i < 512; ++i) bad += char(i & 0xFF);
  EXPECT_EQ(read_text(cache / "badpng.flyer.png"), bad);
  EXPECT_EQ(read_text(cache / "bigpng.flyer.png").substr(16, 8), std::string("\0\0\x75\x30\0\0\x75\x30", 8));
  EXPECT_EQ(read_text(cache / "cutjpg.flyer.png").substr(0, 2), "\xFF\xD8");

  // What the picker shows of them: four pictures of the full set, and
  // placeholders where the pictures cannot be shown.
  test::TextureBackend backend;
  const struct {
    const char* set;
    u32 state;
    size_t textures;
  } shown[] = {{"full", 1, 4}, {"badpng", 2, 0}, {"bigpng", 2, 0}, {"cutjpg", 2, 0}, {"empty", 2, 0}};
  for (const auto& c : shown) {
    SCOPED_TRACE(c.set);
    PickerEntry entry;
    entry.set = c.set;
    int budget = 4;
    entry.load_artwork(&backend, &scraper, budget);
    EXPECT_EQ(entry.texture_state, c.state);
    EXPECT_EQ(entry.textures.size(), c.textures);
    for (const PickerTexture& t : entry.textures) {
      EXPECT_EQ(t.width, 200);
      EXPECT_EQ(t.height, 280);
    }
  }
  // Only the full set's four reached the backend.
  EXPECT_EQ(backend.created, 4);

  // A restart asks for nothing again.
  const size_t before = std::count(log.begin(), log.end(), '\n');
  Scraper again;
  sets.push_back("empty2");
  again.start(cache.string(), sets, true);
  queued_until(again, "empty2");
  again.stop();
  const std::string later = server->log();
  EXPECT_EQ(later.substr(log.size()).find("query\tfull\t"), std::string::npos);
  EXPECT_GT(size_t(std::count(later.begin(), later.end(), '\n')), before);
}

TEST_F(ScraperTest, StopEndsASilentTransferAtOnce) {
  auto server = serve();
  ASSERT_TRUE(server) << "the artwork server did not start";
  Scraper scraper;
  scraper.start(cache.string(), {"stall", "full"}, true);
  wait_for_log(*server, "stall\tstall");
  ASSERT_NE(server->log().find("stall\tstall"), std::string::npos);
  const auto t0 = Clock::now();
  scraper.stop();
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  EXPECT_LT(seconds, 1.0);
  EXPECT_FALSE(fs::exists(cache / "stall.json"));
  EXPECT_FALSE(fs::exists(cache / "full.json"));
  EXPECT_TRUE(scraper.take_finished().empty());
  wait_for_log(*server, "hung up\tstall");
}

TEST_F(ScraperTest, StopDuringTheRestAfterASetIsPromptToo) {
  auto server = serve();
  ASSERT_TRUE(server) << "the artwork server did not start";
  Scraper scraper;
  scraper.start(cache.string(), {"empty", "full"}, true);
  queued_until(scraper, "empty");
  const auto t0 = Clock::now();
  scraper.stop();
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 1.0);
}

TEST_F(ScraperTest, OfflineStartsReadTheCacheAndWriteNothing) {
  // Fetching off: no folder, no thread; the cache still reads.
  const fs::path absent = root / "absent";
  Scraper off;
  off.start(absent.string(), {"full"}, false);
  EXPECT_FALSE(off.enabled());
  EXPECT_FALSE(fs::exists(absent));

  fs::create_directories(cache);
  write_text(cache / "vf2.json",
             "{\n  \"found\": \"true\",\n  \"title\": \"Cached Title\",\n  \"year\": \"1995\",\n"
             "  \"manufacturer\": \"M\",\n  \"genre\": \"G\",\n  \"images\": \"\",\n"
             "  \"description\": \"Line one\\nline two\"\n}\n");
  Scraper reader;
  reader.start(cache.string(), {"vf2"}, false);
  const ArtworkInfo info = reader.read_info("vf2", "Database Title");
  EXPECT_TRUE(info.found);
  EXPECT_EQ(info.title, "Cached Title");
  EXPECT_EQ(info.description, "Line one\nline two");
  EXPECT_EQ(reader.read_info("other", "Database Title").title, "Database Title");

  // A folder that cannot be made, or a service address that is refused:
  // offline with a warning.
  write_text(root / "plain_file", "x");
  Scraper blocked;
  blocked.start((root / "plain_file" / "artwork").string(), {"full"}, true);
  EXPECT_FALSE(blocked.enabled());
  setenv("TOVRIN_ARTWORK_URL", "http://example.com", 1);
  Scraper refused;
  refused.start(cache.string(), {"full"}, true);
  EXPECT_FALSE(refused.enabled());
  EXPECT_FALSE(fs::exists(cache / "full.json"));
}

TEST_F(ScraperTest, ReadInfoTakesOnlyTheSetsOwnPictureNames) {
  fs::create_directories(cache);
  write_text(root / "cfg" / "x", "outside");
  write_text(cache / "a.title.png", "picture");
  write_text(cache / "b.title.png", "another set's picture");
  write_text(cache / "a.ingame.png", "picture");
  fs::remove(cache / "a.ingame.png");
  write_text(cache / "a.json",
             "{\n  \"found\": \"true\",\n  \"title\": \"\",\n  \"year\": \"\",\n  \"manufacturer\": \"\",\n"
             "  \"genre\": \"\",\n  \"images\": \"/etc/passwd,../x,,a.title.png,b.title.png,a.ingame.png,"
             "a.title.png/../a.title.png,a.json\",\n  \"description\": \"\"\n}\n");
  Scraper scraper;
  scraper.start(cache.string(), {}, false);
  const ArtworkInfo info = scraper.read_info("a", "Fallback");
  EXPECT_EQ(info.title, "Fallback");
  EXPECT_EQ(info.images, std::vector<std::string>{(cache / "a.title.png").string()});
  // A set name that is not a plain file name reads nothing.
  EXPECT_TRUE(scraper.read_info("../cfg/artwork/a", "F").images.empty());
}

}  // namespace
}  // namespace vrn::osd
