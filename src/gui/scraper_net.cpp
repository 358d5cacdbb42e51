// Where the artwork service is, which addresses its replies may send the
// scraper to, and one GET through libcurl's easy interface. Replies are
// outside input: their picture addresses are fetched over https only, and
// a loopback service (a server on this machine, as the tests run) keeps
// every connection on this machine. Bodies are cut at a cap, and a stop
// ends a transfer at once.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/log.h"
#include "gui/scraper.h"

namespace vrn::osd {
namespace {

// The service's own host; the path and the query keys are the service's.
constexpr const char* default_service = "https://adb.arcadeitalia.net";
constexpr const char* user_agent = "Tovrin/1.0 (Sega Model 1, 2 & 3 emulator; game picker artwork)";

// Changes ASCII letters only, whatever the locale, so host and scheme compare the same everywhere.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// An early return can leave scheme or host filled in, so ok must be checked before either is used.
struct UrlParts {
  std::string scheme;
  std::string host;
  bool ok = false;
};

// Scheme and host of an absolute address. Anything a reader could take two
// ways is refused: user information ("@"), backslashes, blanks and control
// bytes, an empty host, a port that is not digits.
UrlParts split_url(const std::string& url) {
  UrlParts parts;
  for (const char ch : url) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F || c == '\\') return parts;
  }
  const size_t colon = url.find("://");
  if (colon == std::string::npos || colon == 0) return parts;
  parts.scheme = lower(url.substr(0, colon));
  if (!std::all_of(parts.scheme.begin(), parts.scheme.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
    return parts;
  const size_t start = colon + 3;
  const size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const std::string authority = url.substr(start, end - start);
  if (authority.find('@') != std::string::npos) return parts;
  size_t port_at = std::string::npos;
  // An IPv6 address has colons of its own, so its host ends at the bracket rather than at the
  // first colon. The brackets stay in host, the form loopback_host compares with.
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) return parts;
    parts.host = authority.substr(0, close + 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return parts;
      port_at = close + 2;
    }
  } else {
    const size_t c = authority.find(':');
    parts.host = authority.substr(0, c);
    if (c != std::string::npos) port_at = c + 1;
  }
  // A colon with nothing after it is refused as well.
  if (port_at != std::string::npos) {
    const std::string port = authority.substr(port_at);
    if (port.empty() || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return parts;
  }
  parts.host = lower(parts.host);
  parts.ok = !parts.host.empty();
  return parts;
}

// "localhost", "[::1]" or a dotted quad 127.x.y.z written plainly (no hex,
// no octal, no short forms, which resolvers read in different ways).
bool loopback_host(const std::string& host) {
  // Expects lower case, as split_url leaves the host.
  if (host == "localhost" || host == "[::1]") return true;
  int parts = 0;
  size_t at = 0;
  int first = -1;
  // The bound includes host.size(), so a trailing dot gives one more, empty part and is refused:
  // "127.0.0.1." fails on its fifth part.
  while (at <= host.size()) {
    const size_t dot = std::min(host.find('.', at), host.size());
    const std::string part = host.substr(at, dot - at);
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), [](char c) {
          return c >= '0' && c <= '9';
        }))
      return false;
    // std::stoi cannot throw here, as the part is already known to be one to three digits. "0"
    // passes, "010" does not.
    if ((part.size() > 1 && part[0] == '0') || std::stoi(part) > 255) return false;
    if (parts == 0) first = std::stoi(part);
    ++parts;
    at = dot + 1;
  }
  return parts == 4 && first == 127;
}

// Looks at the address about to be connected to, not at the name, so a "localhost" that resolves
// to another machine is caught too.
bool loopback_address(const curl_sockaddr& address) {
  if (address.family == AF_INET) {
    // Copied into a zeroed structure of the right type, at most as many bytes as either side
    // holds, instead of casting the pointer.
    sockaddr_in in{};
    std::memcpy(&in, &address.addr, std::min(sizeof in, size_t(address.addrlen)));
    return (ntohl(in.sin_addr.s_addr) >> 24) == 127;
  }
  if (address.family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, &address.addr, std::min(sizeof in6, size_t(address.addrlen)));
    if (IN6_IS_ADDR_LOOPBACK(&in6.sin6_addr)) return true;
    return IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr) && in6.sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

// Both socket callbacks get a pointer to one of these on http_get's stack, so it has to outlive
// the curl handle.
struct SocketRules {
  bool loopback = false;
  TransferStop* stop = nullptr;
};

// libcurl calls this for each connection it opens, those for redirects included, so the loopback
// rule also holds where only the first address was checked beforehand. CURL_SOCKET_BAD makes the
// connection fail.
curl_socket_t open_socket(void* data, curlsocktype, curl_sockaddr* address) {
  const SocketRules& rules = *static_cast<const SocketRules*>(data);
  if (rules.loopback && !loopback_address(*address)) {
    if (log::level() <= log::debug) log::write(log::debug, "scraper: refused a connection off this machine");
    return CURL_SOCKET_BAD;
  }
  const int fd = rules.stop ? rules.stop->open_socket(address->family, address->socktype, address->protocol)
                            : ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  return fd < 0 ? CURL_SOCKET_BAD : fd;
}

