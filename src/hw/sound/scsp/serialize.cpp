// The SCSP's save state: one body for save and load, fields in a fixed
// order. Tables, callbacks and the LFO table choices are not saved; they are
// rebuilt from the registers after a load.
#include <cmath>

#include "hw/sound/scsp/scsp.h"
#include "state/archive.h"

namespace vrn::hw {

void Scsp::serialize(Archive& ar) {
  ar.io_array(m_common);
  for (Slot& s : m_slots) {
    ar.io_array(s.regs);
    ar.io_bool(s.backwards);
    ar.io_bool(s.active);
    ar.io_u32(s.cur_addr);
    ar.io_u32(s.nxt_addr);
    ar.io_u32(s.step);
    Envelope& e = s.env;
    ar.io_i32(e.volume);
    ar.io_i32(e.state);
    ar.io_i32(e.reserved);
    ar.io_i32(e.ar);
    ar.io_i32(e.d1r);
    ar.io_i32(e.d2r);
    ar.io_i32(e.rr);
    ar.io_i32(e.dl);
    ar.io_bool(e.eghold);
    u8 pad[3] = {0, 0, 0};
    ar.io_array(pad);
    ar.io_u16(s.plfo.phase);
    ar.io_i32(s.plfo.phase_step);
    ar.io_u16(s.alfo.phase);
    ar.io_i32(s.alfo.phase_step);
    ar.io_i32(s.number);
    ar.io_u16(s.reserved);
    if (ar.loading()) {
      // The envelope indexes the attenuation table by its volume: a volume
      // outside the 10-bit range or a rate that would push it there is
      // refused rather than trusted.
      ar.check_below(s.number, 32);  // picks the slot's gain
      ar.check_below(e.state, 4);
      ar.check_below(e.dl, 32);
      if (e.volume < 0 || e.volume > 0x3FF0000) ar.fail(), e.volume = 0;
      for (i32* rate : {&e.ar, &e.d1r, &e.d2r, &e.rr})
        if (*rate < 0 || *rate > 0x4000000) ar.fail(), *rate = 0;
    }
  }
  ar.io_array(m_stack);
  ar.io_u8(m_sp);
  ar.check_below(m_sp, 64);
  ar.io_array(m_irq_level);
  for (u32& level : m_irq_level) ar.check_below(level, 8);
  ar.io_u8(m_mslc);
  ar.check_below(m_mslc, 32);
  ar.io_u16(m_monitor);
  ar.io_array(m_midi_out_fifo);
  ar.io_u8(m_midi_out_w);
  ar.io_u8(m_midi_out_r);
  ar.io_array(m_midi_in_fifo);
  ar.io_u8(m_midi_in_w);
  ar.io_u8(m_midi_in_r);
  for (u8* index : {&m_midi_out_w, &m_midi_out_r, &m_midi_in_w, &m_midi_in_r}) ar.check_below(*index, 32);
  for (Timer& t : m_timers) ar.io_u32(t.step);
  for (Timer& t : m_timers) ar.io_u32(t.count);
  for (Timer& t : m_timers) ar.io_i64(t.next);
  ar.io_u32(m_dma.mem_addr);
  ar.io_u16(m_dma.reg_addr);
  ar.io_u16(m_dma.length);
  ar.io_bool(m_dma.gate);
  ar.io_bool(m_dma.direction);
  u16 dma_pad = 0;
  ar.io_u16(dma_pad);
  ar.io_u16(m_mcieb);
  ar.io_u16(m_mcipd);
  m_dsp.serialize(ar);
  ar.io_f32(m_master_volume);
  if (ar.loading() && !(m_master_volume >= 0.0f && m_master_volume <= 1.0f)) {
    ar.fail();
    m_master_volume = 1.0f;
  }
  ar.io_array(m_slot_gains);
  ar.io_bool(m_gains_active);
  ar.io_u64(m_sample_counter);
  // Timers count from the sample counter in signed 64 bits; a real counter
  // needs millions of years to come near the top.
  if (ar.loading() && m_sample_counter >= max_sample_counter) {
    ar.fail();
    m_sample_counter = 0;
  }
  ar.io_u32(m_midi_out_countdown);
  ar.io_u8(m_midi_out_byte);
  ar.io_u32(m_noise);
  u32 reserved[4] = {0, 0, 0, 0};
  ar.io_array(reserved);

  if (ar.loading()) {
    m_active_slots = 0;
    for (Slot& s : m_slots) {
      decode_fields(s);
      setup_lfo(s);
      if (s.active) ++m_active_slots;
    }
  }
}

}  // namespace vrn::hw
