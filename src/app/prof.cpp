/*
 * Turns the samples gathered during a run into the report: a frame-time block, a log line, a CPU
 * and a GPU table and CSV rows. print_run_report drives it once the run is over; the functions it
 * calls build strings or append to a buffer the caller passes in, so it alone touches standard
 * output, the log and the CSV file. Statistics are worked out from the raw samples while a row is
 * being built, and a row finds its samples by stage name.
 */
#include "app/prof.h"

#include <algorithm>
#include <cstdio>

#include "app/log.h"
#include "app/text_format.h"

namespace vrn::prof {
namespace {

// N is deduced from the name array, so the reserve is exact. The lists keep the array's order,
// which is what lets a CpuStage value serve as an index into the result.
template <size_t N>
std::vector<Stage> make_stages(const std::array<const char*, N>& names) {
  std::vector<Stage> stages;
  stages.reserve(N);
  for (const char* name : names) stages.emplace_back(name);
  return stages;
}

// The empty case has to be caught first, since 0 / 0 would put a NaN into the report; the 0 it
// returns becomes 0 fps in fps().
double mean_of(std::span<const double> samples) {
  if (samples.empty()) return 0.0;
  double sum = 0.0;
  for (double s : samples) sum += s;
  return sum / double(samples.size());
}

// Frames per second of a frame time; a time of 0 has no rate to show.
double fps(double ms) { return ms > 0.0 ? 1000.0 / ms : 0.0; }

const char* game_label(const RunReport& report) {
  return report.game.empty() ? "no game" : report.game.c_str();
}

// Header and row share their column widths, so change them together, along with the "never ran"
// row of the GPU table. The %zu is why the callers cast the u64 count to size_t.
constexpr const char kTableHeader[] = "%-24s %8s %10s %10s %10s %10s\n";
constexpr const char kTableRow[] = "%-24s %8zu %10.4f %10.4f %10.4f %10.4f\n";

void append_header(std::string& out) {
  appendf(out, kTableHeader, "stage", "samples", "mean", "p50", "p95", "p99");
}

}  // namespace

std::vector<Stage> make_cpu_stages() { return make_stages(kCpuStages); }
std::vector<Stage> make_gpu_stages() { return make_stages(kGpuStages); }

// The cast comes before the multiplication so that the product is computed in size_t, not in 32
// bits. An hour at 120 per second reserves 432000 samples per stage. This is only capacity: a
// longer run still appends, at the price of a reallocation.
void reserve_stages(std::vector<Stage>& stages, u32 seconds, u32 per_second) {
  for (Stage& stage : stages) stage.samples.reserve(size_t(seconds) * per_second);
}

// A linear scan on the exact name. The pointer goes into the vector, so it stays good only until
// the vector reallocates or is destroyed.
Stage* find_stage(std::vector<Stage>& stages, std::string_view name) {
  for (Stage& stage : stages)
    if (stage.name == name) return &stage;
  return nullptr;
}

const Stage* find_stage(const std::vector<Stage>& stages, std::string_view name) {
  for (const Stage& stage : stages)
    if (stage.name == name) return &stage;
  return nullptr;
}

// Sorts a copy, because the caller's samples are read-only and in the order they were taken. Each
// call sorts again, so summarize pays for three sorts per stage.
double percentile(std::span<const double> samples, double p) {
  if (samples.empty()) return 0.0;
  std::vector<double> sorted(samples.begin(), samples.end());
  std::sort(sorted.begin(), sorted.end());
  // With 10 samples and p = 0.95 this is 9 x 0.95 = 8.55, cut to index 8, the ninth smallest. The
  // size - 1 relies on the empty check above; without it the unsigned value would wrap.
  const double at = double(sorted.size() - 1) * std::clamp(p, 0.0, 1.0);
  return sorted[std::min(size_t(u64(at)), sorted.size() - 1)];
}

StageSummary summarize(const Stage& stage) {
  StageSummary s;
  s.name = stage.name;
  s.count = stage.samples.size();
  if (s.count == 0) return s;
  s.mean = mean_of(stage.samples);
  s.p50 = percentile(stage.samples, 0.5);
  s.p95 = percentile(stage.samples, 0.95);
  s.p99 = percentile(stage.samples, 0.99);
  return s;
}

std::string frame_report_text(const RunReport& r) {
  // The average rate comes from the mean frame time, not from averaging per-frame rates: frames of
  // 10 and 30 ms have a mean of 20 ms, so 50 fps.
  const double mean = mean_of(r.frame_times);
  std::string out;
  appendf(out, "\n=== %s renderer, %s, %.1fs ===\n", r.renderer.c_str(), game_label(r), r.elapsed_s);
  appendf(out, "frames presented  : %u\n", r.frames_presented);
  appendf(out, "average fps        : %.2f (%.3f ms/frame mean)\n", fps(mean), mean);
  if (r.async_software) {
    appendf(out, "texture snapshots  : %u of %u frames copied texture RAM\n", r.snapshots_copied,
            r.frames_submitted);
  }
  const double p50 = percentile(r.frame_times, 0.5);
  const double p95 = percentile(r.frame_times, 0.95);
  const double p99 = percentile(r.frame_times, 0.99);
  appendf(out, "p50 / p95 / p99 ms : %.3f / %.3f / %.3f (%.2f / %.2f / %.2f fps)\n", p50, p95, p99,
          fps(p50), fps(p95), fps(p99));
  appendf(out, "throttled          : %s\n", r.throttle ? "yes" : "no");
  return out;
}

std::string frame_report_log_line(const RunReport& r) {
  std::string out;
  appendf(out, "%s: %u frame(s) over %.1fs, average %.2f fps (p50 %.3f / p95 %.3f / p99 %.3f ms), "
          "throttle %s",
          r.renderer.c_str(), r.frames_presented, r.elapsed_s, fps(mean_of(r.frame_times)),
          percentile(r.frame_times, 0.5), percentile(r.frame_times, 0.95),
          percentile(r.frame_times, 0.99), r.throttle ? "on" : "off");
  return out;
}

std::string cpu_table_text(const RunReport& r, const std::vector<Stage>& cpu, std::string* csv) {
  std::string out;
  appendf(out, "\n--- per-stage CPU (ms), %s, --duration %u, --coin-at %u, --nvram %s ---\n",
          game_label(r), r.seconds, r.coin_at, r.nvram_dir.c_str());
  append_header(out);
  // Walks the display order, not the vector, so rows do not depend on creation order. A new stage
  // must be added to kCpuStageOrder too, or it is timed but never shown.
  for (const char* name : kCpuStageOrder) {
    const Stage* stage = find_stage(cpu, name);
    if (!stage || stage->samples.empty()) continue;
    const StageSummary s = summarize(*stage);
    appendf(out, kTableRow, s.name.c_str(), size_t(s.count), s.mean, s.p50, s.p95, s.p99);
    if (csv) {
      appendf(*csv, "cpu,%s,%zu,%.4f,%.4f,%.4f,%.4f\n", s.name.c_str(), size_t(s.count), s.mean,
              s.p50, s.p95, s.p99);
    }
  }
  return out;
}

std::string gpu_table_text(const RunReport& r, const std::vector<Stage>& gpu, std::string* csv) {
  std::string out = "\n--- per-stage GPU (ms) ---\n";
  // Returning here also leaves the CSV without GPU rows.
  if (!r.gpu_timestamps) {
    out += "(this device does not report GPU timestamps)\n";
    return out;
  }
  append_header(out);
  for (const char* name : kGpuStages) {
    const Stage* stage = find_stage(gpu, name);
    if (!stage || stage->samples.empty()) {
      appendf(out, "%-24s %8s %10s %10s %10s %10s  (never ran)\n", name, "0", "-", "-", "-", "-");
      // The count 0 and four empty fields keep the seven columns of kCsvHeader, so an absent time
      // cannot be mistaken for a measured 0.
      if (csv) appendf(*csv, "gpu,%s,0,,,,\n", name);
      continue;
    }
    const StageSummary s = summarize(*stage);
    appendf(out, kTableRow, s.name.c_str(), size_t(s.count), s.mean, s.p50, s.p95, s.p99);
    if (csv) {
      appendf(*csv, "gpu,%s,%zu,%.4f,%.4f,%.4f,%.4f\n", s.name.c_str(), size_t(s.count), s.mean,
              s.p50, s.p95, s.p99);
    }
  }
  return out;
}

void print_run_report(const RunReport& r) {
  // Leaving this early also means the CSV file is not opened, so an existing one keeps its
  // contents.
  if (r.frame_times.empty()) return;
  std::fputs(frame_report_text(r).c_str(), stdout);
  if (log::level() <= log::info) log::write(log::info, "%s", frame_report_log_line(r).c_str());
  if (!r.profile) return;

  std::FILE* csv_file = nullptr;
  std::string csv;
  if (!r.profile_csv.empty()) {
    csv_file = std::fopen(r.profile_csv.c_str(), "w");
    if (!csv_file && log::level() <= log::error)
      log::write(log::error, "could not open --profile-csv '%s'", r.profile_csv.c_str());
  }
  // Null when no CSV was asked for or the file could not be opened; the tables are printed either
  // way.
  std::string* csv_out = csv_file ? &csv : nullptr;
  if (csv_out) csv = kCsvHeader;
  // Stands in for a list the report does not carry: the CPU table then has only its header, and
  // the GPU table marks its stages as never run.
  static const std::vector<Stage> none;
  std::fputs(cpu_table_text(r, r.cpu ? *r.cpu : none, csv_out).c_str(), stdout);
  std::fputs(gpu_table_text(r, r.gpu ? *r.gpu : none, csv_out).c_str(), stdout);
  if (csv_file) {
    // Buffered data may reach the disk only in fclose, so a full disk can show up there first.
    // Both results are kept apart so that the file is closed even after a short write.
    const bool wrote = std::fwrite(csv.data(), 1, csv.size(), csv_file) == csv.size();
    const bool closed = std::fclose(csv_file) == 0;
    if (wrote && closed) {
      if (log::level() <= log::info)
        log::write(log::info, "wrote --profile-csv to '%s'", r.profile_csv.c_str());
    } else if (log::level() <= log::error) {
      log::write(log::error, "could not write '%s'", r.profile_csv.c_str());
    }
  }
  std::printf("\ndevice             : %s\n", r.device_name.c_str());
}

}  // namespace vrn::prof
