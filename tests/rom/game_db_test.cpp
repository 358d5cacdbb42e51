/*
 * Feeds small XML texts to load_games and checks the records it builds or the errors it logs.
 * Error tables go through load_text, which writes the text to a scratch file, loads it and returns
 * the result, the log and the path; expand then turns a short message pattern into the full text
 * expected. Other tests cover field conversion, what a clone takes from its parent, the integer
 * and boolean parsers, name rules and lookup. The last one ties the shipped database to the
 * fixture's.
 */
#include <gtest/gtest.h>

#include "rom/game_db.h"
#include "rom_test_support.h"

namespace vrn::rom {
namespace {
using test::LogCapture;
using test::ScratchDir;

// One game on line 2 of the file, its body on line 3.
std::string one_game(const std::string& attrs, const std::string& body) {
  // The fixed line breaks are what the line numbers in the error table rest on: 2 for the game's
  // attributes, 3 for anything in body. A break inside body would shift every element after it.
  return "<games>\n<game name=\"g\" " + attrs + ">\n" + body + "\n</game>\n</games>\n";
}
std::string in_region(const std::string& region_attrs, const std::string& children) {
  return one_game("board=\"model2a\"",
                  "<roms><region name=\"r\" " + region_attrs + ">" + children + "</region></roms>");
}

// Carries all that a check needs once loading is over. The path is kept because error messages
// begin with it and it differs from one scratch directory to another.
struct Loaded {
  bool ok;
  std::vector<GameSpec> games;
  std::string log;
  std::string path;
};

// Goes through a real file, as load_games takes a path. The ScratchDir ends with this function, so
// the returned path is for comparing text and not for opening.
Loaded load_text(const std::string& xml) {
  ScratchDir dir;
  const std::string path = dir / "games.xml";
  test::write_all(path, xml);
  // Captures from info upwards, because the message about a successful load is checked too and is
  // not an error.
  LogCapture log(vrn::log::info);
  Loaded out;
  out.ok = load_games(out.games, path);
  out.log = log.text();
  out.path = path;
  return out;
}

// Shared by the table of single values and the table of whole-file failures.
struct ErrorCase {
  const char* label;
  std::string xml;
  std::string message;  // "$P" is the file, "$G" the game context, "$R" the region context
  int line;             // 0: the message carries no line
};

// Widens the short tokens step by step. "$R: fill" becomes "$G, region 'r': fill", then "$P: game
// 'g', region 'r': fill", and last the real path replaces $P.
std::string expand(std::string text, const std::string& path) {
  const auto replace = [&](const std::string& from, const std::string& to) {
    // Searches from the start after each replacement until the token is gone. It ends only if the
    // new text does not contain the token being replaced.
    for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
  };
  // The order matters: $R brings in a $G and $G brings in a $P, so each must be replaced before
  // the token it introduces. In the reverse order, tokens would be left in the expected message.
  replace("$R", "$G, region 'r'");
  replace("$G", "$P: game 'g'");
  replace("$P", path);
  return text;
}

// Loads one broken text per row and requires the complete error line, context and line number
// included. Each row otherwise uses values the loader accepts, so the failure can be put down to
// the one named in its label.
TEST(GameDatabase, each_invalid_value_is_reported_with_its_context_and_line) {
  // A valid board, so that rows about other attributes are not stopped by the check for a missing
  // one.
  const std::string m2 = "board=\"model2a\"";
  // Many rows sit just past a limit. A u32 at 0x5FFFFD covers 0x5FFFFD to 0x600000, one byte
  // beyond work RAM, whose last address is 0x5FFFFF. Two regions of 0x40000000 and one of 0x1000
  // add up to 0x80001000, which is 0x1000 over the limit for a game; that error carries the game's
  // line, 2, not the regions'. In the clone row the parent is a model3, yet address 0x100 is
  // refused, since the clone's outputs are checked before it has the parent's board.
  const ErrorCase cases[] = {
      {"game without a name", "<games>\n<game board=\"model2\"/>\n</games>",
       "$P: a <game> element has no name attribute", 2},
      {"unknown board", one_game("board=\"model4\"", ""),
       "$G: unrecognised board 'model4' (expected model1, model2, model2a, model2b, model2c or "
       "model3)",
       2},
      {"empty board", one_game("board=\"\"", ""), "$G: unrecognised board '' (expected model1, "
       "model2, model2a, model2b, model2c or model3)", 2},
      {"parent set without a board", one_game("", ""), "$G: no board attribute", 2},
      {"model3 step", one_game(m2, "<model3 step=\"3.0\"/>"),
       "$G: <model3> step '3.0' is not 1.0, 1.5, 2.0 or 2.1", 3},
      {"model3 mpeg board", one_game(m2, "<model3 step=\"1.5\" mpeg_board=\"dsb3\"/>"),
       "$G: <model3> mpeg_board 'dsb3' is not none, dsb1 or dsb2", 3},
      {"model3 audio", one_game(m2, "<model3 step=\"1.5\" audio=\"quad\"/>"),
       "$G: <model3> audio 'quad' is not stereo, quad-front-rear or quad-mix", 3},
      {"year", one_game(m2, "<year>19x6</year>"), "$G: year '19x6' is not a number", 3},
      {"boolean", one_game(m2 + " preliminary=\"True\"", ""),
       "$G: attribute preliminary=\"True\" is not a boolean", 2},
      {"signed integer", one_game(m2 + " start1=\"-1\"", ""),
       "$G: attribute start1=\"-1\" is not a valid integer", 2},
      {"integer wider than 32 bits", one_game(m2 + " texture_wait=\"0x100000000\"", ""),
       "$G: attribute texture_wait=\"0x100000000\" is not a valid integer", 2},
      {"hud spread left 0", one_game(m2 + " hud_spread=\"0,20,1\"", ""),
       "$G: hud_spread '0,20,1' is not left,right,layers", 2},
      {"hud spread without bands", one_game(m2 + " hud_spread=\"10,20,1\"", ""),
       "$G: hud_bands needs eight left:right pairs", 2},
      {"side fill", one_game(m2 + " side_fill=\"wrap\"", ""), "$G: unrecognised side_fill 'wrap'", 2},
      {"drive protocol", one_game(m2 + " drive_protocol=\"x\"", ""),
       "$G: unrecognised drive_protocol 'x'", 2},
      {"input type", one_game(m2, "<inputs><input type=\"pedal\"/></inputs>"),
       "$G: unrecognised input type 'pedal'", 3},
      {"start gear", one_game(m2 + " start_gear=\"5\"", ""),
       "$G: start_gear 5 is not a gate position (0 = N, 1..4)", 2},
      {"vr buttons trailing comma", one_game(m2 + " vr_buttons=\"in1:0x10,\"", ""),
       "$G: bad vr_buttons entry ''", 2},
      {"vr buttons port 3", one_game(m2 + " vr_buttons=\"in3:0x10\"", ""),
       "$G: bad vr_buttons port/bit 'in3:0x10'", 2},
      {"vr buttons mask 0", one_game(m2 + " vr_buttons=\"in1:0\"", ""),
       "$G: bad vr_buttons port/bit 'in1:0'", 2},
      {"device without name", one_game(m2, "<devices><device/></devices>"),
       "$G: a <device> element has no name attribute", 3},
      {"analog index", one_game(m2, "<analog><channel index=\"8\" control=\"steer\"/></analog>"),
       "$G: analog channel 8 is outside the mux's 8 channels", 3},
      {"analog control", one_game(m2, "<analog><channel index=\"1\" control=\"wheel\"/></analog>"),
       "$G: unrecognised analog control 'wheel' on channel 1", 3},
      {"analog min above max",
       one_game(m2, "<analog><channel control=\"steer\" min=\"0x90\" max=\"0x80\"/></analog>"),
       "$G: min 0x90 is above max 0x80", 3},
      {"analog max too wide", one_game(m2, "<analog><channel control=\"steer\" max=\"0x100\"/></analog>"),
       "$G: max 0x100 does not fit the channel's width", 3},
      {"point on a steering channel",
       one_game(m2, "<analog><channel control=\"steer\"><point at=\"0.5\" value=\"3\"/></channel></analog>"),
       "$G: analog channel 0 has a bad point (at=\"0.5\" value=\"3\")", 3},
      {"points out of order",
       one_game(m2, "<analog><channel index=\"2\" control=\"p1x\"><point at=\"0.5\" value=\"3\"/>"
                    "<point at=\"0.5\" value=\"4\"/></channel></analog>"),
       "$G: analog channel 2 has a bad point (at=\"0.5\" value=\"4\")", 3},
      {"point without value",
       one_game(m2, "<analog><channel control=\"p1x\"><point at=\"0.1\"/></channel></analog>"),
       "$G: analog channel 0 has a bad point (at=\"0.1\" value=\"\")", 3},
      {"one point", one_game(m2, "<analog><channel control=\"p2y\"><point at=\"0\" value=\"0\"/></channel></analog>"),
       "$G: analog channel 0 needs at least two points", 3},
      {"gun axis", one_game(m2, "<lightgun><axis name=\"p3x\"/></lightgun>"),
       "$G: unrecognised lightgun axis 'p3x'", 3},
      {"gun max", one_game(m2, "<lightgun><axis name=\"p1x\" max=\"0x400\"/></lightgun>"),
       "$G: max 0x400 does not fit the channel's width", 3},
      {"output without name", one_game(m2, "<outputs><lamp bit=\"1\"/></outputs>"),
       "$G: an output has no name attribute", 3},
      {"output twice", one_game(m2, "<outputs><lamp name=\"a\" bit=\"1\"/><lamp name=\"a\" bit=\"2\"/></outputs>"),
       "$G: output 'a' is defined twice", 3},
      {"lamp without bit", one_game(m2, "<outputs><lamp name=\"a\"/></outputs>"),
       "$G: output 'a' needs a bit from 0 to 7", 3},
      {"value type", one_game(m2, "<outputs><value name=\"v\" type=\"s8\" address=\"0x500000\"/></outputs>"),
       "$G: output 'v' has an unrecognised type 's8' (expected u8, u16, s16, u32 or float)", 3},
      {"u32 straddling the end of work RAM",
       one_game(m2, "<outputs><value name=\"v\" type=\"u32\" address=\"0x5FFFFD\"/></outputs>"),
       "$G: output 'v' is not inside work RAM", 3},
      {"clone outputs use the default board's RAM",
       "<games>\n<game name=\"p\" board=\"model3\"/>\n<game name=\"g\" parent=\"p\">\n"
       "<outputs><value name=\"v\" address=\"0x100\"/></outputs>\n</game>\n</games>",
       "$G: output 'v' is not inside work RAM", 4},
      {"input output port", one_game(m2, "<outputs><input name=\"i\" port=\"3\" bit=\"0\"/></outputs>"),
       "$G: output 'i' needs a port from 0 to 2 and a bit from 0 to 7", 3},
      {"pulse following a later value",
       one_game(m2, "<outputs><pulse name=\"p\" source=\"v\"/><value name=\"v\" address=\"0x500000\"/></outputs>"),
       "$G: output 'p' follows 'v', which is not a <value> or <input> defined before it", 3},
      {"flag following a lamp",
       one_game(m2, "<outputs><lamp name=\"l\" bit=\"0\"/><flag name=\"f\" source=\"l\"/></outputs>"),
       "$G: output 'f' follows 'l', which is not a <value> or <input> defined before it", 3},
      {"pulse edge",
       one_game(m2, "<outputs><value name=\"v\" address=\"0x500000\"/><pulse name=\"p\" source=\"v\" edge=\"up\"/></outputs>"),
       "$G: output 'p' has an unrecognised edge 'up' (expected fall or rise)", 3},
      {"pulse length",
       one_game(m2, "<outputs><value name=\"v\" address=\"0x500000\"/><pulse name=\"p\" source=\"v\" frames=\"601\"/></outputs>"),
       "$G: output 'p' needs a length of 1 to 600 frames", 3},
      {"output element", one_game(m2, "<outputs><motor name=\"m\"/></outputs>"),
       "$G: unrecognised output element <motor> (expected lamp, value, flag or pulse)", 3},
      {"condition outside work RAM",
       one_game(m2, "<outputs><value name=\"v\" address=\"0x500000\"><when address=\"0x600000\"/></value></outputs>"),
       "$G: output 'v' has a condition outside work RAM", 3},
      {"region without name", one_game(m2, "<roms><region/></roms>"),
       "$G: a <region> element has no name attribute", 3},
      {"regions over the game limit",
       one_game(m2, "<roms>" + std::string(3, ' ') +
                        "<region name=\"a\" size=\"0x40000000\" required=\"false\"/>"
                        "<region name=\"b\" size=\"0x40000000\" required=\"false\"/>"
                        "<region name=\"c\" size=\"0x1000\" required=\"false\"/></roms>"),
       "$G: its regions declare 0x80001000 bytes, more than the 0x80000000-byte limit of a game", 2},
      {"fill", in_region("fill=\"256\"", ""), "$R: fill must be a byte value", 3},
      {"stride 0", in_region("stride=\"0\"", ""), "$R: stride and chunk must both be non-zero", 3},
      {"chunk above stride", in_region("stride=\"2\" chunk=\"4\"", ""),
       "$R: chunk (4) exceeds stride (2), so files would overlap", 3},
      {"byte swap odd stride", in_region("stride=\"3\" chunk=\"1\" byte_swap=\"true\"", ""),
       "$R: byte_swap needs an even stride", 3},
      {"file without name", in_region("", "<file crc=\"1\"/>"),
       "$R: a <file> element has no name attribute", 3},
      {"file stride without chunk", in_region("", "<file name=\"a\" stride=\"2\"/>"),
       "$R: file 'a' needs both stride and chunk, chunk <= stride", 3},
      {"hex crc without prefix", in_region("", "<file name=\"a\" crc=\"deadbeef\"/>"),
       "$R: file 'a' has an invalid crc 'deadbeef'", 3},
      {"alt crc", in_region("", "<file name=\"a\" crc=\"1\" alt_crc=\"0x\"/>"),
       "$R: file 'a' has an invalid alt_crc '0x'", 3},
      {"copy size", in_region("", "<copy from=\"0\" to=\"4\"/>"),
       "$R: a <copy> element needs a non-zero size", 3},
      {"patch value", in_region("", "<patch value=\"0x1_0\"/>"),
       "$R: attribute value=\"0x1_0\" is not a valid integer", 3},
      {"patch width", in_region("", "<patch offset=\"4\" bits=\"12\"/>"),
       "$R: patch at 0x4 is 12 bits wide (expected 8, 16, 32 or 64)", 3},
      {"patch value too wide", in_region("", "<patch offset=\"4\" bits=\"16\" value=\"0x10000\"/>"),
       "$R: patch value 0x10000 at 0x4 does not fit in 16 bits", 3},
      {"patch endian", in_region("", "<patch offset=\"4\" endian=\"middle\"/>"),
       "$R: patch at 0x4 has endian 'middle' (expected little or big)", 3},
      {"32-bit patch at offset 2", in_region("", "<patch offset=\"2\"/>"),
       "$R: patch offset 0x2 is not aligned to its width", 3},
      {"game name climbing out", "<games>\n<game name=\"../up\" board=\"model2\"/>\n</games>",
       "$P: game '../up': name '../up' cannot be used as a file name (no path separators, \"..\" or drive)", 2},
      {"parent name with a separator", one_game(m2 + " parent=\"a/b\"", ""),
       "$G: name 'a/b' cannot be used as a file name (no path separators, \"..\" or drive)", 2},
      {"device name with a backslash", one_game(m2, "<devices><device name=\"x\\y\"/></devices>"),
       "$G: name 'x\\y' cannot be used as a file name (no path separators, \"..\" or drive)", 3},
      {"region name that is absolute", one_game(m2, "<roms><region name=\"/etc/x\"/></roms>"),
       "$G, region '/etc/x': name '/etc/x' cannot be used as a file name (no path separators, \"..\" or drive)", 3},
      {"region name climbing out past its colon",
       one_game(m2, "<roms><region name=\"m1audio:..\"/></roms>"),
       "$G, region 'm1audio:..': name 'm1audio:..' cannot be used as a file name (no path separators, \"..\" or drive)", 3},
  };
  for (const ErrorCase& c : cases) {
    // Loads into a fresh Loaded, so neither games nor log text carry over from one row to the
    // next.
    const Loaded r = load_text(c.xml);
    EXPECT_FALSE(r.ok) << c.label;
    std::string want = "[ERROR] " + expand(c.message, r.path);
    if (c.line) want += " (line " + std::to_string(c.line) + ")";
    // The added newline makes the message end exactly there, so extra text after the line number
    // fails the check as well.
    EXPECT_NE(r.log.find(want + "\n"), std::string::npos)
        << c.label << "\nwant: " << want << "\nlog:  " << r.log;
  }
}

TEST(GameDatabase, whole_file_failures) {
  // These errors concern the file or the relation between games, so no row expects a line number.
  // Rows without $P expect a message that does not begin with the path.
  const ErrorCase cases[] = {
      {"not XML", "<games><game", "$P: Error parsing start element tag at byte ", 0},
      {"wrong root", "<sets/>", "$P: no <games> root element", 0},
      {"no games", "<games><other/></games>", "$P: contains no games", 0},
      {"duplicate", "<games><game name=\"a\" board=\"model1\"/><game name=\"a\" board=\"model1\"/></games>",
       "duplicate game definition 'a'", 0},
      {"unknown parent", "<games><game name=\"a\" parent=\"b\"/></games>",
       "game 'a' names parent 'b', which is not defined", 0},
      {"clone of a clone",
       "<games><game name=\"a\" board=\"model1\"/><game name=\"b\" parent=\"a\"/>"
       "<game name=\"c\" parent=\"b\"/></games>",
       "game 'c' is a clone of 'b', which is itself a clone; only one level of parenting is supported", 0},
  };
  for (const ErrorCase& c : cases) {
    const Loaded r = load_text(c.xml);
    EXPECT_FALSE(r.ok) << c.label;
    // No newline is added here, so a pattern may be just the beginning of a message. The "not XML"
    // row relies on this to leave the byte position open.
    EXPECT_NE(r.log.find("[ERROR] " + expand(c.message, r.path)), std::string::npos)
        << c.label << "\nlog: " << r.log;
  }
  std::vector<GameSpec> games;
  LogCapture log;
  // Calls load_games directly, since load_text creates the file it loads.
  EXPECT_FALSE(load_games(games, "/nonexistent/games.xml"));
  EXPECT_NE(log.text().find("/nonexistent/games.xml: File was not found at byte 0"), std::string::npos);
}

// Packs many attributes into one valid game and checks each converted value, including surplus
// entries, number bases and repeated channels.
TEST(GameDatabase, values_are_read_as_the_cabinet_needs_them) {
  // The lists run over on purpose: hud_bands has a ninth entry that is not a pair, and vr_buttons
  // has five entries. Neither may make the load fail.
  const Loaded r = load_text(one_game(
      "board=\"model2b\" start1=\"0x110\" hud_spread=\"10,300,3\" "
      "hud_bands=\"100:301,0:0,2:4,6:8,10:12,14:16,18:20,22:24,trailing\" "
      "vr_buttons=\"in0:1,in1:0x2,in2:010,in1:0x80,in0:0x40\" side_fill=\"pillarbox\" "
      "drive_protocol=\"stcc\" gearbox=\"yes\" start_gear=\"0\"",
      "<year> 1994 </year><inputs><input type=\"vehicle\"/><input type=\"shift4\"/></inputs>"
      "<analog><channel index=\"3\" control=\"p1x\"><point at=\"0\" value=\"0\"/><point at=\"0.5\" value=\"9\"/></channel>"
      "<channel index=\"3\" control=\"p1x\"><point at=\"1\" value=\"255\"/></channel>"
      "<channel index=\"1\" control=\"accel\"/></analog>"
      "<roms><region name=\"r\"><file name=\"a\" crc=\"12345678\"/><file name=\"b\" crc=\"0XABCDEF01\"/>"
      "<patch offset=\"4\" bits=\"64\" value=\"0xFFFFFFFFFFFFFFFF\"/></region></roms>"));
  ASSERT_TRUE(r.ok) << r.log;
  const GameSpec& g = r.games[0];
  // 0x110 is 1 0001 0000 in binary; dropping everything above bit 7 leaves 0x10.
  EXPECT_EQ(g.start1, 0x10);  // only the low byte is kept
  // The blanks around 1994 in the element's text must not count as part of the number.
  EXPECT_EQ(g.year, 1994u);
  EXPECT_EQ(g.hud_spread_left, 10);
  EXPECT_EQ(g.hud_spread_right, 300);
  // Each pair is halved and packed with the right edge in the high byte. 100:301 gives 100 / 2 =
  // 50 = 0x32 and 301 / 2 = 150 = 0x96, the odd half being dropped, hence 0x9632.
  EXPECT_EQ(g.hud_bands[0], 0x9632);
  EXPECT_EQ(g.hud_bands[1], 0);
  // The eighth pair, 22:24, gives 12 in the high byte and 11 in the low one, 0x0C0B. It is the
  // last that counts, so the word "trailing" after it is not parsed as a pair.
  EXPECT_EQ(g.hud_bands[7], (24 / 2) << 8 | 22 / 2);
  EXPECT_EQ(g.vr_buttons_count, 4);  // the fifth entry is ignored
  EXPECT_TRUE(g.vr_buttons_set);
  EXPECT_EQ(g.vr_buttons[2].port, 2);
  // The text is "in2:010". Read as decimal it would give 10, and as hexadecimal 16.
  EXPECT_EQ(g.vr_buttons[2].mask, 8);  // leading zero: octal
  EXPECT_EQ(g.vr_buttons[3].mask, 0x80);
  EXPECT_EQ(g.side_fill, SideFill::pillarbox);
  // The database's word "stcc" selects the value called indy; the two names differ, so neither can
  // be derived from the other.
  EXPECT_EQ(g.drive_protocol, DriveProtocol::indy);
  EXPECT_TRUE(g.gearbox);
  EXPECT_EQ(g.start_gear, 0u);
  // Each input type sets the bit at its own enum value, so several elements combine by OR. The
  // shifts bind before the OR, which is why no brackets are needed.
  EXPECT_EQ(g.inputs, 1u << u32(InputType::vehicle) | 1u << u32(InputType::shift4));
  // Two channels with one index fill one record, the second's points after the first's.
  EXPECT_EQ(g.analog[3].point_count, 3);
  // Points 0 and 1 come from the first element and point 2 from the second. The second element has
  // a single point, which is accepted here because the minimum of two is met by the combined
  // record, and its position 1 comes after 0.5, as the rising order demands.
  EXPECT_EQ(g.analog[3].points[2].value, 255);
  EXPECT_EQ(g.analog[1].rest, 0);  // pedals rest released
  ASSERT_EQ(g.regions.size(), 1u);
  // Read as hexadecimal, the same digits would give 0x12345678, a different CRC. A database entry
  // therefore needs the 0x prefix for a hexadecimal value.
  EXPECT_EQ(g.regions[0].files[0].crc, 12345678u);  // no prefix: decimal
  // The prefix is accepted with a capital X too.
  EXPECT_EQ(g.regions[0].files[1].crc, 0xABCDEF01u);
  // All 64 bits set, which shows that a patch value is not cut to 32 bits on the way.
  EXPECT_EQ(g.regions[0].patches[0].value, ~u64(0));
  // Logged at info level, which is why load_text lowers the capture level.
  EXPECT_NE(r.log.find("loaded 1 game definition(s) from " + r.path), std::string::npos);
}

// The clone gives only a name, a parent and one region, so nearly every value checked on it must
// have come from the parent. Version and outputs are the exceptions that stay empty.
TEST(GameDatabase, clones_take_what_they_leave_unset_from_their_parent) {
  // The parent sets values that differ from the defaults, such as start1 0x20 where an absent one
  // ends as 0x10; otherwise a default could pass for an inherited value.
  const Loaded r = load_text(
      "<games>"
      "<game name=\"p\" board=\"model3\" start1=\"0x20\" gearbox=\"true\" preliminary=\"true\" "
      "vr_buttons=\"in2:4\"><title>Parent</title><year>1997</year><version>Japan</version>"
      "<model3 step=\"2.1\" netboard=\"true\"/><devices><device name=\"d\"/></devices>"
      "<outputs><lamp name=\"start\" bit=\"2\"/></outputs>"
      "<roms><region name=\"a\"><file name=\"pa\" crc=\"1\"/></region>"
      "<region name=\"b\"><file name=\"pb\" crc=\"2\"/></region></roms></game>"
      "<game name=\"c\" parent=\"p\"><roms><region name=\"b\"><file name=\"cb\" crc=\"3\"/>"
      "</region></roms></game>"
      "<game name=\"plain\" board=\"model1\"/>"
      "</games>");
  ASSERT_TRUE(r.ok) << r.log;
  // Games keep the order of the file, so the clone is at index 1 and the game called plain at 2.
  const GameSpec& c = r.games[1];
  EXPECT_EQ(c.board, BoardKind::model3);
  EXPECT_EQ(c.title, "Parent");
  EXPECT_EQ(c.year, 1997u);
  EXPECT_EQ(c.version, "");  // never inherited
  // The parent does define a lamp, so an empty list shows that outputs stay with the game that
  // declares them.
  EXPECT_TRUE(c.outputs.empty());
  EXPECT_EQ(c.start1, 0x20);
  EXPECT_TRUE(c.gearbox);
  EXPECT_TRUE(c.preliminary);
  // Step 2.1 is stored as 3, its position counted from 0 in the accepted list 1.0, 1.5, 2.0, 2.1.
  EXPECT_EQ(c.model3.step, 3);
  EXPECT_TRUE(c.model3.netboard);
  EXPECT_EQ(c.vr_buttons[0].port, 2);
  // The flag has to come across together with the buttons, since the clone has no vr_buttons
  // attribute of its own.
  EXPECT_TRUE(c.vr_buttons_set);
  EXPECT_EQ(c.devices, std::vector<std::string>{"d"});
  // Regions are merged by name: the clone's b takes the place of the parent's b, and only a is
  // added. Appending without that check would give three.
  ASSERT_EQ(c.regions.size(), 2u);
  EXPECT_EQ(c.regions[0].name, "b");  // its own first, then the parent's others
  // The file is the clone's cb and not the parent's pb, so a region that both define starts from
  // the clone's version.
  EXPECT_EQ(c.regions[0].files[0].name, "cb");
  EXPECT_EQ(c.regions[1].name, "a");
  EXPECT_EQ(r.games[2].start1, 0x10);  // absent start1 ends as 0x10
}

TEST(GameDatabase, integer_and_boolean_syntax) {
  // The bits column is the width the value must fit. An empty optional means that the text is
  // refused, not that it counts as 0.
  const struct {
    const char* text;
    u32 bits;
    std::optional<u64> value;
  } ints[] = {
      {"12345678", 32, 12345678},  {"0x12345678", 32, 0x12345678}, {" \t0x1F\t ", 32, 0x1F},
      {"0X1f", 32, 0x1F},          {"0x", 32, std::nullopt},        {"", 32, std::nullopt},
      {"+1", 32, std::nullopt},    {"1 2", 32, std::nullopt},       {"abcdef12", 32, std::nullopt},
      {"4294967295", 32, 0xFFFFFFFF}, {"4294967296", 32, std::nullopt},
      {"0xFFFFFFFFFFFFFFFF", 64, ~u64(0)}, {"0x10000000000000000", 64, std::nullopt},
  };
  // Spaces and tabs around a number are dropped, but a sign, an inner space or a bare 0x refuses
  // it. The upper edges are exact: 4294967295 is the largest 32-bit value and one more fails;
  // sixteen F digits fill 64 bits and a seventeenth digit overflows.
  for (const auto& c : ints) EXPECT_EQ(xml_value::parse_integer(c.text, c.bits), c.value) << c.text;
  // Booleans are stricter than integers: the words are matched in lower case only and blanks are
  // not trimmed, so " true" fails where a number with blanks around it would pass.
  const struct {
    const char* text;
    std::optional<bool> value;
  } bools[] = {{"true", true}, {"1", true},  {"yes", true},          {"false", false},
               {"0", false},   {"no", false}, {"TRUE", std::nullopt}, {" true", std::nullopt}};
  for (const auto& c : bools) EXPECT_EQ(xml_value::parse_boolean(c.text), c.value) << c.text;
}

TEST(GameDatabase, file_name_safety) {
  // One name in this list is expected to be refused: x..y, because two dots in a row are not
  // allowed even inside a name. Single dots, hyphens and underscores are accepted.
  for (const char* ok : {"daytona", "vf2.a", "set-1_b", "x..y"})
    EXPECT_EQ(is_safe_file_name(ok), std::string_view(ok) != "x..y") << ok;
  // Besides path separators and drive letters, the empty name, a lone dot and a control character
  // such as a tab are refused.
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "/abs", "c:", "tab\tname"})
    EXPECT_FALSE(is_safe_file_name(bad)) << bad;
  // Region names keep the boards' colon, which the dump spells '_'.
  for (const char* ok : {"maincpu", "m1audio:sndcpu", "dsbz80:mpeg"})
    EXPECT_TRUE(is_safe_region_name(ok)) << ok;
  // Allowing the colon does not relax the other rules: two dots after it or a separator still
  // refuse the name.
  for (const char* bad : {"..", "a/b", "m1audio:..", "c:\\x"})
    EXPECT_FALSE(is_safe_region_name(bad)) << bad;
  // The colon becomes an underscore and .bin is added. Two regions whose names differ only in
  // colon against underscore would therefore share one file name.
  EXPECT_EQ(region_file_name("m1audio:pcm1"), "m1audio_pcm1.bin");
}

