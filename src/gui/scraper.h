#pragma once
// The game picker's list entries and the artwork scraper. The scraper here
// is still a stand-in that runs offline: it keeps its work list and fetches
// nothing; the picker and the scraper proper take its place.
#include <string>
#include <utility>
#include <vector>

#include "base/types.h"

namespace vrn::osd {

// One launchable set in the picker.
struct PickerEntry {
  std::string set_name;
  std::string title;
  std::string system;
  std::string year;
  std::string manufacturer;
  std::string description;
  std::vector<std::string> images;
  std::vector<u64> textures;
  int texture_state = 0;
  bool info_loaded = false;
};

// What the artwork cache knows of a set.
struct ArtworkInfo {
  std::string title;
  std::string year;
  std::string manufacturer;
  std::string genre;
  std::string description;
  std::vector<std::string> images;
  bool found = false;
};

class Scraper {
 public:
  void start(const std::string& cache_folder, std::vector<std::pair<std::string, std::string>> work,
             bool enabled) {
    m_folder = cache_folder;
    m_work = std::move(work);
    m_enabled = enabled;
  }
  void stop() { m_enabled = false; }
  ArtworkInfo read_info(const std::string&, const std::string& default_title) const {
    ArtworkInfo info;
    info.title = default_title;
    return info;
  }
  size_t work_size() const { return m_work.size(); }

 private:
  std::string m_folder;
  std::vector<std::pair<std::string, std::string>> m_work;
  bool m_enabled = false;
};

}  // namespace vrn::osd
