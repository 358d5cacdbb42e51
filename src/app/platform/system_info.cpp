/*
 * Copies two of SDL's answers, the executable's folder and the preferred locales, into strings of
 * the program's own and frees SDL's memory; a failed query gives an empty result.
 */
#include <SDL.h>

#include "app/platform/platform.h"

namespace vrn::platform {

std::string base_path() {
  char* path = SDL_GetBasePath();
  if (!path) return {};
  std::string out(path);
  SDL_free(path);
  return out;
}

std::vector<Locale> preferred_locales() {
  std::vector<Locale> out;
  SDL_Locale* list = SDL_GetPreferredLocales();
  if (!list) return out;
  for (const SDL_Locale* entry = list; entry->language; ++entry) {
    out.push_back({entry->language, entry->country ? entry->country : ""});
  }
  SDL_free(list);
  return out;
}

}  // namespace vrn::platform
