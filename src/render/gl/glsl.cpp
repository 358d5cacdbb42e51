/*
 * Turns one shader text into the dialect of the current context and builds GL programs from the
 * result. `translate_glsl` works by plain text search, not by parsing, so it relies on the spacing
 * and indentation the shader texts use. For OpenGL 4.1, `build_program` also runs `strip_bindings`
 * over both stages, links, and then sets the collected binding numbers on the finished program.
 * Errors travel upwards as a program or shader name of 0, with the objects made so far deleted on
 * the way.
 */
#include "render/gl/glsl.h"

#include <cstdlib>
#include <cstring>

#include "render/gl/gl_functions.h"
#include "render/gl/gl_log.h"

namespace vrn::render::gl {

const char* glsl_version_line = "#version 430 core";

namespace {

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The carriage return counts as blank, so texts with CRLF line ends still have their directives
// recognised.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string trim(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && is_blank(text[first])) ++first;
  while (last > first && is_blank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// The word (letters, digits, underscores) at `at` after blanks and tabs;
// `at` moves past it.
std::string read_word(const std::string& text, size_t& at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  size_t start = at;
  while (at < text.size() && is_word_char(text[at])) ++at;
  return text.substr(start, at - start);
}

// "in flat " -> "flat in " for `word`, at word starts only.
void swap_flat(std::string& body, const std::string& word) {
  // Both strings have the same length, so a swap never shifts the rest of the text. The trailing
  // space in `from` makes sure `flat` is a whole word.
  const std::string from = word + " flat ";
  const std::string to = "flat " + word + " ";
  size_t at = 0;
  while ((at = body.find(from, at)) != std::string::npos) {
    // "in flat " also matches the tail of a longer word such as "min flat "; the preceding
    // character tells them apart.
    if (at > 0 && is_word_char(body[at - 1])) {
      at += from.size();
      continue;
    }
    body.replace(at, from.size(), to);
    at += to.size();
  }
}

std::string info_log(u32 object, bool program) {
  GLint length = 0;
  if (program) {
    glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
  } else {
    glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  }
  if (length < 0) length = 0;
  // One byte more than reported, so the buffer is never empty and always ends in a zero. A
  // reported length of 12 gives 13 bytes, and the resize below cuts the text at its first zero.
  std::string text(size_t(length) + 1, '\0');
  if (program) {
    glGetProgramInfoLog(object, GLsizei(text.size()), nullptr, text.data());
  } else {
    glGetShaderInfoLog(object, GLsizei(text.size()), nullptr, text.data());
  }
  text.resize(std::strlen(text.c_str()));
  return text;
}

}  // namespace

// Builds a header and puts it before the edited body. The order matters: #version has to come
// before everything else, and the macros have to be defined before the body tests them.
std::string translate_glsl(const std::string& source, const char* version_line, const char* define) {
  std::string body = source;
  if (body.size() > 7) {
    size_t at = body.find("#version");
    if (at != std::string::npos) {
      size_t end = body.find('\n', at);
      // The line end goes too; a #version on the last line without one is erased up to the end of
      // the text.
      body.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
    }
  }

  // Descriptor sets are Vulkan's alone.
  for (size_t at = 0; (at = body.find("set = ", at)) != std::string::npos;) {
    // Keeps words that merely end in "set": in "offset = 16" the match follows an 'f' and is
    // skipped.
    if (at > 0 && is_word_char(body[at - 1])) {
      at += 6;
      continue;
    }
    size_t end = at + 6;
    while (end < body.size() && body[end] >= '0' && body[end] <= '9') ++end;
    // Takes the separator along, so "layout(set = 0, binding = 1)" becomes "layout(binding = 1)"
    // and no stray comma is left behind.
    if (end < body.size() && body[end] == ',') {
      ++end;
      if (end < body.size() && body[end] == ' ') ++end;
    }
    body.erase(at, end - at);
  }

  const std::string version = version_line ? version_line : "";
  std::string header = version + "\n#define VRN_TARGET_GL 1\n";
  if (define) header += std::string("#define ") + define + " 1\n";
  const bool es = version.find(" es") != std::string::npos;
  const bool gl41 = version == "#version 410 core";
  // Before GLSL 4.20 the order of qualifiers is fixed, with the interpolation qualifier ahead of
  // in or out.
  if (gl41) {
    header += "#define VRN_GL41 1\n";
    swap_flat(body, "in");
    swap_flat(body, "out");
  }
  if (es) {
    // GLSL ES has no default precision for most of these types, so declaring one without a
    // precision would not compile.
    header +=
        "precision highp float;\n"
        "precision highp int;\n"
        "precision highp sampler2D;\n"
        "precision highp sampler2DArray;\n"
        "precision highp usampler2D;\n"
        "precision highp usampler2DArray;\n"
        "precision highp image2DArray;\n"
        "precision highp uimage2DArray;\n";
  }
  if (es || gl41) {
    // Older dialects want constant initialisers for const: local ones go.
    for (size_t at = 0; (at = body.find("const ", at)) != std::string::npos;) {
      // A const in the first column is taken for a global and kept. Indentation is the only sign
      // of a local one: "  const float x = a;" loses the word, while "float f(const vec3 v)"
      // starts in the first column and stays whole.
      if (at == 0 || body[at - 1] == '\n') {
        at += 6;
        continue;
      }
      size_t line = body.rfind('\n', at - 1);
      line = line == std::string::npos ? 0 : line + 1;
      if (body[line] == ' ' || body[line] == '\t') {
        // `at` stays put, because the text after the erased word has moved down to it.
        body.erase(at, 6);
      } else {
        at += 6;
      }
    }
  }
  return header + body;
}

// Walks the text line by line with a small model of the preprocessor, so that bindings in branches
// the compiler will drop are left alone and not recorded. Only names of macros are tracked, not
// values, and only those defined in the text itself; the header from `translate_glsl` must
// therefore already be in front.
std::string strip_bindings(const std::string& source, std::vector<UniformBinding>& bindings) {
  // One open conditional: `outer` is whether the text around it was active, `condition` whether
  // its current branch is taken. Keeping `outer` stops an #else inside a dropped block from
  // becoming active.
  struct Level {
    bool outer;
    bool condition;
  };
  std::vector<std::string> defined;
  std::vector<Level> levels;
  bool active = true;
  std::string out;
  out.reserve(source.size());
  size_t at = 0;
  while (at < source.size()) {
    size_t end = source.find('\n', at);
    const bool newline = end != std::string::npos;
    std::string line = source.substr(at, newline ? end - at : std::string::npos);
    at = newline ? end + 1 : source.size();

    const std::string trimmed = trim(line);
    if (!trimmed.empty() && trimmed[0] == '#') {
      size_t pos = 1;
      const std::string directive = read_word(trimmed, pos);
      const std::string word = read_word(trimmed, pos);
      auto is_defined = [&](const std::string& name) {
        for (const std::string& d : defined) {
          if (d == name) return true;
        }
        return false;
      };
      if (directive == "define") {
        // A define inside a dropped branch must not count, or a later #ifdef would take the wrong
        // side.
        if (active) defined.push_back(word);
      } else if (directive == "ifdef" || directive == "ifndef") {
        bool condition = is_defined(word);
        if (directive == "ifndef") condition = !condition;
        levels.push_back({active, condition});
        active = active && condition;
      } else if (directive == "if") {
        // The expression is not evaluated; the first branch of an #if counts as taken.
        levels.push_back({active, true});
      } else if (directive == "else" || directive == "elif") {
        if (!levels.empty()) {
          levels.back().condition = !levels.back().condition;
          active = levels.back().outer && levels.back().condition;
        }
      } else if (directive == "endif") {
        if (!levels.empty()) {
          active = levels.back().outer;
          levels.pop_back();
        }
      }
    } else if (active && trimmed.size() > 6 && trimmed.compare(0, 7, "layout(") == 0) {
      const size_t open = line.find("layout(");
      const size_t close = line.find(')', open);
      const size_t binding = line.find("binding", open);
      // The qualifier has to lie inside the parentheses; a "binding" later on the line, in a name
      // or comment, does not count.
      if (close != std::string::npos && binding != std::string::npos && binding < close) {
        const size_t equals = line.find('=', binding);
        // `atoi` stops at the first character that is not a digit, so " 2, std140)" reads as 2.
        const i32 number = equals == std::string::npos ? 0 : i32(std::atoi(line.c_str() + equals + 1));
        std::string items;
        const std::string inside = line.substr(open + 7, close - open - 7);
        size_t from = 0;
        while (from <= inside.size()) {
          size_t comma = inside.find(',', from);
          std::string item = trim(inside.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
          // Rebuilds the list without the binding: "binding = 2, std140" leaves "std140".
          if (!item.empty() && item.compare(0, 7, "binding") != 0) {
            if (!items.empty()) items += ", ";
            items += item;
          }
          if (comma == std::string::npos) break;
          from = comma + 1;
        }
        const std::string after = line.substr(close + 1);
        // With nothing left the whole qualifier goes, since empty parentheses are not valid GLSL.
        line = line.substr(0, open) + (items.empty() ? std::string() : "layout(" + items + ")") + after;

        size_t pos = 0;
        // Steps over qualifiers such as readonly until `uniform`. A line without that word, like a
        // storage buffer, loses its binding but gets no record.
        for (;;) {
          const std::string word = read_word(after, pos);
          if (word.empty()) break;
          if (word == "uniform") {
            const std::string first = read_word(after, pos);
            const std::string second = read_word(after, pos);
            // Two words after `uniform` are type and name, one is a block name. " uniform
            // sampler2D tex;" records "tex" as a plain uniform, " uniform Camera {" records
            // "Camera" as a block. A further qualifier between `uniform` and the type would shift
            // the words, so the texts must not have one.
            if (!second.empty()) {
              bindings.push_back({second, number, false});
            } else {
              bindings.push_back({first, number, true});
            }
            break;
          }
        }
      }
    }
    out += line;
    if (newline) out += '\n';
  }
  return out;
}

u32 compile_shader(u32 stage, const std::string& source) {
  // The texts' banners and comments may hold UTF-8; drivers want ASCII.
  std::string text = source;
  // Each byte is replaced by one space, so lines and columns in the driver's messages still fit
  // the source.
  for (char& c : text) {
    if (static_cast<unsigned char>(c) & 0x80) c = ' ';
  }
  const GLuint shader = glCreateShader(stage);
  if (!shader) return 0;
  const char* strings[] = {text.c_str()};
  glShaderSource(shader, 1, strings, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    VRN_GL_LOG(log::error, "gl: shader compile failed: %s", info_log(shader, false).c_str());
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

u32 link_program(const std::vector<u32>& shaders) {
  const GLuint program = glCreateProgram();
  for (u32 shader : shaders) glAttachShader(program, shader);
  glLinkProgram(program);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  // A shader that is still attached is only marked, and goes when its program is deleted. This
  // also runs when linking failed, so a caller must not delete the shaders again.
  for (u32 shader : shaders) glDeleteShader(shader);
  if (!ok) {
    VRN_GL_LOG(log::error, "gl: program link failed: %s", info_log(program, true).c_str());
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

u32 build_program(const std::string& vertex_source, const std::string& fragment_source) {
  std::vector<UniformBinding> bindings;
  std::string vertex = vertex_source;
  std::string fragment = fragment_source;
  // Compares the text and not the pointer, so any string with these characters selects the 4.1
  // path.
  if (std::strcmp(glsl_version_line, "#version 410 core") == 0) {
    vertex = strip_bindings(vertex, bindings);
    fragment = strip_bindings(fragment, bindings);
  }
  const u32 vs = compile_shader(GL_VERTEX_SHADER, vertex);
  if (!vs) return 0;
  const u32 fs = compile_shader(GL_FRAGMENT_SHADER, fragment);
  if (!fs) {
    // `link_program` has not taken over the vertex shader yet, so it is deleted here.
    glDeleteShader(vs);
    return 0;
  }
  const u32 program = link_program({vs, fs});
  if (!program) return 0;
  if (!bindings.empty()) {
    // glUniform1i acts on the program in use, so the new one is made current for the loop and the
    // caller's is put back afterwards.
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(program);
    for (const UniformBinding& b : bindings) {
      if (b.is_block) {
        const GLuint index = glGetUniformBlockIndex(program, b.name.c_str());
        // A uniform the linker removed as unused has no index or location; it is skipped, as is
        // normal for a declared but unread one.
        if (index != GL_INVALID_INDEX) glUniformBlockBinding(program, index, GLuint(b.binding));
      } else {
        const GLint location = glGetUniformLocation(program, b.name.c_str());
        if (location >= 0) glUniform1i(location, b.binding);
      }
    }
    glUseProgram(GLuint(previous));
  }
  return program;
}

u32 build_compute_program(const std::string& source) {
  const u32 cs = compile_shader(GL_COMPUTE_SHADER, source);
  if (!cs) return 0;
  return link_program({cs});
}

}  // namespace vrn::render::gl
