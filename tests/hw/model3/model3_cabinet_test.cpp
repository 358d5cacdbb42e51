// The cabinet boards: Z80 programs (assembled with z80asm) on the wheel,
// joystick and billboard boards, and the two simulated boards.
#include <fstream>
#include <iterator>

#include "tests/hw/model3/model3_fixture.h"

namespace vrn::hw::model3::test {
namespace {

// A Cabinet builds one board through make_drive_board() from a kind and an optional Z80 program,
// and the tests then play the game's side. They write command bytes, run frames so that the
// board's program can react, and read back its answer byte. Forces, vibration and digits come out
// through the shared feedback, and analog inputs go in through the shared input block. On the Z80
// boards a write needs a frame before its effect can be read, while the simulated boards answer
// some writes at once.
std::vector<u8> program(const char* name) {
  std::ifstream in(std::string(M3_Z80_DIR) + "/" + name + ".bin", std::ios::binary);
  // ASSERT_TRUE compiles only in functions returning void, so a missing file is reported here and
  // gives an empty program.
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Cabinet {
  rom::GameSpec game;
  InputBlock input;
  CabinetFeedback feedback;
  std::vector<u8> code;
  // Declared last so that it is destroyed first, before the input and feedback it goes on using.
  // For the same reason a Cabinet with a live board must not be moved.
  std::unique_ptr<DriveBoardPort> board;

  Cabinet(rom::Model3DriveBoard kind, const char* name) {
    // A null name leaves the program empty, which is how a test asks for a simulated board.
    if (name) code = program(name);
    // Channel 2 is the steering wheel, so the wheel test puts its position in analog byte 2.
    game.analog[2].control = u8(rom::AnalogControl::steer);
    game.analog[4].control = u8(rom::AnalogControl::stickx);
    game.analog[5].control = u8(rom::AnalogControl::sticky);
    board = make_drive_board(u8(kind), game, code, input, feedback);
    if (board) board->reset();
  }
};

TEST(Model3Cabinet, WheelForceAndTheSteeringAdc) {
  Cabinet c(rom::Model3DriveBoard::wheel, "wheel_force");
  ASSERT_TRUE(c.board);
  c.input.bytes[InputBlock::analog + 2] = 0x3C;
  // Set by creating and resetting the board, before any frame has run.
  EXPECT_EQ(c.feedback.active, 1);
  c.board->run_frame();
  EXPECT_FLOAT_EQ(c.feedback.force_x, 126.0f / 127.0f) << "0xFE on 0x2E, 0x40 on 0x2A";
  EXPECT_EQ(c.board->read(), 128) << "the steering channel reads 128 before the handshake";
  // Each step of the handshake is a write, a frame for the Z80 to see it, then a read.
  c.board->write(0x01);
  c.board->run_frame();
  EXPECT_EQ(c.board->read(), 204);
  c.board->write(0x02);
  c.board->run_frame();
  EXPECT_EQ(c.board->read(), 0x3C) << "after 204 on port 0x29 the steering byte";
  EXPECT_FALSE(c.board->output_only());
}

TEST(Model3Cabinet, JoystickForceInBothAxes) {
  Cabinet c(rom::Model3DriveBoard::joystick, "joystick_echo");
  ASSERT_TRUE(c.board);
  c.board->run_frame();
  EXPECT_EQ(c.board->read(), 203);
  EXPECT_FLOAT_EQ(c.feedback.force_x, 34.0f / 127.0f);
  EXPECT_FLOAT_EQ(c.feedback.force_y, -66.0f / 128.0f);
  EXPECT_FLOAT_EQ(c.feedback.centring, 0.0f);
}

TEST(Model3Cabinet, CtcTimerTicksEvery4096Cycles) {
  // A constant of 0 counts as 256, and without the larger prescaler each count takes 16 cycles:
  // 256 x 16 = 4,096.
  EXPECT_EQ(ctc_tick_period(0, false), 4096u);
  EXPECT_EQ(ctc_tick_period(256, false), 4096u);
  // 100 x 256 = 25,600 cycles, but the period passes through a whole rate in Hz: 8,000,000 /
  // 25,600 = 312, and 8,000,000 / 312 = 25,641.
  EXPECT_EQ(ctc_tick_period(100, true), 8'000'000u / (8'000'000u / 25600u));
  Cabinet c(rom::Model3DriveBoard::wheel, "ctc_tick");
  ASSERT_TRUE(c.board);
  c.board->run_frame();  // the timer is armed during this frame
  c.board->run_frame();
  const u32 after_two = c.board->read();
  c.board->run_frame();
  // The program's counter is one byte and may wrap between the reads, so the difference is cut to
  // 8 bits: from 240 to 18 is 34 ticks.
  const u32 third = u32(u8(c.board->read() - after_two));
  EXPECT_GE(third, 33u);
  EXPECT_LE(third, 34u) << "139,072 cycles a frame / 4,096";
}

TEST(Model3Cabinet, BillboardDigits) {
  Cabinet c(rom::Model3DriveBoard::billboard, "billboard");
  ASSERT_TRUE(c.board);
  EXPECT_TRUE(c.feedback.billboard);
  EXPECT_TRUE(c.board->output_only());
  c.board->run_frame();
  for (u8 d : c.feedback.digits) EXPECT_EQ(d, 0xFF) << "0xFF until the game writes them";
  c.board->write(0x01);
  c.board->run_frame();
  EXPECT_EQ(c.feedback.digits[0], 0x12);
  EXPECT_EQ(c.feedback.digits[4], 0x34);
  EXPECT_EQ(c.board->read(), 0x34);
}

TEST(Model3Cabinet, WhichBoardEachCabinetGets) {
  EXPECT_FALSE(Cabinet(rom::Model3DriveBoard::wheel, nullptr).board) << "a wheel needs its program";
  EXPECT_FALSE(Cabinet(rom::Model3DriveBoard::billboard, nullptr).board);
  // The kind decides before the program does: none gives no board even with code supplied.
  EXPECT_FALSE(Cabinet(rom::Model3DriveBoard::none, "wheel_force").board);
  EXPECT_TRUE(Cabinet(rom::Model3DriveBoard::joystick, nullptr).board) << "simulated";
  EXPECT_TRUE(Cabinet(rom::Model3DriveBoard::ski, nullptr).board);
}

TEST(Model3Cabinet, SimulatedJoystickHandshake) {
  Cabinet c(rom::Model3DriveBoard::joystick, nullptr);
  std::vector<u8> seen;
  for (int f = 0; f < 16; ++f) {
    // Reading before the frame makes entry f the answer after f frames: 0xCF for 0 to 4, 0xCE for
    // 5 to 9, 0xCD for 10 to 14 and 0xCB at 15, where it stays.
    seen.push_back(c.board->read());
    c.board->run_frame();
  }
  std::vector<u8> want;
  for (u8 v : {0xCF, 0xCE, 0xCD})
    for (int i = 0; i < 5; ++i) want.push_back(v);
  want.push_back(0xCB);
  EXPECT_EQ(seen, want);
  c.board->run_frame();
  EXPECT_EQ(c.board->read(), 0xCB);
  c.board->write(0xCB);
  EXPECT_EQ(c.board->read(), 0xCF) << "0xCB from the game starts it again";
}

TEST(Model3Cabinet, SkiBoardHandshakeModesAndVibration) {
  Cabinet c(rom::Model3DriveBoard::ski, nullptr);
  for (int f = 0; f < 20; ++f) c.board->run_frame();
  // 0x80 is returned once; the reads after it count up from 0, so an extra read here would shift
  // the checks below.
  EXPECT_EQ(c.board->read(), 0x80);
  EXPECT_EQ(c.board->read(), 0) << "mode 0 counts";
  EXPECT_EQ(c.board->read(), 1);
  c.board->write(0xD1);
  EXPECT_EQ(c.board->read(), 0xCF) << "mode 1: the DIP byte";
  c.board->write(0x4F);
  // The strengths follow the low digit times 17: F gives 255, 5 gives 85 and 0 stops it. The high
  // digits 4, A and 1 make no difference here.
  EXPECT_FLOAT_EQ(c.feedback.vibration, 255.0f / 255.0f);
  c.board->write(0xA5);
  EXPECT_FLOAT_EQ(c.feedback.vibration, 85.0f / 255.0f);
  c.board->write(0x10);
  EXPECT_FLOAT_EQ(c.feedback.vibration, 0.0f);
}

TEST(Model3Cabinet, SignedConversion) {
  // The input is first cut to a signed byte: -130 + 256 = 126. Positive values are divided by 127
  // and negative ones by 128, so both ends reach exactly 1.
  EXPECT_FLOAT_EQ(signed_force(-130), 126.0f / 127.0f);
  EXPECT_FLOAT_EQ(signed_force(0x80), -1.0f);
  EXPECT_FLOAT_EQ(signed_force(0x7F), 1.0f);
  EXPECT_FLOAT_EQ(signed_force(0), 0.0f);
}

TEST(Model3Cabinet, StatesRoundTripAndRefuseNonsense) {
  Cabinet c(rom::Model3DriveBoard::wheel, "wheel_force");
  c.board->run_frame();
  std::vector<u8> image;
  {
    // The writing archive ends with this block, before the image is read.
    Archive ar(image);
    c.board->serialize(ar);
  }
  // This board has run no frame, so the force and the answer byte checked below can only come from
  // the restored state.
  Cabinet d(rom::Model3DriveBoard::wheel, "wheel_force");
  Archive in{std::span<const u8>(image)};
  d.board->serialize(in);
  EXPECT_FALSE(in.failed());
  // Nothing is left over, so loading takes exactly the bytes that saving wrote.
  EXPECT_EQ(in.remaining(), 0u);
  EXPECT_FLOAT_EQ(d.feedback.force_x, 126.0f / 127.0f);
  EXPECT_EQ(d.board->read(), 128);
}

}  // namespace
}  // namespace vrn::hw::model3::test
