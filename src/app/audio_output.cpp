/*
 * Feeds interleaved 16-bit samples to an output stream, filtering out any constant offset and
 * trimming the queue when it grows too long. Until open succeeds, push and set_paused return at
 * once and queued_ms gives zero, so the program can run on without a device.
 */
#include "app/audio_output.h"

#include "app/log.h"

namespace vrn::osd {

AudioOutput::~AudioOutput() { close(); }

bool AudioOutput::open(u32 rate, int channels) {
  // An open stream keeps its rate and channels whatever is asked for; reopen changes them.
  if (m_open) return true;
  if (rate == 0) {
    if (log::level() <= log::warn) log::write(log::warn, "audio: a sample rate of zero was requested");
    return false;
  }
  m_channels = channels == 4 ? 4 : 2;
  m_last_in.fill(0.0f);
  m_last_out.fill(0.0f);
  if (!platform::audio_start()) {
    if (log::level() <= log::warn) {
      log::write(log::warn, "audio: SDL_InitSubSystem failed: %s", platform::last_error().c_str());
    }
    return false;
  }
  // The priming waits in the queue before the device starts, so it is the
  // first thing the device plays; it bypasses the filter.
  if (!m_stream.open(rate, m_channels, false, size_t(rate) * prime_ms / 1000)) {
    if (log::level() <= log::warn) {
      log::write(log::warn, "audio: no output device (%s); running silent",
                 platform::last_error().c_str());
    }
    // Balances audio_start here, because close returns early while m_open is false.
    platform::audio_stop();
    return false;
  }
  m_open = true;
  m_rate_hz = rate;
  // 31.415928 is 2 pi times 5 Hz; at 44100 Hz the pole is about 0.99929.
  m_dc_pole = 1.0f - 31.415928f / float(rate);  // corner near 5 Hz
  const char* layout = m_channels == 4 ? "quad" : "stereo";
  int device_rate = 0, device_channels = 0, buffer_frames = 0;
  if (log::level() <= log::info) {
    if (m_stream.device_format(device_rate, device_channels, buffer_frames)) {
      log::write(log::info, "audio: %u Hz %s into a %d Hz %d-channel device, %d-frame buffer", rate,
                 layout, device_rate, device_channels, buffer_frames);
    } else {
      log::write(log::info, "audio: %u Hz %s", rate, layout);
    }
  }
  return true;
}

void AudioOutput::close() {
  if (!m_open) return;
  m_stream.close();
  platform::audio_stop();
  m_open = false;
}

bool AudioOutput::reopen(u32 rate, int channels) {
  close();
  return open(rate, channels);
}

u64 AudioOutput::queued_ms() const {
  if (!m_open || m_rate_hz == 0) return 0;
  // A sample takes two bytes: at 48000 Hz stereo, 19200 bytes are 4800 frames, or 100 ms.
  const u64 queued = m_stream.queued_bytes();
  if (queued == 0) return 0;
  // Whole frames first, then milliseconds.
  return queued / (m_channels * 2) * 1000 / m_rate_hz;
}

void AudioOutput::push(std::span<const i16> samples) {
  if (!m_open || samples.empty()) return;
  if (queued_ms() > trim_threshold_ms) {
    const u64 target = u64(m_rate_hz) * m_channels * 2 * prime_ms / 1000;
    m_stream.drop_oldest_to(u32(target));
    if (!m_overflow_logged) {
      m_overflow_logged = true;
      if (log::level() <= log::debug) {
        log::write(log::debug,
                   "audio: the queue overflowed and was trimmed; expected when running faster "
                   "than real time");
      }
    }
  }
  m_out.resize(samples.size());
  const u32 channels = m_channels;
  for (size_t i = 0; i < samples.size(); ++i) {
    const size_t c = i % channels;
    const float x = float(samples[i]);
    // A steady input has no difference from its predecessor, so the output decays by the pole:
    // 1000 held at 44100 Hz gives 1000, then about 999.29. State is kept per channel between
    // pushes, so each push must start on the first channel.
    const float y = (x - m_last_in[c]) + m_last_out[c] * m_dc_pole;
    m_last_in[c] = x;
    m_last_out[c] = y;
    // A jump from a settled -32768 to 32767 gives about 65535, and converting a float outside the
    // range of i16 is undefined.
    const float clamped = y < -32768.0f ? -32768.0f : (y > 32767.0f ? 32767.0f : y);
    m_out[i] = i16(clamped);
  }
  if (!m_stream.push(m_out.data(), m_out.size()) && log::level() <= log::warn) {
    log::write(log::warn, "audio: SDL_PutAudioStreamData failed: %s", platform::last_error().c_str());
  }
}

void AudioOutput::set_paused(bool paused) {
  if (!m_open) return;
  if (paused) {
    // Emptying the queue keeps sound from before the pause from playing on resume.
    m_stream.clear();
    m_stream.pause(true);
  } else {
    m_stream.pause(false);
  }
}

}  // namespace vrn::osd
