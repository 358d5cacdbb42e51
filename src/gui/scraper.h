#pragma once
// The game picker's list entries and the artwork scraper with its cache.
//
// The scraper asks the artwork service, one set at a time on a worker
// thread, for a short description and up to four pictures of every set in
// the picker's list, and keeps them in the artwork cache folder: per set a
// "<set>.json" of nine fixed lines and the pictures "<set>.<kind>.png"
// (kinds flyer, title, ingame, marquee). A set whose JSON is there is never
// asked again. The picker reads the cache with read_info and learns of the
// sets just finished through take_finished.
//
// scraper_json.cpp: the reply's fields, the cache file's text and escapes
// scraper_net.cpp: the service's address, the URL rule, one GET
// scraper.cpp: the worker, the cache files
// picker_art.cpp: PickerEntry::load_artwork
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/types.h"

namespace vrn::render {
class Backend;
}  // namespace vrn::render

namespace vrn::osd {

class Scraper;

// One picture uploaded for a picker entry.
struct PickerTexture {
  u64 handle = 0;  // the backend's overlay texture; 0 none
  float width = 0;
  float height = 0;
};

// One launchable set in the picker.
struct PickerEntry {
  std::string set;
  std::string title;
  std::string system;  // "Model 1", "Model 2" or "Model 3"
  std::string year;
  std::string manufacturer;
  std::string description;
  std::vector<std::string> image_paths;  // local artwork; wins over the cache's pictures
  std::vector<PickerTexture> textures;
  u32 texture_state = 0;  // 0 not loaded yet, 1 has textures, 2 nothing to show
  bool info_loaded = false;

  // Decodes and uploads the entry's pictures (its own, else the cache's)
  // and sets texture_state. Each decoded picture takes one from `budget`;
  // an entry whose pictures do not all fit waits (texture_state stays 0),
  // so a frame never decodes more than the budget it was given.
  void load_artwork(render::Backend* backend, const Scraper* scraper, int& budget);
};

// What the artwork cache knows of a set.
struct ArtworkInfo {
  std::string title;
  std::string year;
  std::string manufacturer;
  std::string genre;
  std::string description;
  std::vector<std::string> images;  // full paths of the cached pictures that exist
  bool found = false;
};

// The four picture kinds, in the order they are fetched and listed.
inline constexpr const char* artwork_kinds[4] = {"flyer", "title", "ingame", "marquee"};

// The most a service reply and a picture may hold; a longer body fails the
// transfer and nothing of it is kept.
inline constexpr size_t max_reply_bytes = size_t(1) << 20;
inline constexpr size_t max_picture_bytes = size_t(16) << 20;

// scraper_json.cpp

// The value of the first string member named `key` anywhere in `text`,
// unescaped; empty when there is none.
std::string json_string_field(const std::string& text, const std::string& key);
std::string json_escape(const std::string& value);
std::string json_unescape(const std::string& value);

// What one query reply says of a set: found with its fields and picture
// addresses, or not found (no result, or an empty result list).
struct ArcadeReply {
  bool found = false;
  std::string title, year, manufacturer, genre, description;
  std::string image_urls[4];  // by kind; "resize=0" already asks for 400
};
ArcadeReply read_arcade_reply(const std::string& body);
// The cache file: nine lines, every value escaped.
std::string artwork_cache_text(bool found, const ArcadeReply& fields, const std::string& images);
// A set name the cache and the service may be given: no separator, no
// leading dot, no control byte.
bool plain_set_name(const std::string& set);

// scraper_net.cpp

// Where the service is asked: https at the service's own host, or the
// address in TOVRIN_ARTWORK_URL. An http address is taken only on this
// machine (a loopback host), and then nothing is fetched from anywhere else.
struct ArtworkService {
  std::string base;       // scheme://host[:port][/path], no '/' at the end
  bool loopback = false;  // every transfer stays on this machine, http allowed
  bool valid = false;
};
ArtworkService artwork_service(const char* override_url);
// Percent-escapes every byte but letters, digits and "-._~".
std::string url_escape(const std::string& text);
std::string artwork_query_url(const ArtworkService& service, const std::string& set);
// Whether a reply's picture address may be fetched: https (http too on a
// loopback service), and on a loopback service a loopback host.
bool artwork_url_allowed(const ArtworkService& service, const std::string& url);

// What lets a stop end a transfer at once: the flag, and the socket of the
// transfer that runs, which raise() shuts so a silent server cannot hold
// the caller until its time-out.
class TransferStop {
 public:
  void raise();
  void reset() { m_raised.store(false); }
  bool raised() const { return m_raised.load(); }
  // libcurl's socket callbacks: a new socket is refused once raised.
  int open_socket(int domain, int type, int protocol);
  void close_socket(int fd);

 private:
  std::atomic<bool> m_raised{false};
  std::mutex m_mutex;  // guards m_sockets
  std::vector<int> m_sockets;
};

struct HttpRequest {
  std::string url;
  size_t cap = max_reply_bytes;
  bool loopback = false;          // connect to this machine only; http allowed
  TransferStop* stop = nullptr;   // may be null
};

// Appends to the body unless it would pass its cap; libcurl's write callback.
struct HttpBody {
  std::string bytes;
  size_t cap = 0;
};
size_t http_write(const char* data, size_t size, size_t count, HttpBody* body);
// One GET: true with a non-empty body; a failure is logged at debug.
bool http_get(const HttpRequest& request, std::string& body);

// scraper.cpp

class Scraper {
 public:
  Scraper() = default;
  Scraper(const Scraper&) = delete;
  Scraper& operator=(const Scraper&) = delete;
  ~Scraper();

  // With `enabled`, creates the folder and starts the worker over `sets`;
  // never called while a worker runs (stop first).
  void start(std::string dir, std::vector<std::string> sets, bool enabled);
  // Ends the transfer that runs and joins the worker.
  void stop();
  // The set's cache file read back; `fallback_title` stands when the cache
  // has no title.
  ArtworkInfo read_info(const std::string& set, const std::string& fallback_title) const;
  // The sets whose cache files were written since the last call, oldest
  // first.
  std::vector<std::string> take_finished();

  bool enabled() const { return m_enabled; }
  // The worker may still deliver: started with fetching on and not through
  // its list yet.
  bool fetching() const { return m_enabled && m_working.load(); }
  const std::string& folder() const { return m_dir; }
  const std::vector<std::string>& sets() const { return m_sets; }

 private:
  void run();
  void run_list();
  void fetch(const std::string& set);
  bool get(const std::string& url, size_t cap, std::string& body);

  std::string m_dir;
  std::vector<std::string> m_sets;
  bool m_enabled = false;
  std::thread m_thread;
  std::atomic<bool> m_working{false};
  TransferStop m_stop;
  std::mutex m_mutex;  // guards m_finished; the pause waits on it
  std::condition_variable m_wake;
  std::deque<std::string> m_finished;
  ArtworkService m_service;
};

}  // namespace vrn::osd
