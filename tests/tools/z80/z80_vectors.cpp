// Runs published single-step vectors through the Z80 core on a flat-RAM bus.
// Each argument is a .jsonl.gz file or a folder of them; every case sets up
// the registers and memory, runs exactly one instruction and compares the
// registers, WZ, the Q latch, memory, port traffic and T-states. Prints the
// first mismatches and one closing line "N passed, N failed".
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/tools/test_data.h"
#include "cpu/z80/core.h"

namespace {

using namespace vrn;

// Just enough JSON for the vector files: objects, arrays, numbers, strings.
struct Json {
  // The kind stays null and the other members keep their defaults until the parser fills them, so
  // callers read number, text, items or fields without checking kind first: a value of another
  // type reads as 0 or empty.
  enum class Kind { null, number, string, array, object } kind = Kind::null;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> fields;

  // Returns null for a missing key, and also when this value is not an object, since fields is
  // then empty. The pointer is into this value and lives as long as it does.
  const Json* get(const std::string& key) const {
    auto it = fields.find(key);
    return it == fields.end() ? nullptr : &it->second;
  }
  long as_int() const { return long(number); }
};

// A recursive-descent parser over one string, which it refers to and does not copy, so the string
// must outlive it. On success each method leaves m_pos just past what it consumed; on failure the
// output may be half filled and the caller drops it. m_pos is not rewound, so one parser reads one
// text.
class Parser {
 public:
  explicit Parser(const std::string& s) : m_s(s) {}
  // The text must hold exactly one value: "{} x" fails because m_pos stops at the x, short of the
  // end.
  bool parse(Json& out) {
    if (!value(out)) return false;
    skip();
    return m_pos == m_s.size();
  }

 private:
  void skip() {
    while (m_pos < m_s.size() && (m_s[m_pos] == ' ' || m_s[m_pos] == '\n' || m_s[m_pos] == '\r' ||
                                  m_s[m_pos] == '\t'))
      ++m_pos;
  }
  bool value(Json& out) {
    skip();
    if (m_pos >= m_s.size()) return false;
    char c = m_s[m_pos];
    if (c == '{') {
      out.kind = Json::Kind::object;
      ++m_pos;
      skip();
      // The empty object is taken here because the loop below insists on a key. For the same
      // reason a comma before the closing brace fails.
      if (m_pos < m_s.size() && m_s[m_pos] == '}') {
        ++m_pos;
        return true;
      }
      for (;;) {
        Json key;
        skip();
        if (!string(key)) return false;
        skip();
        if (m_pos >= m_s.size() || m_s[m_pos] != ':') return false;
        ++m_pos;
        // The value is parsed straight into its map slot. A repeated key gets the same slot again,
        // so a second array would be appended to the first.
        if (!value(out.fields[key.text])) return false;
        skip();
        if (m_pos >= m_s.size()) return false;
        if (m_s[m_pos] == ',') {
          ++m_pos;
          continue;
        }
        if (m_s[m_pos] == '}') {
          ++m_pos;
          return true;
        }
        return false;
      }
    }
    if (c == '[') {
      out.kind = Json::Kind::array;
      ++m_pos;
      skip();
      if (m_pos < m_s.size() && m_s[m_pos] == ']') {
        ++m_pos;
        return true;
      }
      for (;;) {
        // The element is added first and parsed in place. The reference from back() holds during
        // the recursion, since nested values grow only their own items.
        out.items.emplace_back();
        if (!value(out.items.back())) return false;
        skip();
        if (m_pos >= m_s.size()) return false;
        if (m_s[m_pos] == ',') {
          ++m_pos;
          continue;
        }
        if (m_s[m_pos] == ']') {
          ++m_pos;
          return true;
        }
        return false;
      }
    }
    if (c == '"') return string(out);
    if (m_s.compare(m_pos, 4, "null") == 0) {
      m_pos += 4;
      return true;
    }
    // What remains must be a number. strtod reports where it stopped, which gives the new
    // position; if it consumed nothing, as with "true", the parse fails.
    char* end = nullptr;
    out.number = std::strtod(m_s.c_str() + m_pos, &end);
    if (end == m_s.c_str() + m_pos) return false;
    out.kind = Json::Kind::number;
    m_pos = size_t(end - m_s.c_str());
    return true;
  }
  // Reads a quoted string, for keys as well as values. A backslash is dropped and the character
  // after it taken as it is, so an escaped quote does not end the string. Running out of text
  // before the closing quote is a failure.
  bool string(Json& out) {
    if (m_pos >= m_s.size() || m_s[m_pos] != '"') return false;
    ++m_pos;
    out.kind = Json::Kind::string;
    while (m_pos < m_s.size() && m_s[m_pos] != '"') {
      if (m_s[m_pos] == '\\' && m_pos + 1 < m_s.size()) ++m_pos;
      out.text += m_s[m_pos++];
    }
    if (m_pos >= m_s.size()) return false;
    ++m_pos;
    return true;
  }
  const std::string& m_s;
  size_t m_pos = 0;
};

// One port access; dir is 'r' for a read and 'w' for a write. The equality covers all three
// members, so comparing two lists also checks the order of the accesses.
struct PortAccess {
  u16 port;
  u8 value;
  char dir;
  bool operator==(const PortAccess&) const = default;
};

class FlatBus : public cpu::z80::Bus {
 public:
  std::array<u8, 0x10000> ram{};
  std::vector<PortAccess> expected;  // the reads' values come from here
  std::vector<PortAccess> seen;

