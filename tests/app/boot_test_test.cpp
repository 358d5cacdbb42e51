// The headless boot test on a stand-in Model 2 board: the report's exact
// text, the scripted coin presses as the board sees them, the polygon log,
// the sound capture, stopping on a fault and the exit code.
#include "app/boot_test.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/log.h"
#include "hw/sound/sound_board.h"
#include "tests/hw/model2/fake_model2_machine.h"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::FakeModel2Machine;

// A stand-in whose main CPU reports a fault once it has run `fault_after`
// frames.
class FaultingBoard : public FakeModel2Machine {
 public:
  // The state is worked out from m_frames on each call, not stored: after two frames it reports
  // 2000 instructions and a halt, and a third frame ends the halt. The fault test uses >=, so a
  // fault, once reached, stays set on later frames.
  hw::CpuState cpu_state() const override {
    hw::CpuState s;
    s.registers = "IP=00000010";
    s.instructions = m_frames * 1000;
    s.halted = m_frames == 2;
    if (m_frames >= m_fault_after) {
      s.faulted = true;
      s.fault = "operation fault at 00000010";
    }
    return s;
  }
  // The default is the largest u64, a count no test reaches, so a board faults only when a test
  // lowers this; 0 means faulted before the first frame.
  u64 m_fault_after = ~u64(0);
};

// A sound board producing one stereo frame per emulated frame: the frame
// number left, its negative right.
class CountingSound : public hw::SoundBoard {
 public:
  // Samples pile up in m_out until clear_samples() is called, so an empty m_out after a run shows
  // that they were taken.
  std::span<const i16> samples() const override { return m_out; }
  void clear_samples() override { m_out.clear(); }
  u32 sample_rate() const override { return 44100; }
  bool has_program() const override { return m_program; }
  u32 active_voices() const override { return 0; }
  // One call appends two interleaved samples: produce(4) adds 4 and then -4.
  void produce(i16 value) {
    m_out.push_back(value);
    m_out.push_back(i16(-value));
  }
  std::vector<i16> m_out;
  bool m_program = false;
};

// m_game owns the board through `machine`; m_board and model2_base are plain pointers to the same
// object, valid while m_game keeps it. A test prepares m_board and m_options and then calls run(),
// or steps the board itself and calls boot_test_report().
class BootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep the folders of tests running side by side apart.
    m_dir = fs::temp_directory_path() /
            ("vrn_boot_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    // The log level is shared by the whole process, so it is saved here for TearDown() to put
    // back.
    m_level = log::level();
    log::set_level(log::info);
    ASSERT_TRUE(log::open_file(log_path()));
    auto board = std::make_unique<FaultingBoard>();
    // Taken before the move below, which leaves `board` empty.
    m_board = board.get();
    m_game.spec.name = "fake";
    m_game.spec.start1 = 0x10;
    m_game.machine = std::move(board);
    m_game.model2_base = m_board;
    m_options.config.nvram_dir = (m_dir / "nv").string();
  }
  void TearDown() override {
    log::close_file();
    log::set_level(m_level);
    fs::remove_all(m_dir);
  }
  // Runs the boot test, returning its exit code and keeping what it printed.
  int run() {
    testing::internal::CaptureStdout();
    const int code = run_boot_test(m_options, m_game);
    m_out = testing::internal::GetCapturedStdout();
    // The log is closed before it is read, so that buffered lines have reached the file. Counting
    // m_runs up then names the next log log1.txt after log0.txt, and m_log holds no lines of an
    // earlier run.
    log::close_file();
    m_log = read(log_path());
    ++m_runs;
    log::open_file(log_path());
    return code;
  }
  std::string log_path() const { return (m_dir / ("log" + std::to_string(m_runs) + ".txt")).string(); }
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path m_dir;
  int m_level = 0;
  FaultingBoard* m_board = nullptr;
  LoadedGame m_game;
  Options m_options;
  std::string m_out;
  std::string m_log;
  int m_runs = 0;
};

