#pragma once
// Keeps the OpenGL libraries and Mesa's driver mapped until the program
// ends, so that the sanitizer's leak report can still name their frames
// (and its suppressions match them) after the driver was closed. Tests
// only; does nothing where a library is missing.
#include <dlfcn.h>

namespace vrn::test {

inline void keep_gl_driver() {
  for (const char* name : {"libGL.so.1", "libGLX.so.0", "libGLX_mesa.so.0", "libglapi.so.0",
                           "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"}) {
    dlopen(name, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
  }
}

}  // namespace vrn::test