  u8 read8(u16 address) override { return ram[address]; }
  void write8(u16 address, u8 value) override { ram[address] = value; }
  // Each access adds one entry to seen, so seen.size() is the index of the current access in
  // expected. The search goes forward from there to the next listed read of this port; without one
  // the read gives 0xFF. If the match lies further on, say at index 1 while seen is empty, the
  // value is still recorded at index 0 and the final comparison reports the difference.
  u8 port_in(u16 port) override {
    u8 v = 0xFF;
    for (size_t i = seen.size(); i < expected.size(); ++i) {
      if (expected[i].dir == 'r' && expected[i].port == port) {
        v = expected[i].value;
        break;
      }
    }
    seen.push_back({port, v, 'r'});
    return v;
  }
  void port_out(u16 port, u8 value) override { seen.push_back({port, value, 'w'}); }
};

// Runs the cases and keeps the totals. One bus and one core serve every case, so run_case has to
// set up all the state it depends on and blank the memory afterwards. The bus is declared before
// the core because the core is constructed from it.
struct Runner {
  FlatBus bus;
  cpu::z80::Core core{bus};
  long passed = 0;
  long failed = 0;
  int reported = 0;

  // A key absent from the state counts as 0, both when loading registers and when checking them.
  static long field(const Json& state, const char* key) {
    const Json* v = state.get(key);
    return v ? v->as_int() : 0;
  }

