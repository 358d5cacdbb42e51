// Feeds arbitrary bytes to the state loaders: as an image to load_state and
// as a file to read_state_file. Neither may crash, read outside its input or
// leave the board changed after a refused load.
//
// state_fuzz --iterations N <scratch folder>: mutates valid images and files
// (bit flips, cuts, inserted bytes, overwritten count fields) N times.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "app/log.h"
#include "state/save_state.h"
#include "test_machine.h"

namespace {

std::string g_scratch = "state_fuzz_scratch";

std::vector<vrn::u8> body_of(vrn::test::TestMachine& m) {
  std::vector<vrn::u8> out;
  vrn::Archive ar(out);
  m.serialize(ar);
  return out;
}

void check_one(const vrn::u8* data, size_t size) {
  vrn::test::TestMachine m("testset", vrn::rom::BoardKind::model2a, 256);
  m.run_frame();
  const std::vector<vrn::u8> before = body_of(m);
  if (!m.load_state_data(std::span<const vrn::u8>(data, size)) && body_of(m) != before) {
    std::fprintf(stderr, "state_fuzz: a refused load changed the board\n");
    std::abort();
  }
  const std::string path = g_scratch + "/input.tstate";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  std::vector<vrn::u8> image;
  if (vrn::read_state_file(path, image)) (void)m.load_state_data(image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const vrn::u8* data, size_t size) {
  static bool quiet = (vrn::log::set_level(vrn::log::error + 1), true);
  (void)quiet;
  check_one(data, size);
  return 0;
}

#ifndef VRN_LIBFUZZER
int main(int argc, char** argv) {
  long iterations = 1000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--iterations") == 0 && i + 1 < argc) {
      iterations = std::atol(argv[++i]);
    } else {
      g_scratch = argv[i];
    }
  }
  std::filesystem::create_directories(g_scratch);
  vrn::log::set_level(vrn::log::error + 1);

  // Seeds: a valid image with a host section, and the same as a file.
  vrn::set_host_state_provider([](vrn::Archive& ar) {
    vrn::u8 format = 1;
    ar.io_u8(format);
    if (ar.loading() && format != 1) ar.fail();
  });
  vrn::test::TestMachine m("testset", vrn::rom::BoardKind::model2a, 256);
  for (int i = 0; i < 3; ++i) m.run_frame();
  std::vector<vrn::u8> image;
  m.save_state_data(image);
  const std::string seed_path = g_scratch + "/seed.tstate";
  vrn::write_state_file(seed_path, image);
  std::vector<vrn::u8> file;
  {
    std::ifstream in(seed_path, std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::vector<vrn::u8> seeds[] = {image, file};

  std::mt19937_64 rng(20261226);
  for (long n = 0; n < iterations; ++n) {
    std::vector<vrn::u8> input = seeds[n % 2];
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits && !input.empty(); ++e) {
      const size_t at = rng() % input.size();
      switch (rng() % 5) {
        case 0: input[at] ^= vrn::u8(1u << (rng() % 8)); break;
        case 1: input.resize(at); break;
        case 2: input.insert(input.begin() + ptrdiff_t(at), vrn::u8(rng())); break;
        case 3: {  // a count or length field set to something extreme
          const vrn::u32 values[] = {0, 1, 0x7FFFFFFF, 0xFFFFFFFF, 0x40000000, vrn::u32(rng())};
          const vrn::u32 v = values[rng() % 6];
          for (size_t k = 0; k < 4 && at + k < input.size(); ++k) input[at + k] = vrn::u8(v >> (8 * k));
          break;
        }
        default: input[at] = vrn::u8(rng()); break;
      }
    }
    check_one(input.data(), input.size());
  }
  vrn::set_host_state_provider({});
  std::printf("state_fuzz: %ld inputs, no fault\n", iterations);
  return 0;
}
#endif
