// sound_board_render: runs one sound board on a program and its ROMs for a
// number of frames, sends command bytes at given frames, and writes what it
// produced as WAV files, so that tones, timing and states can be measured
// from outside with sox, numpy and cmp.
//
//   sound_board_render --board KIND --frames N [options]
//
// Boards: m1 (the Model 1 sound board), model2 (the Model 2 sound board),
// model3 (the Model 3 sound board through its port), dsb2 and dsbz80 (a
// digital sound board alone, fed bytes and mixed into silence at --rate Hz).
// Options:
//   --program FILE        the board's program (for dsb2/dsbz80 the digital board's)
//   --pcm1 FILE --pcm2 FILE   the MultiPCM sample ROMs (m1)
//   --samples FILE        the SCSP sample ROM (model2, model3)
//   --mpeg-program FILE   the digital board's program (m1; model2 and model3 with --dsb)
//   --mpeg FILE           the MPEG ROM
//   --dsb dsb1|dsb2       the digital board that gets them on model2 and model3
//   --set NAME            the set name for the Model 2 board's per-game tables
//   --audio stereo|quad|quadmix   the Model 3 game's audio mode
//   --quad FILE.wav       the Model 3 board's four-channel output
//   --frame-units N       master units a frame (default 434600: 17.384 ms at
//                         25 MHz), PowerPC cycles on model3 (default 1147344)
//   --slices N            run calls a frame (default 16)
//   --bytes F:B,B,...     bytes queued at the start of frame F (hex); repeatable
//   --save-state F:FILE   saves the board before frame F runs
//   --load-state F:FILE   loads the board before frame F runs
//   --from-frame F        writes only the output of frames F and later
//   --out FILE.wav        the stereo output
//   --raw FILE            the stereo output as raw 16-bit little-endian
//   --rate HZ             mixing rate of a lone digital board (default 44100)
//   --music-level Q8 --game-level Q8 --volume Q8   the boards' levels
//   --extended            a lone digital board as Model 3 has it (interpolating;
//                         the 68000 board also with its extended commands)
//   --peek ADDRESS        prints the long word at ADDRESS of the board's
//                         processor memory at the end ("peek ADDRESS: VALUE")
// Prints the bytes the board sent back ("serial out: ..") and a summary line.
// Bytes reach the serial boards as their programs read them, and the MIDI
// boards at once.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/file_util.h"
#include "hw/sound/dsb2.h"
#include "hw/sound/dsb_z80.h"
#include "hw/sound/m1_audio.h"
#include "hw/sound/model2_sound.h"
#include "hw/sound/model3_sound.h"
#include "state/archive.h"

using namespace vrn;

