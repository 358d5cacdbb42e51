// Runs the published single-step 68000 vectors (gzip JSON lines) through
// the core: each test sets registers and RAM, executes one instruction and
// compares registers, SR, PC, the listed RAM bytes and the clock count.
//   m68000_vectors [-v] [-q] <file.jsonl.gz | folder>...
// Prints one line per file and "N passed, N failed" at the end; exits 1 on
// any failure.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/tools/test_data.h"
#include "cpu/m68000/m68000.h"

namespace {

using vrn::u16;
using vrn::u32;
using vrn::u8;

// ---- a small JSON reader: objects, arrays, numbers and strings -------------

struct Json {
  // JSON true and false are stored as the numbers 1 and 0, and a JSON null leaves this default in
  // place.
  enum Kind { null, number, string, array, object } kind = null;
  double num = 0;
  std::string str;
  // For an object, items[i] is the value of keys[i], so the two vectors must grow together. An
  // array leaves `keys` empty, which makes get() return null on it.
  std::vector<Json> items;                              // array elements or object values
  std::vector<std::string> keys;                        // object keys
  // A linear search in which the first of two equal keys wins. The pointer goes into `items`, so
  // it holds only while this object lives and its items are not added to.
  const Json* get(std::string_view key) const {
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == key) return &items[i];
    return nullptr;
  }
};

// A recursive descent parser over a view: the text must outlive the parser. After a failed parse
// the output may be partly filled and should be dropped.
class Parser {
 public:
  explicit Parser(std::string_view text) : m_text(text) {}
  bool parse(Json& out) {
    if (!value(out, 0)) return false;
    // Anything but white space after the first value fails the parse, so `{} 1` is refused.
    skip();
    return m_pos == m_text.size();
  }

 private:
  void skip() {
    while (m_pos < m_text.size() && std::strchr(" \t\r\n", m_text[m_pos])) ++m_pos;
  }
  // Leading white space is consumed even when the character does not match; the character itself
  // only on a match.
  bool eat(char ch) {
    skip();
    if (m_pos < m_text.size() && m_text[m_pos] == ch) {
      ++m_pos;
      return true;
    }
    return false;
  }
  bool value(Json& out, int depth) {
    // Bounds the recursion, and with it the stack. The outermost value has depth 0, so 33 nested
    // levels are read and the next is refused.
    if (depth > 32) return false;
    skip();
    if (m_pos >= m_text.size()) return false;
    char ch = m_text[m_pos];
    if (ch == '{') {
      ++m_pos;
      out.kind = Json::object;
      // An empty object is settled here because the loop below demands at least one member. The
      // same holds for arrays, and a trailing comma as in `[1,]` fails, since value() finds no
      // value at the bracket.
      if (eat('}')) return true;
      do {
        Json key;
        skip();
        if (!string(key)) return false;
        if (!eat(':')) return false;
        out.keys.push_back(key.str);
        // The element is added first and filled in place, which saves copying a whole subtree. The
        // reference stays good because the nested call grows only the child's own vectors.
        out.items.emplace_back();
        if (!value(out.items.back(), depth + 1)) return false;
      } while (eat(','));
      return eat('}');
    }
    if (ch == '[') {
      ++m_pos;
      out.kind = Json::array;
      if (eat(']')) return true;
      do {
        out.items.emplace_back();
        if (!value(out.items.back(), depth + 1)) return false;
      } while (eat(','));
      return eat(']');
    }
    if (ch == '"') return string(out);
    if (ch == 'n' && m_text.substr(m_pos, 4) == "null") {
      m_pos += 4;
      return true;
    }
    if (ch == 't' || ch == 'f') {
      bool t = m_text.substr(m_pos, 4) == "true";
      m_pos += t ? 4 : 5;
      out.kind = Json::number;
      out.num = t ? 1 : 0;
      return true;
    }
    size_t start = m_pos;
    while (m_pos < m_text.size() && std::strchr("+-0123456789.eE", m_text[m_pos])) ++m_pos;
    if (start == m_pos) return false;
    out.kind = Json::number;
    // strtod needs a terminated string, and the view points into the middle of a line, hence the
    // copy.
    out.num = std::strtod(std::string(m_text.substr(start, m_pos - start)).c_str(), nullptr);
    return true;
  }
  bool string(Json& out) {
    if (m_pos >= m_text.size() || m_text[m_pos] != '"') return false;
    ++m_pos;
    out.kind = Json::string;
    while (m_pos < m_text.size() && m_text[m_pos] != '"') {
      // The backslash is dropped and the character after it taken as it is, so an escaped quote
      // does not end the string.
      if (m_text[m_pos] == '\\' && m_pos + 1 < m_text.size()) ++m_pos;
      out.str.push_back(m_text[m_pos++]);
    }
    // The text ran out before the closing quote.
    if (m_pos >= m_text.size()) return false;
    ++m_pos;
    return true;
  }
  std::string_view m_text;
  size_t m_pos = 0;
};

