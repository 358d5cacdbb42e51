/*
 * Turns the program's arguments into Options. parse_command_line looks each argument up in a table
 * of names and handlers, and a handler pulls any value it needs through the shared Parser, which
 * moves the walk's index on. An argument that is no option becomes the ROM. The first failing
 * handler logs its message and ends the parse, leaving what earlier arguments stored. A separate
 * function connects missing standard streams to the terminal.
 */
#include "app/command_line.h"

#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "app/log.h"
#include "app/pad_bindings.h"
#include "app/value_readers.h"

namespace vrn {
namespace {

constexpr u32 max_render_scale = 8;

// The walk over the arguments; each option handler reads from it and
// returns false when the parse fails.
struct Parser {
  int argc;
  char** argv;
  // Index of the last argument consumed. A handler leaves it on its own value, and the main loop's
  // increment then steps to the next option.
  int i;
  Options& o;

  // The next argument as the option's value, or nothing when none is left.
  const char* next() {
    // The value is not inspected, so a word starting with a dash is taken too: "--log-level
    // --help" reads "--help" as the level and fails there.
    if (i + 1 >= argc) return nullptr;
    return argv[++i];
  }
  // Returns false so that a handler can log and fail in one return statement.
  bool fail(const char* message) {
    if (log::level() <= log::error) log::write(log::error, "%s", message);
    return false;
  }
  // The format must hold exactly one %s. The user's text goes in as the argument and must never
  // become the format itself.
  bool fail_with(const char* format, const char* value) {
    if (log::level() <= log::error) log::write(log::error, format, value);
    return false;
  }
  // An unsigned decimal prefix of the next argument (digits up to the first
  // other character; none read as 0), with the option's two messages.
  bool count(u32& out, const char* missing, const char* too_small, u32 minimum) {
    const char* v = next();
    if (!v) return fail(missing);
    size_t pos = 0;
    // "12abc" gives 12, while "abc" gives 0, which a minimum of 1 rejects. The result is stored
    // before that test, so a rejected value stays in the option.
    out = read_decimal_prefix(v, pos);
    if (out < minimum) return fail(too_small);
    return true;
  }
  bool text(std::string& out);
};

using Handler = bool (*)(Parser&);

// The handler is a plain function pointer, so a lambda in the table must not capture anything.
struct Option {
  const char* name;
  Handler handle;
};

// An empty text is not a number here, so profile leaves an empty argument alone.
bool all_digits(const char* text) {
  if (!*text) return false;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

bool graphics_backend(Parser& p) {
  const char* v = p.next();
  if (!v) return p.fail("--graphics-backend requires a value (software, vulkan, opengl)");
  static const struct { const char* word; u32 backend; } words[] = {
      {"software", backend_software}, {"vulkan", backend_vulkan}, {"opengl", backend_opengl}};
  for (const auto& w : words) {
    if (std::strcmp(v, w.word) == 0) {
      p.o.backend = w.backend;
      // The software choice raises a second flag besides the backend value. The words are matched
      // exactly, case included.
      if (w.backend == backend_software) p.o.software_backend = true;
      p.o.graphics_backend = true;
      return true;
    }
  }
  return p.fail_with("--graphics-backend does not accept '%s' (valid: software, vulkan, opengl)",
                     v);
}

// A bad number is corrected with a warning and the parse goes on; only a missing value fails. "12"
// becomes 8, while "0", "2x" and "abc" become 1.
bool render_scale(Parser& p) {
  const char* v = p.next();
  if (!v) {
    if (log::level() <= log::error) {
      log::write(log::error, "--render-scale requires a value (1..%u)", max_render_scale);
    }
    return false;
  }
  size_t pos = 0;
  u32 value = read_decimal_prefix(v, pos);
  // The whole argument must be digits: at least one was read, and nothing follows them.
  const bool whole = pos > 0 && v[pos] == '\0';
  if (!whole || value < 1 || value > max_render_scale) {
    value = whole && value > max_render_scale ? max_render_scale : 1;
    if (log::level() <= log::warn) {
      log::write(log::warn, "--render-scale '%s' is out of range; using %u (valid: 1..%u)", v,
                 value, max_render_scale);
    }
  }
  p.o.config.render_scale = value;
  p.o.render_scale = true;
  return true;
}

bool virtual_gamepad(Parser& p) {
  const char* v = p.next();
  if (!v) return p.fail("--virtual-gamepad requires a value (auto, on, off)");
  if (!parse_auto_on_off(v, p.o.config.virtual_gamepad)) {
    return p.fail_with("--virtual-gamepad does not accept '%s' (valid: auto, on, off)", v);
  }
  p.o.virtual_gamepad = true;
  return true;
}

bool log_level(Parser& p) {
  const char* v = p.next();
  if (!v) return p.fail_with("%s requires a value", "--log-level");
  int level = 0;
  // The parse here only validates the word. The number is dropped and the config keeps the text.
  if (!log::parse_level(v, level)) return p.fail_with("--log-level does not accept '%s'", v);
  p.o.config.log_level = v;
  p.o.log_level = true;
  return true;
}

bool profile(Parser& p) {
  p.o.profile = true;
  // The value is optional, so the next argument is looked at before it is consumed. "--profile 60"
  // takes the 60, while "--profile game.zip" leaves the name to be read as the ROM.
  if (p.i + 1 < p.argc && all_digits(p.argv[p.i + 1])) {
    size_t pos = 0;
    p.o.seconds = read_decimal_prefix(p.next(), pos);
  }
  // The seconds are shared with --duration, so "--duration 10 --profile" keeps 10. With nothing
  // given, or with "--profile 0", the run gets 30.
  if (p.o.seconds == 0) p.o.seconds = 30;
  return true;
}

bool screenshot_frames(Parser& p) {
  const char* v = p.next();
  if (!v) return p.fail("--screenshot-frames requires a list of frame numbers");
  const std::string_view text = v;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  size_t pos = 0;
  bool any = false;
  // Each pass reads one number and the blanks and commas after it. "10, 20" stores 10 and then 20,
  // and "10,,20" does the same. ",10" fails because no digit comes first, and "10x" fails on the
  // second pass, after 10 has been stored.
  while (pos < text.size()) {
    size_t at = pos;
    while (at < text.size() && blank(text[at])) ++at;
    const size_t digits = at;
    const u32 frame = read_decimal_prefix(text, at);
    if (at == digits) {
      if (digits == text.size()) break;  // only blanks were left
      return p.fail_with("--screenshot-frames does not accept '%s'", v);
    }
    p.o.screenshot_frames.insert(frame);
    any = true;
    while (at < text.size() && (blank(text[at]) || text[at] == ',')) ++at;
    pos = at;
  }
  // Reached with nothing stored when the text is empty or holds only blanks.
  if (!any) return p.fail("--screenshot-frames needs at least one frame number");
  return true;
}

// Options that set one field, with or without a given flag.
#define VRN_SET(field, value) [](Parser& p) { p.o.field = value; return true; }
// Stores the value in the config and raises the flag of the same name in Options, which marks the
// setting as given on the command line. The field must therefore exist in both.
#define VRN_SETTING(field, value) \
  [](Parser& p) { p.o.config.field = value; p.o.field = true; return true; }
#define VRN_TEXT(field) [](Parser& p) { return p.text(p.o.field); }
// Like VRN_SETTING, but the value is the next argument. The flag is raised before the value is
// read; a missing value ends the parse anyway.
#define VRN_PATH(field) \
  [](Parser& p) { p.o.field = true; return p.text(p.o.config.field); }

// In the order they are tried; every comparison is exact, so the order only
// decides which error comes first.
const Option options_table[] = {
    {"-h", VRN_SET(help, true)},
    {"--help", VRN_SET(help, true)},
    {"--list-gpus", VRN_SET(list_gpus, true)},
    {"--list-games", VRN_SET(list_games, true)},
    {"--list-gamepads", VRN_SET(list_gamepads, true)},
    {"--validation", VRN_SETTING(validation, true)},
    {"--soft-render", VRN_SET(soft_render, true)},
    {"--graphics-backend", graphics_backend},
    {"--render-scale", render_scale},
    {"--no-vsync", VRN_SETTING(vsync, false)},
    {"--no-throttle", VRN_SETTING(throttle, false)},
    {"--fullscreen-resolution", VRN_PATH(fullscreen_resolution)},
    {"--fullscreen", VRN_SETTING(fullscreen, true)},
    {"--lightgun", VRN_SETTING(lightgun, mode_on)},
    {"--no-lightgun", VRN_SETTING(lightgun, mode_off)},
    {"--no-virtual-gamepad", VRN_SETTING(virtual_gamepad, mode_off)},
    {"--virtual-gamepad", virtual_gamepad},
    {"--log-unmapped", VRN_SET(log_unmapped, true)},
    {"--boot-test",
     [](Parser& p) {
       return p.count(p.o.boot_test, "--boot-test requires a frame count",
                      "--boot-test needs a frame count of at least one", 1);
     }},
    {"--run-frames",
     [](Parser& p) {
       return p.count(p.o.run_frames, "--run-frames requires a frame count",
                      "--run-frames needs a frame count of at least one", 1);
     }},
    {"--duration",
     [](Parser& p) {
       return p.count(p.o.seconds, "--duration requires a second count",
                      "--duration needs a second count of at least one", 1);
     }},
    {"--profile", profile},
    {"--profile-csv", VRN_TEXT(profile_csv)},
    {"--profile-after",
     [](Parser& p) {
       // With a minimum of 0 an unsigned count can never be too small, so the empty message is not
       // shown.
       return p.count(p.o.profile_after, "--profile-after requires a frame number", "", 0);
     }},
    {"--coin-at",
     [](Parser& p) {
       // Zero means no script in the boot test, hence the minimum of 1.
       return p.count(p.o.coin_at, "--coin-at requires a frame number",
                      "--coin-at needs a frame number of at least one", 1);
     }},
    {"--screenshot-interval",
     [](Parser& p) {
       return p.count(p.o.screenshot_interval, "--screenshot-interval requires a frame count",
                      "--screenshot-interval needs a count of at least one", 1);
     }},
    {"--screenshot-frames", screenshot_frames},
    {"--screenshot", VRN_TEXT(screenshot)},
    {"--load-state", VRN_TEXT(load_state_path)},
    {"--model1-rom-dir", VRN_PATH(model1_rom_dir)},
    {"--model2-rom-dir", VRN_PATH(model2_rom_dir)},
    {"--rom-dir", VRN_PATH(model2_rom_dir)},
    {"--model3-rom-dir", VRN_PATH(model3_rom_dir)},
    {"--model1-artwork-dir", VRN_PATH(model1_artwork_dir)},
    {"--model2-artwork-dir", VRN_PATH(model2_artwork_dir)},
    {"--model3-artwork-dir", VRN_PATH(model3_artwork_dir)},
    {"--model1-bezel-dir", VRN_PATH(model1_bezel_dir)},
    {"--model2-bezel-dir", VRN_PATH(model2_bezel_dir)},
    {"--model3-bezel-dir", VRN_PATH(model3_bezel_dir)},
    {"--nvram", VRN_PATH(nvram_dir)},
    {"--screenshot-dir", VRN_PATH(screenshot_dir)},
    {"--dump-audio", VRN_TEXT(dump_audio)},
    {"--dump-textures", VRN_SET(cli_dump_textures, true)},
    {"--poly-log", VRN_TEXT(poly_log)},
    {"--dump-tilemap", VRN_TEXT(dump_tilemap)},
    {"--gpu", VRN_PATH(gpu)},
    {"--log-file", VRN_TEXT(log_file)},
    {"--log-level", log_level},
    {"--config", VRN_TEXT(config_dir)},
    {"--filters", VRN_TEXT(filters_path)},
    {"--game", VRN_TEXT(game)},
    {"--dump-roms", VRN_TEXT(dump_roms)},
};

#undef VRN_SET
#undef VRN_SETTING
#undef VRN_TEXT
#undef VRN_PATH

// A standard stream counts as present when its descriptor is open.
bool stream_present(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

}  // namespace

// Does nothing when both output streams are open. Without a controlling terminal the open fails
// and the streams stay as they were.
void attach_parent_console() {
  const bool out = stream_present(STDOUT_FILENO);
  const bool err = stream_present(STDERR_FILENO);
  if (out && err) return;
  // O_CLOEXEC keeps this descriptor out of programs started later; copies made by dup2 onto
  // another number do not carry that flag.
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return;
  // dup2 onto the exact descriptor, so a missing stream is not filled by
  // whatever the program opens next (a log file, an archive).
  if (!out) ::dup2(tty, STDOUT_FILENO);
  if (!err) ::dup2(tty, STDERR_FILENO);
  // Standard input is looked at only when an output stream was missing too.
  if (!stream_present(STDIN_FILENO)) ::dup2(tty, STDIN_FILENO);
  // open returns the lowest free number, so with a stream missing the terminal may itself have
  // landed on 0, 1 or 2. It is then that stream and must stay open; only a spare descriptor above
  // them is closed.
  if (tty > STDERR_FILENO) ::close(tty);
}

// The index and the value change only when the result is taken. The other two results leave both
// as they were, so a caller can go on to try another name.
OptionValue take_option_value(int argc, char** argv, int& i, const char* name,
                              std::string& value) {
  if (std::strcmp(argv[i], name) != 0) return OptionValue::other_option;
  if (i + 1 >= argc) {
    if (log::level() <= log::error) log::write(log::error, "%s requires a value", name);
    return OptionValue::missing;
  }
  value = argv[++i];
  return OptionValue::taken;
}

bool Parser::text(std::string& out) {
  // Passing the current argument as the name makes the comparison succeed, so what remains is the
  // test for a value and a message that names the option as typed.
  return take_option_value(argc, argv, i, argv[i], out) == OptionValue::taken;
}

bool parse_command_line(int argc, char** argv, Options& options) {
  if (argc < 2) return true;
  Parser p{argc, argv, 1, options};
  for (; p.i < argc; ++p.i) {
    const char* arg = argv[p.i];
    const Option* match = nullptr;
    for (const Option& opt : options_table) {
      if (std::strcmp(arg, opt.name) == 0) {
        match = &opt;
        break;
      }
    }
    if (match) {
      if (!match->handle(p)) return false;
      continue;
    }
    // A lone "-" is refused as well, while an empty argument passes and is stored as the ROM. With
    // several bare arguments the last one wins.
    if (arg[0] == '-') return p.fail_with("unrecognised option '%s'", arg);
    options.rom = arg;
  }
  return true;
}

}  // namespace vrn
