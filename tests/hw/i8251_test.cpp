/*
 * Drives the serial chip through its two ports, 0 for data and 1 for mode, commands and status,
 * and checks transmit timing, receive errors, resets and saved state. Time passes only through
 * tick(), and sent bytes come back through the transmit callback into a vector. Most tests start
 * from a Link, which has already written the mode and command bytes. The order of control writes
 * matters: after a reset the first one is taken as the mode, and later ones as commands.
 */
#include "hw/i8251.h"

#include <gtest/gtest.h>

#include <vector>

#include "state/archive.h"

namespace vrn::hw {
namespace {

// A chip set up as the boards use it: asynchronous mode, transmitter and
// receiver enabled, recording what it sends and how often it signals.
struct Link {
  I8251 chip;
  std::vector<u8> sent;
  // The set-up commands may already have signalled, so tests compare this with a count taken
  // beforehand.
  int status_calls = 0;

  explicit Link(u32 byte_time = 100) {
    chip.reset(byte_time);
    chip.set_transmit_callback([this](u8 b) { sent.push_back(b); });
    chip.set_status_callback([this] { ++status_calls; });
    chip.write(1, 0x4E);  // mode: asynchronous, 8 bits, x16
    chip.write(1, I8251::command_txen | I8251::command_rxe);
  }
  u8 status() { return chip.read(1); }
};

TEST(I8251, status_with_nothing_pending_reads_dsr_txempty_txrdy) {
  I8251 chip;
  // 0x85 is 0x80 for DSR, 0x04 for transmitter empty and 0x01 for transmitter ready.
  EXPECT_EQ(chip.read(1), 0x85);
  EXPECT_EQ(chip.m_status_reads, 1u);
}

TEST(I8251, second_byte_waits_in_the_holding_register) {
  Link l(100);
  l.chip.write(0, 0x11);
  EXPECT_TRUE(l.status() & I8251::status_txrdy);  // went straight to the shifter
  EXPECT_FALSE(l.status() & I8251::status_txempty);
  l.chip.write(0, 0x22);
  EXPECT_FALSE(l.status() & I8251::status_txrdy);
  // A byte is delivered once its full time has passed: 99 of 100 leave it in the shifter, and one
  // more sends it.
  l.chip.tick(99);
  EXPECT_TRUE(l.sent.empty());
  l.chip.tick(1);
  EXPECT_EQ(l.sent, (std::vector<u8>{0x11}));
  // Sending 0x11 moves 0x22 into the shifter, so the holding register is free but the transmitter
  // is not yet empty.
  EXPECT_TRUE(l.status() & I8251::status_txrdy);
  EXPECT_FALSE(l.status() & I8251::status_txempty);
  l.chip.tick(100);
  EXPECT_EQ(l.sent, (std::vector<u8>{0x11, 0x22}));
  EXPECT_TRUE(l.status() & I8251::status_txempty);
  EXPECT_EQ(l.chip.m_bytes_sent, 2u);
  EXPECT_EQ(l.chip.m_data_writes, 2u);
}

TEST(I8251, extra_ticks_are_not_carried_into_the_next_byte) {
  Link l(100);
  l.chip.write(0, 1);
  l.chip.write(0, 2);
  // One call finishes at most one byte: the first goes out after 100, the second starts with a
  // full 100, and the other 150 are dropped.
  l.chip.tick(250);
  EXPECT_EQ(l.sent.size(), 1u);
  EXPECT_EQ(l.chip.m_countdown, 100u);
  l.chip.tick(99);
  EXPECT_EQ(l.sent.size(), 1u);
  l.chip.tick(1);
  EXPECT_EQ(l.sent.size(), 2u);
}

TEST(I8251, internal_reset_expects_a_mode_byte_and_drops_data) {
  Link l;
  l.chip.write(1, I8251::command_internal_reset);
  // Taken after the reset command, so a signal from that command is not counted against the mode
  // byte below.
  const int calls = l.status_calls;
  l.chip.write(0, 0x55);  // TxEN is gone with the reset command
  l.chip.tick(1000);
  EXPECT_TRUE(l.sent.empty());
  EXPECT_EQ(l.chip.m_warned_disabled, 1);
  l.chip.write(1, 0x4F);  // taken as the mode byte, no status call
  EXPECT_EQ(l.chip.m_mode, 0x4F);
  EXPECT_EQ(l.status_calls, calls);
  l.chip.write(1, I8251::command_txen);
  EXPECT_EQ(l.status_calls, calls + 1);
  l.chip.write(0, 0x66);
  // The byte time of 100 has survived the internal reset.
  l.chip.tick(100);
  EXPECT_EQ(l.sent, (std::vector<u8>{0x66}));
}

TEST(I8251, synchronous_mode_still_sends_and_warns_once) {
  I8251 chip;
  std::vector<u8> sent;
  chip.set_transmit_callback([&](u8 b) { sent.push_back(b); });
  chip.reset(10);
  chip.write(1, 0x00);  // mode bits 0-1 = 0: synchronous
  chip.write(1, I8251::command_txen);
  chip.write(0, 7);
  chip.tick(10);
  chip.write(0, 8);
  chip.tick(10);
  EXPECT_EQ(sent, (std::vector<u8>{7, 8}));
  EXPECT_EQ(chip.m_warned_sync, 1);
}

TEST(I8251, receive_overrun_and_error_reset) {
  Link l;
  l.chip.receive(0x12);
  EXPECT_TRUE(l.status() & I8251::status_rxrdy);
  l.chip.receive(0x34);
  EXPECT_EQ(l.status() & I8251::error_overrun, I8251::error_overrun);
  EXPECT_EQ(l.chip.m_overruns, 1u);
  EXPECT_EQ(l.chip.read(0), 0x34);
  EXPECT_FALSE(l.status() & I8251::status_rxrdy);
  EXPECT_TRUE(l.status() & I8251::error_overrun);  // sticky until error reset
  // A command replaces both enables, so they are repeated here to keep the chip running.
  l.chip.write(1, I8251::command_error_reset | I8251::command_rxe | I8251::command_txen);
  EXPECT_FALSE(l.status() & I8251::error_overrun);
  // The byte that caused the overrun counts as received too.
  EXPECT_EQ(l.chip.m_bytes_received, 2u);
}

TEST(I8251, receiver_disabled_loses_the_byte) {
  Link l;
  // Leaving RxE out of the command turns the receiver off.
  l.chip.write(1, I8251::command_txen);
  const int calls = l.status_calls;
  l.chip.receive(0x99);
  EXPECT_FALSE(l.status() & I8251::status_rxrdy);
  EXPECT_EQ(l.status_calls, calls);
  EXPECT_EQ(l.chip.m_bytes_received, 0u);
}

TEST(I8251, reset_keeps_dsr_shift_byte_and_warnings) {
  Link l;
  l.chip.write(0, 0x77);
  l.chip.m_dsr = 0;
  l.chip.m_warned_disabled = 1;
  l.chip.reset(50);
  EXPECT_EQ(l.chip.m_byte_time, 50u);
  EXPECT_EQ(l.chip.m_shift, 0x77);
  EXPECT_EQ(l.chip.m_dsr, 0);
  EXPECT_EQ(l.chip.m_warned_disabled, 1);
  EXPECT_EQ(l.chip.m_countdown, 0u);
  EXPECT_EQ(l.chip.m_expect_mode, 1);
  EXPECT_EQ(l.chip.m_data_writes, 0u);
}

TEST(I8251, state_is_19_bytes_and_a_transfer_resumes_in_a_fresh_chip) {
  Link a(100);
  a.chip.write(0, 0xA1);
  a.chip.write(0, 0xB2);
  // 40 of the first byte's 100 have passed, so the saved state must carry a remainder of 60
  // besides the waiting second byte.
  a.chip.tick(40);
  a.chip.receive(0x5C);
  std::vector<u8> state;
  {
    Archive ar(state);
    a.chip.serialize(ar);
  }
  EXPECT_EQ(state.size(), 19u);

  I8251 fresh;
  std::vector<u8> sent;
  // Callbacks are not part of the state, so the fresh chip needs its own.
  fresh.set_transmit_callback([&](u8 b) { sent.push_back(b); });
  Archive load{std::span<const u8>(state)};
  fresh.serialize(load);
  ASSERT_FALSE(load.failed());
  for (I8251* chip : {&a.chip, &fresh}) {
    chip->tick(60);
    chip->tick(100);
  }
  EXPECT_EQ(sent, a.sent);
  EXPECT_EQ(sent, (std::vector<u8>{0xA1, 0xB2}));
  // The mask leaves DSR, bit 7, out of the comparison.
  EXPECT_EQ(fresh.read(1) & 0x7F, a.chip.read(1) & 0x7F);
  EXPECT_EQ(fresh.read(0), 0x5C);

  // A byte time of 0 is refused, and the refused load changes nothing.
  std::vector<u8> bad = state;
  // The state begins with the four bytes of the byte time.
  bad[0] = bad[1] = bad[2] = bad[3] = 0;
  Link b(100);
  Archive refused{std::span<const u8>(bad)};
  b.chip.serialize(refused);
  EXPECT_TRUE(refused.failed());
  b.chip.write(0, 0x77);
  b.chip.tick(100);
  // A byte leaked in from the refused state would get time to show up here.
  b.chip.tick(100);
  EXPECT_EQ(b.sent, (std::vector<u8>{0x77}));
}

}  // namespace
}  // namespace vrn::hw
