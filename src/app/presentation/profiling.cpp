// --profile's stage lists and what fills them beyond the timed calls: the
// machine's own times, the GPU's and the Model 3 builder's; the report
// after the run.
#include <iterator>

#include "app/log.h"
#include "app/platform/platform.h"
#include "app/presentation/pass.h"
#include "hw/model2/model2_machine_base.h"

namespace vrn::presentation {

// The lists are built even without --profile, because stage() indexes them by enum value and
// time() calls it for untimed frames too. This therefore has to run before the first timer; only
// the room for samples depends on the option.
void Profiler::set_up(const Options& o) {
  m_cpu_stages = prof::make_cpu_stages();
  m_gpu_stages = prof::make_gpu_stages();
  if (o.profile) {
    prof::reserve_stages(m_cpu_stages, o.seconds);
    prof::reserve_stages(m_gpu_stages, o.seconds);
  }
}

// Does not test m_active, so each call adds a sample to all four stages. Times arrive in
// nanoseconds and are stored in milliseconds: 2,500,000 becomes 2.5. Without a board the geometry
// stage gets 0.0 and so keeps step with the other three.
void Profiler::sample_machine(const hw::Machine& machine, const hw::Model2MachineBase* board) {
  stage(prof::CpuStage::geometry_engine)->add(board ? double(board->geometry_time_ns()) / 1e6 : 0.0);
  stage(prof::CpuStage::cpu_i960)->add(double(machine.m_main_cpu_ns) / 1e6);
  stage(prof::CpuStage::cpu_copro)->add(double(machine.m_copro_ns) / 1e6);
  stage(prof::CpuStage::cpu_sound)->add(double(machine.m_sound_ns) / 1e6);
}

void Profiler::sample_gpu(const render::Backend& backend) {
  const render::GpuTimings timings = backend.gpu_timings();
  // The position in this array picks the stage: entry 1, poly3d, goes to m_gpu_stages[1]. The
  // assertion below compares only the lengths, so a reordering on one side would compile and file
  // times under the wrong stage.
  const render::GpuTimings::Entry* entries[] = {&timings.texture_decode, &timings.poly3d,
                                                &timings.composite, &timings.present,
                                                &timings.tilemap_compose};
  static_assert(std::size(entries) == prof::kGpuStages.size());
  // An entry that is not valid is left out instead of counted as zero, so the GPU stages can end
  // up with different numbers of samples.
  for (size_t i = 0; i < std::size(entries); ++i)
    if (entries[i]->valid) m_gpu_stages[i].add(entries[i]->ms);
  // The flag keeps the warning to one per Profiler, though this may be called for many frames.
  if (!backend.has_gpu_timestamps() && !m_warned_no_gpu_timestamps) {
    m_warned_no_gpu_timestamps = true;
    if (log::level() <= log::warn)
      log::write(log::warn,
                 "this device does not report GPU timestamps; --profile's GPU-side figures will "
                 "be empty, not zero");
  }
}

// The recording of the 3D commands is timed only when frames are built one
// behind.
void Profiler::sample_model3(const render::Backend& backend, bool model3_async) {
  // Checked here, so an untimed frame returns before the backend is asked for its timings.
  if (!m_active) return;
  const render::Model3Timings t = backend.model3_timings();
  stage(prof::CpuStage::m3_build)->add(t.build_ms);
  stage(prof::CpuStage::m3_textures)->add(t.textures_ms);
  stage(prof::CpuStage::m3_tilegen)->add(t.tilegen_ms);
  stage(prof::CpuStage::m3_scene)->add(t.scene_ms);
  stage(prof::CpuStage::m3_plan)->add(t.plan_ms);
  if (model3_async) stage(prof::CpuStage::m3_record_3d)->add(t.record_3d_ms);
}

void Profiler::end_command_recording() {
  // Zero means that no recording is being timed, so the call does nothing on untimed frames.
  // Resetting it below limits each start to one sample.
  if (m_command_recording_start_ns == 0) return;
  stage(prof::CpuStage::command_recording)
      ->add(double(prof::steady_now_ns() - m_command_recording_start_ns) / 1e6);
  m_command_recording_start_ns = 0;
}

void Profiler::print_report(const Session& session, const Presentation& view,
                            const LoopState& loop) const {
  // With no frame times nothing is printed, not even the stage tables of --profile.
  if (m_frame_times.empty()) return;
  const Options& o = session.o;
  const Config& live = session.live;
  prof::RunReport report;
  report.renderer = o.software_backend ? "software" : view.renderer_label;
  report.game = session.game_running() ? session.s.game->spec.name : std::string();
  // Wall time from the loop's start to this call, not the sum of the frame times.
  report.elapsed_s = double(platform::now_ns() - loop.start_ns) / 1e9;
  report.frames_presented = loop.frames_presented;
  report.frame_times = m_frame_times;
  report.throttle = live.throttle;
  report.seconds = o.seconds;
  report.nvram_dir = live.nvram_dir;
  // The backend and the asynchronous renderer are dereferenced from here on, so the report has to
  // be printed before tear_down destroys them.
  report.device_name = view.backend->device_name();
  report.async_software = view.software_async;
  report.snapshots_copied = view.async_renderer->texture_copies();
  report.frames_submitted = view.async_renderer->submits();
  report.profile = o.profile;
  report.coin_at = o.coin_at;
  report.profile_csv = o.profile_csv;
  // The report only points to the stage lists, which stay owned by this object and must outlive
  // it.
  report.cpu = &m_cpu_stages;
  report.gpu = &m_gpu_stages;
  report.gpu_timestamps = view.backend->has_gpu_timestamps();
  prof::print_run_report(report);
}

}  // namespace vrn::presentation
