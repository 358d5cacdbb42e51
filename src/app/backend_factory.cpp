// The render backends this build carries: each is compiled in when its
// library is part of the build.
#include "app/presentation.h"
#include "render/backend.h"

#if defined(VRN_HAVE_GL_BACKEND) && __has_include("render/gl/gl_backend.h")
#include "render/gl/gl_backend.h"
#define VRN_GL_BACKEND 1
#endif
#if defined(VRN_HAVE_VK_BACKEND) && __has_include("render/vk/vulkan_backend.h")
#include "render/vk/vulkan_backend.h"
#define VRN_VK_BACKEND 1
#endif

namespace vrn {

std::unique_ptr<render::Backend> make_builtin_backend(bool use_opengl) {
  if (use_opengl) {
#ifdef VRN_GL_BACKEND
    return std::make_unique<render::gl::GlBackend>();
#endif
  } else {
#ifdef VRN_VK_BACKEND
    return std::make_unique<render::vk::VulkanBackend>();
#endif
  }
  return nullptr;
}

}  // namespace vrn
