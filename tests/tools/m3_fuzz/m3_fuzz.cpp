// Damaged and random input to the Model 3 board's two loaders.
//
// m3_fuzz nvram ITERATIONS: mutates a valid NVRAM image (bit flips, cuts,
// inserted bytes, length fields overwritten with small, huge and wrapping
// values) and hands each to the chunk walk and the board. Nothing may
// crash or read outside the image.
//
// m3_fuzz state ITERATIONS: mutates a state image of a running board
// (mostly in its small fields) and loads it. A refused load must leave the
// board exactly as it was; an accepted one must still run a frame to its
// end.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/log.h"
#include "hw/model3/model3.h"
#include "rom/game_spec.h"
#include "rom/rom_set.h"

namespace {

using vrn::u32;
using vrn::u8;
using vrn::hw::model3::Model3;

// A board whose program spins in a loop that keeps the RAM and the time
// base busy: `lwz r3,0(0); addi r3,r3,1; stw r3,0(0); b -12`.
std::unique_ptr<Model3> make_board() {
  vrn::rom::GameSpec game;
  game.name = "m3_fuzz";
  game.board = vrn::rom::BoardKind::model3;
  game.model3.step = 3;
  game.model3.drive_board = 4;  // ski: a board with a form of its own
  std::vector<u8> crom(0x100000, 0);
  const u32 code[] = {0x80600000, 0x38630001, 0x90600000, 0x4BFFFFF4};
  for (u32 i = 0; i < 4; ++i)
    for (u32 k = 0; k < 4; ++k) crom[0x100 + 4 * i + k] = u8(code[i] >> (24 - 8 * k));
  vrn::rom::RomSet roms;
  roms.set_region("crom", crom);
  auto board = std::make_unique<Model3>();
  if (!board->init(game, std::move(roms))) return nullptr;
  return board;
}

// Half the mutations fall into [hot_from, hot_to): the fields that matter.
void mutate(std::vector<u8>& v, std::mt19937& rng, size_t hot_from, size_t hot_to) {
  auto pick = [&]() -> size_t {
    if (v.empty()) return 0;
    const size_t to = std::min(hot_to, v.size());
    if (hot_from < to && rng() % 2) return hot_from + rng() % (to - hot_from);
    return rng() % v.size();
  };
  const u32 kind = rng() % 6;
  if (v.empty()) {
    v.push_back(u8(rng()));
    return;
  }
  switch (kind) {
    case 0:
      for (u32 n = 1 + rng() % 8; n-- > 0;) v[pick()] ^= u8(1u << (rng() % 8));
      break;
    case 1:
      v.resize(pick());
      break;
    case 2:
      v.insert(v.begin() + long(pick()), 1 + rng() % 16, u8(rng()));
      break;
    case 3: {  // a 32-bit field: small, huge or wrapping
      const size_t at = pick() & ~size_t(3);
      static const u32 values[] = {0, 1, 11, 12, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF0, 0xFFFFFFFF};
      const u32 value = rng() % 2 ? values[rng() % 8] : u32(rng());
      if (at + 4 <= v.size()) std::memcpy(v.data() + at, &value, 4);
      break;
    }
    case 4: {  // a 64-bit field far ahead
      const size_t at = pick();
      const vrn::u64 value = (vrn::u64(rng()) << 32) | rng();
      if (at + 8 <= v.size()) std::memcpy(v.data() + at, &value, 8);
      break;
    }
    default:
      for (u32 n = 1 + rng() % 32; n-- > 0;) v[pick()] = u8(rng());
      break;
  }
}

int fuzz_nvram(Model3& board, long iterations) {
  board.rtc().seconds = 1'000'000'000;
  const std::vector<u8> good = board.nvram_image();
  std::mt19937 rng(1234);
  long valid = 0;
  for (long i = 0; i < iterations; ++i) {
    std::vector<u8> v = good;
    for (u32 n = 1 + rng() % 3; n-- > 0;) mutate(v, rng, 0, 256);
    // An exact-size copy, so that the sanitizers see any read past it.
    std::vector<u8> exact(v.begin(), v.end());
    for (const char* name : {"Tovrin NVRAM State", "93C46", "Backup RAM", "Tovrin RTC", ""}) {
      const std::span<const u8> data = vrn::hw::model3::find_nvram_chunk(exact, name);
      if (!data.empty() && (data.data() < exact.data() || data.data() + data.size() > exact.data() + exact.size())) {
        std::printf("m3_fuzz: chunk '%s' outside the image at iteration %ld\n", name, i);
        return 1;
      }
    }
    valid += board.apply_nvram_image(exact);
  }
  std::printf("m3_fuzz nvram: %ld image(s), %ld taken\n", iterations, valid);
  return 0;
}

int fuzz_state(Model3& board, long iterations) {
  for (int f = 0; f < 3; ++f) board.run_frame();
  std::vector<u8> good;
  if (!board.save_state_data(good)) return 1;
  std::mt19937 rng(99);
  long accepted = 0;
  const size_t hot = good.size() > 0x40000 ? good.size() - 0x40000 : 0;
  for (long i = 0; i < iterations; ++i) {
    std::vector<u8> v = good;
    for (u32 n = 1 + rng() % 2; n-- > 0;) mutate(v, rng, hot, v.size());
    if (board.load_state_data(v)) {
      ++accepted;
      const auto start = std::chrono::steady_clock::now();
      board.run_frame();
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (s > 5.0) {
        std::printf("m3_fuzz: an accepted state took %.1f s for one frame (iteration %ld)\n", s, i);
        return 1;
      }
      if (!board.load_state_data(good)) return 1;
      continue;
    }
    std::vector<u8> now;
    board.save_state_data(now);
    if (now != good) {
      std::printf("m3_fuzz: a refused state changed the board (iteration %ld)\n", i);
      return 1;
    }
  }
  std::printf("m3_fuzz state: %ld image(s), %ld accepted\n", iterations, accepted);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: m3_fuzz nvram|state ITERATIONS\n", stderr);
    return 2;
  }
  vrn::log::set_level(vrn::log::error + 1);
  const long iterations = std::strtol(argv[2], nullptr, 10);
  std::unique_ptr<Model3> board = make_board();
  if (!board) return 1;
  const std::string mode = argv[1];
  if (mode == "nvram") return fuzz_nvram(*board, iterations);
  if (mode == "state") return fuzz_state(*board, iterations);
  std::fputs("usage: m3_fuzz nvram|state ITERATIONS\n", stderr);
  return 2;
}
