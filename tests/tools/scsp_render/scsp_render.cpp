// scsp_render RAM SCRIPT OUT.wav: loads RAM (up to 1 MB) as the sound RAM of
// one SCSP, runs the script and writes what the chip produced as a 16-bit
// stereo WAV at 44100 Hz, so that tones can be measured from outside.
//
// Script lines (numbers in C notation, "#" starts a comment):
//   write OFFSET VALUE   a 16-bit register write
//   render COUNT         COUNT output frames
//   midi BYTE            a byte into the MIDI input FIFO
//   poke ADDRESS VALUE   a 16-bit word into sound RAM
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "hw/sound/scsp/scsp.h"
#include "tests/tools/sound_ram/sound_ram.h"

using namespace vrn;

namespace {

using Ram = hw::test::FlatSoundRam;

bool parse_number(const std::string& text, u64 limit, u64& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (*end != '\0' || v > limit) return false;
  out = v;
  return true;
}

void put16(std::vector<u8>& out, u32 v) {
  out.push_back(u8(v));
  out.push_back(u8(v >> 8));
}
void put32(std::vector<u8>& out, u32 v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

std::vector<u8> wav(const std::vector<i16>& samples, u32 rate) {
  std::vector<u8> out;
  const u32 data_bytes = u32(samples.size() * 2);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  put32(out, 36 + data_bytes);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, 2);  // stereo
  put32(out, rate);
  put32(out, rate * 4);
  put16(out, 4);
  put16(out, 16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put32(out, data_bytes);
  for (i16 s : samples) put16(out, u16(s));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: scsp_render RAM SCRIPT OUT.wav\n");
    return 2;
  }
  Ram ram;
  const auto image = read_file(argv[1], 1 << 20);
  if (!image) {
    std::fprintf(stderr, "scsp_render: cannot read %s (at most 1 MB)\n", argv[1]);
    return 2;
  }
  std::copy(image->begin(), image->end(), ram.bytes.begin());
  std::ifstream script(argv[2]);
  if (!script) {
    std::fprintf(stderr, "scsp_render: cannot read %s\n", argv[2]);
    return 2;
  }

  hw::Scsp chip(ram);
  // A sound CPU is "present" so that the timers run; nothing answers it.
  chip.set_irq_callback([](i32, bool) {});
  chip.reset();

  // Ten minutes of output at most.
  constexpr u64 max_frames = 600 * 44100;
  std::vector<i16> samples;
  std::string line;
  int number = 0;
  while (std::getline(script, line)) {
    ++number;
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string command, a, b, extra;
    if (!(words >> command)) continue;
    words >> a >> b >> extra;
    u64 x = 0, y = 0;
    bool ok = extra.empty();
    if (command == "write" && ok && parse_number(a, 0xFFFF, x) && parse_number(b, 0xFFFF, y)) {
      chip.write_register(u16(x), u16(y));
    } else if (command == "poke" && ok && parse_number(a, 0xFFFFF, x) && parse_number(b, 0xFFFF, y)) {
      ram.scsp_write16(u32(x), u16(y));
    } else if (command == "midi" && ok && b.empty() && parse_number(a, 0xFF, x)) {
      chip.push_midi_in(u8(x));
    } else if (command == "render" && ok && b.empty() && parse_number(a, max_frames, x) &&
               samples.size() / 2 + x <= max_frames) {
      for (u64 i = 0; i < x; ++i) {
        i16 frame[2];
        chip.render_sample(frame);
        samples.push_back(frame[0]);
        samples.push_back(frame[1]);
      }
    } else {
      std::fprintf(stderr, "scsp_render: %s:%d: cannot read \"%s\"\n", argv[2], number, line.c_str());
      return 2;
    }
  }
  std::string error;
  if (!write_file_atomic(argv[3], wav(samples, chip.clock() / 512), &error)) {
    std::fprintf(stderr, "scsp_render: cannot write %s: %s\n", argv[3], error.c_str());
    return 1;
  }
  return 0;
}