  void run_case(const Json& test) {
    const Json* initial = test.get("initial");
    const Json* final = test.get("final");
    const Json* name = test.get("name");
    if (!initial || !final) {
      ++failed;
      return;
    }
    // Memory is cleared only where the case wrote it, so one pass is cheap.
    std::vector<u16> touched;
    if (const Json* ram = initial->get("ram"))
      for (const Json& pair : ram->items)
        if (pair.items.size() == 2) {
          u16 address = u16(pair.items[0].as_int());
          bus.ram[address] = u8(pair.items[1].as_int());
          touched.push_back(address);
        }
    // Both lists start empty for each case, as port_in uses the length of seen as its place in
    // expected.
    bus.expected.clear();
    bus.seen.clear();
    if (const Json* ports = test.get("ports"))
      for (const Json& p : ports->items)
        if (p.items.size() == 3)
          bus.expected.push_back({u16(p.items[0].as_int()), u8(p.items[1].as_int()),
                                  p.items[2].text.empty() ? '?' : p.items[2].text[0]});

    cpu::z80::Registers r;
    // Joins two byte fields into a register pair: a = 0x12 and f = 0x34 give af = 0x1234. The
    // alternate pairs below are single 16-bit fields in the vectors and need no joining.
    auto pair16 = [&](const Json& s, const char* hi, const char* lo) {
      return u16((field(s, hi) << 8) | field(s, lo));
    };
    r.pc = u16(field(*initial, "pc"));
    r.sp = u16(field(*initial, "sp"));
    r.af = pair16(*initial, "a", "f");
    r.bc = pair16(*initial, "b", "c");
    r.de = pair16(*initial, "d", "e");
    r.hl = pair16(*initial, "h", "l");
    r.ix = u16(field(*initial, "ix"));
    r.iy = u16(field(*initial, "iy"));
    r.wz = u16(field(*initial, "wz"));
    r.af2 = u16(field(*initial, "af_"));
    r.bc2 = u16(field(*initial, "bc_"));
    r.de2 = u16(field(*initial, "de_"));
    r.hl2 = u16(field(*initial, "hl_"));
    r.i = u8(field(*initial, "i"));
    r.r = u8(field(*initial, "r"));
    r.im = u8(field(*initial, "im"));
    r.iff1 = u8(field(*initial, "iff1"));
    r.iff2 = u8(field(*initial, "iff2"));
    r.ei_delay = field(*initial, "ei") != 0;
    r.flags_changed = field(*initial, "q") != 0;
    r.halted = false;
    core.set_registers(r);
    core.set_overrun(0);
    // The core is not recreated between cases, so the case's T-states are the difference between
    // two readings of the running total.
    u64 before = core.total_cycles();
    core.run(1);
    long cycles = long(core.total_cycles() - before);

    cpu::z80::Registers got = core.registers();
    std::string diff;
    // Mismatches are gathered in diff instead of stopping at the first, so one FAIL line shows
    // everything that went wrong in the case.
    auto check = [&](const char* what, long want, long have) {
      if (want != have) {
        char line[96];
        std::snprintf(line, sizeof line, " %s want %ld got %ld;", what, want, have);
        diff += line;
      }
    };
    const Json& f = *final;
    check("a", field(f, "a"), got.af >> 8);
    check("f", field(f, "f"), got.af & 0xFF);
    check("b", field(f, "b"), got.bc >> 8);
    check("c", field(f, "c"), got.bc & 0xFF);
    check("d", field(f, "d"), got.de >> 8);
    check("e", field(f, "e"), got.de & 0xFF);
    check("h", field(f, "h"), got.hl >> 8);
    check("l", field(f, "l"), got.hl & 0xFF);
    check("af_", field(f, "af_"), got.af2);
    check("bc_", field(f, "bc_"), got.bc2);
    check("de_", field(f, "de_"), got.de2);
    check("hl_", field(f, "hl_"), got.hl2);
    check("ix", field(f, "ix"), got.ix);
    check("iy", field(f, "iy"), got.iy);
    check("sp", field(f, "sp"), got.sp);
    check("pc", field(f, "pc"), got.pc);
    check("wz", field(f, "wz"), got.wz);
    check("i", field(f, "i"), got.i);
    check("r", field(f, "r"), got.r);
    check("im", field(f, "im"), got.im);
    check("iff1", field(f, "iff1"), got.iff1);
    check("iff2", field(f, "iff2"), got.iff2);
    check("ei", field(f, "ei"), got.ei_delay ? 1 : 0);
    // Q holds F after an instruction that wrote the flags, 0 otherwise.
    check("q", field(f, "q"), got.flags_changed ? (got.af & 0xFF) : 0);
    check("cycles", test.get("cycles") ? test.get("cycles")->as_int() : 0, cycles);
    if (const Json* ram = f.get("ram"))
      for (const Json& pair : ram->items)
        if (pair.items.size() == 2) {
          u16 address = u16(pair.items[0].as_int());
          char what[24];
          std::snprintf(what, sizeof what, "ram[%04x]", address);
          check(what, pair.items[1].as_int(), bus.ram[address]);
        }
    // Count, order, port, value and direction must all agree. An entry listed with an empty
    // direction was stored as '?' and matches nothing.
    if (bus.seen != bus.expected) {
      char line[64];
      std::snprintf(line, sizeof line, " ports differ (%zu seen, %zu listed);", bus.seen.size(),
                    bus.expected.size());
      diff += line;
    }
    // This has to wait until the memory checks are done. Clearing the addresses of both the
    // initial and the final list leaves the RAM blank for the next case, provided the final list
    // names the addresses the instruction wrote.
    for (u16 address : touched) bus.ram[address] = 0;
    if (const Json* ram = f.get("ram"))
      for (const Json& pair : ram->items)
        if (pair.items.size() == 2) bus.ram[u16(pair.items[0].as_int())] = 0;

    if (diff.empty()) {
      ++passed;
      return;
    }
    ++failed;
    // Only the first 40 mismatches are printed; later ones still count in failed.
    if (reported < 40) {
      ++reported;
      std::printf("FAIL %s:%s\n", name ? name->text.c_str() : "?", diff.c_str());
    }
  }

