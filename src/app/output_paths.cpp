/*
 * Builds the file system paths for texture folders and screenshots. Only screenshot_path touches
 * the disk, to create its folder and look for a free name; the others just compose text.
 */
#include "app/output_paths.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace vrn {
namespace {

namespace fs = std::filesystem;

std::string join(const std::string& folder, const std::string& name) {
  return (fs::path(folder) / name).string();
}

std::string texture_folder(const Config& config, const std::string& set, const char* leaf) {
  return (fs::path(config.nvram_dir) / "textures" / set / leaf).string();
}

}  // namespace

std::string texture_dump_folder(const Config& config, const std::string& set) {
  return texture_folder(config, set, "dump");
}

std::string texture_load_folder(const Config& config, const std::string& set) {
  return texture_folder(config, set, "load");
}

// The name is free when checked but not reserved, so the file should be written before another
// path is requested. If "shot-20240102-030405.png" exists, the next candidate ends in "-2.png".
std::string screenshot_path(const std::string& folder, const std::string& name) {
  std::error_code ignored;
  if (!folder.empty()) fs::create_directories(folder, ignored);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // This text stays in the name if the local time cannot be worked out.
  char stamp[32] = "00000000-000000";
  if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = name + "-" + stamp;
  std::string path = join(folder, base + ".png");
  for (u32 counter = 2; fs::exists(path, ignored) && counter < 100000; ++counter) {
    path = join(folder, base + "-" + std::to_string(counter) + ".png");
  }
  return path;
}

// A dot counts as the start of an extension only after the last slash: "a.b/shot" with 7 becomes
// "a.b/shot_000007". Indexes above 999999 simply take more digits.
std::string numbered_screenshot_path(const std::string& path, u32 index) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "_%06u", index);
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && slash >= dot)) {
    return path + suffix;
  }
  return path.substr(0, dot) + suffix + path.substr(dot);
}

}  // namespace vrn
