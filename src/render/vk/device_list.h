#pragma once
// The Vulkan physical devices the loader offers, listed without creating a
// render backend (used by --list-gpus and by the backend's device choice).
#include <string>
#include <vector>

namespace vrn::render::vk {

// The names of all physical devices in the loader's order; empty when no
// loader, driver or device is available.
std::vector<std::string> device_names();

}  // namespace vrn::render::vk
