#pragma once
// Timing of a run: named lists of millisecond samples filled while the run
// goes, the guard that times one piece of code into a list, the statistics
// of a list (mean and nearest-rank percentiles) and the texts of the report
// printed when the run ends (frame times, per-stage CPU and GPU tables, CSV).
//
// The lists are reserved before the run and nothing is formatted until it
// ends, so a timed frame pays for two clock reads and one append per stage.
#include <array>
#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"

namespace vrn::prof {

// One timed piece of the frame and its samples in milliseconds, in the order
// they were taken.
struct Stage {
  explicit Stage(std::string stage_name) : name(std::move(stage_name)) {}
  void add(double ms) { samples.push_back(ms); }

  std::string name;
  std::vector<double> samples;
};

inline u64 steady_now_ns() {
  return u64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
                 .count());
}

// Appends the time from construction to destruction to `stage`. A disabled
// timer holds no stage and reads no clock.
class ScopedTimer {
 public:
  ScopedTimer(Stage* stage, bool enabled)
      : m_stage(enabled ? stage : nullptr), m_start_ns(m_stage ? steady_now_ns() : 0) {}
  ~ScopedTimer() {
    if (m_stage) m_stage->add(double(steady_now_ns() - m_start_ns) / 1e6);
  }
  ScopedTimer(const ScopedTimer&) = delete;
  ScopedTimer& operator=(const ScopedTimer&) = delete;

 private:
  Stage* m_stage;
  u64 m_start_ns;
};

struct StageSummary {
  std::string name;
  double mean = 0.0;
  double p50 = 0.0;
  double p95 = 0.0;
  double p99 = 0.0;
  u64 count = 0;
};

// The CPU stages in the order the presentation creates them.
inline constexpr std::array<const char*, 22> kCpuStages = {
    "run_frame",          "geometry_engine",       "tilemap_compose",   "poly3d_build_and_memcpy",
    "tilemap_upload_memcpy", "command_recording",  "submit_and_present", "software_renderer",
    "software_wait",      "software_snapshot",     "software_async_draw", "present_wait",
    "cpu_i960",           "cpu_copro",             "cpu_sound",         "m3_build_wait",
    "m3_build",           "m3_textures",           "m3_tilegen",        "m3_scene",
    "m3_plan",            "m3_record_3d"};

// Positions in the list make_cpu_stages builds, so the loop reaches a stage
// without looking its name up.
enum class CpuStage : u8 {
  run_frame, geometry_engine, tilemap_compose, poly3d_build_and_memcpy, tilemap_upload_memcpy,
  command_recording, submit_and_present, software_renderer, software_wait, software_snapshot,
  software_async_draw, present_wait, cpu_i960, cpu_copro, cpu_sound, m3_build_wait, m3_build,
  m3_textures, m3_tilegen, m3_scene, m3_plan, m3_record_3d
};

// The order of the CPU table: the machine's own stages first, then the
// video path from composition to presentation.
inline constexpr std::array<const char*, 22> kCpuStageOrder = {
    "run_frame",          "cpu_i960",          "cpu_copro",           "cpu_sound",
    "geometry_engine",    "tilemap_compose",   "tilemap_upload_memcpy", "poly3d_build_and_memcpy",
    "command_recording",  "submit_and_present", "present_wait",       "software_renderer",
    "software_wait",      "software_snapshot", "software_async_draw", "m3_build_wait",
    "m3_build",           "m3_textures",       "m3_tilegen",          "m3_scene",
    "m3_plan",            "m3_record_3d"};

// Indexed like the five values a render backend reports per frame.
inline constexpr std::array<const char*, 5> kGpuStages = {
    "gpu_texture_decode", "gpu_poly3d", "gpu_composite", "gpu_present", "gpu_tilemap_compose"};

// The 22 CPU stages (creation order) and the five GPU lists, empty.
std::vector<Stage> make_cpu_stages();
std::vector<Stage> make_gpu_stages();
// Reserves `per_second` samples for each second of the run in every stage.
void reserve_stages(std::vector<Stage>& stages, u32 seconds, u32 per_second = 120);
// The stage of that name, or null.
Stage* find_stage(std::vector<Stage>& stages, std::string_view name);
const Stage* find_stage(const std::vector<Stage>& stages, std::string_view name);

// Nearest rank below: the sorted samples' element at index (n - 1) x p,
// truncated; 0 for no samples.
double percentile(std::span<const double> samples, double p);
// Mean and the 50th, 95th and 99th percentiles; all 0 without samples.
StageSummary summarize(const Stage& stage);

// What the report after a timed run says.
struct RunReport {
  std::string renderer;  // "software", or the backend's label
  std::string game;      // the set name, empty without a game
  double elapsed_s = 0.0;
  u32 frames_presented = 0;
  std::span<const double> frame_times;  // ms, one per counted frame
  // The software renderer ran one frame behind: how many of its frames
  // copied texture RAM, of how many submitted.
  bool async_software = false;
  u32 snapshots_copied = 0;
  u32 frames_submitted = 0;
  bool throttle = true;

  bool profile = false;
  u32 seconds = 0;
  u32 coin_at = 0;
  std::string nvram_dir;
  std::string profile_csv;  // empty: no CSV
  const std::vector<Stage>* cpu = nullptr;
  const std::vector<Stage>* gpu = nullptr;
  bool gpu_timestamps = false;
  std::string device_name;
};

// The frame-time block from the "===" heading to the "throttled" line.
std::string frame_report_text(const RunReport& report);
// The one-line summary the log gets at info.
std::string frame_report_log_line(const RunReport& report);
// The per-stage CPU table with its heading; each row also goes to `csv` when
// it is not null. Stages without samples are left out of both.
std::string cpu_table_text(const RunReport& report, const std::vector<Stage>& cpu,
                           std::string* csv);
// The GPU table (or the line saying the device has no timestamps), its CSV
// rows going to `csv` when it is not null.
std::string gpu_table_text(const RunReport& report, const std::vector<Stage>& gpu,
                           std::string* csv);
inline constexpr const char kCsvHeader[] = "kind,stage,samples,mean_ms,p50_ms,p95_ms,p99_ms\n";

// The whole report on standard output, the summary in the log and, with
// `profile_csv`, the CSV file. Prints nothing when no frame was timed.
void print_run_report(const RunReport& report);

}  // namespace vrn::prof
