#pragma once
// Where screenshots and texture dumps go and what they are called.
#include <string>

#include "app/config.h"
#include "base/types.h"

namespace vrn {

// nvram_dir / "textures" / set / "dump" and / "load".
std::string texture_dump_folder(const Config& config, const std::string& set);
std::string texture_load_folder(const Config& config, const std::string& set);
// Creates `folder` (errors are left to the later write) and returns
// folder / name-YYYYmmdd-HHMMSS.png in local time. A second shot in the same
// second gets "-2", "-3" ... before the extension instead of replacing the
// first.
std::string screenshot_path(const std::string& folder, const std::string& name);
// `path` with "_%06u" of `index` before its extension ("shot.png", 7 gives
// "shot_000007.png"); only "/" separates folders.
std::string numbered_screenshot_path(const std::string& path, u32 index);

}  // namespace vrn
