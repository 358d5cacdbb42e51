// state_tool write <path> <set> <frames>: runs the test board and saves a
//   state file; prints the board's fields.
// state_tool check <path> <set>: loads a state file into a fresh test board;
//   prints its fields, exit status 1 when the load is refused.
// Fields are printed as one line of "key=value" pairs, RAM and FIFO in hex.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/log.h"
#include "state/save_state.h"
#include "test_machine.h"

namespace {

struct HostDrive {
  vrn::u8 format = 1;
  vrn::u32 force = 0;
};

void print(const vrn::test::TestMachine& m, const HostDrive& drive) {
  std::printf("frame=%u bank=%u status=%u extra=%u force=%u ram=", m.m_frame, m.m_bank,
              m.m_status, m.m_extra, drive.force);
  for (vrn::u8 b : m.m_ram) std::printf("%02x", b);
  std::printf(" fifo=");
  for (size_t i = 0; i < m.m_fifo.size(); ++i) std::printf("%s%u", i ? "," : "", m.m_fifo[i]);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: state_tool write|check <path> <set> [frames]\n");
    return 2;
  }
  vrn::log::set_level(vrn::log::warn);
  const std::string command = argv[1];
  HostDrive drive;
  vrn::set_host_state_provider([&](vrn::Archive& ar) {
    ar.io_u8(drive.format);
    if (ar.loading() && drive.format != 1) ar.fail();
    ar.io_u32(drive.force);
  });
  vrn::test::TestMachine m(argv[3], vrn::rom::BoardKind::model2b, 48);
  int status = 0;
  if (command == "write") {
    const int frames = argc > 4 ? std::atoi(argv[4]) : 3;
    for (int i = 0; i < frames; ++i) m.run_frame();
    drive.force = 0x11223344;
    status = vrn::save_state_to_file(m, argv[2]) ? 0 : 1;
  } else if (command == "check") {
    status = vrn::load_state_from_file(m, argv[2]) ? 0 : 1;
  } else {
    return 2;
  }
  print(m, drive);
  vrn::set_host_state_provider({});
  return status;
}
