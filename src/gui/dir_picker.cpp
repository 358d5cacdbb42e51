// The folder browser: a modal over the settings window in which the player
// walks the file system with a pad, a mouse or a touch screen, and picks a
// folder for one of the Paths page's thirteen settings or, for a ROM
// folder, taps an archive to start that game at once. Browsing changes
// only the shown folder; the setting changes on Select, Clear or a launch.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "app/log.h"
#include "gui/folders.h"
#include "gui/gui.h"
#include "i18n/i18n.h"

namespace vrn::osd {
namespace {

namespace fs = std::filesystem;
using i18n::tr;
using i18n::tr_id;

enum class TargetKind { none, roms, artwork, bezels, other };

TargetKind target_kind(int target) {
  if (target >= dir_model1_roms && target <= dir_model3_roms) return TargetKind::roms;
  if (target >= dir_model1_artwork && target <= dir_model3_artwork) return TargetKind::artwork;
  if (target >= dir_model1_bezels && target <= dir_model3_bezels) return TargetKind::bezels;
  if (target >= dir_nvram && target <= dir_crosshairs) return TargetKind::other;
  return TargetKind::none;
}

// The settings field a target edits, in the order of the target table.
std::string* target_field(Config& c, int target) {
  std::string* const fields[] = {
      &c.model1_rom_dir,     &c.model2_rom_dir,     &c.model3_rom_dir,     &c.model1_artwork_dir,
      &c.model2_artwork_dir, &c.model3_artwork_dir, &c.model1_bezel_dir,   &c.model2_bezel_dir,
      &c.model3_bezel_dir,   &c.nvram_dir,          &c.screenshot_dir,     &c.bezel_dir,
      &c.crosshair_dir,
  };
  return target >= 1 && target <= int(std::size(fields)) ? fields[target - 1] : nullptr;
}

// ROM and cover folders feed the picker's list; a new one asks for a scan.
bool target_rebuilds(int target) { return target >= dir_model1_roms && target <= dir_model3_artwork; }

std::string lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool listed_file(TargetKind kind, const std::string& extension) {
  if (kind == TargetKind::roms) return extension == ".zip" || extension == ".7z";
  if (kind == TargetKind::artwork || kind == TargetKind::bezels)
    return extension == ".png" || extension == ".jpg" || extension == ".jpeg" || extension == ".bmp" ||
           extension == ".tga";
  return false;
}

std::string without_trailing_separators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// `folder` and `name` joined by one separator.
std::string join(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// A mount table field with its octal escapes ("\040" for a space) undone.
std::string unescape_mount_field(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += char((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// Where removable disks and hand-made mounts live, and how deep below that
// a volume sits (a per-user folder, then the volume's label).
bool volume_path(const std::string& path) {
  for (const std::string_view base : {"/media", "/mnt", "/run/media"}) {
    if (path.compare(0, base.size(), base) != 0) continue;
    if (path.size() == base.size()) return true;
    if (path[base.size()] != '/') continue;
    const std::string_view rest = std::string_view(path).substr(base.size() + 1);
    if (rest.empty() || rest.back() == '/') return false;
    return std::count(rest.begin(), rest.end(), '/') <= 1;
  }
  return false;
}

// The item's text colours: pictures in blue, ROM archives in amber.
const ImVec4 image_colour(0.55f, 0.85f, 0.96f, 1.0f);
const ImVec4 rom_colour(0.96f, 0.78f, 0.42f, 1.0f);
const ImVec4 error_colour(1.0f, 0.45f, 0.45f, 1.0f);

}  // namespace

bool less_nocase(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int x = std::tolower(static_cast<unsigned char>(a[i]));
    const int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

std::vector<std::string> volume_mount_points(std::string_view mount_table) {
  std::vector<std::string> points;
  std::istringstream lines{std::string(mount_table)};
  for (std::string line; std::getline(lines, line);) {
    // device, mount point, type, options, ...: the second field.
    std::istringstream fields(line);
    std::string device, point;
    if (!(fields >> device >> point)) continue;
    std::string path = unescape_mount_field(point);
    if (!volume_path(path)) continue;
    if (std::find(points.begin(), points.end(), path) == points.end()) points.push_back(std::move(path));
  }
  return points;
}

std::vector<std::string> logical_drives() {
  std::vector<std::string> roots{"/"};
  std::ifstream in("/proc/self/mounts");
  std::stringstream table;
  table << in.rdbuf();
  for (std::string& point : volume_mount_points(table.str())) {
    std::error_code ec;
    if (fs::is_directory(point, ec)) roots.push_back(std::move(point));
  }
  return roots;
}

void Gui::refresh_dir_listing() {
  m_dir_rows.clear();
  m_dir_list_failed = false;
  m_dir_roots = logical_drives();
  if (m_dir_path.empty()) {
    for (const std::string& root : m_dir_roots) m_dir_rows.push_back({root, true});
    return;
  }
  const TargetKind kind = target_kind(m_dir_target);
  const bool files = kind == TargetKind::roms || kind == TargetKind::artwork || kind == TargetKind::bezels;
  std::vector<std::string> folders;
  std::vector<std::string> listed;
  // Only this folder is opened, not the ones it holds, so there is nothing
  // to skip: a folder that may not be read is an error shown in red, not
  // an empty listing (skip_permission_denied would make it one).
  std::error_code ec;
  fs::directory_iterator it(fs::path(m_dir_path), ec);
  if (ec) {
    m_dir_list_failed = true;
    return;
  }
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    std::string name = entry.path().filename().string();
    if (name == "." || name == "..") continue;
    // The entry's type with links followed; an entry whose type cannot be
    // read (a dangling link) is neither.
    std::error_code type_ec;
    if (entry.is_directory(type_ec)) {
      folders.push_back(std::move(name));
    } else if (files && entry.is_regular_file(type_ec) &&
               listed_file(kind, lower(entry.path().extension().string()))) {
      listed.push_back(std::move(name));
    }
  }
  if (ec) {
    m_dir_list_failed = true;
    return;
  }
  std::sort(folders.begin(), folders.end(), less_nocase);
  std::sort(listed.begin(), listed.end(), less_nocase);
  m_dir_rows.reserve(folders.size() + listed.size());
  for (std::string& name : folders) m_dir_rows.push_back({std::move(name), true});
  for (std::string& name : listed) m_dir_rows.push_back({std::move(name), false});
}

void Gui::dir_picker_open(std::string path) {
  m_dir_path = std::move(path);
  refresh_dir_listing();
}

void Gui::dir_picker_close(Config& config, DirPickerEnd end, const std::string& archive) {
  const char* key = dir_target_key(m_dir_target);
  std::string* field = target_field(config, m_dir_target);
  switch (end) {
    case DirPickerEnd::launch:
      if (log::level() <= log::info)
        log::write(log::info, "gui: dir picker launch target=%s dir='%s' file='%s'", key, m_dir_path.c_str(),
                   archive.c_str());
      if (field) *field = m_dir_path;
      m_launch_request = join(m_dir_path, archive);
      break;
    case DirPickerEnd::select:
      if (log::level() <= log::info)
        log::write(log::info, "gui: dir picker select target=%s path='%s'", key, m_dir_path.c_str());
      if (field) *field = m_dir_path;
      break;
    case DirPickerEnd::clear:
      if (log::level() <= log::info) log::write(log::info, "gui: dir picker clear target=%s", key);
      if (field) field->clear();
      break;
    case DirPickerEnd::cancel:
      if (log::level() <= log::info)
        log::write(log::info, "gui: dir picker cancel target=%s path='%s'", key, m_dir_path.c_str());
      break;
  }
  if (end != DirPickerEnd::cancel) {
    if (end == DirPickerEnd::launch || target_rebuilds(m_dir_target)) m_rebuild_request = true;
    // Saved at once, as when the menu closes.
    m_menu_closed = true;
  }
  m_dir_target = dir_none;
  ImGui::CloseCurrentPopup();
}

void Gui::draw_dir_picker(Config& config) {
  const char* popup = tr_id("Choose Directory");
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  if (m_dir_picker_request) {
    m_dir_picker_request = false;
    ImGui::OpenPopup(popup);
  }
  const float s = m_scale > 0 ? m_scale : 1.0f;
  float W = viewport->WorkSize.x;
  float H = viewport->WorkSize.y;
  if (W <= 0 || H <= 0) {
    W = ImGui::GetIO().DisplaySize.x;
    H = ImGui::GetIO().DisplaySize.y;
  }
  ImGui::SetNextWindowSize(ImVec2(std::min(0.9f * W, 560 * s), std::min(0.85f * H, 460 * s)), ImGuiCond_Appearing);
  ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                          ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(popup, nullptr, ImGuiWindowFlags_NoSavedSettings)) {
    // Closed by something else (another modal took its place, or the
    // menu closed and ImGui dropped the popup no longer drawn): nothing is
    // chosen.
    m_dir_target = dir_none;
    m_dir_shown.clear();
    return;
  }
  m_dir_shown.clear();
  const auto shown = [this](std::string label, bool enabled = true) {
    m_dir_shown.push_back({std::move(label), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), enabled, ImGui::GetItemID(),
                          ImGui::GetCurrentWindow()->ID});
  };
  const ImGuiStyle& style = ImGui::GetStyle();
  const TargetKind kind = target_kind(m_dir_target);

  // The path, typed over at will; the listing follows once the field is left.
  char buffer[1024];
  const size_t length = std::min(m_dir_path.size(), sizeof buffer - 1);
  std::memcpy(buffer, m_dir_path.data(), length);
  buffer[length] = 0;
  ImGui::SetNextItemWidth(-FLT_MIN);
  if (ImGui::InputText("##dirpath", buffer, sizeof buffer)) m_dir_path = buffer;
  shown("##dirpath");
  if (ImGui::IsItemDeactivated()) refresh_dir_listing();

  const std::string trimmed = without_trailing_separators(m_dir_path);
  const std::string parent = fs::path(trimmed).parent_path().string();
  const bool at_root = trimmed.empty() || parent.empty() || parent == trimmed;
  const auto go_up = [&] { dir_picker_open(at_root ? std::string() : parent); };

  ImGui::BeginDisabled(m_dir_path.empty());
  const bool up = ImGui::Button(tr_id("Up"));
  shown("Up", !m_dir_path.empty());
  ImGui::EndDisabled();
  if (up && !m_dir_path.empty()) go_up();
  ImGui::SameLine();
  if (ImGui::Button(tr_id("Refresh"))) refresh_dir_listing();
  shown("Refresh");
  ImGui::SameLine();
  if (ImGui::Button(tr_id("Drives"))) dir_picker_open({});
  shown("Drives");

  // One button per root, flowing along the line while they fit. A
  // volume's mount point comes from its label, so it is drawn as text over
  // an unlabelled button: a "##" in a label neither hides nor names.
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  float last_right = 0;
  for (size_t i = 0; i < m_dir_roots.size(); ++i) {
    const std::string root = m_dir_roots[i];  // a click refreshes the list of roots
    const char* text_end = root.c_str() + root.size();
    const ImVec2 text = ImGui::CalcTextSize(root.c_str(), text_end, false);
    const ImVec2 size(text.x + 2 * style.FramePadding.x, text.y + 2 * style.FramePadding.y);
    if (i > 0 && last_right + style.ItemSpacing.x + size.x <= right) ImGui::SameLine();
    ImGui::PushID(int(i));
    const bool open = ImGui::Button("##root", size);
    ImGui::PopID();
    ImGui::GetWindowDrawList()->AddText(
        ImVec2(ImGui::GetItemRectMin().x + style.FramePadding.x, ImGui::GetItemRectMin().y + style.FramePadding.y),
        ImGui::GetColorU32(ImGuiCol_Text), root.c_str(), text_end);
    shown(root);
    last_right = ImGui::GetItemRectMax().x;
    if (open) dir_picker_open(root);
  }

  ImGui::Separator();
  const char* hint = nullptr;
  if (kind == TargetKind::roms) hint = tr("Tap a folder to open, or tap a .zip/.7z file to launch it directly.");
  if (kind == TargetKind::artwork)
    hint = tr(
        "Open the covers folder and tap 'Select This Folder'. Images must match the ROM file name (e.g. "
        "daytona.png).");
  if (kind == TargetKind::bezels)
    hint = tr("Open the bezels folder (e.g. bezel_day) and tap 'Select This Folder'. Images use <game>.png or "
              "default.png.");
  if (hint) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(hint);
    ImGui::PopTextWrapPos();
    shown(hint);
  }
  if (m_dir_list_failed) {
    const char* failed = tr("Cannot list this directory (permission denied, or it doesn't exist).");
    ImGui::PushStyleColor(ImGuiCol_Text, error_colour);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(failed);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    shown(failed);
  }

  // The listing, only its visible rows submitted.
  const float button_row = 2 * style.FramePadding.y + ImGui::GetFontSize() + style.ItemSpacing.y;
  const float list_height = std::max(ImGui::GetContentRegionAvail().y - 1.45f * button_row, button_row);
  bool launch = false;
  std::string archive;
  std::optional<std::string> open_path;
  if (ImGui::BeginChild("##dirlist", ImVec2(0, list_height), true)) {
    const bool extra = !m_dir_path.empty();
    const int count = int(m_dir_rows.size()) + (extra ? 1 : 0);
    const float row_height = 14 * s * 0.45f + ImGui::GetFontSize();
    ImGuiListClipper clipper;
    clipper.Begin(count, row_height + style.ItemSpacing.y);
    std::string label;
    while (clipper.Step()) {
      for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
        ImGui::PushID(row);
        const DirRow* item = extra && row == 0 ? nullptr : &m_dir_rows[size_t(row - (extra ? 1 : 0))];
        const ImVec4* colour = nullptr;
        if (!item) {
          label = std::string("[..]  ") + (at_root ? tr("Drives") : tr("Parent folder"));
        } else if (item->is_folder) {
          label = (m_dir_path.empty() ? "[DRIVE]  " : "[DIR]  ") + item->name;
        } else {
          const bool image = kind != TargetKind::roms;
          label = (image ? "[IMG]  " : "[ROM]  ") + item->name;
          colour = image ? &image_colour : &rom_colour;
        }
        // The name is drawn as text over an unlabelled row: a file name is
        // never read as a label with an id in it.
        const bool clicked = ImGui::Selectable("##row", false, 0, ImVec2(0, row_height));
        shown(label);
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 text_pos(min.x, min.y + (row_height - ImGui::GetFontSize()) * 0.5f);
        ImGui::GetWindowDrawList()->AddText(text_pos, ImGui::GetColorU32(colour ? *colour : style.Colors[ImGuiCol_Text]),
                                            label.c_str(), label.c_str() + label.size());
        ImGui::PopID();
        if (!clicked) continue;
        if (!item) {
          open_path = at_root ? std::string() : parent;
        } else if (item->is_folder) {
          open_path = m_dir_path.empty() ? item->name : join(m_dir_path, item->name);
        } else if (kind == TargetKind::roms) {
          launch = true;
          archive = item->name;
        }
      }
    }
  }
  ImGui::EndChild();
  // The listing changes only after the clipper has walked it.
  if (open_path) dir_picker_open(*open_path);
  if (launch) {
    dir_picker_close(config, DirPickerEnd::launch, archive);
    ImGui::EndPopup();
    return;
  }

  // A link to a folder is as good as the folder: ROM folders are often
  // links to a disk of their own.
  if (m_dir_checked_path != m_dir_path) {
    std::error_code ec;
    m_dir_checked_path = m_dir_path;
    m_dir_path_is_folder = !m_dir_path.empty() && fs::is_directory(m_dir_path, ec);
  }
  std::optional<DirPickerEnd> end;
  ImGui::BeginDisabled(!m_dir_path_is_folder);
  if (ImGui::Button(tr_id("Select This Folder")) && m_dir_path_is_folder) end = DirPickerEnd::select;
  shown("Select This Folder", m_dir_path_is_folder);
  ImGui::EndDisabled();
  if (kind == TargetKind::roms || kind == TargetKind::artwork || kind == TargetKind::bezels) {
    ImGui::SameLine();
    if (ImGui::Button(tr_id("Clear"))) end = DirPickerEnd::clear;
    shown("Clear");
  }
  ImGui::SameLine();
  if (ImGui::Button(tr_id("Cancel"))) end = DirPickerEnd::cancel;
  shown("Cancel");
  if (end) dir_picker_close(config, *end, {});
  ImGui::EndPopup();
}

}  // namespace vrn::osd
