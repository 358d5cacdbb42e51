/*
 * Builds the boot test's text report in one string and dispatches the coprocessor maths check.
 * boot_test_report adds the main CPU's figures, then the section of the first board view that is
 * set, then the sound link and sound board, and last the speed against real time. The helpers take
 * the string by reference and append labelled lines, so the order of the calls is the order of the
 * report. The counters are read as the machine left them, so the report belongs after the last
 * frame.
 */
#include "app/boot_test.h"
#include "app/diag.h"
#include "app/text_format.h"
#include "hw/i8251.h"
#include "hw/model1/model1.h"
#include "hw/model2/copro_tgp.h"
#include "hw/model2/model2.h"
#include "hw/model2/model2b.h"
#include "hw/model2/model2c.h"
#include "hw/model2/model2o.h"
#include "hw/model2/model2_machine_base.h"
#include "hw/sound/m1_audio.h"
#include "hw/sound/model2_sound.h"
#include "hw/sound/sound_board.h"

namespace vrn {
namespace {

using ull = unsigned long long;

// The leading space lets the word follow a state text directly in a "%s%s" format; a running core
// adds nothing.
const char* halted(bool on) { return on ? " HALTED" : ""; }

// A core's fault message may end its line itself; the report ends it once.
std::string one_line(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Line ends are stripped from the back one at a time, so "\r\n" loses both characters. Breaks
  // inside the text stay, and a text of line ends alone comes out empty.
  return text;
}

// Shared by the TGP, SHARC and TGPx4 sections. The sizes are what is still queued when the report
// is made, while the peaks come from the run. The peaks are cast because %zu needs exactly a
// size_t in a variable argument list.
void append_fifos(std::string& out, const hw::CoproFifo& in, const hw::CoproFifo& out_fifo) {
  appendf(out, "copro fifos       : in %zu (peak overflow %zu), out %zu (peak overflow %zu)\n",
          in.size(), size_t(in.m_overflow_peak), out_fifo.size(), size_t(out_fifo.m_overflow_peak));
}

// The TGP board of the 2A-CRX and base Model 2 boards.
void append_tgp(std::string& out, const hw::CoproTgp& tgp) {
  const hw::CoproTgp::Counters& c = tgp.m_counters;
  appendf(out, "copro uploaded    : %u word(s)\n", tgp.m_upload_count);
  appendf(out, "copro instructions: %llu\n", ull(tgp.m_core.m_total_cycles));
  appendf(out, "copro state       : %s%s\n", tgp.m_core.state_text().c_str(),
          halted(tgp.m_core.m_halted));
  append_fifos(out, tgp.m_in_fifo, tgp.m_out_fifo);
  appendf(out, "copro work        : %llu command(s), %llu result(s), %llu table lookup(s)\n",
          ull(c.commands), ull(c.results), ull(c.table_lookups));
  appendf(out, "copro memory      : display list %llu read / %llu written, data ROM %llu read\n",
          ull(c.buffer_reads), ull(c.buffer_writes), ull(c.data_rom_reads));
}

// The Model 1 board's TGP and the polygons of its last frame.
void append_model1(std::string& out, const hw::Model1& board) {
  const hw::Model1Tgp& tgp = board.m_tgp;
  appendf(out, "tgp instructions  : %llu\n", ull(tgp.m_core.m_total_cycles));
  appendf(out, "tgp state         : %s%s\n", tgp.m_core.state_text().c_str(),
          halted(tgp.m_core.m_halted));
  // Fill levels alone, without overflow peaks, so this line does not go through append_fifos.
  appendf(out, "tgp fifos         : in %zu, out %zu\n", tgp.m_in_fifo.size(), tgp.m_out_fifo.size());
  appendf(out, "polygons          : %zu\n", board.render_frame().polygons.size());
}

// The SHARC of the 2B-CRX board.
void append_sharc(std::string& out, const hw::CoproSharc& sharc) {
  appendf(out, "copro uploaded    : %u 16-bit word(s)\n", sharc.m_upload_count);
  appendf(out, "copro instructions: %llu\n", ull(sharc.m_core.total_instructions()));
  appendf(out, "copro state       : %s%s\n", sharc.m_core.state_text().c_str(),
          halted(sharc.m_core.m_halted));
  append_fifos(out, sharc.m_in_fifo, sharc.m_out_fifo);
}

// The TGPx4 of the 2C-CRX board.
void append_tgpx4(std::string& out, hw::CoproTgpx4& tgpx4) {
  // Two host writes make one program word. The division drops an unpaired write: 7 writes are
  // shown as 3 words.
  appendf(out, "copro uploaded    : %u host write(s), %u program word(s)\n", tgpx4.m_upload_count,
          tgpx4.m_upload_count / 2);
  appendf(out, "copro instructions: %llu\n", ull(tgpx4.m_core.m_instructions));
  appendf(out, "copro state       : %s%s\n", tgpx4.m_core.state_text().c_str(),
          halted(tgpx4.m_core.m_halted));
  // The fault text is used only when the core has faulted. The string one_line returns is a
  // temporary that lives until the end of this whole call, so its c_str() is valid while the line
  // is formatted; do not keep the pointer beyond it.
  appendf(out, "copro faulted     : %s\n",
          tgpx4.m_core.m_faulted ? one_line(tgpx4.m_core.m_fault_text).c_str() : "no");
  append_fifos(out, tgpx4.m_in_fifo, tgpx4.m_out_fifo);
}

// The Z80 I/O board of the base Model 2 board.
void append_io_board(std::string& out, const hw::Model2Original::IoBoardInfo& io) {
  appendf(out, "io board          : %s, %s, z80 pc %04x sp %04x%s\n", io.name,
          io.firmware ? "firmware loaded" : "NO FIRMWARE", io.pc, io.sp, halted(io.halted));
  appendf(out, "io board z80      : %llu instruction(s), %llu cycle(s)\n", ull(io.instructions),
          ull(io.cycles));
  appendf(out,
          "io board traffic  : dual-port RAM %llu read / %llu written, %llu conversion(s), %llu "
          "output latch(es)\n",
          ull(io.shared_reads), ull(io.shared_writes), ull(io.conversions), ull(io.output_latches));
  // Printed when at least one of the three counters is non-zero, so a run that never touched this
  // hardware gets no line of zeros.
  if (io.gun_writes || io.gun_reads || io.timer_interrupts)
    appendf(out,
            "io board gun fpga : %llu configuration word(s), %llu coordinate read(s), %llu timer "
            "interrupt(s)\n",
            ull(io.gun_writes), ull(io.gun_reads), ull(io.timer_interrupts));
  appendf(out, "io board unmapped : %llu read(s), %llu write(s), %llu I/O port access(es)\n",
          ull(io.unmapped_reads), ull(io.unmapped_writes), ull(io.port_accesses));
}

// The board's own lines: its coprocessor and, where it has one, its I/O
// board, from the first board view the game has.
void append_board_section(std::string& out, const LoadedGame& game) {
  // The views are tested in this order and the first non-null one ends the search. A game with
  // none of them adds no lines. A new board type needs a branch here to appear in the report.
  if (const hw::Model2* board = game.model2) {
    append_tgp(out, board->m_copro);
  } else if (const hw::Model2Original* base = game.model2_original) {
    append_tgp(out, base->m_copro);
    append_io_board(out, base->io_board_info());
  } else if (const hw::Model2B* board = game.model2b) {
    append_sharc(out, board->m_copro);
  } else if (const hw::Model1* board = game.model1) {
    append_model1(out, *board);
  } else if (hw::Model2C* board = game.model2c) {
    append_tgpx4(out, board->m_copro);
  }
}

// The Model 1 sound board: its 68000, link, FM chip and both MultiPCMs.
void append_m1_audio(std::string& out, hw::M1Audio& board) {
  const hw::M1Audio::Counters& c = board.counters();
  const hw::Ym3438& fm = board.fm();
  appendf(out, "sound 68000       : %s\n", board.cpu().state_text().c_str());
  appendf(out, "sound cycles      : %llu\n", ull(board.cpu().total_cycles()));
  appendf(out, "sound link (board): %llu byte(s) in, %llu out, %llu reg read(s), %llu reg write(s)\n",
          ull(c.serial_in), ull(c.serial_out), ull(c.serial_reads), ull(c.serial_writes));
  appendf(out, "sound ym3438      : %llu write(s), %llu status read(s) (%llu non-zero)\n",
          ull(c.ym_writes), ull(c.ym_status_reads), ull(c.ym_nonzero_status));
  appendf(out, "ym3438 audio      : %llu sample(s) at %u Hz, peak %d/32767\n",
          ull(fm.samples_generated()), fm.fm_rate(), fm.peak());
  appendf(out, "ym3438 timers     : %llu A, %llu B, %llu irq change(s)\n", ull(fm.timer_a_expiries()),
          ull(fm.timer_b_expiries()), ull(fm.irq_changes()));
  appendf(out, "sound unmapped    : %llu read(s), %llu write(s)\n", ull(c.unmapped_reads),
          ull(c.unmapped_writes));
  // These three arrays run in parallel: index 0 must be the first chip in each of them, or one
  // chip's writes would be printed beside the other's audio. The label adds 1, so index 0 prints
  // as "multipcm 1".
  const hw::MultiPcm* chips[2] = {&board.pcm1(), &board.pcm2()};
  const u64 writes[2] = {c.pcm1_writes, c.pcm2_writes};
  const u64 banks[2] = {c.pcm1_bank_writes, c.pcm2_bank_writes};
  for (u32 i = 0; i < 2; ++i) {
    appendf(out, "multipcm %u        : %llu reg write(s), %llu bank write(s), %llu key-on(s), %u sounding now\n",
            i + 1, ull(writes[i]), ull(banks[i]), ull(chips[i]->key_ons()), chips[i]->active_voices());
    appendf(out, "multipcm %u audio  : %llu sample(s) at %u Hz, peak %d/32767\n", i + 1,
            ull(chips[i]->frames_rendered()), chips[i]->sample_rate(), chips[i]->peak());
  }
  appendf(out, "sound dropped     : %llu sample(s)\n", ull(c.dropped_samples));
}

// A missing board and a board without a program each get one line and end the section, so no
// counters are printed for a sound CPU that had nothing to run.
void append_sound_section(std::string& out, const LoadedGame& game) {
  hw::SoundBoard* sound = game.sound_board;
  if (!sound) {
    out += "sound board       : none\n";
    return;
  }
  if (!sound->has_program()) {
    out += "sound 68000       : no program ROM\n";
    return;
  }
  // The concrete class decides which counters exist. dynamic_cast gives null for the wrong class,
  // so the next one is tried; a board of neither class adds no lines.
  if (auto* board = dynamic_cast<hw::Model2Sound*>(sound)) {
    const hw::Model2Sound::Counters& c = board->counters();
    const hw::Scsp::Statistics& scsp = board->scsp().statistics();
    appendf(out, "sound 68000       : %s\n", board->cpu().state_text().c_str());
    appendf(out, "sound cycles      : %llu\n", ull(board->cpu().total_cycles()));
    appendf(out, "sound scsp        : %llu write(s), %llu read(s)\n", ull(c.scsp_writes),
            ull(c.scsp_reads));
    appendf(out, "sound samples     : %llu read(s), banking %llu write(s)\n",
            ull(c.sample_rom_reads), ull(c.bank_writes));
    appendf(out, "sound unmapped    : %llu read(s), %llu write(s)\n", ull(c.unmapped_reads),
            ull(c.unmapped_writes));
    // Mixes two sources: samples and peak come from the SCSP's own statistics, the dropped count
    // from the board around it.
    appendf(out, "scsp audio        : %llu sample(s) at %u Hz, peak %d/32767, %llu dropped\n",
            ull(scsp.samples), board->sample_rate(), scsp.peak, ull(c.dropped_frames));
    appendf(out, "scsp slots        : %llu key-on(s), %u sounding now\n", ull(scsp.key_ons),
            board->active_voices());
    appendf(out, "scsp events       : %llu timer irq(s), %llu DMA(s), MIDI %llu in / %llu out\n",
            ull(scsp.timer_firings), ull(scsp.dma_starts), ull(scsp.midi_in_bytes),
            ull(scsp.midi_out_bytes));
  } else if (auto* m1 = dynamic_cast<hw::M1Audio*>(sound)) {
    append_m1_audio(out, *m1);
  }
}

}  // namespace

// Both game.machine and game.model2_base are dereferenced without a test, so the caller must have
// loaded a Model 1 or Model 2 game.
std::string boot_test_report(const LoadedGame& game, double wall_seconds) {
  const hw::Machine& machine = *game.machine;
  const hw::Model2MachineBase& board = *game.model2_base;
  std::string out = "\n=== boot test ===\n";
  appendf(out, "frames run        : %llu\n", ull(machine.frames_run()));
  appendf(out, "instructions      : %llu\n", ull(machine.cpu_state().instructions));
  appendf(out, "master cycles     : %llu\n", ull(machine.master_cycles()));
  {
    // A local copy keeps the fault string alive while one_line and the formatting use it.
    const hw::CpuState cpu = machine.cpu_state();
    appendf(out, "faulted           : %s\n", cpu.faulted ? one_line(cpu.fault).c_str() : "no");
  }
  {
    const hw::CpuState cpu = machine.cpu_state();
    appendf(out, "cpu state         : %s%s\n", cpu.registers.c_str(), halted(cpu.halted));
  }
  appendf(out, "interrupts        : intena %03x intreq %03x\n", board.intena(), board.intreq());
  append_board_section(out, game);
  // Games without a sound link leave the pointer null and get no line.
  if (const hw::I8251* link = game.sound_link) {
    appendf(out,
            "sound link        : %llu byte(s) to the board, %llu back, %llu overrun(s), %llu status "
            "reads\n",
            ull(link->m_bytes_sent), ull(link->m_bytes_received), ull(link->m_overruns),
            ull(link->m_status_reads));
  }
  append_sound_section(out, game);
  // Emulated time follows from the frame count and the boards' frame rate: 600 frames are about
  // 10.43 s, and if they took 2 s of wall time the line ends in 5.22x.
  const double emulated = double(machine.frames_run()) / board_frame_rate;
  // A wall time of zero prints a speed of 0.00x instead of dividing by zero.
  appendf(out, "wall time         : %.2f s for %.2f s emulated (%.2fx)\n", wall_seconds, emulated,
          wall_seconds > 0.0 ? emulated / wall_seconds : 0.0);
  out += "\n";
  return out;
}

// The check runs for the model2 and model2_original views. Other boards return true, which
// run_boot_test takes as a pass, so having no such test does not fail the run.
bool boot_test_copro_maths(LoadedGame& game) {
  if (hw::Model2* board = game.model2) return diag::test_copro_maths(board->m_copro);
  if (hw::Model2Original* board = game.model2_original) return diag::test_copro_maths(board->m_copro);
  return true;
}

}  // namespace vrn
