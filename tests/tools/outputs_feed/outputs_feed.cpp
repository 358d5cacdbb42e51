// Runs the cabinet outputs with their real backends on a script of frames,
// read line by line from a file or standard input, printing one line per
// command (so a driving program can keep in step) and the time each frame's
// update and poll took.
//
//   configure NETWORK PORT WINDOWS    -> "port N" (the port listened on, 0 none)
//   def lamp NAME BIT | def value NAME ADDRESS TYPE | def flag NAME SOURCE
//   def pulse NAME SOURCE FRAMES [rise] | def input NAME PORT BIT
//   game NAME [PARENT [billboard]]    the definitions given so far go with it
//   stop                              no game
//   ram ADDRESS HEX...                work-RAM bytes (0x500000 up, little-endian)
//   frame LAMPS [DRIVE...]            update and poll -> "frame US"
//   billboard D1 D2 D3 D4 D5
//   pause 0|1                         -> "ok"
//   poll [COUNT]                      COUNT polls 1 ms apart -> "poll MAX_US"
//   echo TEXT                         -> TEXT
//
// outputs_feed --bench [--frames N]: update and poll with 200 outputs changing
// every frame and 8 reading clients, then also a client that never reads and
// one that floods; prints the time per frame.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

#include "osd/outputs.h"

namespace {

using namespace vrn;
using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

int run_script(std::istream& script) {
  osd::Outputs outputs;
  std::vector<rom::OutputSpec> definitions;
  std::vector<u8> ram(0x100000);
  std::array<u8, 3> inputs{0xFF, 0xFF, 0xFF};
  std::string line;
  while (std::getline(script, line)) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word.empty() || word[0] == '#') continue;
    if (word == "configure") {
      int network = 0, port = 0, windows = 0;
      in >> network >> port >> windows;
      outputs.configure(network != 0, u16(port), windows != 0);
      std::printf("port %u\n", unsigned(outputs.network_port()));
    } else if (word == "def") {
      std::string kind;
      rom::OutputSpec d;
      in >> kind >> d.name;
      if (kind == "lamp") {
        unsigned bit = 0;
        in >> bit;
        d.kind = u8(rom::OutputKind::lamp);
        d.bit = u8(bit);
      } else if (kind == "value") {
        std::string type;
        in >> std::hex >> d.address >> std::dec >> type;
        d.kind = u8(rom::OutputKind::value);
        const char* types[] = {"u8", "u16", "s16", "u32", "float"};
        for (u8 t = 0; t < 5; ++t) {
          if (type == types[t]) d.type = t;
        }
      } else if (kind == "flag" || kind == "pulse") {
        d.kind = u8(kind == "flag" ? rom::OutputKind::flag : rom::OutputKind::pulse);
        in >> d.source;
        if (kind == "pulse") {
          std::string edge;
          in >> d.frames >> edge;
          d.rise = edge == "rise";
        }
      } else if (kind == "input") {
        unsigned port = 0, bit = 0;
        in >> port >> bit;
        d.kind = u8(rom::OutputKind::input);
        d.port = u8(port);
        d.bit = u8(bit);
      }
      definitions.push_back(d);
      std::printf("ok\n");
    } else if (word == "game") {
      std::string name, parent, billboard;
      in >> name >> parent >> billboard;
      if (parent == "-") parent.clear();
      outputs.set_game(name, parent, definitions, billboard == "billboard");
      std::printf("ok\n");
    } else if (word == "stop") {
      outputs.set_game("", "", {}, false);
      definitions.clear();
      std::printf("ok\n");
    } else if (word == "ram") {
      u32 address = 0;
      in >> std::hex >> address;
      unsigned b = 0;
      while (in >> b) {
        if (address >= 0x500000 && address - 0x500000 < ram.size()) ram[address - 0x500000] = u8(b);
        ++address;
      }
      std::printf("ok\n");
    } else if (word == "frame") {
      unsigned lamps = 0, b = 0;
      in >> std::hex >> lamps;
      std::vector<u8> drive;
      while (in >> b) drive.push_back(u8(b));
      const Clock::time_point t0 = Clock::now();
      outputs.update(u8(lamps), drive, {ram, 0x500000, false}, inputs);
      outputs.poll();
      std::printf("frame %.1f\n", micros(Clock::now() - t0));
    } else if (word == "billboard") {
      std::vector<u8> digits;
      unsigned b = 0;
      while (in >> b) digits.push_back(u8(b));
      outputs.update_billboard(digits);
      std::printf("ok\n");
    } else if (word == "pause") {
      int paused = 0;
      in >> paused;
      outputs.set_paused(paused != 0);
      std::printf("ok\n");
    } else if (word == "poll") {
      int count = 1;
      in >> count;
      double worst = 0.0;
      for (int i = 0; i < count; ++i) {
        if (i != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const Clock::time_point t0 = Clock::now();
        outputs.poll();
        worst = std::max(worst, micros(Clock::now() - t0));
      }
      std::printf("poll %.1f\n", worst);
    } else if (word == "echo") {
      std::string rest;
      std::getline(in, rest);
      std::printf("%s\n", rest.empty() ? "" : rest.c_str() + 1);
    } else {
      std::fprintf(stderr, "outputs_feed: unknown command '%s'\n", word.c_str());
      return 2;
    }
    std::fflush(stdout);
  }
  return 0;
}