TEST_F(BootTest, report_of_a_board_without_sound) {
  m_board->m_intena = 0x1;
  m_board->m_intreq = 0x405;
  m_board->run_frame();
  m_board->run_frame();
  // The speed is emulated time over wall time: two frames last about 0.035 s, shown as 0.03, and
  // 0.035 / 0.5 gives 0.07x. The board counts as halted here because exactly two frames have run.
  EXPECT_EQ(boot_test_report(m_game, 0.5),
            "\n=== boot test ===\n"
            "frames run        : 2\n"
            "instructions      : 2000\n"
            "master cycles     : 869200\n"
            "faulted           : no\n"
            "cpu state         : IP=00000010 HALTED\n"
            "interrupts        : intena 001 intreq 405\n"
            "sound board       : none\n"
            "wall time         : 0.50 s for 0.03 s emulated (0.07x)\n"
            "\n");
  CountingSound sound;
  m_game.sound_board = &sound;
  // With a limit of 0 the two frames already run are enough for a fault, so no further frame is
  // needed.
  m_board->m_fault_after = 0;
  // A wall time of zero would divide by zero in the speed; the report has to print 0.00x instead.
  const std::string text = boot_test_report(m_game, 0.0);
  EXPECT_NE(text.find("faulted           : operation fault at 00000010\n"), std::string::npos);
  EXPECT_NE(text.find("sound 68000       : no program ROM\n"), std::string::npos);
  EXPECT_NE(text.find("(0.00x)\n"), std::string::npos) << text;
}

TEST_F(BootTest, frames_run_and_the_post_steps) {
  m_options.boot_test = 1;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(m_board->frames_run(), 1u);
  EXPECT_NE(m_out.find("frames run        : 1\n"), std::string::npos);
  // The report comes first, then the diagnostics.
  const size_t report = m_out.find("=== boot test ===");
  const size_t geometry = m_out.find("=== geometry ===");
  const size_t tiles = m_out.find("=== tilemap control registers ===");
  ASSERT_NE(report, std::string::npos);
  EXPECT_LT(report, geometry);
  EXPECT_LT(geometry, tiles);
  EXPECT_NE(m_log.find("running 1 frame(s) headless"), std::string::npos);
}

TEST_F(BootTest, coin_presses_reach_the_ports_on_their_frames) {
  std::vector<std::array<u8, 2>> seen;
  // Runs once in each frame and copies the first two input bytes, so seen[f] is what the board
  // read on frame f.
  m_board->m_program = [&](FakeModel2Machine& m) {
    seen.push_back({m.m_input.bytes[0], m.m_input.bytes[1]});
  };
  m_options.boot_test = 320;
  m_options.coin_at = 100;
  ASSERT_EQ(run(), 0);
  ASSERT_EQ(seen.size(), 320u);
  for (u32 f = 0; f < 320; ++f) {
    // Each press lasts 12 frames. Counted from frame 100, coin goes down at 0 and 42, start at 84
    // and 168, and the button at 204; the run ends at frame 320, before the next start press at
    // 352.
    const u16 pressed = (f >= 100 && f < 112) || (f >= 142 && f < 154)   ? 0x0001
                        : (f >= 184 && f < 196) || (f >= 268 && f < 280) ? 0x0010
                        : (f >= 304 && f < 316)                          ? 0x0100
                                                                         : 0;
    // The ports are active low: an idle byte reads 0xFF, and a coin press turns byte 0 into 0xFE.
    // Bit 8 of the mask lands in bit 0 of byte 1.
    EXPECT_EQ(seen[f][0], u8(~pressed)) << f;
    EXPECT_EQ(seen[f][1], u8(~(pressed >> 8))) << f;
  }
}

TEST_F(BootTest, poly_log_has_a_line_a_frame) {
  m_options.boot_test = 10;
  m_options.poly_log = (m_dir / "poly.txt").string();
  // The polygon count equals the frame number, so a log line paired with the wrong frame would
  // show up in the `kept` column.
  m_board->m_program = [](FakeModel2Machine& m) {
    m.m_frame.clear();
    for (u64 i = 0; i < m.m_frames; ++i) m.m_frame.add_polygon();
    m.m_frame.culled = 3;
    m.m_frame.stats.list_start = 0x1234;
  };
  ASSERT_EQ(run(), 0);
  std::istringstream in(read(m_dir / "poly.txt"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // One heading and ten frames, so frame n stands in lines[n + 1]. Frame 5 starts after five
  // frames of about 0.0174 s, which gives 0.0869.
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], "# frame seconds kept culled clipped read_start");
  EXPECT_EQ(lines[6], "5 0.0869 5 3 0 01234");
  EXPECT_EQ(lines[10], "9 0.1565 9 3 0 01234");
}

