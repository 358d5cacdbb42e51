#pragma once
// The Model 1 display-list pass timed on made-up lists: strips of 1,000,
// 10,000 and 30,000 lit quadrilaterals, and a list that never ends and
// stops at the polygon cap.
#include <string>

namespace vrn::bench {

// One line per list: polygons written and the mean time of a frame's two
// passes, over `frames` frames.
std::string time_model1_lists(int frames);

}  // namespace vrn::bench