// ---- --bench -------------------------------------------------------------------

int connect_to(u16 port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    std::perror("outputs_feed: connect");
    std::exit(1);
  }
  return fd;
}

struct Figures {
  double median, p99, worst;
};

Figures time_frames(osd::Outputs& outputs, std::vector<u8>& ram, int frames, int first_frame) {
  std::vector<double> times;
  for (int f = 0; f < frames; ++f) {
    // Every one of the 200 values changes every frame.
    for (size_t i = 0; i < 200; ++i) {
      const u16 v = u16((first_frame + f) * 7 + i);
      ram[i * 2] = u8(v);
      ram[i * 2 + 1] = u8(v >> 8);
    }
    const Clock::time_point t0 = Clock::now();
    outputs.update(0x84, std::array<u8, 2>{u8(f), u8(f + 1)}, {ram, 0x500000, false}, {0xFF, 0xFF, 0xFF});
    outputs.poll();
    times.push_back(micros(Clock::now() - t0));
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times[times.size() * 99 / 100], times.back()};
}

int run_bench(int frames) {
  osd::Outputs outputs;
  std::vector<rom::OutputSpec> definitions;
  for (u32 i = 0; i < 200; ++i) {
    rom::OutputSpec d;
    d.name = "Value" + std::to_string(i);
    d.kind = u8(rom::OutputKind::value);
    d.type = u8(rom::ValueType::u16);
    d.address = 0x500000 + i * 2;
    definitions.push_back(d);
  }
  outputs.configure(true, 0, false);
  const u16 port = outputs.network_port();
  outputs.set_game("bench", "", definitions, false);
  std::vector<u8> ram(0x1000);

  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  std::vector<int> sockets;
  for (int i = 0; i < 8; ++i) {
    const int fd = connect_to(port);
    sockets.push_back(fd);
    threads.emplace_back([fd] {
      char buffer[65536];
      while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
      }
    });
  }
  for (int i = 0; i < 20; ++i) {  // the clients are taken in
    outputs.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const Figures plain = time_frames(outputs, ram, frames, 0);

  const int idle = connect_to(port);  // never reads
  const int flood = connect_to(port);
  threads.emplace_back([flood, &done] {
    std::vector<char> junk(65536, 'x');
    while (!done && ::send(flood, junk.data(), junk.size(), MSG_NOSIGNAL) > 0) {
    }
  });
  const Figures loaded = time_frames(outputs, ram, frames, frames);
  done = true;

  std::printf("outputs_feed --bench: 200 outputs changing every frame, %d frames each\n", frames);
  std::printf("  8 reading clients:                      median %.1f us, p99 %.1f us, max %.1f us\n",
              plain.median, plain.p99, plain.worst);
  std::printf("  + one never reading, one flooding:     median %.1f us, p99 %.1f us, max %.1f us\n",
              loaded.median, loaded.p99, loaded.worst);
  outputs.configure(false, 0, false);  // closes every client, ending the readers
  ::shutdown(flood, SHUT_RDWR);
  for (std::thread& t : threads) t.join();
  for (int fd : sockets) ::close(fd);
  ::close(idle);
  ::close(flood);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--bench") {
    int frames = 2000;
    if (args.size() >= 3 && args[1] == "--frames") frames = std::max(1, std::atoi(args[2].c_str()));
    return run_bench(frames);
  }
  if (!args.empty()) {
    std::ifstream file(args[0]);
    if (!file) {
      std::fprintf(stderr, "outputs_feed: cannot open %s\n", args[0].c_str());
      return 1;
    }
    return run_script(file);
  }
  return run_script(std::cin);
}