TEST_F(BootTest, a_poly_log_that_cannot_open_is_warned_about_and_the_run_goes_on) {
  m_options.boot_test = 2;
  m_options.poly_log = (m_dir / "no" / "such" / "poly.txt").string();
  EXPECT_EQ(run(), 0);
  EXPECT_NE(m_log.find("[WARN ] could not open --poly-log '" + m_options.poly_log + "'"),
            std::string::npos)
      << m_log;
  EXPECT_EQ(m_board->frames_run(), 2u);
}

TEST_F(BootTest, a_fault_stops_the_frames_and_fails_the_run) {
  // The fault shows once frame 0 has finished and m_frames is 1. The log names the frame by its
  // index, 0, while frames_run() counts 1.
  m_board->m_fault_after = 1;
  m_options.boot_test = 50;
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(m_board->frames_run(), 1u);
  EXPECT_NE(m_log.find("[ERROR] the CPU faulted on frame 0"), std::string::npos) << m_log;
  EXPECT_NE(m_out.find("faulted           : operation fault at 00000010\n"), std::string::npos);
  EXPECT_NE(m_out.find("=== tilemap layers ==="), std::string::npos) << "the whole report";
}

TEST_F(BootTest, audio_capture_is_written_as_wav) {
  CountingSound sound;
  sound.m_program = true;
  m_game.sound_board = &sound;
  // m_frames is still 0 during the first frame, so the four frames produce the values 1 to 4.
  m_board->m_program = [&](FakeModel2Machine& m) { sound.produce(i16(m.m_frames + 1)); };
  m_options.boot_test = 4;
  m_options.dump_audio = (m_dir / "out.wav").string();
  ASSERT_EQ(run(), 0);
  const std::string wav = read(m_dir / "out.wav");
  // A 44-byte header, then 4 stereo frames of two 16-bit samples: 4 x 2 x 2 = 16 bytes. The fourth
  // frame starts at 44 + 3 x 4 = 56, with its right sample at 58, low byte first.
  ASSERT_EQ(wav.size(), 44u + 16);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(u8(wav[44]), 1);
  EXPECT_EQ(u8(wav[56]), 4);
  EXPECT_EQ(u8(wav[58]), 0xFC);  // -4, low byte
  EXPECT_TRUE(sound.m_out.empty()) << "each frame's samples are taken";

  // A WAV file that cannot be written fails the run.
  m_options.dump_audio = (m_dir / "no" / "out.wav").string();
  EXPECT_EQ(run(), 1);
  // A board without sound: a warning, the exit code is not touched.
  m_game.sound_board = nullptr;
  // dump_audio still names the path that failed a moment ago; without a sound board it no longer
  // matters.
  EXPECT_EQ(run(), 0);
  EXPECT_NE(m_log.find("[WARN ] --dump-audio: this board's sound hardware is not emulated, so "
                       "there is nothing to record"),
            std::string::npos);
}

TEST(ShootFrames, listed_frames_win_over_the_interval) {
  Options o;
  EXPECT_FALSE(is_shoot_frame(o, 0));
  o.screenshot_interval = 5;
  EXPECT_TRUE(is_shoot_frame(o, 0));
  EXPECT_TRUE(is_shoot_frame(o, 10));
  EXPECT_FALSE(is_shoot_frame(o, 11));
  // Frame 10 is a multiple of the interval 5 but is not listed, so it stops counting as soon as
  // the list is not empty.
  o.screenshot_frames = {2, 11};
  EXPECT_FALSE(is_shoot_frame(o, 10));
  EXPECT_TRUE(is_shoot_frame(o, 11));
  EXPECT_TRUE(is_shoot_frame(o, 2));
}

}  // namespace
}  // namespace vrn
