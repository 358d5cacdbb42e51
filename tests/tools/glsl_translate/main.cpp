// glsl_translate: prints a shader text as the OpenGL backend hands it to
// the driver, for checking the dialects with an outside compiler:
//   glsl_translate --dialect 430|410|es [--define NAME] (--shader NAME | FILE)
// --shader takes an embedded text by its file name ("polygon.frag"); 410
// also moves the binding qualifiers out, as the backend does before
// compiling, and lists the moved bindings on standard error.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "render/gl/glsl.h"
#include "shaders/shader_texts.h"

using namespace vrn;

namespace {

int usage() {
  std::fprintf(stderr, "usage: glsl_translate --dialect 430|410|es [--define NAME] (--shader NAME | FILE)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dialect;
  std::string define;
  std::string shader;
  std::string file;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--dialect" || arg == "--define" || arg == "--shader") && i + 1 < argc) {
      (arg == "--dialect" ? dialect : arg == "--define" ? define : shader) = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && file.empty()) {
      file = arg;
    } else {
      return usage();
    }
  }
  const char* version = dialect == "430" ? "#version 430 core"
                        : dialect == "410" ? "#version 410 core"
                        : dialect == "es"  ? "#version 310 es"
                                           : nullptr;
  if (!version || shader.empty() == file.empty()) return usage();
  std::string source;
  if (!shader.empty()) {
    const char* text = shaders::text(shader);
    if (!text) {
      std::fprintf(stderr, "glsl_translate: no embedded shader named '%s'\n", shader.c_str());
      return 1;
    }
    source = text;
  } else {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "glsl_translate: cannot read '%s'\n", file.c_str());
      return 1;
    }
    std::ostringstream all;
    all << in.rdbuf();
    source = all.str();
  }
  std::string out = render::gl::translate_glsl(source, version, define.empty() ? nullptr : define.c_str());
  if (dialect == "410") {
    std::vector<render::gl::UniformBinding> bindings;
    out = render::gl::strip_bindings(out, bindings);
    for (const auto& b : bindings) {
      std::fprintf(stderr, "binding %s %d %s\n", b.name.c_str(), b.binding, b.is_block ? "block" : "uniform");
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
