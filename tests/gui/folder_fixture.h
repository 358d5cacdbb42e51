#pragma once
// What the folder cases of the overlay tests share: HOME as a case wants
// it, a scratch folder tree of the case's own, and the menu opened on a
// page with a row focused.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/gui/fixture.h"

namespace vrn::test {

// HOME as a case wants it, put back afterwards.
class HomeAs {
 public:
  explicit HomeAs(const char* value) {
    if (const char* old = std::getenv("HOME")) m_old = old;
    if (value) {
      setenv("HOME", value, 1);
    } else {
      unsetenv("HOME");
    }
  }
  HomeAs(const HomeAs&) = delete;
  HomeAs& operator=(const HomeAs&) = delete;
  ~HomeAs() {
    if (m_old) {
      setenv("HOME", m_old->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

 private:
  std::optional<std::string> m_old;
};

// A folder of its own for the folder cases, removed afterwards.
class Scratch {
 public:
  Scratch() {
    char pattern[] = "/tmp/overlay_pages_XXXXXX";
    m_root = mkdtemp(pattern) ? pattern : "";
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    std::error_code ec;
    if (m_root.empty()) return;
    // Folders a case made unreadable are opened up again to be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(m_root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(m_root, ec);
  }
  std::string folder(const std::string& relative) const {
    const std::string path = m_root + "/" + relative;
    std::filesystem::create_directories(path);
    return path;
  }
  std::string file(const std::string& relative, const std::string& text = "") const {
    const std::string path = m_root + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
    return path;
  }
  std::string link(const std::string& relative, const std::string& target) const {
    const std::string path = m_root + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::create_directory_symlink(target, path);
    return path;
  }
  std::string path(const std::string& relative) const { return m_root + "/" + relative; }

 private:
  std::string m_root;
};

// The menu open on `page`, laid out once.
inline void open_on(OverlayFixture& f, int page) {
  f.gui.open_menu();
  f.gui.set_page(page);
  f.frames(2);
}

// Down until `row` has the focus (row 0 is the tab strip).
inline void focus_row(OverlayFixture& f, int row) {
  for (int i = 0; i < row; ++i) f.key("Down");
  ASSERT_EQ(f.gui.page_focus().prev_focused_row, row);
}

}  // namespace vrn::test
