#pragma once
// The program's version, as the log, the window title and the About page
// show it.
namespace vrn {

inline constexpr const char version_text[] = "0.9.64";

}  // namespace vrn