namespace {

constexpr u64 master_clock = 25'000'000;

// ---- output files ---------------------------------------------------------------

void put16(std::vector<u8>& out, u32 v) {
  out.push_back(u8(v));
  out.push_back(u8(v >> 8));
}
void put32(std::vector<u8>& out, u32 v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

std::vector<u8> wav(const std::vector<i16>& samples, u32 rate, u32 channels) {
  std::vector<u8> out;
  const u32 data_bytes = u32(samples.size() * 2);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  put32(out, 36 + data_bytes);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(out, 16);
  put16(out, 1);
  put16(out, channels);
  put32(out, rate);
  put32(out, rate * 2 * channels);
  put16(out, 2 * channels);
  put16(out, 16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put32(out, data_bytes);
  for (i16 s : samples) put16(out, u16(s));
  return out;
}

// ---- the boards -------------------------------------------------------------------

struct Roms {
  std::vector<u8> program, pcm1, pcm2, samples, mpeg_program, mpeg;
};

// A board as the tool drives it.
class Rig {
 public:
  virtual ~Rig() = default;
  virtual void run(u64 units) = 0;
  // Offers the oldest queued byte when the board can take one.
  virtual void offer(std::deque<u8>& queue) = 0;
  virtual std::span<const i16> samples() = 0;
  virtual void clear() = 0;
  virtual u32 rate() const = 0;
  virtual void serialize(Archive& ar) = 0;
  // The board's processor memory, read without side effects on RAM.
  virtual u32 peek(u32 address) = 0;
  virtual std::span<const i16> quad() { return {}; }
  std::vector<u8> sent;  // bytes the board transmitted
};

// The receiver takes a byte once the program has read the last one.
bool can_take(const hw::I8251& uart) {
  return (uart.m_command & hw::I8251::command_rxe) && !uart.m_rxrdy;
}

class M1Rig final : public Rig {
 public:
  M1Rig(const Roms& roms, u32 volume, u32 music) {
    m_board.set_program(roms.program);
    m_board.set_pcm_roms(roms.pcm1, roms.pcm2);
    m_board.digital_board().set_program(roms.mpeg_program);
    m_board.digital_board().set_mpeg_rom(roms.mpeg);
    m_board.digital_board().set_music_level(music);
    m_board.digital_board().set_game_level(volume);
    m_board.set_volume(volume);
    m_board.set_serial_out([this](u8 b) { sent.push_back(b); });
    m_board.reset();
  }
  void run(u64 units) override { m_board.run(u32(units)); }
  void offer(std::deque<u8>& queue) override {
    if (!queue.empty() && can_take(m_board.uart())) {
      m_board.receive_serial(queue.front());
      queue.pop_front();
    }
  }
  std::span<const i16> samples() override { return m_board.samples(); }
  void clear() override { m_board.clear_samples(); }
  u32 rate() const override { return m_board.sample_rate(); }
  void serialize(Archive& ar) override { m_board.serialize(ar); }
  u32 peek(u32 address) override { return m_board.read32(address); }

 private:
  hw::M1Audio m_board;
};

class Model2Rig final : public Rig {
 public:
  Model2Rig(const Roms& roms, const std::string& dsb, const std::string& set, u32 music) {
    m_board.m_program = roms.program;
    m_board.m_samples_rom = roms.samples;
    if (dsb == "dsb1") {
      m_board.m_dsb1.set_program(roms.mpeg_program);
      m_board.m_dsb1.set_mpeg_rom(roms.mpeg);
    } else if (dsb == "dsb2") {
      m_board.m_dsb2.set_program(roms.mpeg_program);
      m_board.m_dsb2.set_mpeg_rom(roms.mpeg);
    }
    m_board.m_dsb1.set_music_level(music);
    m_board.m_dsb2.set_music_level(music);
    if (!set.empty()) {
      m_board.apply_game_levels(set);
      m_board.apply_game_dsp_quirk(set);
    }
    m_board.set_midi_out([this](u8 b) { sent.push_back(b); });
    m_board.reset();
  }
  void run(u64 units) override { m_board.run(u32(units)); }
  // The main board's serial port sends whatever it has at once, unless a
  // digital board listens: then each byte waits until that board's program
  // has read the last one.
  void offer(std::deque<u8>& queue) override {
    const hw::I8251* listener = m_board.m_dsb1.has_program()   ? &m_board.m_dsb1.uart()
                                : m_board.m_dsb2.has_program() ? &m_board.m_dsb2.uart()
                                                               : nullptr;
    while (!queue.empty() && (!listener || can_take(*listener))) {
      m_board.write_midi(queue.front());
      queue.pop_front();
      if (listener) break;
    }
  }
  std::span<const i16> samples() override { return m_board.samples(); }
  void clear() override { m_board.clear_samples(); }
  u32 rate() const override { return m_board.sample_rate(); }
  void serialize(Archive& ar) override { m_board.serialize(ar); }
  u32 peek(u32 address) override { return m_board.read32(address); }

 private:
  hw::Model2Sound m_board;
};

// The Model 3 board's side of the port: regions and settings in, command
// bytes at window offset 0, PowerPC cycles.
class Model3Rig final : public Rig {
 public:
  Model3Rig(const Roms& roms, const std::string& dsb, const std::string& audio, bool quad, u32 music)
      : m_port(setup(roms, dsb, audio)) {
    m_port.set_cpu_clock(0);
    m_port.set_music_volume(music * 100 / 256);
    m_port.sound_board().set_quad_output(quad);
    m_port.reset();
  }
  void run(u64 cycles) override { m_port.run(cycles); }
  void offer(std::deque<u8>& queue) override {
    for (u8 b : queue) m_port.write_midi(b);
    queue.clear();
  }
  std::span<const i16> samples() override { return m_port.sound_board().samples(); }
  std::span<const i16> quad() override { return m_port.sound_board().quad_samples(); }
  void clear() override { m_port.sound_board().clear_samples(); }
  u32 rate() const override { return 44100; }
  void serialize(Archive& ar) override { m_port.serialize(ar); }
  u32 peek(u32 address) override { return m_port.board().read32(address); }

 private:
  static hw::model3::Model3Sound::Setup setup(const Roms& roms, const std::string& dsb,
                                              const std::string& audio) {
    hw::model3::Model3Sound::Setup s;
    s.program = roms.program;
    s.samples = roms.samples;
    s.mpeg_program = roms.mpeg_program;
    s.mpeg_music = roms.mpeg;
    s.mpeg_board = dsb == "dsb1" ? 1 : dsb == "dsb2" ? 2 : 0;
    s.audio = audio == "quad" ? 1 : audio == "quadmix" ? 2 : 0;
    return s;
  }
  hw::model3::SoundBoardPort m_port;
};

// A digital board alone: run in master units, mixed into silence.
template <typename Board>
class DigitalRig final : public Rig {
 public:
  DigitalRig(const Roms& roms, u32 rate, u32 game, u32 music, bool extended) : m_rate(rate) {
    m_board.set_program(roms.program);
    m_board.set_mpeg_rom(roms.mpeg);
    m_board.set_game_level(game);
    m_board.set_music_level(music);
    if constexpr (std::is_same_v<Board, hw::Dsb2>) {
      m_board.set_extended_commands(extended);
      m_board.set_interpolate(extended);
    } else {
      m_board.set_interpolate(extended);
    }
    m_board.set_reply([this](u8 b) { sent.push_back(b); });
    m_board.reset();
  }
  void run(u64 units) override {
    m_board.run(u32(units));
    const u64 x = m_remainder + units * m_rate;
    m_remainder = x % master_clock;
    const size_t frames = size_t(x / master_clock);
    const size_t start = m_out.size();
    m_out.resize(start + 2 * frames, 0);
    m_board.mix(m_out.data() + start, u32(frames), m_rate);
  }
  void offer(std::deque<u8>& queue) override {
    if (!queue.empty() && can_take(m_board.uart())) {
      m_board.receive_byte(queue.front());
      queue.pop_front();
    }
  }
  std::span<const i16> samples() override { return m_out; }
  void clear() override { m_out.clear(); }
  u32 rate() const override { return m_rate; }
  void serialize(Archive& ar) override {
    ar.io_u64(m_remainder);
    m_board.serialize(ar);
  }
  u32 peek(u32 address) override {
    if constexpr (std::is_same_v<Board, hw::Dsb2>) {
      return m_board.read32(address);
    } else {
      u32 v = 0;
      for (u32 i = 0; i < 4; ++i) v = v << 8 | m_board.read8(u16(address + i));
      return v;
    }
  }

 private:
  Board m_board;
  u32 m_rate;
  u64 m_remainder = 0;
  std::vector<i16> m_out;
};

// ---- the command line ---------------------------------------------------------------

struct Options {
  std::string board;
  std::string program, pcm1, pcm2, samples, mpeg_program, mpeg, out, raw, quad;
  std::string dsb, set, audio = "stereo";
  std::vector<u32> peeks;
  u64 frames = 0;
  u64 frame_units = 0;  // 0: the board's own
  u32 slices = 16;
  u64 from_frame = 0;
  u32 rate = 44100;
  u32 music = 256, game = 256, volume = 256;
  bool extended = false;
  std::map<u64, std::vector<u8>> bytes;
  std::map<u64, std::string> save, load;
};

bool parse_u64(const std::string& text, u64& out, int base = 0) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, base);
  if (*end != '\0' || errno != 0 || text[0] == '-') return false;
  out = v;
  return true;
}

// "F:rest" into the frame and the rest.
bool split_frame(const std::string& text, u64& frame, std::string& rest) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  rest = text.substr(colon + 1);
  return parse_u64(text.substr(0, colon), frame) && !rest.empty();
}

