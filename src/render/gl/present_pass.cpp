/*
 * Owns the off-screen frame at a multiple of the native size and the program that stretches it
 * into the window. create builds the texture, depth-stencil storage, framebuffer, program and
 * uniform buffer in turn; draw then refills the uniform block and samples the texture. Without a
 * program draw does nothing, so after a failed create it stays idle, and release or another create
 * frees what was already made.
 */
#include "render/gl/present_pass.h"

#include <cstring>

#include "render/gl/gl_functions.h"
#include "render/gl/gl_log.h"
#include "render/gl/glsl.h"
#include "render/present_constants.h"
#include "shaders/shader_texts.h"

namespace vrn::render::gl {

bool PresentPass::create(u32 scale, u32 width) {
  // Storage from glTexStorage2D cannot be resized, so a new scale or width starts over with new
  // objects. This also zeroes m_program, which keeps draw idle if a step below fails.
  release();
  m_scale = scale;
  m_width = width;
  // For example, scale 2 and width 496 with 384 native rows give 992 x 768 pixels.
  const GLsizei w = GLsizei(scale * width);
  const GLsizei h = GLsizei(scale * kNativeHeight);

  glGenTextures(1, &m_texture);
  glBindTexture(GL_TEXTURE_2D, m_texture);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, w, h);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

  glGenRenderbuffers(1, &m_depth_stencil);
  glBindRenderbuffer(GL_RENDERBUFFER, m_depth_stencil);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);

  glGenFramebuffers(1, &m_framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depth_stencil);
  const GLenum buffers[] = {GL_COLOR_ATTACHMENT0};
  glDrawBuffers(1, buffers);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    VRN_GL_LOG(log::error, "gl: present pass framebuffer is incomplete");
    return false;
  }
  glViewport(0, 0, w, h);
  // Only the colour starts defined, as opaque black; depth and stencil hold nothing usable until a
  // pass clears them.
  const GLfloat clear[] = {0.0f, 0.0f, 0.0f, 1.0f};
  glClearBufferfv(GL_COLOR, 0, clear);

  m_program = build_program(translate_glsl(shaders::fullscreen_vert(), glsl_version_line, nullptr),
                            translate_glsl(shaders::present_frag(), glsl_version_line, nullptr));
  if (!m_program) return false;
  glGenBuffers(1, &m_uniforms);
  glBindBuffer(GL_UNIFORM_BUFFER, m_uniforms);
  glBufferData(GL_UNIFORM_BUFFER, sizeof(PresentConstants), nullptr, GL_DYNAMIC_DRAW);
  // The draw has no vertex attributes, but a core profile context still needs a vertex array
  // bound.
  glGenVertexArrays(1, &m_vertex_array);
  return true;
}

void PresentPass::release() {
  if (m_vertex_array) glDeleteVertexArrays(1, &m_vertex_array);
  if (m_uniforms) glDeleteBuffers(1, &m_uniforms);
  if (m_program) glDeleteProgram(m_program);
  if (m_framebuffer) glDeleteFramebuffers(1, &m_framebuffer);
  if (m_depth_stencil) glDeleteRenderbuffers(1, &m_depth_stencil);
  if (m_texture) glDeleteTextures(1, &m_texture);
  // Zeroed names make a second release a no-op.
  m_vertex_array = m_uniforms = m_program = m_framebuffer = m_depth_stencil = m_texture = 0;
}

void PresentPass::draw(float target_width, float target_height) {
  if (!m_program) return;
  const PresentConstants block = present_constants(m_width, target_width, target_height, m_options);
  glBindBuffer(GL_UNIFORM_BUFFER, m_uniforms);
  glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof block, &block);
  glBindBufferBase(GL_UNIFORM_BUFFER, 1, m_uniforms);

  glDisable(GL_BLEND);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, m_texture);
  // The filter lives in the texture and the scaling method may change between frames, so it is set
  // again at each draw.
  const bool nearest = present_samples_nearest(m_options.scaling_method);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
  glUseProgram(m_program);
  glBindVertexArray(m_vertex_array);
  glDrawArrays(GL_TRIANGLES, 0, 3);
}

}  // namespace vrn::render::gl
