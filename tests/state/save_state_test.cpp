/*
 * Tests save states at three levels: the image in memory, the file that holds it compressed, and
 * the named slots that map to files. An image is a header with magic, version, set name and board,
 * then the machine's body, then an optional host section. Most tests take an image, let the
 * machine run on, load the image whole or damaged, and compare bodies to see whether the state was
 * restored or kept. The host provider and pending_host_state outlive a test, so the fixture resets
 * them. Log text tells one refusal from another.
 */
#include "state/save_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <zlib.h>

#include "state_test_util.h"
#include "test_machine.h"
#include "tests/tools/child_run.h"

// The largest single allocation made while a test runs (largest_allocation.cpp).
extern size_t g_largest_allocation;

namespace vrn {
namespace {

using test::LogCapture;
using test::TestMachine;

// Serialises the machine directly, without header, host section or the mid-frame check of
// save_state_data. Tests can therefore compare states even while m_mid_frame is set.
std::vector<u8> body_of(TestMachine& m) {
  std::vector<u8> out;
  Archive ar(out);
  m.serialize(ar);
  return out;
}

std::vector<u8> image_of(TestMachine& m) {
  std::vector<u8> image;
  // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
  // function that returns one.
  EXPECT_TRUE(m.save_state_data(image));
  return image;
}

// Overwrites four bytes in place, lowest byte first: the value 5 at offset 8 gives 5, 0, 0, 0 in
// bytes 8 to 11. The vector must already reach at + 4.
void put_u32(std::vector<u8>& v, size_t at, u32 value) {
  for (int i = 0; i < 4; ++i) v[at + i] = u8(value >> (8 * i));
}

void write_raw(const std::filesystem::path& path, const std::vector<u8>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened yields an empty vector, not an error, so callers that care check
// the size.
std::vector<u8> read_raw(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

std::string read_text(const std::filesystem::path& path) {
  const std::vector<u8> bytes = read_raw(path);
  return std::string(bytes.begin(), bytes.end());
}

class SaveState : public ::testing::Test {
 protected:
  // Providers set by the tests capture locals of the test body by reference. Left in place, the
  // next save or load would call into objects that no longer exist.
  void TearDown() override {
    set_host_state_provider({});
    pending_host_state.clear();
  }
};

TEST_F(SaveState, image_header_lays_out_magic_version_name_board_then_body) {
  TestMachine m("dayto2", rom::BoardKind::model2b, 16);
  m.run_frame();
  const std::vector<u8> image = image_of(m);
  // The fields are 8 bytes of magic, version 4, name length 6, the name without a terminator, and
  // board number 2 for model2b: 26 bytes, with integers lowest byte first. The body may follow
  // directly only because no provider is set.
  const std::vector<u8> header = {'T', 'O', 'V', 'R', 'I', 'N', 'S', 'T', 4, 0, 0, 0, 6, 0, 0, 0,
                                  'd', 'a', 'y', 't', 'o', '2', 2, 0, 0, 0};
  ASSERT_GE(image.size(), header.size());
  EXPECT_EQ(std::vector<u8>(image.begin(), image.begin() + ptrdiff_t(header.size())), header);
  EXPECT_EQ(std::vector<u8>(image.begin() + ptrdiff_t(header.size()), image.end()), body_of(m));
}

TEST_F(SaveState, load_restores_what_was_saved) {
  TestMachine m;
  for (int i = 0; i < 5; ++i) m.run_frame();
  const std::vector<u8> image = image_of(m);
  const std::vector<u8> before = body_of(m);
  for (int i = 0; i < 7; ++i) m.run_frame();
  // Guards the test itself: if seven more frames left the body unchanged, the comparison after the
  // load would prove nothing.
  ASSERT_NE(body_of(m), before);
  ASSERT_TRUE(m.load_state_data(image));
  EXPECT_EQ(body_of(m), before);
}

TEST_F(SaveState, save_is_refused_mid_frame) {
  TestMachine m;
  m.m_mid_frame = true;
  std::vector<u8> image{1, 2, 3};
  LogCapture log(test::scratch_dir());
  EXPECT_FALSE(m.save_state_data(image));
  EXPECT_NE(log.text().find("save_state called mid-frame; only allowed between frames"),
            std::string::npos);
}

// Header refusals: nothing of the machine may change, and each case names its
// reason in the log.
struct Refusal {
  const char* name;
  // Takes the machine as well as the image, because the mid_frame case leaves the bytes intact and
  // changes the machine's condition.
  void (*damage)(std::vector<u8>&, TestMachine&);
  const char* message;
};

// Offsets follow from the set name "testset": version at 8, name length at 12, name at 16, board
// at 16 + 7 = 23. Cutting to 10, 14 or 25 bytes leaves two bytes of the version, the length or the
// board, so each field is cut in its middle. The length 0xFFFFFFFF checks that the bounds test
// does not wrap, and 'b' at 16 turns the name into "bestset".
const Refusal refusals[] = {
    {"empty", [](std::vector<u8>& v, TestMachine&) { v.clear(); },
     "save-state: bad magic (not a save state)"},
    {"bad_magic", [](std::vector<u8>& v, TestMachine&) { v[0] = 'X'; },
     "save-state: bad magic (not a save state)"},
    {"no_version", [](std::vector<u8>& v, TestMachine&) { v.resize(10); },
     "save-state: truncated header (no version)"},
    {"version_5", [](std::vector<u8>& v, TestMachine&) { put_u32(v, 8, 5); },
     "save-state: format version 5, this build reads 2 to 4; the file is from a different "
     "version and cannot be loaded"},
    {"version_1", [](std::vector<u8>& v, TestMachine&) { put_u32(v, 8, 1); },
     "save-state: format version 1, this build reads 2 to 4"},
    {"no_game_length", [](std::vector<u8>& v, TestMachine&) { v.resize(14); },
     "save-state: truncated header (no game length)"},
    {"huge_game_length", [](std::vector<u8>& v, TestMachine&) { put_u32(v, 12, 0xFFFFFFFF); },
     "save-state: truncated header (game name / board)"},
    {"no_board", [](std::vector<u8>& v, TestMachine&) { v.resize(16 + 7 + 2); },
     "save-state: truncated header (game name / board)"},
    {"other_set", [](std::vector<u8>& v, TestMachine&) { v[16] = 'b'; },
     "save-state: state is for 'bestset', running 'testset' \u2014 refused"},
    {"other_board", [](std::vector<u8>& v, TestMachine&) { put_u32(v, 23, 5); },
     "save-state: board mismatch \u2014 refused"},
    {"mid_frame", [](std::vector<u8>&, TestMachine& m) { m.m_mid_frame = true; },
     "load_state called mid-frame; only allowed between frames"},
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class SaveStateRefusal : public SaveState, public ::testing::WithParamInterface<Refusal> {};

TEST_P(SaveStateRefusal, leaves_the_machine_as_it_was) {
  TestMachine m;
  m.run_frame();
  std::vector<u8> image = image_of(m);
  // Runs on after saving so that the image and the machine differ; otherwise a load that went
  // through in part could look like one that changed nothing.
  m.run_frame();
  const std::vector<u8> before = body_of(m);
  GetParam().damage(image, m);
  LogCapture log(test::scratch_dir());
  EXPECT_FALSE(m.load_state_data(image));
  EXPECT_EQ(body_of(m), before);
  EXPECT_NE(log.text().find(GetParam().message), std::string::npos) << log.text();
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveStateRefusal, ::testing::ValuesIn(refusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Body damage: the header passes, the body does not read, and the machine is
// rolled back to the state it had before the call.
struct Corruption {
  const char* name;
  void (*damage)(std::vector<u8>&);
};

// Offsets inside the body of the test board: frame at 0, bank at 4, status at
// 5, RAM count at 7.
constexpr size_t body_start = 16 + 7 + 4;

// The counts sit at fixed places only for a seven-letter set name and 64 bytes of RAM. The RAM
// count at 7 takes four bytes and the data 64, so the fifo count is at 7 + 4 + 64 = 75 in the
// body. Cutting the body to 20 bytes leaves 9 of the 64 RAM bytes. The huge counts have to fail
// against the bytes that remain.
const Corruption corruptions[] = {
    {"last_byte_cut", [](std::vector<u8>& v) { v.pop_back(); }},
    {"cut_inside_ram", [](std::vector<u8>& v) { v.resize(body_start + 20); }},
    {"bank_out_of_range", [](std::vector<u8>& v) { v[body_start + 4] = 9; }},
    {"ram_count_huge", [](std::vector<u8>& v) { put_u32(v, body_start + 7, 0xFFFFFFF0); }},
    {"fifo_count_huge",
     [](std::vector<u8>& v) { put_u32(v, body_start + 7 + 4 + 64, 0x40000000); }},
};

void PrintTo(const Corruption& c, std::ostream* os) { *os << c.name; }

class SaveStateRollback : public SaveState, public ::testing::WithParamInterface<Corruption> {};

TEST_P(SaveStateRollback, restores_the_previous_state) {
  // The 64 bytes of RAM must match the 64 in the fifo_count_huge offset above.
  TestMachine m("testset", rom::BoardKind::model2a, 64);
  m.run_frame();
  std::vector<u8> image = image_of(m);
  // The image holds frame 1 and the machine is now at frame 4. Fields read before the damaged one
  // would show up in the body if the rollback left them.
  for (int i = 0; i < 3; ++i) m.run_frame();
  const std::vector<u8> before = body_of(m);
  GetParam().damage(image);
  LogCapture log(test::scratch_dir());
  EXPECT_FALSE(m.load_state_data(image));
  EXPECT_EQ(body_of(m), before);
  EXPECT_NE(log.text().find("save-state: state is truncated or corrupt \u2014 rolling back"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveStateRollback, ::testing::ValuesIn(corruptions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaveState, legacy_magic_loads) {
  TestMachine m;
  m.run_frame();
  std::vector<u8> image = image_of(m);
  // Both magics are eight bytes long, so the swap shifts nothing; the count of 8 leaves out the
  // literal's terminator.
  std::memcpy(image.data(), "VRNSTATE", 8);
  const std::vector<u8> saved = body_of(m);
  m.run_frame();
  ASSERT_TRUE(m.load_state_data(image));
  EXPECT_EQ(body_of(m), saved);
}

TEST_F(SaveState, version_2_image_reads_without_the_newer_fields) {
  TestMachine m;
  m.run_frame();
  std::vector<u8> image = image_of(m);
  image.resize(image.size() - 4);  // version 2 bodies end before `extra`
  put_u32(image, 8, 2);
  // Values the image does not hold. The frame must go back to 1, while extra must keep 12345,
  // since a version 2 body has nothing to put there.
  m.m_extra = 12345;
  m.m_frame = 99;
  ASSERT_TRUE(m.load_state_data(image));
  EXPECT_EQ(m.m_frame, 1u);
  EXPECT_EQ(m.m_extra, 12345u);
}

// What follows the body: nothing, stray bytes, or the host section.
struct Trailer {
  const char* name;
  std::vector<u8> bytes;
  bool warns;
};

// Loading succeeds in each case; only the warning differs. Three bytes are too few for the
// four-byte tag and pass silently. From four bytes on, the tail must be a complete section: the
// fourth case has one of the four length bytes, the fifth announces 8 bytes and brings 2.
const Trailer trailers[] = {
    {"none", {}, false},
    {"three_stray_bytes", {1, 2, 3}, false},
    {"four_bytes_not_the_tag", {1, 2, 3, 4}, true},
    {"tag_without_length", {'H', 'O', 'S', 'T', 9}, true},
    {"section_longer_than_the_rest", {'H', 'O', 'S', 'T', 8, 0, 0, 0, 1, 2}, true},
};

void PrintTo(const Trailer& c, std::ostream* os) { *os << c.name; }

class SaveStateTrailer : public SaveState, public ::testing::WithParamInterface<Trailer> {};

TEST_P(SaveStateTrailer, loads_and_warns_only_about_a_foreign_tail) {
  TestMachine m;
  m.run_frame();
  std::vector<u8> image = image_of(m);
  image.insert(image.end(), GetParam().bytes.begin(), GetParam().bytes.end());
  LogCapture log(test::scratch_dir());
  EXPECT_TRUE(m.load_state_data(image));
  const bool warned =
      log.text().find("save-state: state ends with bytes that are no host section, ignored") !=
      std::string::npos;
  EXPECT_EQ(warned, GetParam().warns);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveStateTrailer, ::testing::ValuesIn(trailers),
                         [](const auto& info) { return std::string(info.param.name); });

// A drive-board stand-in for the host section: a format byte and a counter.
struct HostDrive {
  u8 format = 1;
  u32 force = 0;
  void serialize(Archive& ar) {
    ar.io_u8(format);
    // The check applies only when loading, since a format just read from a section may be unknown
    // while a saved one is the drive's own.
    if (ar.loading() && format != 1) ar.fail();
    ar.io_u32(force);
  }
};

TEST_F(SaveState, host_section_is_written_after_the_body_and_read_back) {
  HostDrive drive;
  drive.force = 0xA1B2C3D4;
  set_host_state_provider([&](Archive& ar) { drive.serialize(ar); });
  TestMachine m;
  const std::vector<u8> image = image_of(m);
  const size_t body = body_of(m).size();
  // The set name is the default seven-letter one, so body_start is the header size and the tail
  // begins right behind the body.
  const std::vector<u8> tail(image.begin() + ptrdiff_t(body_start + body), image.end());
  // The tag, the length 5 in four bytes, format 1, then force 0xA1B2C3D4 with its lowest byte
  // first.
  EXPECT_EQ(tail, (std::vector<u8>{'H', 'O', 'S', 'T', 5, 0, 0, 0, 1, 0xD4, 0xC3, 0xB2, 0xA1}));

  // Changed after the save, so that the old value can come back only through the provider.
  drive.force = 7;
  ASSERT_TRUE(m.load_state_data(image));
  EXPECT_EQ(drive.force, 0xA1B2C3D4u);
}

TEST_F(SaveState, image_without_host_section_leaves_the_provider_alone) {
  TestMachine m;
  const std::vector<u8> image = image_of(m);  // no provider yet: no section
  HostDrive drive;
  drive.force = 42;
  set_host_state_provider([&](Archive& ar) { drive.serialize(ar); });
  ASSERT_TRUE(m.load_state_data(image));
  EXPECT_EQ(drive.force, 42u);
}

TEST_F(SaveState, host_section_waits_for_its_provider) {
  HostDrive source;
  source.force = 99;
  set_host_state_provider([&](Archive& ar) { source.serialize(ar); });
  TestMachine m;
  const std::vector<u8> image = image_of(m);
  set_host_state_provider({});

  // With no provider set, the load still succeeds and the section's five bytes are put aside.
  ASSERT_TRUE(m.load_state_data(image));
  EXPECT_EQ(pending_host_state.size(), 5u);
  HostDrive later;
  // Setting a provider hands it the waiting section at once, without another load, and then
  // empties the store so that it is not applied twice.
  set_host_state_provider([&](Archive& ar) { later.serialize(ar); });
  EXPECT_EQ(later.force, 99u);
  EXPECT_TRUE(pending_host_state.empty());
}

TEST_F(SaveState, unreadable_host_section_keeps_the_drive_state_and_the_load) {
  HostDrive drive;
  set_host_state_provider([&](Archive& ar) { drive.serialize(ar); });
  TestMachine m;
  std::vector<u8> image = image_of(m);
  // The section's five bytes end the image, so the first of them, the format, is five from the
  // end. Format 2 makes HostDrive fail the archive.
  image[image.size() - 5] = 2;  // the section's format byte
  drive.force = 5;
  LogCapture log(test::scratch_dir());
  // A host section that does not read costs only the drive's part: the machine's state is loaded
  // and the call reports success.
  EXPECT_TRUE(m.load_state_data(image));
  EXPECT_EQ(drive.force, 5u);
  EXPECT_NE(log.text().find("save-state: the drive board's state does not read; it keeps its own"),
            std::string::npos);
}

// ---- files ----

TEST_F(SaveState, file_round_trip_through_the_compressed_container) {
  const auto dir = test::scratch_dir();
  TestMachine m;
  for (int i = 0; i < 3; ++i) m.run_frame();
  const std::vector<u8> image = image_of(m);
  // Nothing in the test creates "sub", so the write has to make the directory itself.
  const std::string path = (dir / "sub" / "testset.quick.tstate").string();
  ASSERT_TRUE(write_state_file(path, image));
  const std::vector<u8> file = read_raw(path);
  ASSERT_GE(file.size(), 16u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "TOVRINSZ");
  u64 raw = 0;
  // Each byte is widened before the shift, because shifting an int by up to 56 bits would be
  // undefined. The size is stored lowest byte first in bytes 8 to 15, and the compressed stream
  // starts at 16.
  for (int i = 0; i < 8; ++i) raw |= u64(file[8 + i]) << (8 * i);
  EXPECT_EQ(raw, image.size());
  EXPECT_EQ(file[16], 0x78);  // a zlib stream header
  std::vector<u8> back;
  ASSERT_TRUE(read_state_file(path, back));
  EXPECT_EQ(back, image);
}

TEST_F(SaveState, bare_uncompressed_image_file_loads) {
  const auto dir = test::scratch_dir();
  TestMachine m;
  m.run_frame();
  const std::vector<u8> image = image_of(m);
  const std::vector<u8> saved = body_of(m);
  // The image goes to disk without the container, so the reader has to accept a file that starts
  // with the image's own magic.
  write_raw(dir / "bare.tstate", image);
  m.run_frame();
  LogCapture log(dir);
  ASSERT_TRUE(load_state_from_file(m, (dir / "bare.tstate").string()));
  EXPECT_EQ(body_of(m), saved);
  EXPECT_NE(log.text().find("save-state: loaded '"), std::string::npos);
}

struct FileDamage {
  const char* name;
  void (*damage)(std::vector<u8>&);
  const char* message;
};

// Rewrites bytes 8 to 15 of the container, the claimed size of the unpacked image, and leaves the
// compressed stream as it was.
void set_raw_size(std::vector<u8>& f, u64 raw) {
  for (int i = 0; i < 8; ++i) f[8 + i] = u8(raw >> (8 * i));
}

// The size is checked at several levels. 0x40000001 is one byte over the general limit of 1 GiB.
// 0x40000000 just meets that limit but is beyond what this board can need. 60000 and 10 pass as
// plausible sizes and are found out only when the stream unpacks to another length. Cutting six
// bytes removes the four-byte zlib checksum and two bytes of compressed data.
const FileDamage file_damages[] = {
    {"raw_size_zero", [](std::vector<u8>& f) { set_raw_size(f, 0); }, "is corrupt (bad size)"},
    {"raw_size_above_limit", [](std::vector<u8>& f) { set_raw_size(f, 0x40000001); },
     "is corrupt (bad size)"},
    {"raw_size_lies_large", [](std::vector<u8>& f) { set_raw_size(f, 60000); },
     "is corrupt or truncated"},
    {"raw_size_beyond_the_board", [](std::vector<u8>& f) { set_raw_size(f, 0x40000000); },
     "claims a 1073741824-byte state; this board's are at most "},
    {"raw_size_lies_small", [](std::vector<u8>& f) { set_raw_size(f, 10); },
     "is corrupt or truncated"},
    {"stream_truncated", [](std::vector<u8>& f) { f.resize(f.size() - 6); },
     "is corrupt or truncated"},
    {"stream_bit_flipped", [](std::vector<u8>& f) { f[f.size() / 2] ^= 0x10; },
     "is corrupt or truncated"},
    {"empty", [](std::vector<u8>& f) { f.clear(); }, "is empty or unreadable"},
};

void PrintTo(const FileDamage& c, std::ostream* os) { *os << c.name; }

class StateFileDamage : public SaveState, public ::testing::WithParamInterface<FileDamage> {};

TEST_P(StateFileDamage, is_refused_and_the_machine_kept) {
  const auto dir = test::scratch_dir();
  TestMachine m("testset", rom::BoardKind::model2a, 20000);
  m.run_frame();
  const std::string path = (dir / "s.tstate").string();
  ASSERT_TRUE(write_state_file(path, image_of(m)));
  std::vector<u8> file = read_raw(path);
  GetParam().damage(file);
  write_raw(path, file);
  m.run_frame();
  const std::vector<u8> before = body_of(m);
  LogCapture log(dir);
  // Reset only now, so that building and saving the image above does not count. The buffers of the
  // checks that follow do count, and the floor of 131072 bytes in the bound leaves room for them.
  g_largest_allocation = 0;
  EXPECT_FALSE(load_state_from_file(m, path));
  EXPECT_EQ(body_of(m), before);
  EXPECT_NE(log.text().find(GetParam().message), std::string::npos) << log.text();
  // Nothing larger than a small multiple of the file may be allocated, however
  // large the size field claims the image is.
  EXPECT_LE(g_largest_allocation, std::max<size_t>(file.size() * 8, size_t(1) << 17));
}

INSTANTIATE_TEST_SUITE_P(Cases, StateFileDamage, ::testing::ValuesIn(file_damages),
                         [](const auto& info) { return std::string(info.param.name); });

// A state file whose image is the header of `game` and `board` and `mib`
// MiB of zeros, compressed to about a thousandth of that: its deflate
// blocks of zeros are made once and repeated, each starting afresh after a
// full flush. Returns the image's size.
u64 write_bomb(const std::filesystem::path& path, const std::string& game, rom::BoardKind board, u32 mib) {
  // The last four bytes are a placeholder for the name length, filled in next; the name and the
  // board number are then appended. Version 3 is within the range the loader reads.
  std::vector<u8> head = {'T', 'O', 'V', 'R', 'I', 'N', 'S', 'T', 3, 0, 0, 0, 0, 0, 0, 0};
  put_u32(head, 12, u32(game.size()));
  head.insert(head.end(), game.begin(), game.end());
  head.resize(head.size() + 4);
  put_u32(head, head.size() - 4, u32(board));
  const std::vector<u8> zeros(1 << 20, 0);
  // With 1023 MiB and a seven-letter name this is 1023 * 1048576 + 27 = 1072693275, just under the
  // general limit of 1 GiB, so the refusal has to come from a narrower check.
  const u64 raw = head.size() + u64(mib) * zeros.size();
  z_stream z{};
  // Negative window bits select raw deflate without zlib header and checksum. Both are written by
  // hand below, because the stream is put together from repeated pieces that zlib does not see as
  // a whole.
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  // Compresses one piece with the shared stream and returns just the bytes produced. The output
  // buffer is larger than the input by 1024 bytes, so a single deflate call has room to finish the
  // flush.
  auto blocks = [&](const std::vector<u8>& data, int flush) {
    std::vector<u8> out(data.size() + 1024);
    z.next_in = const_cast<u8*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, flush);
    out.resize(out.size() - z.avail_out);
    return out;
  };
  std::vector<u8> file = {'T', 'O', 'V', 'R', 'I', 'N', 'S', 'Z'};
  for (int i = 0; i < 8; ++i) file.push_back(u8(raw >> (8 * i)));
  // The two-byte zlib header: deflate with a 32 KiB window, and the flag byte that makes the pair
  // a multiple of 31, as the format requires.
  file.push_back(0x78);
  file.push_back(0xDA);
  // A full flush ends on a byte boundary and forgets earlier data. The zero blocks made next
  // therefore refer to nothing before them and can be copied any number of times.
  const std::vector<u8> first = blocks(head, Z_FULL_FLUSH);
  file.insert(file.end(), first.begin(), first.end());
  const std::vector<u8> zero_blocks = blocks(zeros, Z_FULL_FLUSH);
  for (u32 k = 0; k < mib; ++k) file.insert(file.end(), zero_blocks.begin(), zero_blocks.end());
  // Adds the final block that ends the deflate stream; without it the data would count as
  // truncated.
  const std::vector<u8> last = blocks({}, Z_FINISH);
  file.insert(file.end(), last.begin(), last.end());
  deflateEnd(&z);
  uLong sum = adler32(1, head.data(), uInt(head.size()));
  const uLong zeros_sum = adler32(1, zeros.data(), uInt(zeros.size()));
  // The checksum covers the unpacked data. Combining it once per MiB gives the result for all the
  // zeros without holding them in memory.
  for (u32 k = 0; k < mib; ++k) sum = adler32_combine(sum, zeros_sum, z_off_t(zeros.size()));
  // The zlib checksum is stored highest byte first, unlike the size field of the container.
  for (int i = 3; i >= 0; --i) file.push_back(u8(sum >> (8 * i)));
  write_raw(path, file);
  return raw;
}

// Files left as states that are none the running board can load: each is
// refused from its first bytes, before anything large is read or inflated.
// Each load runs in a child process, whose own peak memory is the figure.
TEST_F(SaveState, hostile_state_files_are_refused_before_they_cost_memory) {
  const auto dir = test::scratch_dir();
  const std::string bomb = (dir / "bomb.tstate").string();
  const u64 bomb_size = write_bomb(bomb, "testset", rom::BoardKind::model2a, 1023);
  write_bomb(dir / "other_set.tstate", "otherset", rom::BoardKind::model2a, 1023);
  write_bomb(dir / "other_board.tstate", "testset", rom::BoardKind::model3, 29);
  {
    // Takes a valid start from the first file and stretches it to 1900 MiB, so the file's size,
    // and not its first bytes, is the reason to refuse it.
    std::vector<u8> head = read_raw(bomb);
    head.resize(4096);
    write_raw(dir / "huge.tstate", head);
    std::filesystem::resize_file(dir / "huge.tstate", u64(1900) << 20);  // sparse: no disk space
  }
  // Character device 1, 5 is the Linux zero device, which never reaches an end when read. Creating
  // a node needs privileges, so failure here only skips the case.
  const bool have_node = ::mknod((dir / "zero").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;
  // The loader meets a link, so it has to judge the target's type and not the link's.
  std::filesystem::create_symlink(dir / "zero", dir / "device.tstate");
  const struct Case {
    const char* file;
    std::string message;
  } cases[] = {
      {"bomb.tstate", "save-state: '%s' claims a " + std::to_string(bomb_size) +
                          "-byte state; this board's are at most "},
      {"other_set.tstate", "save-state: state is for 'otherset', running 'testset' \u2014 refused"},
      {"other_board.tstate", "save-state: board mismatch \u2014 refused"},
      {"huge.tstate", "save-state: could not open '%s' for reading: larger than "},
      {"device.tstate", "save-state: could not open '%s' for reading: not a regular file"},
  };
  TestMachine m("testset", rom::BoardKind::model2a, 1 << 20);
  m.run_frame();
  const std::vector<u8> before = body_of(m);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (std::string(c.file) == "device.tstate" && !have_node) {
      std::printf("note: no device node could be made here; that case was skipped\n");
      continue;
    }
    const std::string path = (dir / c.file).string();
    const std::filesystem::path report = dir / "report.txt";
    // The load happens in the child, so whatever it does to m is gone afterwards and each case
    // starts from the same machine. Results come back as the exit code and, for the log text,
    // through the report file.
    const auto run = test::run_in_child(
        [&] {
          const auto start = std::chrono::steady_clock::now();
          std::string text;
          bool loaded = false;
          {
            LogCapture log(dir);
            loaded = load_state_from_file(m, path);
            // Copied out while the capture is alive, since text is needed after log has gone out
            // of scope.
            text = log.text();
          }
          const double ms =
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
          std::ofstream(report) << text << "took " << ms << " ms\n";
          return loaded ? 1 : body_of(m) != before ? 2 : 0;
        },
        120, u64(4) << 30);
    ASSERT_TRUE(run.exited) << "the load waited, crashed or ran out of memory";
    EXPECT_EQ(run.code, 0) << "1: loaded, 2: the machine changed";
    const std::string text = read_text(report);
    std::string message = c.message;
    // The path is known only here, so it replaces the first %s in the message; messages without
    // one are searched for as they are.
    if (const size_t at = message.find("%s"); at != std::string::npos) message.replace(at, 2, path);
    EXPECT_NE(text.find(message), std::string::npos) << text;
    // The last "took" in the report starts the timing line, so the log text before it is not
    // printed.
    std::printf("%s: peak growth %ld KiB, %s", c.file, run.grown_kib(), text.substr(text.rfind("took")).c_str());
    // A negative result means that no bound applies, and the figure is then only printed. The
    // limit asked for is 65536 KiB, or 64 MiB, far below the 1023 MiB the largest files claim.
    if (const long bound = test::memory_bound_kib(64L << 10); bound >= 0) {
      EXPECT_LT(run.grown_kib(), bound) << "KiB";
    }
  }
}

TEST_F(SaveState, missing_file_is_reported) {
  const auto dir = test::scratch_dir();
  LogCapture log(dir);
  std::vector<u8> image;
  EXPECT_FALSE(read_state_file((dir / "nothing.tstate").string(), image));
  EXPECT_NE(log.text().find("for reading"), std::string::npos);
}

TEST_F(SaveState, failed_write_keeps_the_previous_file) {
  const auto dir = test::scratch_dir();
  TestMachine m;
  const std::string path = (dir / "testset.1.tstate").string();
  ASSERT_TRUE(write_state_file(path, image_of(m)));
  const std::vector<u8> old = read_raw(path);
  // Block the temporary file the new state is written to first: the save
  // fails, and the slot still holds the previous state.
  const auto temp = std::filesystem::path(path + ".tmp-" + std::to_string(::getpid()));
  // A directory at the temporary path cannot be opened as a file, and with an entry inside it
  // cannot be removed by a plain remove either. The write is thus stopped before it reaches the
  // slot.
  std::filesystem::create_directories(temp / "inside");
  m.run_frame();
  LogCapture log(dir);
  EXPECT_FALSE(write_state_file(path, image_of(m)));
  EXPECT_EQ(read_raw(path), old);
  EXPECT_NE(log.text().find("save-state: could not write '"), std::string::npos);
}

// A slot users linked to a pipe to throw its saves away: one message naming
// both, and the pipe stays a pipe.
TEST_F(SaveState, slot_linked_to_a_pipe_is_not_replaced) {
  const auto dir = test::scratch_dir();
  const std::string fifo = (dir / "bin").string(), path = (dir / "testset.quick.tstate").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The link is relative and resolves against its own directory, yet the message is expected to
  // give the target's full path.
  std::filesystem::create_symlink("bin", path);
  TestMachine m;
  LogCapture log(dir);
  // Nobody reads from the pipe, and a plain open for writing would block until someone did, so the
  // target's type has to be found out first.
  EXPECT_FALSE(save_state_to_file(m, path));
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  const std::string text = log.text();
  const std::string message = "save-state: could not write '" + path + "': a link to '" + fifo +
                              "', which is not a regular file\n";
  EXPECT_NE(text.find(message), std::string::npos) << text;
  // Searches again from one character past the first hit, so a second report of the same failure
  // fails the test.
  EXPECT_EQ(text.find("save-state: could not write", text.find(message) + 1), std::string::npos) << text;
}

TEST_F(SaveState, machine_file_helpers_round_trip) {
  const auto dir = test::scratch_dir();
  TestMachine m;
  m.run_frame();
  const std::string path = (dir / "testset.2.tstate").string();
  ASSERT_TRUE(save_state_to_file(m, path));
  const std::vector<u8> saved = body_of(m);
  m.run_frame();
  ASSERT_TRUE(load_state_from_file(m, path));
  EXPECT_EQ(body_of(m), saved);
  // The refusal in save_state_data must come through the file helper as false rather than leave a
  // file without a valid state.
  m.m_mid_frame = true;
  EXPECT_FALSE(save_state_to_file(m, path));
}

// ---- slots ----

TEST_F(SaveState, slot_paths_join_set_slot_and_extension) {
  const std::string dir = test::scratch_dir().string();
  for (std::string_view slot : state_slot_names) {
    const std::string expected =
        (std::filesystem::path(dir) / ("daytona." + std::string(slot) + ".tstate")).string();
    EXPECT_EQ(state_slot_path(dir, "daytona", slot), expected);
  }
}

TEST_F(SaveState, names_that_cannot_be_file_names_get_no_path) {
  const std::string dir = test::scratch_dir().string();
  // The names cover path separators, parent directories, control characters, and forms Windows
  // does not accept, such as a colon or a trailing dot or space. The last four use a good set name
  // with an unknown slot; "QUICK" shows that slot names are matched by case.
  const struct {
    const char* set;
    const char* slot;
  } cases[] = {
      {"", "quick"},        {"..", "1"},          {".", "1"},          {"../x", "1"},
      {"a/b", "1"},         {"a\\b", "1"},        {"c:", "1"},         {"a\nb", "1"},
      {"trail.", "1"},      {"trail ", "1"},      {"a*b", "1"},        {"ok", "5"},
      {"ok", "../../etc"},  {"ok", ""},           {"ok", "QUICK"},
  };
  LogCapture log(dir);
  for (const auto& c : cases) {
    EXPECT_EQ(state_slot_path(dir, c.set, c.slot), "") << c.set << " / " << c.slot;
  }
  // False here, although a slot without a file counts as deleted: a name that gives no path is an
  // error and not an empty slot.
  EXPECT_FALSE(delete_state_slot(dir, "../x", "1"));
  EXPECT_NE(log.text().find("cannot name a state file"), std::string::npos);
}

TEST_F(SaveState, listing_slots_reports_existence_and_time_in_slot_order) {
  const auto dir = test::scratch_dir();
  TestMachine m;
  ASSERT_TRUE(write_state_file(state_slot_path(dir.string(), "testset", "2"), image_of(m)));
  const std::vector<StateSlot> slots = list_state_slots(dir.string(), "testset");
  ASSERT_EQ(slots.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(slots[i].slot, state_slot_names[i]);
    EXPECT_EQ(slots[i].exists, i == 2);
    // The time is empty exactly for the slots without a file, so callers can show it without
    // checking exists.
    EXPECT_EQ(slots[i].modified.empty(), i != 2);
  }
  // "%Y-%m-%d %H:%M:%S"
  ASSERT_EQ(slots[2].modified.size(), 19u);
  EXPECT_EQ(slots[2].modified[4], '-');
  EXPECT_EQ(slots[2].modified[10], ' ');
  EXPECT_EQ(slots[2].modified[13], ':');
}

TEST_F(SaveState, legacy_slot_file_is_converted_when_listed) {
  const auto dir = test::scratch_dir();
  TestMachine m;
  m.run_frame();
  std::vector<u8> image = image_of(m);
  // Gives the image the old magic as well, so the conversion has to rewrite the header and not
  // merely rename the file.
  std::memcpy(image.data(), "VRNSTATE", 8);
  // An old uncompressed image under the old extension.
  write_raw(dir / "testset.quick.vrnstate", image);
  LogCapture log(dir);
  // Listing changes the disk: it finds the old file, writes the state under the new name and
  // removes the old one, all before it reports the slot.
  const std::vector<StateSlot> slots = list_state_slots(dir.string(), "testset");
  EXPECT_TRUE(slots[0].exists);
  EXPECT_FALSE(std::filesystem::exists(dir / "testset.quick.vrnstate"));
  std::vector<u8> converted;
  ASSERT_TRUE(read_state_file((dir / "testset.quick.tstate").string(), converted));
  EXPECT_EQ(std::string(converted.begin(), converted.begin() + 8), "TOVRINST");
  EXPECT_TRUE(m.load_state_data(converted));
  EXPECT_NE(log.text().find("save-state: converted '"), std::string::npos);
}

TEST_F(SaveState, unreadable_legacy_file_stays_in_place) {
  const auto dir = test::scratch_dir();
  write_raw(dir / "testset.1.vrnstate", {});
  LogCapture log(dir);
  // Asking for a path is enough to start a conversion. The old file is empty and does not read, so
  // it stays, no new file appears, and the caller still gets the new path.
  const std::string path = state_slot_path(dir.string(), "testset", "1");
  EXPECT_EQ(path, (dir / "testset.1.tstate").string());
  EXPECT_TRUE(std::filesystem::exists(dir / "testset.1.vrnstate"));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(SaveState, deleting_a_slot_removes_its_file_and_a_missing_one_counts_as_deleted) {
  const auto dir = test::scratch_dir();
  TestMachine m;
  const std::string path = state_slot_path(dir.string(), "testset", "3");
  ASSERT_TRUE(write_state_file(path, image_of(m)));
  EXPECT_TRUE(delete_state_slot(dir.string(), "testset", "3"));
  EXPECT_FALSE(std::filesystem::exists(path));
  // Deleting twice succeeds, because what counts is that the slot is empty afterwards.
  EXPECT_TRUE(delete_state_slot(dir.string(), "testset", "3"));
}

}  // namespace
}  // namespace vrn
