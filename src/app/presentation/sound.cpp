// The running board's sound on the playback device, with four channels when
// surround is on and the board has them, at the family's volume; the
// capture of --dump-audio starts with the first board and takes the
// samples unscaled. A board without sound hardware still leaves a capture
// the run's length, of silence.
#include "app/boot_test.h"
#include "app/families.h"
#include "app/log.h"
#include "app/presentation/pass.h"
#include "hw/sound/sound_board.h"

namespace vrn::presentation {

namespace {

// The rate the boards' sound chips play at.
constexpr u32 silent_capture_rate = 44100;

}  // namespace

void SoundPath::open(const Session& session, osd::AudioOutput& audio, bool paused) {
  if (!session.game_running() || !session.s.game->sound_board) return;
  hw::SoundBoard& board = *session.s.game->sound_board;
  const int channels = session.live.surround && board.supports_quad() ? 4 : 2;
  board.set_quad_output(channels == 4);
  if (audio.is_open()) {
    audio.reopen(board.sample_rate(), channels);
  } else {
    audio.open(board.sample_rate(), channels);
  }
  audio.set_paused(paused);
  const std::string& dump_path = session.o.dump_audio;
  if (m_dump && !dump_path.empty() && !m_dump->is_open() && !m_dump_failed)
    m_dump_failed = !m_dump->open(dump_path, board.sample_rate());
}

void SoundPath::push(const Session& session, osd::AudioOutput& audio, bool rewound,
                     bool paused) {
  hw::SoundBoard* board = session.s.game->sound_board;
  if (!board) {
    if (!rewound) record_silence(session);
    return;
  }
  const int channels = session.live.surround && board->supports_quad() ? 4 : 2;
  if (audio.is_open() && u32(channels) != audio.channels()) open(session, audio, paused);
  if (rewound) {
    board->clear_samples();
    return;
  }
  const std::span<const i16> stereo = board->samples();
  std::span<const i16> played = audio.channels() == 4 ? board->quad_samples() : stereo;
  const u32 volume = session.live.volume_for(game_family(session.s.game->spec));
  if (volume != 100) {
    scale_samples(played, volume, m_scaled);
    played = m_scaled;
  }
  audio.push(played);
  if (m_dump) m_dump->append(stereo);
  board->clear_samples();
}

void SoundPath::record_silence(const Session& session) {
  const std::string& dump_path = session.o.dump_audio;
  if (!m_dump || dump_path.empty() || m_dump_failed) return;
  if (!m_dump->is_open()) {
    m_dump_failed = !m_dump->open(dump_path, silent_capture_rate);
    if (m_dump_failed) return;
    if (log::level() <= log::info)
      log::write(log::info, "--dump-audio: '%s' has no sound board; the capture holds silence",
                 session.s.game->spec.name.c_str());
  }
  // One frame's share of the rate, the fractions carried so the length
  // follows the frames run.
  m_silence_carry += double(silent_capture_rate) / board_frame_rate;
  const size_t frames = size_t(m_silence_carry);
  m_silence_carry -= double(frames);
  m_silence.assign(2 * frames, 0);
  m_dump->append(m_silence);
}

}  // namespace vrn::presentation