bool parse_bytes(const std::string& text, std::vector<u8>& out) {
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string::npos) comma = text.size();
    u64 v = 0;
    if (!parse_u64(text.substr(pos, comma - pos), v, 16) || v > 0xFF) return false;
    out.push_back(u8(v));
    pos = comma + 1;
  }
  return !out.empty();
}

int usage(const char* why) {
  std::fprintf(stderr, "sound_board_render: %s\n", why);
  std::fprintf(stderr,
               "usage: sound_board_render --board m1|model2|model3|dsb2|dsbz80 --frames N "
               "[--program FILE] [--pcm1 FILE] [--pcm2 FILE] [--samples FILE] "
               "[--mpeg-program FILE] [--mpeg FILE] [--dsb dsb1|dsb2] [--set NAME] "
               "[--audio stereo|quad|quadmix] [--quad FILE.wav] [--peek ADDRESS] "
               "[--frame-units N] [--slices N] [--bytes F:B,B..] [--save-state F:FILE] "
               "[--load-state F:FILE] [--from-frame F] [--out FILE.wav] [--raw FILE] "
               "[--rate HZ] [--music-level Q8] [--game-level Q8] [--volume Q8] [--extended]\n");
  return 2;
}

bool load(const std::string& path, std::vector<u8>& out) {
  if (path.empty()) return true;
  auto bytes = read_file(path, u64(1) << 28);
  if (!bytes) {
    std::fprintf(stderr, "sound_board_render: cannot read %s\n", path.c_str());
    return false;
  }
  out = std::move(*bytes);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--extended") {
      o.extended = true;
      continue;
    }
    if (i + 1 >= argc) return usage(("missing value after " + arg).c_str());
    const std::string value = argv[++i];
    u64 n = 0, frame = 0;
    std::string rest;
    if (arg == "--board") o.board = value;
    else if (arg == "--program") o.program = value;
    else if (arg == "--pcm1") o.pcm1 = value;
    else if (arg == "--pcm2") o.pcm2 = value;
    else if (arg == "--samples") o.samples = value;
    else if (arg == "--quad") o.quad = value;
    else if (arg == "--dsb" && (value == "dsb1" || value == "dsb2")) o.dsb = value;
    else if (arg == "--set") o.set = value;
    else if (arg == "--audio" && (value == "stereo" || value == "quad" || value == "quadmix")) o.audio = value;
    else if (arg == "--peek" && parse_u64(value, n) && n <= 0xFFFFFF) o.peeks.push_back(u32(n));
    else if (arg == "--mpeg-program") o.mpeg_program = value;
    else if (arg == "--mpeg") o.mpeg = value;
    else if (arg == "--out") o.out = value;
    else if (arg == "--raw") o.raw = value;
    else if (arg == "--frames" && parse_u64(value, n) && n <= 100'000) o.frames = n;
    else if (arg == "--frame-units" && parse_u64(value, n) && n > 0 && n <= 0xFFFFFFFF) o.frame_units = n;
    else if (arg == "--slices" && parse_u64(value, n) && n > 0 && n <= 100'000) o.slices = u32(n);
    else if (arg == "--from-frame" && parse_u64(value, n)) o.from_frame = n;
    else if (arg == "--rate" && parse_u64(value, n) && n > 0 && n <= 192'000) o.rate = u32(n);
    else if (arg == "--music-level" && parse_u64(value, n) && n <= 4096) o.music = u32(n);
    else if (arg == "--game-level" && parse_u64(value, n) && n <= 4096) o.game = u32(n);
    else if (arg == "--volume" && parse_u64(value, n) && n <= 4096) o.volume = u32(n);
    else if (arg == "--bytes" && split_frame(value, frame, rest)) {
      if (!parse_bytes(rest, o.bytes[frame])) return usage(("cannot read bytes " + value).c_str());
    } else if (arg == "--save-state" && split_frame(value, frame, rest)) o.save[frame] = rest;
    else if (arg == "--load-state" && split_frame(value, frame, rest)) o.load[frame] = rest;
    else return usage(("cannot read " + arg + " " + value).c_str());
  }
  if (o.frames == 0) return usage("--frames is required");

  Roms roms;
  if (!load(o.program, roms.program) || !load(o.pcm1, roms.pcm1) || !load(o.pcm2, roms.pcm2) ||
      !load(o.samples, roms.samples) ||
      !load(o.mpeg_program, roms.mpeg_program) || !load(o.mpeg, roms.mpeg))
    return 2;

  std::unique_ptr<Rig> rig;
  if (o.frame_units == 0) o.frame_units = o.board == "model3" ? 1'147'344 : 434'600;
  if (o.board == "m1") rig = std::make_unique<M1Rig>(roms, o.volume, o.music);
  else if (o.board == "model2") rig = std::make_unique<Model2Rig>(roms, o.dsb, o.set, o.music);
  else if (o.board == "model3")
    rig = std::make_unique<Model3Rig>(roms, o.dsb, o.audio, !o.quad.empty(), o.music);
  else if (o.board == "dsb2")
    rig = std::make_unique<DigitalRig<hw::Dsb2>>(roms, o.rate, o.game, o.music, o.extended);
  else if (o.board == "dsbz80")
    rig = std::make_unique<DigitalRig<hw::DsbZ80>>(roms, o.rate, o.game, o.music, o.extended);
  else return usage("unknown --board");

  std::deque<u8> queue;
  std::vector<i16> output, quad;
  for (u64 f = 0; f < o.frames; ++f) {
    if (auto it = o.load.find(f); it != o.load.end()) {
      std::vector<u8> image;
      if (!load(it->second, image)) return 2;
      Archive ar{std::span<const u8>(image)};
      u32 queued = 0;
      ar.io_u32(queued);
      queue.clear();
      for (u32 k = 0; k < queued && !ar.failed() && k < 0x10000; ++k) {
        u8 b = 0;
        ar.io_u8(b);
        queue.push_back(b);
      }
      rig->serialize(ar);
      if (ar.failed() || ar.remaining() != 0) {
        std::fprintf(stderr, "sound_board_render: the state in %s was refused\n", it->second.c_str());
        return 1;
      }
    }
    if (auto it = o.save.find(f); it != o.save.end()) {
      std::vector<u8> image;
      Archive ar(image);
      u32 queued = u32(queue.size());
      ar.io_u32(queued);
      for (u8 b : queue) ar.io_u8(b);
      rig->serialize(ar);
      std::string error;
      if (!write_file_atomic(it->second, image, &error)) {
        std::fprintf(stderr, "sound_board_render: cannot write %s: %s\n", it->second.c_str(), error.c_str());
        return 1;
      }
    }
    if (auto it = o.bytes.find(f); it != o.bytes.end()) queue.insert(queue.end(), it->second.begin(), it->second.end());
    // Each slice is cut in steps short enough for the serial link's pace,
    // with a byte offered before each.
    for (u32 s = 0; s < o.slices; ++s) {
      u64 units = o.frame_units / o.slices + (s < o.frame_units % o.slices ? 1 : 0);
      while (units > 0) {
        const u64 step = std::min<u64>(units, 2000);
        rig->offer(queue);
        rig->run(step);
        units -= step;
      }
    }
    if (f >= o.from_frame) {
      const auto s = rig->samples();
      output.insert(output.end(), s.begin(), s.end());
      const auto q = rig->quad();
      quad.insert(quad.end(), q.begin(), q.end());
    }
    rig->clear();
  }

  std::string error;
  if (!o.out.empty() && !write_file_atomic(o.out, wav(output, rig->rate(), 2), &error)) {
    std::fprintf(stderr, "sound_board_render: cannot write %s: %s\n", o.out.c_str(), error.c_str());
    return 1;
  }
  if (!o.quad.empty() && !write_file_atomic(o.quad, wav(quad, rig->rate(), 4), &error)) {
    std::fprintf(stderr, "sound_board_render: cannot write %s: %s\n", o.quad.c_str(), error.c_str());
    return 1;
  }
  if (!o.raw.empty()) {
    std::vector<u8> raw;
    for (i16 s : output) put16(raw, u16(s));
    if (!write_file_atomic(o.raw, raw, &error)) {
      std::fprintf(stderr, "sound_board_render: cannot write %s: %s\n", o.raw.c_str(), error.c_str());
      return 1;
    }
  }
  for (u32 a : o.peeks) std::printf("peek %06x: %08x\n", a, rig->peek(a));
  std::printf("serial out:");
  for (u8 b : rig->sent) std::printf(" %02x", b);
  std::printf("\n%zu frames at %u Hz, %zu byte(s) still queued\n", output.size() / 2, rig->rate(),
              queue.size());
  return 0;
}
