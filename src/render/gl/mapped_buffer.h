#pragma once
// The buffer object every OpenGL pass streams its per-frame data through:
// persistently mapped where the driver offers buffer storage, else updated
// with glBufferSubData. A value record: the pass that creates it owns it and
// releases it explicitly; copying one copies the handle.
//
// A mapping is rewritten every frame while the driver may still read what
// the last frame wrote, so the backend fences each frame after its draws
// (`fence_frame`) and the first write after that fence waits for it.
#include <cstddef>

#include "base/types.h"

namespace vrn::render::gl {

struct MappedBuffer {
  u32 m_id = 0;
  void* m_mapped = nullptr;
  u64 m_size = 0;
  u32 m_target = 0;

  static MappedBuffer create(u64 size, u32 target);
  // Copies `length` bytes (at most the buffer's size) to offset 0.
  void write(const void* source, size_t length);
  void release();
};

// After the frame's draws: a fence the next write into a mapping waits for.
void fence_frame();
// Waits for the last frame's fence, if one is pending, and drops it.
void wait_frame_fence();
// Deletes a pending fence without waiting (the context is going away).
void drop_frame_fence();

}  // namespace vrn::render::gl