// Compares pointers, so it checks which record was returned and not just that the name is equal.
TEST(GameDatabase, find_game_is_exact_and_first_wins) {
  std::vector<GameSpec> games(3);
  games[0].name = "Abc";
  games[1].name = "abc";
  // A repeated name can be built by hand like this, while load_games reports a duplicate as an
  // error.
  games[2].name = "abc";
  games[2].title = "second";
  EXPECT_EQ(find_game(games, "abc"), &games[1]);
  EXPECT_EQ(find_game(games, "ABC"), nullptr);
}

TEST(GameDatabase, the_shipped_database_is_the_fixture_database) {
  // data/games.xml holds only the test sets; it must stay in step with the
  // chips the fixture script makes, or --list-games and the dumps diverge.
  const std::vector<u8> shipped = test::read_all(std::string(VRN_SOURCE_DIR) + "/data/games.xml");
  const std::vector<u8> made = test::read_all(test::fixtures() + "/games.xml");
  // Two empty reads would compare equal and prove nothing, so emptiness is ruled out first.
  EXPECT_FALSE(shipped.empty());
  EXPECT_EQ(shipped, made);
  std::vector<GameSpec> games;
  // Equal bytes do not show that the contents are valid, so the shipped file also has to load.
  EXPECT_TRUE(load_games(games, std::string(VRN_SOURCE_DIR) + "/data/games.xml"));
}

}  // namespace
}  // namespace vrn::rom
