/*
 * Forwards to list_device_names, keeping the context header out of callers.
 */
#include "render/vk/device_list.h"

#include "render/vk/context.h"

namespace vrn::render::vk {

std::vector<std::string> device_names() { return list_device_names(); }

}  // namespace vrn::render::vk