// Takes the same branch as open_socket: a socket listed in TransferStop has to leave that list
// when it closes.
int close_socket(void* data, curl_socket_t fd) {
  const SocketRules& rules = *static_cast<const SocketRules*>(data);
  if (rules.stop) {
    rules.stop->close_socket(fd);
  } else {
    ::close(fd);
  }
  return 0;
}

size_t write_body(char* data, size_t size, size_t count, void* body) {
  return http_write(data, size, count, static_cast<HttpBody*>(body));
}

// A non-zero result makes libcurl abort the transfer, which ends it even when raise() found no
// socket to shut.
int progress(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const TransferStop*>(stop)->raised() ? 1 : 0;
}

}  // namespace

// A null or empty override means the default service. An address that fails a check returns with
// valid false and an empty base, and artwork_url_allowed then refuses every picture.
ArtworkService artwork_service(const char* override_url) {
  ArtworkService service;
  std::string base = override_url && *override_url ? override_url : default_service;
  while (!base.empty() && base.back() == '/') base.pop_back();
  const UrlParts parts = split_url(base);
  // artwork_query_url appends its own path and query to the base, so a base that already has a
  // query or fragment cannot be used.
  if (!parts.ok || base.find_first_of("?#") != std::string::npos) return service;
  const bool loopback = loopback_host(parts.host);
  if (parts.scheme != "https" && !(parts.scheme == "http" && loopback)) return service;
  service.base = std::move(base);
  service.loopback = loopback;
  service.valid = true;
  return service;
}

std::string url_escape(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~';
    if (plain) {
      out += ch;
    } else {
      // Works byte by byte: "a b&c" becomes "a%20b%26c", and a two-byte UTF-8 letter becomes two
      // escapes.
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 0xF];
    }
  }
  return out;
}

// The escape keeps an "&" or "#" in a set name from ending the game_name value.
std::string artwork_query_url(const ArtworkService& service, const std::string& set) {
  return service.base + "/service_scraper.php?ajax=query_arcade&lang=en&game_name=" + url_escape(set);
}

bool artwork_url_allowed(const ArtworkService& service, const std::string& url) {
  if (!service.valid) return false;
  const UrlParts parts = split_url(url);
  if (!parts.ok) return false;
  const bool loopback = loopback_host(parts.host);
  if (service.loopback && !loopback) return false;
  return parts.scheme == "https" || (parts.scheme == "http" && service.loopback);
}

// The flag goes up before the lock is taken. A socket being opened at that moment is either
// refused by the flag or already listed when the loop runs, so none slips through. The sockets are
// shut but not closed, since libcurl still owns them and closes them through close_socket.
void TransferStop::raise() {
  m_raised.store(true);
  std::lock_guard lock(m_mutex);
  for (const int fd : m_sockets) ::shutdown(fd, SHUT_RDWR);
}

int TransferStop::open_socket(int domain, int type, int protocol) {
  std::lock_guard lock(m_mutex);
  // Tested under the mutex, together with the push_back below; outside it, raise() could run
  // between the two and miss the new socket.
  if (m_raised.load()) return -1;
  const int fd = ::socket(domain, type | SOCK_CLOEXEC, protocol);
  if (fd >= 0) m_sockets.push_back(fd);
  return fd;
}

// Unlisting and closing share one lock. Otherwise the system could give the number to another file
// or socket while it is still listed, and raise() would shut that one.
void TransferStop::close_socket(int fd) {
  std::lock_guard lock(m_mutex);
  m_sockets.erase(std::remove(m_sockets.begin(), m_sockets.end(), fd), m_sockets.end());
  ::close(fd);
}

size_t http_write(const char* data, size_t size, size_t count, HttpBody* body) {
  // Guards the product against wrapping round; the zero test comes first because of the division.
  if (count != 0 && size > SIZE_MAX / count) return 0;
  const size_t n = size * count;
  // Past the cap the transfer fails (a short count), and nothing of it is
  // kept.
  if (n > body->cap || body->bytes.size() > body->cap - n) return 0;
  body->bytes.append(data, n);
  return n;
}

// The body is emptied first and filled only at the end, so a false return leaves it empty and no
// partial reply shows.
bool http_get(const HttpRequest& request, std::string& body) {
  body.clear();
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  HttpBody sink;
  sink.cap = request.cap;
  SocketRules rules{request.loopback, request.stop};
  const char* protocols = request.loopback ? "http,https" : "https";
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
  // Redirects are followed, so they need the same limit on protocols as the first address.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 8L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 15L);
  // A status of 400 or above fails the transfer, so an error page is not taken for a reply or a
  // picture.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from using signals for its time-outs, which is unsafe in a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Stops early when the server announces a size over the cap; http_write enforces the cap on what
  // really arrives.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.cap));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, open_socket);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &rules);
  curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, close_socket);
  curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, &rules);
  // A server on this machine is asked directly, never through a proxy.
  if (request.loopback) curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  if (request.stop) {
    // libcurl calls no progress function until this is set to 0.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, request.stop);
  }
  const CURLcode code = curl_easy_perform(curl);
  // Comes before the return on failure so both paths free the handle, and while rules and sink
  // still exist, because closing the connection calls close_socket.
  curl_easy_cleanup(curl);
  if (code != CURLE_OK) {
    if (log::level() <= log::debug)
      log::write(log::debug, "scraper: GET %s failed: %s", request.url.c_str(), curl_easy_strerror(code));
    return false;
  }
  body = std::move(sink.bytes);
  return !body.empty();
}

}  // namespace vrn::osd
