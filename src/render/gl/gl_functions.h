#pragma once
// The OpenGL entry points, loaded once per context through SDL. The OpenGL
// code calls the driver only through these process-wide pointers, named
// after the functions; `load_functions` fills the required ones and
// `create_context` the optional ones (null when absent or not needed).
#include <GL/glcorearb.h>

#include <string>

namespace vrn::render::gl {

// Required, in the order they are resolved: what every pass needs, then
// the fence calls that keep a persistent mapping from being rewritten
// while the driver still reads the previous frame.
#define VRN_GL_REQUIRED(X) \
  X(glGenBuffers, PFNGLGENBUFFERSPROC) \
  X(glDeleteBuffers, PFNGLDELETEBUFFERSPROC) \
  X(glBindBuffer, PFNGLBINDBUFFERPROC) \
  X(glBindBufferBase, PFNGLBINDBUFFERBASEPROC) \
  X(glBufferData, PFNGLBUFFERDATAPROC) \
  X(glBufferSubData, PFNGLBUFFERSUBDATAPROC) \
  X(glMapBufferRange, PFNGLMAPBUFFERRANGEPROC) \
  X(glUnmapBuffer, PFNGLUNMAPBUFFERPROC) \
  X(glGenVertexArrays, PFNGLGENVERTEXARRAYSPROC) \
  X(glDeleteVertexArrays, PFNGLDELETEVERTEXARRAYSPROC) \
  X(glBindVertexArray, PFNGLBINDVERTEXARRAYPROC) \
  X(glVertexAttribPointer, PFNGLVERTEXATTRIBPOINTERPROC) \
  X(glVertexAttribIPointer, PFNGLVERTEXATTRIBIPOINTERPROC) \
  X(glEnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC) \
  X(glGenTextures, PFNGLGENTEXTURESPROC) \
  X(glDeleteTextures, PFNGLDELETETEXTURESPROC) \
  X(glBindTexture, PFNGLBINDTEXTUREPROC) \
  X(glActiveTexture, PFNGLACTIVETEXTUREPROC) \
  X(glTexSubImage3D, PFNGLTEXSUBIMAGE3DPROC) \
  X(glGenerateMipmap, PFNGLGENERATEMIPMAPPROC) \
  X(glTexSubImage2D, PFNGLTEXSUBIMAGE2DPROC) \
  X(glTexParameteri, PFNGLTEXPARAMETERIPROC) \
  X(glGenSamplers, PFNGLGENSAMPLERSPROC) \
  X(glDeleteSamplers, PFNGLDELETESAMPLERSPROC) \
  X(glBindSampler, PFNGLBINDSAMPLERPROC) \
  X(glSamplerParameteri, PFNGLSAMPLERPARAMETERIPROC) \
  X(glGenFramebuffers, PFNGLGENFRAMEBUFFERSPROC) \
  X(glDeleteFramebuffers, PFNGLDELETEFRAMEBUFFERSPROC) \
  X(glBindFramebuffer, PFNGLBINDFRAMEBUFFERPROC) \
  X(glFramebufferTexture2D, PFNGLFRAMEBUFFERTEXTURE2DPROC) \
  X(glCheckFramebufferStatus, PFNGLCHECKFRAMEBUFFERSTATUSPROC) \
  X(glDrawBuffers, PFNGLDRAWBUFFERSPROC) \
  X(glGenRenderbuffers, PFNGLGENRENDERBUFFERSPROC) \
  X(glDeleteRenderbuffers, PFNGLDELETERENDERBUFFERSPROC) \
  X(glBindRenderbuffer, PFNGLBINDRENDERBUFFERPROC) \
  X(glRenderbufferStorage, PFNGLRENDERBUFFERSTORAGEPROC) \
  X(glFramebufferRenderbuffer, PFNGLFRAMEBUFFERRENDERBUFFERPROC) \
  X(glCreateShader, PFNGLCREATESHADERPROC) \
  X(glDeleteShader, PFNGLDELETESHADERPROC) \
  X(glShaderSource, PFNGLSHADERSOURCEPROC) \
  X(glCompileShader, PFNGLCOMPILESHADERPROC) \
  X(glGetShaderiv, PFNGLGETSHADERIVPROC) \
  X(glGetShaderInfoLog, PFNGLGETSHADERINFOLOGPROC) \
  X(glCreateProgram, PFNGLCREATEPROGRAMPROC) \
  X(glDeleteProgram, PFNGLDELETEPROGRAMPROC) \
  X(glAttachShader, PFNGLATTACHSHADERPROC) \
  X(glLinkProgram, PFNGLLINKPROGRAMPROC) \
  X(glGetProgramiv, PFNGLGETPROGRAMIVPROC) \
  X(glGetProgramInfoLog, PFNGLGETPROGRAMINFOLOGPROC) \
  X(glUseProgram, PFNGLUSEPROGRAMPROC) \
  X(glUniformBlockBinding, PFNGLUNIFORMBLOCKBINDINGPROC) \
  X(glGetUniformBlockIndex, PFNGLGETUNIFORMBLOCKINDEXPROC) \
  X(glDrawArrays, PFNGLDRAWARRAYSPROC) \
  X(glEnable, PFNGLENABLEPROC) \
  X(glDisable, PFNGLDISABLEPROC) \
  X(glStencilFunc, PFNGLSTENCILFUNCPROC) \
  X(glDepthFunc, PFNGLDEPTHFUNCPROC) \
  X(glDepthMask, PFNGLDEPTHMASKPROC) \
  X(glStencilOp, PFNGLSTENCILOPPROC) \
  X(glStencilMask, PFNGLSTENCILMASKPROC) \
  X(glClear, PFNGLCLEARPROC) \
  X(glClearColor, PFNGLCLEARCOLORPROC) \
  X(glClearStencil, PFNGLCLEARSTENCILPROC) \
  X(glViewport, PFNGLVIEWPORTPROC) \
  X(glScissor, PFNGLSCISSORPROC) \
  X(glColorMask, PFNGLCOLORMASKPROC) \
  X(glBlendFunc, PFNGLBLENDFUNCPROC) \
  X(glReadPixels, PFNGLREADPIXELSPROC) \
  X(glReadBuffer, PFNGLREADBUFFERPROC) \
  X(glGetIntegerv, PFNGLGETINTEGERVPROC) \
  X(glGetStringi, PFNGLGETSTRINGIPROC) \
  X(glGetError, PFNGLGETERRORPROC) \
  X(glFinish, PFNGLFINISHPROC) \
  X(glBindBufferRange, PFNGLBINDBUFFERRANGEPROC) \
  X(glBlitFramebuffer, PFNGLBLITFRAMEBUFFERPROC) \
  X(glClearBufferfv, PFNGLCLEARBUFFERFVPROC) \
  X(glClearBufferuiv, PFNGLCLEARBUFFERUIVPROC) \
  X(glClearBufferfi, PFNGLCLEARBUFFERFIPROC) \
  X(glPixelStorei, PFNGLPIXELSTOREIPROC) \
  X(glTexImage2D, PFNGLTEXIMAGE2DPROC) \
  X(glTexImage3D, PFNGLTEXIMAGE3DPROC) \
  X(glGetUniformLocation, PFNGLGETUNIFORMLOCATIONPROC) \
  X(glUniform1i, PFNGLUNIFORM1IPROC) \
  X(glFenceSync, PFNGLFENCESYNCPROC) \
  X(glClientWaitSync, PFNGLCLIENTWAITSYNCPROC) \
  X(glDeleteSync, PFNGLDELETESYNCPROC)

#define VRN_GL_OPTIONAL(X) \
  X(glBufferStorage, PFNGLBUFFERSTORAGEPROC) \
  X(glTexStorage2D, PFNGLTEXSTORAGE2DPROC) \
  X(glTexStorage3D, PFNGLTEXSTORAGE3DPROC) \
  X(glBindImageTexture, PFNGLBINDIMAGETEXTUREPROC) \
  X(glDispatchCompute, PFNGLDISPATCHCOMPUTEPROC) \
  X(glMemoryBarrier, PFNGLMEMORYBARRIERPROC) \
  X(glTexBuffer, PFNGLTEXBUFFERPROC)

#define VRN_GL_DECLARE(name, type) extern type name;
VRN_GL_REQUIRED(VRN_GL_DECLARE)
VRN_GL_OPTIONAL(VRN_GL_DECLARE)
#undef VRN_GL_DECLARE

// Resolves a name; null when it does not resolve.
using GetProcFn = void* (*)(const char* name);

// Resolves every required entry point through `get_proc`. On the first name
// that does not resolve, writes "could not resolve GL function 'NAME'" into
// `error` (when given) and returns false without resolving the rest.
bool load_functions(GetProcFn get_proc, std::string* error);
// The names `load_functions` resolves, in its order.
const char* const* required_function_names(size_t* count);

// Exact comparison against each string of GL_EXTENSIONS.
bool has_extension(const char* name);

// Mutable storage with the result of glTexStorage2D / glTexStorage3D, for
// drivers without immutable storage: each level given with no data, then
// GL_TEXTURE_MAX_LEVEL = levels - 1.
void APIENTRY tex_storage_2d_fallback(GLenum target, GLsizei levels, GLenum internal_format, GLsizei width,
                                      GLsizei height);
void APIENTRY tex_storage_3d_fallback(GLenum target, GLsizei levels, GLenum internal_format, GLsizei width,
                                      GLsizei height, GLsizei depth);

}  // namespace vrn::render::gl
