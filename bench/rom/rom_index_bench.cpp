// Indexing a 64 MiB set, as ZIP and as solid 7z, and loading it whole.
//
//   rom_index_bench [WORK_DIR]
//
// The set (32 chips of 2 MiB) and its archives are made once in WORK_DIR
// with zip and 7-Zip. Each measurement runs in a child process so its peak
// memory is its own; bytes read come from the kernel's per-process count, so
// "indexing reads no file data" is measured, not assumed, and so is a solid
// block being decoded once for all its files (load reads the archive once).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <zlib.h>

#include "app/log.h"
#include "rom/archive_index.h"
#include "rom/game_db.h"
#include "rom/rom_loader.h"

namespace fs = std::filesystem;
using vrn::u32;
using vrn::u64;
using vrn::u8;

namespace {

// Builds a synthetic chip set once, then times indexing and loading of its archives in forked
// children that send their figures back through a pipe. The main function calls prepare first,
// since the game list and both archives are read from the directory it fills. A child that does no
// work gives the baseline to hold the other peaks against. Index figures cover 20 rounds and are
// divided down when printed, while the load runs once.
constexpr u32 k_chips = 32;
constexpr u32 k_chip_bytes = 2u << 20;

// The count covers the whole process life, so callers subtract two readings. It includes reads
// served from the page cache, so a warm cache hides nothing. Returns 0 if the key cannot be found.
u64 bytes_read_so_far() {
  std::ifstream io("/proc/self/io");
  std::string key;
  u64 value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// Chip contents with some structure, as real program and graphics ROMs have,
// so the compressors do real work.
std::vector<u8> make_chip(u32 n) {
  std::vector<u8> data(k_chip_bytes);
  // Mixing in the chip number gives each chip its own sequence. The xorshift state must not be
  // zero, or it would stay zero.
  u32 x = 0x12345678u ^ n * 0x9E3779B9u;
  for (size_t i = 0; i < data.size(); ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Bit 6 of the index switches every 64 bytes between noise of 0 to 15 and a slow ramp: bytes
    // 64 to 71 all hold 8.
    data[i] = (i & 0x40) ? u8(i >> 3) : u8(x & 0x0F);
  }
  return data;
}

bool prepare(const fs::path& dir) {
  // The marker is written last, so a build that failed halfway is redone. Once it exists nothing
  // else is checked: after changing the chip constants or contents, delete the directory.
  if (fs::exists(dir / "ready")) return true;
  fs::create_directories(dir / "chips");
  std::string xml = "<games>\n<game name=\"bench\" board=\"model3\">\n<roms>\n";
  for (u32 n = 0; n < k_chips; ++n) {
    const std::vector<u8> data = make_chip(n);
    const std::string name = "chip" + std::to_string(n) + ".bin";
    std::ofstream(dir / "chips" / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    char line[160];
    // The CRC is of the uncompressed chip, the same value ZIP and 7z record for an entry.
    std::snprintf(line, sizeof line, "<region name=\"r%u\"><file name=\"%s\" crc=\"0x%08x\"/></region>\n",
                  n, name.c_str(), u32(crc32_z(0, data.data(), data.size())));
    xml += line;
  }
  xml += "</roms>\n</game>\n</games>\n";
  std::ofstream(dir / "games.xml") << xml;
  const std::string chips = (dir / "chips").string();
  const std::string zip = "cd '" + chips + "' && zip -q -1 -X ../bench.zip chip*.bin";
  const std::string seven = "cd '" + chips + "' && 7zz a -t7z -bd -bb0 -ms=on -mx=1 ../bench.7z chip*.bin > /dev/null";
  if (std::system(zip.c_str()) != 0 || std::system(seven.c_str()) != 0) return false;
  std::ofstream(dir / "ready") << "ok\n";
  return true;
}

// Crosses the pipe as raw bytes, so it must stay trivially copyable, with no strings or pointers.
struct Sample {
  double ms;
  u64 read_bytes;
  long peak_kib;
  bool ok;
};

template <typename Work>
Sample in_child(Work work) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {0, 0, 0, false};
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    const u64 before = bytes_read_so_far();
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = work();
    const auto t1 = std::chrono::steady_clock::now();
    Sample s{std::chrono::duration<double, std::milli>(t1 - t0).count(),
             bytes_read_so_far() - before, 0, ok};
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    s.peak_kib = ru.ru_maxrss;
    if (write(pipe_fds[1], &s, sizeof s) != sizeof s) _exit(2);
    // Leaves without flushing stdio buffers copied from the parent, which would print pending
    // lines twice.
    _exit(0);
  }
  // With the parent's write end closed, a child that dies before writing gives end of file instead
  // of a read that blocks forever. The short read then marks the sample as failed.
  close(pipe_fds[1]);
  Sample s{0, 0, 0, false};
  if (read(pipe_fds[0], &s, sizeof s) != sizeof s) s.ok = false;
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tovrin_rom_bench";
  vrn::log::set_level(vrn::log::warn);
  if (!prepare(dir)) {
    std::fprintf(stderr, "could not make the benchmark set in %s\n", dir.c_str());
    return 1;
  }
  std::vector<vrn::rom::GameSpec> games;
  if (!vrn::rom::load_games(games, (dir / "games.xml").string())) return 1;

  const Sample baseline = in_child([] { return true; });
  std::printf("set: %u chips, %u MiB; baseline peak %.1f MiB\n", k_chips,
              k_chips * (k_chip_bytes >> 20), baseline.peak_kib / 1024.0);
  for (const char* name : {"bench.zip", "bench.7z"}) {
    const std::string path = (dir / name).string();
    const u64 archive_bytes = fs::file_size(path);
    constexpr int k_rounds = 20;
    const Sample index = in_child([&] {
      bool ok = true;
      for (int i = 0; i < k_rounds; ++i) {
        // A fresh index each round keeps anything from carrying over. After one failure the
        // remaining rounds skip the work, so the time means little when FAILED is shown.
        vrn::rom::ArchiveIndex idx;
        ok = ok && idx.add_archive(path) && idx.tally(games[0]).complete();
      }
      return ok;
    });
    const Sample load = in_child([&] {
      return vrn::rom::load_rom_set(games, path, "").has_value();
    });
    std::printf("%-10s %6.1f MiB  index: %7.3f ms, %8llu bytes read, peak %6.1f MiB%s  |  "
                "load: %7.1f ms, %9llu bytes read, peak %6.1f MiB%s\n",
                name, archive_bytes / 1048576.0, index.ms / k_rounds,
                static_cast<unsigned long long>(index.read_bytes / k_rounds),
                index.peak_kib / 1024.0, index.ok ? "" : " FAILED", load.ms,
                static_cast<unsigned long long>(load.read_bytes), load.peak_kib / 1024.0,
                load.ok ? "" : " FAILED");
    // The test passes below a hundredth of the archive size: for a 40 MiB archive, under 419430
    // bytes per index. It affects only the printout, not the exit code.
    if (std::string(name).find(".7z") != std::string::npos)
      std::printf("7z index reads no file data: %s (%llu of %llu archive bytes per index)\n",
                  index.read_bytes / k_rounds < archive_bytes / 100 ? "yes" : "NO",
                  static_cast<unsigned long long>(index.read_bytes / k_rounds),
                  static_cast<unsigned long long>(archive_bytes));
  }
  return 0;
}
