// Feeds arbitrary bytes to the scraper as the service's reply: the reply's
// fields and picture addresses are read, every address is put to the URL
// rule of a remote and of a loopback service, and the fields go through the
// cache file and are read back, which must give them unchanged. The bytes
// are also escaped and unescaped on their own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/log.h"
#include "gui/scraper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vrn::log::set_level(vrn::log::error + 1);
  using namespace vrn::osd;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  static const ArtworkService remote = artwork_service(nullptr);
  static const ArtworkService local = artwork_service("http://127.0.0.1:8080");

  const ArcadeReply reply = read_arcade_reply(bytes);
  for (const std::string& url : reply.image_urls) {
    artwork_url_allowed(remote, url);
    artwork_url_allowed(local, url);
  }
  artwork_service(bytes.c_str());
  artwork_query_url(local, bytes);
  plain_set_name(bytes);
  for (const char* key : {"result", "title", "", "\"", "\\"}) json_string_field(bytes, key);

  // The cache file gives back what was written.
  const std::string images = reply.image_urls[0];
  const std::string text = artwork_cache_text(reply.found, reply, images);
  const std::pair<const char*, const std::string*> fields[] = {
      {"title", &reply.title}, {"year", &reply.year},   {"manufacturer", &reply.manufacturer},
      {"genre", &reply.genre}, {"images", &images},     {"description", &reply.description},
  };
  for (const auto& [key, value] : fields) {
    if (json_string_field(text, key) != *value) std::abort();
  }
  if (json_string_field(text, "found") != (reply.found ? "true" : "false")) std::abort();
  if (json_unescape(json_escape(bytes)) != bytes) std::abort();
  json_unescape(bytes);
  return 0;
}