// ---- the test machine: 16 MB of RAM on the bus -------------------------------

class Ram : public vrn::cpu::Bus {
 public:
  // 2^24 bytes is the whole 24-bit address space of the 68000, so masking an address with 0xFFFFFF
  // gives a valid index.
  Ram() : m_bytes(1u << 24, 0) {}
  u8 read8(u32 a) override { return m_bytes[a & 0xFFFFFF]; }
  // Wider accesses are built from bytes, high byte first, and each byte is masked by itself: a
  // word read at 0xFFFFFF takes its low byte from address 0.
  u16 read16(u32 a) override { return u16(read8(a) << 8 | read8(a + 1)); }
  u32 read32(u32 a) override { return u32(read16(a)) << 16 | read16(a + 2); }
  void write8(u32 a, u8 v) override {
    m_bytes[a & 0xFFFFFF] = v;
    // Noted for clear(). An address may be listed twice, which only zeroes it twice.
    m_touched.push_back(a & 0xFFFFFF);
  }
  void write16(u32 a, u16 v) override {
    write8(a, u8(v >> 8));
    write8(a + 1, u8(v));
  }
  void write32(u32 a, u32 v) override {
    write16(a, u16(v >> 16));
    write16(a + 2, u16(v));
  }
  void poke(u32 a, u8 v) {
    m_bytes[a & 0xFFFFFF] = v;
    m_touched.push_back(a & 0xFFFFFF);
  }
  // Zeroes just the addresses written since the last call, so a test costs as much as it touched
  // and not 16 MB. This works only if each write to m_bytes is also recorded in m_touched.
  void clear() {
    for (u32 a : m_touched) m_bytes[a] = 0;
    m_touched.clear();
  }

 private:
  std::vector<u8> m_bytes;
  std::vector<u32> m_touched;
};

bool read_gzip(const std::string& path, std::string& out) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[1 << 16];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  // gzread returns 0 at the end of the data and a negative value on an error, so only a read that
  // came to its end counts.
  bool ok = n == 0;
  gzclose(f);
  return ok;
}

// A missing or non-numeric field reads as 0. The step through u64 keeps the low 32 bits of a
// larger value, where a direct cast from an out-of-range double would be undefined.
u32 num(const Json* j) { return j && j->kind == Json::number ? u32(vrn::u64(j->num)) : 0; }

struct Options {
  bool verbose = false;
  bool quiet = false;
};

const char* const d_names[8] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7"};
const char* const a_names[7] = {"a0", "a1", "a2", "a3", "a4", "a5", "a6"};

vrn::cpu::m68000::Registers load_registers(const Json& s) {
  vrn::cpu::m68000::Registers r;
  for (int i = 0; i < 8; ++i) r.d[size_t(i)] = num(s.get(d_names[i]));
  for (int i = 0; i < 7; ++i) r.a[size_t(i)] = num(s.get(a_names[i]));
  r.usp = num(s.get("usp"));
  r.ssp = num(s.get("ssp"));
  r.sr = u16(num(s.get("sr")));
  // The vectors' PC runs two words ahead, so 0x1004 in a file becomes 0x1000 here. The initial and
  // final states both pass through this function and stay comparable; for a stopped core run_test
  // adds the 4 back.
  r.pc = num(s.get("pc")) - 4;
  return r;
}

