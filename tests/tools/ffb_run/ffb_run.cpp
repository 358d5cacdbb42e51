// Drives the drive board's controllers and the input object's drive state
// from commands on standard input, one per line, and prints what they hold,
// so a reference written apart from this code can follow them step by step.
//
//   dreg ON EFFECT ADD BASE     daytona registers
//   dstep POSITION MS BREAKAWAY -> way power, then the daytona state
//   ireg EFFECT CENTRE BASE PERIOD SWING DIP
//   istep POSITION MS           -> up down, then the indy state
//   bytes PROTOCOL HEX...       drive-board bytes (protocol 0..3)
//   save                        -> the host section in hex
//   load HEX                    -> "ok" or "failed", then the section as it stands
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "osd/input.h"
#include "state/archive.h"

namespace {

using namespace vrn;

void print_daytona(const osd::DaytonaForceModel& m) {
  std::printf(" %d %d %d %d %d %.17g %d %d %d %d %d\n", int(m.on), m.effect, m.add, m.way, m.power,
              m.fraction_ms, int(m.oscillating), m.count, m.turn_ms, m.centre_ms, int(m.centred));
}

void print_indy(const osd::IndyForceModel& m) {
  std::printf(" %d %d %d %d %d %d %d %d %d %d %d %.17g %d\n", m.effect, m.centre, m.base, m.period,
              m.swing, m.up, m.down, m.bias_up, m.bias_down, m.sample, m.since_sample_ms,
              m.fraction_ms, m.clock_ms);
}

std::string hex(const std::vector<u8>& bytes) {
  std::string out;
  char two[3];
  for (u8 b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

std::vector<u8> save(osd::Input& input) {
  std::vector<u8> bytes;
  Archive ar(bytes);
  input.serialize_drive_state(ar);
  return bytes;
}

}  // namespace

int main() {
  osd::DaytonaForceModel daytona;
  osd::IndyForceModel indy;
  osd::Input input;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "dreg") {
      int on = 0, effect = 0;
      in >> on >> effect >> daytona.add >> daytona.base;
      daytona.on = on != 0;
      daytona.effect = u8(effect);
    } else if (word == "dstep") {
      int position = 0, breakaway = 0;
      double ms = 0;
      in >> position >> ms >> breakaway;
      const auto [way, power] = daytona.step(position, ms, breakaway);
      std::printf("%d %d", way, power);
      print_daytona(daytona);
    } else if (word == "ireg") {
      int effect = 0, centre = 0;
      in >> effect >> centre >> indy.base >> indy.period >> indy.swing >> indy.dip;
      indy.effect = u8(effect);
      indy.centre = u8(centre);
    } else if (word == "istep") {
      int position = 0;
      double ms = 0;
      in >> position >> ms;
      const auto [up, down] = indy.step(position, ms);
      std::printf("%d %d", up, down);
      print_indy(indy);
    } else if (word == "bytes") {
      int protocol = 0;
      in >> protocol;
      rom::GameSpec game;
      game.drive_protocol = rom::DriveProtocol(protocol);
      std::vector<u8> bytes;
      unsigned b = 0;
      while (in >> std::hex >> b) bytes.push_back(u8(b));
      input.decode_drive_board(game, bytes);
    } else if (word == "save") {
      std::printf("%s\n", hex(save(input)).c_str());
    } else if (word == "load") {
      std::string text;
      in >> text;
      std::vector<u8> bytes;
      for (size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(u8(std::stoul(text.substr(i, 2), nullptr, 16)));
      Archive ar{std::span<const u8>(bytes)};
      input.serialize_drive_state(ar);
      std::printf("%s %s\n", ar.failed() ? "failed" : "ok", hex(save(input)).c_str());
    } else if (!word.empty()) {
      std::fprintf(stderr, "ffb_run: unknown command '%s'\n", word.c_str());
      return 2;
    }
    std::fflush(stdout);
  }
  return 0;
}
