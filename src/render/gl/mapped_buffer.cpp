/*
 * Streams data into a buffer object, through a lasting mapping or through glBufferSubData. One
 * fence serves all buffers: `fence_frame` places it after the draws, and the first mapped write
 * that follows waits on it and clears it, so further writes of that frame go straight through.
 */
#include "render/gl/mapped_buffer.h"

#include <cstring>

#include "render/gl/gl_functions.h"
#include "render/gl/gl_log.h"

namespace vrn::render::gl {

namespace {

GLsync g_frame_fence = nullptr;

}  // namespace

MappedBuffer MappedBuffer::create(u64 size, u32 target) {
  MappedBuffer buffer;
  buffer.m_size = size;
  buffer.m_target = target;
  glGenBuffers(1, &buffer.m_id);
  // The record still carries size and target, but with id 0 both `write` and `release` do nothing.
  if (!buffer.m_id) return buffer;
  glBindBuffer(target, buffer.m_id);
  if (glBufferStorage) {
    // The mapping may only use access the storage was created with, hence one set of flags for
    // both. Coherent means a plain memcpy reaches the driver without an explicit flush.
    const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    glBufferStorage(target, GLsizeiptr(size), nullptr, flags);
    buffer.m_mapped = glMapBufferRange(target, 0, GLsizeiptr(size), flags);
    if (!buffer.m_mapped) {
      VRN_GL_LOG(log::warn, "gl: GL_ARB_buffer_storage present but MapBufferRange returned null; falling back to "
                            "BufferSubData");
      // Immutable storage cannot be given again: a new buffer name takes
      // mutable storage instead.
      glDeleteBuffers(1, &buffer.m_id);
      buffer.m_id = 0;
      glGenBuffers(1, &buffer.m_id);
      glBindBuffer(target, buffer.m_id);
    }
  }
  if (!buffer.m_mapped) glBufferData(target, GLsizeiptr(size), nullptr, GL_DYNAMIC_DRAW);
  return buffer;
}

void MappedBuffer::write(const void* source, size_t length) {
  if (!m_id || !source || length == 0) return;
  if (length > m_size) length = size_t(m_size);
  if (m_mapped) {
    wait_frame_fence();
    std::memcpy(m_mapped, source, length);
    return;
  }
  glBindBuffer(m_target, m_id);
  glBufferSubData(m_target, 0, GLsizeiptr(length), source);
}

void MappedBuffer::release() {
  if (!m_id) return;
  if (m_mapped) {
    glBindBuffer(m_target, m_id);
    glUnmapBuffer(m_target);
  }
  glDeleteBuffers(1, &m_id);
  m_id = 0;
  m_mapped = nullptr;
  m_size = 0;
  m_target = 0;
}

void fence_frame() {
  if (!glFenceSync) return;
  // Replacing an unwaited fence loses nothing: the new one signals only after all earlier commands
  // too.
  if (g_frame_fence) glDeleteSync(g_frame_fence);
  g_frame_fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

void wait_frame_fence() {
  // The flush bit below matters, because a fence still sitting in the client's queue might never
  // signal.
  if (!g_frame_fence) return;
  // A second at most; a driver that never signals must not hang the program.
  glClientWaitSync(g_frame_fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull);
  glDeleteSync(g_frame_fence);
  g_frame_fence = nullptr;
}

}  // namespace vrn::render::gl

namespace vrn::render::gl {

void drop_frame_fence() {
  if (g_frame_fence && glDeleteSync) glDeleteSync(g_frame_fence);
  g_frame_fence = nullptr;
}

}  // namespace vrn::render::gl
