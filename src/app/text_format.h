#pragma once
// printf-style formatting onto the end of a string, for the report texts
// that are built in memory before they are printed.
#include <string>

namespace vrn {

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace vrn
