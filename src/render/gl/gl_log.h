#pragma once
// Logging for the OpenGL code: the threshold is tested before formatting.
#include "app/log.h"

#define VRN_GL_LOG(at_level, ...)                                                          \
  do {                                                                                     \
    if (::vrn::log::level() <= (at_level)) ::vrn::log::write((at_level), __VA_ARGS__);    \
  } while (0)
