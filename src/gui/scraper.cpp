// The scraper's worker and its cache folder. One set at a time: a set whose
// "<set>.json" is there is passed at once; otherwise the service is asked,
// the pictures its reply names are saved, then the JSON (so a reader that
// finds the JSON finds its pictures complete), then the set is queued for
// the picker and the worker rests 300 ms. Every file goes through a
// temporary and a rename, and is written only under its own plain name.
#include <curl/curl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "app/log.h"
#include "base/file_util.h"
#include "gui/scraper.h"

namespace vrn::osd {
namespace {

namespace fs = std::filesystem;

// A cache file holds at most a reply's worth of text, each byte escaped to
// at most six.
constexpr u64 max_cache_file_bytes = u64(8) << 20;

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The picture names a set's cache file may list: "<set>.<kind>.png".
bool picture_name_of(const std::string& set, const std::string& name) {
  for (const char* kind : artwork_kinds) {
    if (name == set + "." + kind + ".png") return true;
  }
  return false;
}

bool write_cache_file(const std::string& path, std::span<const u8> bytes) {
  std::string error;
  if (write_file_atomic(path, bytes, &error, LinkPolicy::refuse)) return true;
  if (log::level() <= log::warn) log::write(log::warn, "scraper: could not write '%s': %s", path.c_str(), error.c_str());
  return false;
}

std::span<const u8> bytes_of(const std::string& text) {
  return {reinterpret_cast<const u8*>(text.data()), text.size()};
}

}  // namespace

Scraper::~Scraper() { stop(); }

void Scraper::start(std::string dir, std::vector<std::string> sets, bool enabled) {
  // A worker still running would be lost with its thread: it ends first.
  if (m_thread.joinable()) stop();
  m_dir = std::move(dir);
  m_sets = std::move(sets);
  m_enabled = enabled;
  if (!m_enabled) return;
  std::error_code ec;
  fs::create_directories(m_dir, ec);
  if (m_dir.empty() || !fs::is_directory(m_dir, ec)) {
    if (log::level() <= log::warn)
      log::write(log::warn, "scraper: could not create artwork dir '%s'; running offline", m_dir.c_str());
    m_enabled = false;
    return;
  }
  const char* override_url = std::getenv("TOVRIN_ARTWORK_URL");
  m_service = artwork_service(override_url);
  if (!m_service.valid) {
    if (log::level() <= log::warn)
      log::write(log::warn,
                 "scraper: TOVRIN_ARTWORK_URL is neither an https address nor an http one on this machine; "
                 "running offline");
    m_enabled = false;
    return;
  }
  m_stop.reset();
  m_working.store(true);
  m_thread = std::thread(&Scraper::run, this);
}

void Scraper::stop() {
  m_stop.raise();
  // Taken once so that a worker about to rest sees the flag or the wake-up.
  { std::lock_guard lock(m_mutex); }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

std::vector<std::string> Scraper::take_finished() {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> out(std::make_move_iterator(m_finished.begin()),
                               std::make_move_iterator(m_finished.end()));
  m_finished.clear();
  return out;
}

ArtworkInfo Scraper::read_info(const std::string& set, const std::string& fallback_title) const {
  ArtworkInfo info;
  info.title = fallback_title;
  if (m_dir.empty() || !plain_set_name(set)) return info;
  const std::optional<std::vector<u8>> bytes =
      read_file((fs::path(m_dir) / (set + ".json")).string(), max_cache_file_bytes);
  if (!bytes || bytes->empty()) return info;
  const std::string text(bytes->begin(), bytes->end());
  info.found = json_string_field(text, "found") == "true";
  if (std::string title = json_string_field(text, "title"); !title.empty()) info.title = std::move(title);
  info.year = json_string_field(text, "year");
  info.manufacturer = json_string_field(text, "manufacturer");
  info.genre = json_string_field(text, "genre");
  info.description = json_string_field(text, "description");
  const std::string images = json_string_field(text, "images");
  size_t start = 0;
  while (start <= images.size()) {
    const size_t comma = std::min(images.find(',', start), images.size());
    const std::string piece = images.substr(start, comma - start);
    // Only the set's own picture names: a listed path or another name
    // never leads the picker out of the folder.
    if (picture_name_of(set, piece)) {
      const std::string path = (fs::path(m_dir) / piece).string();
      if (is_regular_file(path)) info.images.push_back(path);
    }
    start = comma + 1;
  }
  return info;
}

void Scraper::run() {
  run_list();
  m_working.store(false);
}

void Scraper::run_list() {
  if (curl_global_init(CURL_GLOBAL_ALL) != 0) {
    if (log::level() <= log::warn) log::write(log::warn, "scraper: curl_global_init failed; running offline");
    return;
  }
  for (const std::string& set : m_sets) {
    if (m_stop.raised()) break;
    // A name that is not a plain file name is never asked for nor written.
    if (!plain_set_name(set)) continue;
    if (exists((fs::path(m_dir) / (set + ".json")).string())) continue;
    fetch(set);
  }
  curl_global_cleanup();
}

bool Scraper::get(const std::string& url, size_t cap, std::string& body) {
  HttpRequest request;
  request.url = url;
  request.cap = cap;
  request.loopback = m_service.loopback;
  request.stop = &m_stop;
  return http_get(request, body);
}

void Scraper::fetch(const std::string& set) {
  std::string body;
  // A failed query leaves no file: the set is asked again next time.
  if (!get(artwork_query_url(m_service, set), max_reply_bytes, body)) return;
  ArcadeReply reply = read_arcade_reply(body);
  body.clear();
  body.shrink_to_fit();
  std::string images;
  size_t saved = 0;
  for (size_t k = 0; reply.found && k < 4; ++k) {
    if (m_stop.raised()) break;
    const std::string& url = reply.image_urls[k];
    if (url.empty()) continue;
    if (!artwork_url_allowed(m_service, url)) {
      if (log::level() <= log::debug)
        log::write(log::debug, "scraper: '%s' %s picture refused: its address is not allowed", set.c_str(),
                   artwork_kinds[k]);
      continue;
    }
    std::string picture;
    if (!get(url, max_picture_bytes, picture) || picture.size() <= 64) continue;
    const std::string name = set + "." + artwork_kinds[k] + ".png";
    if (!write_cache_file((fs::path(m_dir) / name).string(), bytes_of(picture))) continue;
    if (!images.empty()) images += ',';
    images += name;
    ++saved;
  }
  if (!reply.found) reply = ArcadeReply{};
  const std::string text = artwork_cache_text(reply.found, reply, images);
  if (!write_cache_file((fs::path(m_dir) / (set + ".json")).string(), bytes_of(text))) return;
  if (log::level() <= log::debug)
    log::write(log::debug, "scraper: cached '%s' (%s, %zu picture(s))", set.c_str(),
               reply.found ? "found" : "not found", saved);
  std::unique_lock lock(m_mutex);
  m_finished.push_back(set);
  m_wake.wait_for(lock, std::chrono::milliseconds(300), [this] { return m_stop.raised(); });
}

}  // namespace vrn::osd
