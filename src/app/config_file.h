#pragma once
// tovrin.ini: where it lives, reading it forgivingly (every bad line becomes
// one warning and the setting keeps its value) and writing it whole in one
// fixed layout, so a file the program wrote reads back to the same settings.
// Both follow one table of the keys (config_keys.h).
#include <string>
#include <vector>

#include "app/config.h"

namespace vrn {

// config_file.cpp: where the file lives, and the reader.

// The per-user application-data folder: APPDATA when set, otherwise
// $XDG_CONFIG_HOME, otherwise ~/.config; empty when none of them is known.
std::string app_data_folder();

// "tovrin.ini" when such an entry exists in the working directory (a
// portable set-up); otherwise tovrin.ini in the "Tovrin" folder of the
// application-data folder; "tovrin.ini" when there is no such folder.
std::string default_config_path();
// `folder` joined with "tovrin.ini" (--config).
std::string config_path_in(const std::string& folder);
// The folder part of a path; empty for a bare file name.
std::string parent_folder(const std::string& path);

// Returns false only when the file exists but cannot be read; `warnings`
// receives "path:line: message" texts.
bool load_config(const std::string& path, Config& config, std::vector<std::string>& warnings);
// config_write.cpp: the writer.
// The whole file as save_config writes it.
std::string format_config(const Config& config);
// Writes the file through a temporary beside it, renamed over the old one,
// so a failed write leaves the previous settings in place; `error` (when
// given) receives the system's reason for a failure.
bool save_config(const std::string& path, const Config& config, std::string* error = nullptr);

}  // namespace vrn