// Runs one test; returns an empty string on a pass, else what differed.
std::string run_test(const Json& test, Ram& ram) {
  const Json* initial = test.get("initial");
  const Json* final_state = test.get("final");
  if (!initial || !final_state) return "malformed test";
  // The RAM is shared between tests, so the last test's bytes must go before this one's are poked;
  // otherwise an address the test does not list could hold a leftover.
  ram.clear();
  if (const Json* bytes = initial->get("ram"))
    for (const Json& pair : bytes->items)
      if (pair.items.size() == 2) ram.poke(num(&pair.items[0]), u8(num(&pair.items[1])));
  vrn::cpu::m68000::Core core(&ram);
  core.set_registers(load_registers(*initial));
  // The returned clock count is compared with the test's "cycles" below.
  int cycles = core.step();

  std::string diff;
  char line[160];
  vrn::cpu::m68000::Registers got = core.registers();
  vrn::cpu::m68000::Registers want = load_registers(*final_state);
  for (int i = 0; i < 8; ++i)
    if (got.d[size_t(i)] != want.d[size_t(i)]) {
      std::snprintf(line, sizeof line, " %s=%08X want %08X", d_names[i], got.d[size_t(i)],
                    want.d[size_t(i)]);
      diff += line;
    }
  for (int i = 0; i < 7; ++i)
    if (got.a[size_t(i)] != want.a[size_t(i)]) {
      std::snprintf(line, sizeof line, " %s=%08X want %08X", a_names[i], got.a[size_t(i)],
                    want.a[size_t(i)]);
      diff += line;
    }
  // Appends to `diff` only on a difference, so an empty string at the end means a pass and a
  // failing test reports all its mismatches at once.
  auto check = [&](const char* name, u32 g, u32 w) {
    if (g == w) return;
    std::snprintf(line, sizeof line, " %s=%X want %X", name, g, w);
    diff += line;
  };
  check("usp", got.usp, want.usp);
  check("ssp", got.ssp, want.ssp);
  check("sr", got.sr, want.sr);
  // A stopped chip has not refilled its prefetch queue, so the vectors'
  // PC (which runs two words ahead of the next instruction) stands at it.
  check("pc", got.pc, core.stopped() ? want.pc + 4 : want.pc);
  check("cycles", u32(cycles), num(test.get("cycles")));
  if (const Json* bytes = final_state->get("ram"))
    for (const Json& pair : bytes->items) {
      if (pair.items.size() != 2) continue;
      u32 a = num(&pair.items[0]);
      u32 w = num(&pair.items[1]);
      u32 g = ram.read8(a);
      if (g != w) {
        std::snprintf(line, sizeof line, " [%06X]=%02X want %02X", a, g, w);
        diff += line;
      }
    }
  return diff;
}

bool run_file(const std::string& path, const Options& opt, long& passed, long& failed) {
  std::string text;
  if (!read_gzip(path, text)) {
    std::fprintf(stderr, "m68000_vectors: cannot read %s\n", path.c_str());
    return false;
  }
  // Static, so the 16 MB are allocated once and reused for later files; run_test clears what the
  // test before it wrote.
  static Ram ram;
  long file_pass = 0, file_fail = 0;
  size_t pos = 0;
  int shown = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // The last line may lack a newline. `end` is then the text size and `pos` moves one past it,
    // which ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    Json test;
    if (!Parser(line).parse(test)) {
      std::fprintf(stderr, "m68000_vectors: %s: unreadable line\n", path.c_str());
      // An unreadable line counts as a failed test, so it also turns the exit code to 1, and the
      // rest of the file still runs.
      ++file_fail;
      continue;
    }
    std::string diff = run_test(test, ram);
    if (diff.empty()) {
      ++file_pass;
    } else {
      ++file_fail;
      // Without -v only the first three failures of a file are printed; the later ones are still
      // counted.
      if (opt.verbose || shown < 3) {
        const Json* name = test.get("name");
        std::printf("  FAIL %s:%s\n", name ? name->str.c_str() : "?", diff.c_str());
        ++shown;
      }
    }
  }
  // -q silences only the files without a failure.
  if (!opt.quiet || file_fail)
    std::printf("%s: %ld passed, %ld failed\n", std::filesystem::path(path).filename().c_str(),
                file_pass, file_fail);
  passed += file_pass;
  failed += file_fail;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  vrn::test::skip_without_test_data(argc, argv);
  Options opt;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-v") {
      opt.verbose = true;
      continue;
    }
    if (arg == "-q") {
      opt.quiet = true;
      continue;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(arg, ec)) {
      std::vector<std::string> found;
      for (const auto& e : std::filesystem::directory_iterator(arg, ec))
        if (e.path().string().ends_with(".jsonl.gz")) found.push_back(e.path().string());
      // The order of a directory_iterator is unspecified; sorting keeps the output the same from
      // run to run.
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: m68000_vectors [-v] [-q] <file.jsonl.gz | folder>...\n");
    return 2;
  }
  long passed = 0, failed = 0;
  bool ok = true;
  // run_file stands left of `&&` so that the remaining files still run after one could not be
  // read.
  for (const std::string& f : files) ok = run_file(f, opt, passed, failed) && ok;
  std::printf("%ld passed, %ld failed\n", passed, failed);
  // An unreadable file adds nothing to `failed`, so `ok` has to be tested as well.
  return ok && failed == 0 ? 0 : 1;
}
