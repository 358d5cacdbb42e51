// Web and file addresses opened by the desktop. SDL starts the desktop's
// opener with the address as one argument (no shell reads it); only the
// schemes the overlay's links use are passed on.
#include <SDL.h>

#include <string_view>
#include <utility>

#include "app/platform/platform.h"

namespace vrn::platform {
namespace {

std::function<bool(const std::string&)>& url_opener() {
  static std::function<bool(const std::string&)> opener;
  return opener;
}

bool allowed(std::string_view url) {
  for (const std::string_view scheme : {"http://", "https://", "file://"}) {
    if (url.size() > scheme.size() && url.substr(0, scheme.size()) == scheme) return true;
  }
  return false;
}

}  // namespace

bool open_url(const std::string& url) {
  if (!allowed(url)) return false;
  if (url_opener()) return url_opener()(url);
  return SDL_OpenURL(url.c_str()) == 0;
}

void set_url_opener(std::function<bool(const std::string&)> opener) { url_opener() = std::move(opener); }

}  // namespace vrn::platform
