#pragma once
// The process arguments into a vrn::Options, the usage text, and the
// connection of a program started from a terminal to that terminal.
#include <string>

#include "app/config.h"

namespace vrn {

// When standard output or standard error is missing (closed by whoever
// started us), reconnects the missing streams to the controlling terminal so
// messages stay visible; does nothing when there is none.
void attach_parent_console();

// Returns false on an error, after logging it; true when start-up may go on
// (possibly with `help` set).
bool parse_command_line(int argc, char** argv, Options& options);

enum class OptionValue { other_option, taken, missing };
// The value step of the text-valued options: when argv[i] is `name`, takes
// the next argument as the value whatever it looks like and advances `i`;
// with no argument left it logs "<name> requires a value" and reports
// `missing`, which fails the parse.
OptionValue take_option_value(int argc, char** argv, int& i, const char* name,
                              std::string& value);

extern const char usage_text[];
void print_usage();

}  // namespace vrn
