// The scraper's rules without a network: which service addresses are
// taken and which picture addresses a reply may send it to (on a loopback
// service nothing leaves this machine), the escapes of the query and of the
// cache file, how a reply is read, and the cap of the write callback.
#include <gtest/gtest.h>

#include <string>

#include "gui/scraper.h"

namespace vrn::osd {
namespace {

TEST(ScraperRules, ServiceAddresses) {
  const struct {
    const char* override_url;
    bool valid;
    bool loopback;
    const char* base;
  } cases[] = {
      {nullptr, true, false, "https://adb.arcadeitalia.net"},
      {"", true, false, "https://adb.arcadeitalia.net"},
      {"https://art.example.org/", true, false, "https://art.example.org"},
      {"http://127.0.0.1:8080", true, true, "http://127.0.0.1:8080"},
      {"http://localhost:9/base/", true, true, "http://localhost:9/base"},
      {"https://127.0.0.1:8443", true, true, "https://127.0.0.1:8443"},
      {"http://[::1]:8080", true, true, "http://[::1]:8080"},
      {"http://art.example.org", false, false, ""},      // http off this machine
      {"http://127.0.0.1.example.org", false, false, ""},
      {"http://0x7f000001", false, false, ""},            // numbers a resolver reads its own way
      {"http://2130706433", false, false, ""},
      {"http://127.1", false, false, ""},
      {"http://user@127.0.0.1", false, false, ""},
      {"ftp://127.0.0.1", false, false, ""},
      {"file:///tmp", false, false, ""},
      {"https://example.org/?x=1", false, false, ""},
      {"https://exa mple.org", false, false, ""},
      {"127.0.0.1:8080", false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.override_url ? c.override_url : "(unset)");
    const ArtworkService service = artwork_service(c.override_url);
    EXPECT_EQ(service.valid, c.valid);
    EXPECT_EQ(service.loopback, c.loopback);
    EXPECT_EQ(service.base, c.base);
  }
}

TEST(ScraperRules, PictureAddressesNeverLeaveALoopbackService) {
  const ArtworkService remote = artwork_service(nullptr);
  const ArtworkService local = artwork_service("http://127.0.0.1:8080");
  const struct {
    const char* url;
    bool from_remote;
    bool from_local;
  } cases[] = {
      {"https://adb.arcadeitalia.net/media/flyer.png?resize=400", true, false},
      {"https://cdn.example.org/x.png", true, false},
      {"HTTPS://cdn.example.org/x.png", true, false},
      {"http://cdn.example.org/x.png", false, false},
      {"http://127.0.0.1:8080/img/x.png", false, true},
      {"http://127.0.0.2/img/x.png", false, true},
      {"https://127.0.0.1/img/x.png", true, true},
      {"http://localhost/img/x.png", false, true},
      {"http://LOCALHOST/img/x.png", false, true},
      {"http://[::1]:80/img/x.png", false, true},
      {"http://127.0.0.1.example.org/x.png", false, false},
      {"http://127.0.0.1@example.org/x.png", false, false},
      {"http://example.org#@127.0.0.1/x.png", false, false},
      {"http://example.org\\@127.0.0.1/x.png", false, false},
      {"http://0x7f.0.0.1/x.png", false, false},
      {"http://0177.0.0.1/x.png", false, false},
      {"http://127.0.0.256/x.png", false, false},
      {"http://[::ffff:127.0.0.1]/x.png", false, false},
      {"http://127.0.0.1:80a/x.png", false, false},
      {"http://127.0.0.1 /x.png", false, false},
      {"http://127.0.0.1/x\n.png", false, false},
      {"ftp://127.0.0.1/x.png", false, false},
      {"gopher://127.0.0.1/x", false, false},
      {"file:///etc/passwd", false, false},
      {"//127.0.0.1/x.png", false, false},
      {"/img/x.png", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(artwork_url_allowed(remote, c.url), c.from_remote);
    EXPECT_EQ(artwork_url_allowed(local, c.url), c.from_local);
  }
  // http to another machine makes the service itself invalid, and an invalid service allows
  // nothing, not even an https picture that the remote one would take.
  EXPECT_FALSE(artwork_url_allowed(artwork_service("http://example.org"), "https://example.org/x.png"));
}

// Letters, digits and "-._~" pass; other characters become "%" and two upper-case hex digits, byte
// by byte, so the two UTF-8 bytes of an accented letter give "%C3%A9". Left bare, the "&" of "a&b"
// would end game_name early. The service is given with a trailing slash to show that the path does
// not get two.
TEST(ScraperRules, TheSetNameIsEscapedInTheQuery) {
  const ArtworkService local = artwork_service("http://127.0.0.1:8080/");
  const struct {
    const char* set;
    const char* query;
  } cases[] = {
      {"daytona", "daytona"},     {"a&b", "a%26b"},   {"c d", "c%20d"},  {"e#f", "e%23f"},
      {"g?h=i", "g%3Fh%3Di"},    {"j%k", "j%25k"},   {"l+m", "l%2Bm"},  {"n-o.p_q~r", "n-o.p_q~r"},
      {"\xC3\xA9", "%C3%A9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(artwork_query_url(local, c.set),
              std::string("http://127.0.0.1:8080/service_scraper.php?ajax=query_arcade&lang=en&game_name=") + c.query)
        << c.set;
  }
}

TEST(ScraperRules, PlainSetNames) {
  const struct {
    // A std::string and not a C string, so that the case with a zero byte in the middle keeps its
    // three characters.
    std::string set;
    // Blanks, "&" and inner dots are plain; separators, control characters, a leading dot and the
    // empty name are not. 200 characters is the longest name taken.
    bool plain;
  } cases[] = {
      {"daytona", true}, {"a&b", true},      {"c d", true},     {"vf2.v1", true},     {"", false},
      {"x/y", false},    {"..", false},      {".hidden", false}, {"a\\b", false},     {"a\nb", false},
      {std::string("a\0b", 3), false},       {std::string(200, 'a'), true},           {std::string(201, 'a'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_set_name(c.set), c.plain) << c.set;
}

TEST(ScraperRules, CacheEscapes) {
  const struct {
    std::string value;
    std::string escaped;
  } cases[] = {
      {"plain / text", "plain / text"},
      {"a \"quote\" and \\", "a \\\"quote\\\" and \\\\"},
      {"line\nnext\ttab\rcr\bbs\ffeed", "line\\nnext\\ttab\\rcr\\bbs\\ffeed"},
      {"\x01\x1f", "\\u0001\\u001f"},
      {std::string("\0", 1), "\\u0000"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"\x7f", "\x7f"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_escape(c.value), c.escaped) << c.value;
    EXPECT_EQ(json_unescape(c.escaped), c.value) << c.escaped;
  }
}

TEST(ScraperRules, Unescapes) {
  const struct {
    const char* text;
    std::string value;
  } cases[] = {
      {"\\u00e9", "\xC3\xA9"},
      {"\\u00E9", "\xC3\xA9"},
      {"\\u0041", "A"},
      {"\\u20ac", "\xE2\x82\xAC"},
      {"\\ud83d\\ude00", "\xED\xA0\xBD\xED\xB8\x80"},  // halves encoded one by one
      {"x\\u12", "x?12"},
      {"\\u12g4", "?12g4"},
      {"\\u", "?"},
      {"\\/\\\"\\\\", "/\"\\"},
      {"\\q", "q"},
      {"ends with \\", "ends with \\"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_unescape(c.text), c.value) << c.text;
}

// A key matches only as a whole: "title" must not pick up "url_image_title" or "short_title",
// which come first in the reply. A value whose closing quote is absent reads as empty, just like a
// missing key.
TEST(ScraperRules, StringFields) {
  const std::string reply =
      "{\"result\":[{\"url_image_title\": \"u\", \"short_title\" : \"S\", \"title\"\t:\t\"T \\\"q\\\"\","
      " \"year\": 1994, \"year\": \"1995\", \"genre\"\n: \"G\", \"genre\": \"H\", \"cut\": \"no end";
  const struct {
    const char* key;
    const char* value;
  } cases[] = {
      {"title", "T \"q\""}, {"short_title", "S"}, {"url_image_title", "u"}, {"year", "1995"},
      {"genre", "H"},       {"cut", ""},          {"missing", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(json_string_field(reply, c.key), c.value) << c.key;
}

TEST(ScraperRules, Replies) {
  const struct {
    const char* body;
    // False without a "result" key or when its list is empty, blanks inside the brackets included.
    // An object in place of the list, or a list cut off after "[", still counts as found, if with
    // empty fields.
    bool found;
    // The short title wins unless it is empty. Without a result the title is dropped, even when
    // the body has one.
    const char* title;
    // Only the first "resize=0" turns into "resize=400"; a second one in the same address stays.
    // What stands before it does not matter, as "x=resize=0" shows.
    const char* flyer;
  } cases[] = {
      {"{\"result\": [ \t\r\n ]}", false, "", ""},
      {"{\"result\":[]}", false, "", ""},
      {"{\"error\": \"none\", \"title\": \"X\"}", false, "", ""},
      {"\"result", false, "", ""},
      {"{\"result\": [{\"short_title\": \"\", \"title\": \"Long\"}]}", true, "Long", ""},
      {"{\"result\": [{\"short_title\": \"Short\", \"title\": \"Long\"}]}", true, "Short", ""},
      {"{\"result\": {\"title\": \"No list\"}}", true, "No list", ""},
      {"{\"result\": [", true, "", ""},
      {"{\"result\":[{\"url_image_flyer\":\"http:\\/\\/h\\/f.png?resize=0&x=resize=0\"}]}", true, "",
       "http://h/f.png?resize=400&x=resize=0"},
      {"{\"result\":[{\"url_image_flyer\":\"resize=0\"}]}", true, "", "resize=400"},
      {"{\"result\":[{\"url_image_flyer\":\"x=resize=0\"}]}", true, "", "x=resize=400"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const ArcadeReply reply = read_arcade_reply(c.body);
    EXPECT_EQ(reply.found, c.found);
    EXPECT_EQ(reply.title, c.title);
    EXPECT_EQ(reply.image_urls[0], c.flyer);
  }
}

TEST(ScraperRules, CacheFileLines) {
  ArcadeReply fields;
  fields.title = "T";
  fields.description = "a\"b\nc";
  // The whole text is compared, so field order, indentation and the final newline are all fixed.
  // Empty fields are still written, as "".
  EXPECT_EQ(artwork_cache_text(true, fields, "s.flyer.png,s.title.png"),
            "{\n  \"found\": \"true\",\n  \"title\": \"T\",\n  \"year\": \"\",\n  \"manufacturer\": \"\",\n"
            "  \"genre\": \"\",\n  \"images\": \"s.flyer.png,s.title.png\",\n  \"description\": \"a\\\"b\\nc\"\n}\n");
}

TEST(ScraperRules, TheWriteCallbackStopsAtTheCap) {
  const struct {
    size_t held, size, count, cap;
    // All or nothing: with 5 bytes held and a cap of 10, 5 more are taken, but 6 more give 0 and
    // not a partial 5.
    size_t taken;
  } cases[] = {
      {0, 1, 10, 10, 10},  {5, 1, 5, 10, 5},          {5, 1, 6, 10, 0}, {0, 4, 3, 12, 12},
      {0, 4, 4, 12, 0},    {0, SIZE_MAX / 2, 3, 100, 0}, {0, 1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    HttpBody body;
    body.bytes.assign(c.held, 'x');
    body.cap = c.cap;
    // At most 64 real bytes stand behind the pointer. For SIZE_MAX / 2 times 3 the product wraps
    // round, still far above 64, so the callback has to refuse before it reads the data. A count
    // of 0 gets one byte here.
    const std::string data(std::min<size_t>(c.size * (c.count ? c.count : 1), 64), 'y');
    EXPECT_EQ(http_write(data.data(), c.size, c.count, &body), c.taken)
        << c.held << " + " << c.size << " x " << c.count << " of " << c.cap;
    EXPECT_LE(body.bytes.size(), c.cap);
  }
}

}  // namespace
}  // namespace vrn::osd
