/*
 * Follows profiling data from single samples to the printed report. A Stage gathers durations in
 * milliseconds, summarize() reduces them to a count, mean and percentiles, and the text functions
 * lay the results out as tables, CSV rows and a log line. Most of that text is compared character
 * for character, so a changed column width or number of decimals needs the same edit here. The
 * last test drives the path through print_run_report(), with stdout captured and real files in a
 * temporary folder.
 */
#include "app/prof.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <thread>

#include "app/log.h"

namespace vrn::prof {
namespace {

namespace fs = std::filesystem;

std::vector<double> one_to(int n) {
  std::vector<double> v(static_cast<size_t>(n));
  std::iota(v.begin(), v.end(), 1.0);
  return v;
}

// The expected values fit an index of p * (n - 1) rounded down, with no interpolation. For 100
// samples and p = 0.95 that is 94.05, so index 94 and value 95; for 10 samples 0.95 gives 8.55 and
// 0.99 gives 8.91, both index 8 and value 9. An empty list yields 0 rather than an error.
TEST(Percentile, nearest_rank_below) {
  struct Case {
    const char* label;
    std::vector<double> samples;
    double p;
    double expected;
  };
  const Case cases[] = {
      {"1..100 p50 is index 49", one_to(100), 0.5, 50.0},
      {"1..100 p95 is index 94", one_to(100), 0.95, 95.0},
      {"1..100 p99 is index 98", one_to(100), 0.99, 99.0},
      {"10 samples p50 is the 5th smallest", one_to(10), 0.5, 5.0},
      {"10 samples p95 is the 9th smallest", one_to(10), 0.95, 9.0},
      {"10 samples p99 is the 9th smallest", one_to(10), 0.99, 9.0},
      {"unsorted input is sorted first", {9, 1, 5, 3, 7}, 0.5, 5.0},
      {"one sample", {4.25}, 0.99, 4.25},
      {"no samples", {}, 0.5, 0.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(percentile(c.samples, c.p), c.expected) << c.label;
}

TEST(Percentile, summary_of_one_sample_is_that_sample_everywhere) {
  Stage stage("run_frame");
  stage.add(3.5);
  const StageSummary s = summarize(stage);
  EXPECT_EQ(s.count, 1u);
  EXPECT_DOUBLE_EQ(s.mean, 3.5);
  EXPECT_DOUBLE_EQ(s.p50, 3.5);
  EXPECT_DOUBLE_EQ(s.p95, 3.5);
  EXPECT_DOUBLE_EQ(s.p99, 3.5);
  // Without samples the mean has no divisor, so the summary must come back as zeros and not as
  // NaN.
  const StageSummary empty = summarize(Stage("m3_build"));
  EXPECT_EQ(empty.count, 0u);
  EXPECT_EQ(empty.mean, 0.0);
  EXPECT_EQ(empty.p99, 0.0);
}

// The sample is added when the timer leaves its scope, which is why each timer sits in its own
// braces and the stage is inspected after them.
TEST(ScopedTimer, records_only_when_enabled) {
  Stage stage("run_frame");
  { ScopedTimer off(&stage, false); }
  EXPECT_TRUE(stage.samples.empty());
  {
    ScopedTimer on(&stage, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // An assertion that ends the test, because the next lines index samples[0].
  ASSERT_EQ(stage.samples.size(), 1u);
  // sleep_for waits at least the time asked, so 2.0 is a firm lower bound. The two limits also pin
  // the unit: the same sleep would read about 0.002 in seconds and at least 2000 in microseconds.
  EXPECT_GE(stage.samples[0], 2.0);
  EXPECT_LT(stage.samples[0], 2000.0);
  { ScopedTimer no_stage(nullptr, true); }  // nothing to record into
}

TEST(Stages, creation_and_report_orders_name_the_same_stages) {
  std::vector<Stage> cpu = make_cpu_stages();
  ASSERT_EQ(cpu.size(), 22u);
  EXPECT_EQ(cpu.front().name, "run_frame");
  EXPECT_EQ(cpu.back().name, "m3_record_3d");
  // Looks up each name of the report order in the created list; a name without a stage comes back
  // as a null pointer.
  for (const char* name : kCpuStageOrder) EXPECT_NE(find_stage(cpu, name), nullptr) << name;
  EXPECT_EQ(find_stage(cpu, "gpu_poly3d"), nullptr);
  // Room for at least 600 samples with an argument of 5, so that many can be added to a stage
  // before its vector has to reallocate.
  reserve_stages(cpu, 5);
  EXPECT_GE(cpu[3].samples.capacity(), 600u);
  EXPECT_EQ(make_gpu_stages().size(), 5u);
}

// CpuStage values serve as direct indexes into the vector from make_cpu_stages(). An enumerator
// inserted without a stage at the same position would shift the later ones, and their times would
// be recorded under the wrong names.
TEST(Stages, positions_reach_the_stage_of_that_name) {
  const std::vector<Stage> cpu = make_cpu_stages();
  const std::pair<CpuStage, const char*> cases[] = {
      {CpuStage::run_frame, "run_frame"},
      {CpuStage::command_recording, "command_recording"},
      {CpuStage::present_wait, "present_wait"},
      {CpuStage::cpu_i960, "cpu_i960"},
      {CpuStage::cpu_sound, "cpu_sound"},
      {CpuStage::m3_build_wait, "m3_build_wait"},
      {CpuStage::m3_record_3d, "m3_record_3d"},
  };
  for (const auto& [stage, name] : cases) EXPECT_EQ(cpu[size_t(stage)].name, name);
}

// elapsed_s and seconds differ on purpose: 5.04 is the measured time and prints as 5.0s, while
// seconds is the value echoed as --duration 5.
RunReport report_with(const std::vector<double>& frames) {
  RunReport r;
  r.renderer = "software";
  r.game = "tv2a_pict";
  r.elapsed_s = 5.04;
  r.frames_presented = u32(frames.size());
  r.frame_times = frames;
  r.throttle = false;
  r.seconds = 5;
  r.coin_at = 100;
  r.nvram_dir = "nv";
  return r;
}

TEST(Report, frame_times_block) {
  const std::vector<double> frames = {10, 20, 20, 40};
  RunReport r = report_with(frames);
  // The mean is 90 / 4 = 22.5 ms, and 1000 / 22.5 gives 44.44 fps. The percentiles take indexes 1,
  // 2 and 2 of the four sorted times, all 20 ms, so the single 40 ms frame shows in the mean
  // alone.
  EXPECT_EQ(frame_report_text(r),
            "\n=== software renderer, tv2a_pict, 5.0s ===\n"
            "frames presented  : 4\n"
            "average fps        : 44.44 (22.500 ms/frame mean)\n"
            "p50 / p95 / p99 ms : 20.000 / 20.000 / 20.000 (50.00 / 50.00 / 50.00 fps)\n"
            "throttled          : no\n");
  r.async_software = true;
  r.snapshots_copied = 2;
  r.frames_submitted = 4;
  r.game.clear();
  r.throttle = true;
  const std::string text = frame_report_text(r);
  EXPECT_NE(text.find("=== software renderer, no game, 5.0s ===\n"), std::string::npos);
  EXPECT_NE(text.find("texture snapshots  : 2 of 4 frames copied texture RAM\n"), std::string::npos);
  EXPECT_NE(text.find("throttled          : yes\n"), std::string::npos);
  EXPECT_EQ(frame_report_log_line(r),
            "software: 4 frame(s) over 5.0s, average 44.44 fps (p50 20.000 / p95 20.000 / p99 "
            "20.000 ms), throttle on");
}

// run_frame gets its samples after cpu_i960 yet is printed first, so rows do not follow the order
// of recording. Its samples 1 and 3 average 2, while every percentile is 1: with two samples even
// 0.99 * 1 rounds down to index 0.
TEST(Report, stage_tables_leave_out_cpu_stages_without_samples) {
  std::vector<Stage> cpu = make_cpu_stages();
  find_stage(cpu, "cpu_i960")->add(2.0);
  find_stage(cpu, "run_frame")->add(1.0);
  find_stage(cpu, "run_frame")->add(3.0);
  std::vector<Stage> gpu = make_gpu_stages();
  gpu[1].add(0.5);
  const std::vector<double> frames = {16.0};
  RunReport r = report_with(frames);
  r.gpu_timestamps = true;
  std::string csv;
  EXPECT_EQ(cpu_table_text(r, cpu, &csv),
            "\n--- per-stage CPU (ms), tv2a_pict, --duration 5, --coin-at 100, --nvram nv ---\n"
            "stage                     samples       mean        p50        p95        p99\n"
            "run_frame                       2     2.0000     1.0000     1.0000     1.0000\n"
            "cpu_i960                        1     2.0000     2.0000     2.0000     2.0000\n");
  EXPECT_EQ(csv,
            "cpu,run_frame,2,2.0000,1.0000,1.0000,1.0000\n"
            "cpu,cpu_i960,1,2.0000,2.0000,2.0000,2.0000\n");
  // Emptied so that the comparison below sees the GPU rows alone.
  csv.clear();
  EXPECT_EQ(gpu_table_text(r, gpu, &csv),
            "\n--- per-stage GPU (ms) ---\n"
            "stage                     samples       mean        p50        p95        p99\n"
            "gpu_texture_decode              0          -          -          -          -  (never ran)\n"
            "gpu_poly3d                      1     0.5000     0.5000     0.5000     0.5000\n"
            "gpu_composite                   0          -          -          -          -  (never ran)\n"
            "gpu_present                     0          -          -          -          -  (never ran)\n"
            "gpu_tilemap_compose             0          -          -          -          -  (never ran)\n");
  // A stage without samples keeps its four empty fields, so each row has the same seven columns.
  EXPECT_EQ(csv,
            "gpu,gpu_texture_decode,0,,,,\n"
            "gpu,gpu_poly3d,1,0.5000,0.5000,0.5000,0.5000\n"
            "gpu,gpu_composite,0,,,,\n"
            "gpu,gpu_present,0,,,,\n"
            "gpu,gpu_tilemap_compose,0,,,,\n");
  r.gpu_timestamps = false;
  EXPECT_EQ(gpu_table_text(r, gpu, nullptr),
            "\n--- per-stage GPU (ms) ---\n(this device does not report GPU timestamps)\n");
}

// The CSV file beside the tables: written, and a path that cannot be opened
// is reported while the tables still print.
TEST(Report, csv_file) {
  // The process id keeps test processes running at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("vrn_prof_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The log level is shared by the whole process, so it is put back once the reports are printed.
  const int level = log::level();
  log::set_level(log::info);
  ASSERT_TRUE(log::open_file((dir / "log.txt").string()));

  std::vector<Stage> cpu = make_cpu_stages();
  cpu[0].add(1.0);
  std::vector<Stage> gpu = make_gpu_stages();
  const std::vector<double> frames = {16.0, 17.0};
  RunReport r = report_with(frames);
  r.profile = true;
  // The report holds the addresses of both lists, so they have to outlive it.
  r.cpu = &cpu;
  r.gpu = &gpu;
  r.device_name = "llvmpipe";
  r.profile_csv = (dir / "p.csv").string();
  testing::internal::CaptureStdout();
  print_run_report(r);
  // The folder "missing" is not created, so opening the file fails. The path stays in r and is
  // used again for the log check below.
  r.profile_csv = (dir / "missing" / "p.csv").string();
  print_run_report(r);
  // frames_presented is still 2 here; the empty list of times is what silences the report.
  r.frame_times = {};
  print_run_report(r);  // nothing was timed: nothing is printed
  const std::string out = testing::internal::GetCapturedStdout();
  // Closed before it is read back, so that buffered lines have reached the file.
  log::close_file();
  log::set_level(level);

  std::ifstream in(dir / "p.csv");
  const std::string csv{std::istreambuf_iterator<char>(in), {}};
  // gpu has stages too, but none of them has a sample and no GPU row is expected in the file.
  EXPECT_EQ(csv, std::string(kCsvHeader) + "cpu,run_frame,1,1.0000,1.0000,1.0000,1.0000\n");
  std::ifstream log_in(dir / "log.txt");
  const std::string log_text{std::istreambuf_iterator<char>(log_in), {}};
  EXPECT_NE(log_text.find("wrote --profile-csv to '" + (dir / "p.csv").string() + "'"),
            std::string::npos);
  EXPECT_NE(log_text.find("could not open --profile-csv '" + r.profile_csv + "'"), std::string::npos);
  size_t reports = 0;
  // Stepping one past each match keeps find() from returning the same one forever.
  for (size_t at = 0; (at = out.find("\ndevice             : llvmpipe\n", at)) != std::string::npos;
       ++at)
    ++reports;
  EXPECT_EQ(reports, 2u);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vrn::prof
