#pragma once
// The GPU tests' own X server: a global test environment that starts Xvfb
// on a free display (it reports the number it took), points DISPLAY at it
// and stops it when the program ends. Without Xvfb every test skips.
#include <string>

namespace vrn::test {

// True once the display is up; `why` says what failed otherwise.
bool xvfb_ready(std::string* why);

}  // namespace vrn::test
