#pragma once
// render_probe --model3: Model 3 frame files through the frame builder.
namespace vrn::test {

// Takes the whole command line; returns the exit status.
int model3_probe(int argc, char** argv);

}  // namespace vrn::test
