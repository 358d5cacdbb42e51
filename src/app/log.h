#pragma once
// The process-wide logger. Call sites test the threshold before formatting:
//   if (vrn::log::level() <= 2) vrn::log::write(2, "scsp: key on %d", slot);
#include <string>

namespace vrn::log {

enum Level : int { trace = 0, debug = 1, info = 2, warn = 3, error = 4 };

// Formats one line ("[" tag "] " message) and writes it to standard error and,
// when one is open, to the log file. Prints whatever level it is given. The
// line ends in one newline: newlines at the end of the message are dropped.
void write(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// For lines an emulated program can bring about again and again (an opcode
// the core lacks, a failed self-test, a register that is not there): the
// first line of each kind, a kind being the format, is written as by write;
// later ones of that kind are only counted, and close_file writes each count
// ("log: 2 more lines like \"...\"") before it closes the file.
void write_once(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

int level();
void set_level(int level);

// Level name to number ("trace" .. "error", "warning" too), case-insensitive.
// Returns false and leaves `out` alone for any other text.
bool parse_level(const std::string& text, int& out);

// Closes any open log file, then opens `path` truncated. An empty path leaves
// no file open and succeeds.
bool open_file(const std::string& path);
// Writes the counts write_once has kept since the last close (to standard
// error and the file), then closes any open log file.
void close_file();

// The five-character tag of a level ("info " keeps its trailing blank).
const char* tag(int level);

}  // namespace vrn::log