  // Feeds the file to run_line one line at a time. The result tells only whether the file could be
  // opened and read; failing cases show up in the failed counter.
  bool run_file(const std::filesystem::path& path) {
    gzFile gz = gzopen(path.c_str(), "rb");
    if (!gz) {
      std::fprintf(stderr, "z80_vectors: cannot open %s\n", path.c_str());
      return false;
    }
    std::string line;
    char buffer[65536];
    bool ok = true;
    for (;;) {
      // A line may straddle two reads, so the partial line is kept across passes of the loop.
      // gzread gives 0 at the end of the data and a negative number on an error.
      int n = gzread(gz, buffer, sizeof buffer);
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      for (int i = 0; i < n; ++i) {
        if (buffer[i] == '\n') {
          run_line(line, path);
          line.clear();
        } else {
          line += buffer[i];
        }
      }
    }
    // The last line may lack its newline.
    if (!line.empty()) run_line(line, path);
    gzclose(gz);
    return ok;
  }

  void run_line(const std::string& line, const std::filesystem::path& path) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) return;
    Json test;
    Parser parser(line);
    if (!parser.parse(test)) {
      ++failed;
      std::printf("FAIL %s: unreadable line\n", path.c_str());
      return;
    }
    run_case(test);
  }
};

}  // namespace

int main(int argc, char** argv) {
  vrn::test::skip_without_test_data(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: z80_vectors <file.jsonl.gz or folder>...\n");
    return 2;
  }
  // The runner contains the whole 64 KB of RAM, so it goes on the heap.
  auto runner = std::make_unique<Runner>();
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path arg = argv[i];
    std::error_code ec;
    // With the error code a path that does not exist is simply not a directory; it falls through
    // to run_file, which reports that it cannot be opened.
    if (std::filesystem::is_directory(arg, ec)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(arg, ec)) {
        std::string name = entry.path().filename().string();
        // The suffix is nine characters long, so the size test also keeps the subtraction from
        // wrapping on short names.
        if (name.size() > 9 && name.compare(name.size() - 9, 9, ".jsonl.gz") == 0)
          files.push_back(entry.path());
      }
      // Directory order is unspecified; sorting makes the order of the runs, and so which failures
      // get printed, repeatable.
      std::sort(files.begin(), files.end());
      if (files.empty()) {
        std::fprintf(stderr, "z80_vectors: no vector files in %s\n", arg.c_str());
        ok = false;
      }
      // run_file stands on the left of the && so that the remaining files still run after one has
      // failed.
      for (const auto& f : files) ok = runner->run_file(f) && ok;
    } else {
      ok = runner->run_file(arg) && ok;
    }
  }
  std::printf("%ld passed, %ld failed\n", runner->passed, runner->failed);
  // At least one case must have passed, so input holding no cases at all does not count as
  // success.
  return ok && runner->failed == 0 && runner->passed > 0 ? 0 : 1;
}
