/*
 * Builds and tears down the Vulkan objects the backend draws with, from the instance to the
 * per-frame command buffers, semaphores and fences. Context::init runs the steps in dependency
 * order, and each step reads members that earlier ones set. m_api_version is the main shared
 * value: create_instance caps it by the loader, pick_device lowers it to the chosen device, and
 * create_device uses it to choose between core 1.3 features and extensions. destroy releases
 * children before the device and the device before the instance. list_device_names stands apart
 * and works with a short-lived instance of its own.
 */
#include "render/vk/context.h"

#include <algorithm>
#include <cstring>

#include "app/log.h"
#include "app/platform/platform.h"
#include "app/window.h"
#include "render/vk/check.h"
#include "render/vk/functions.h"

namespace vrn::render::vk {
namespace {

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

// Routes validation messages into the program's log; the debug level covers severities that
// messenger_info does not subscribe to.
VKAPI_ATTR VkBool32 VKAPI_CALL on_validation_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                     VkDebugUtilsMessageTypeFlagsEXT,
                                                     const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
  const int level = (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT)     ? log::error
                    : (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) ? log::warn
                                                                                    : log::debug;
  logf(level, "vulkan: %s", data && data->pMessage ? data->pMessage : "");
  // VK_FALSE lets the Vulkan call that raised the message carry on; VK_TRUE would ask the layer to
  // abort it.
  return VK_FALSE;
}

// Used twice: init creates the lasting messenger from it, and create_instance chains it to the
// instance info, which covers messages raised while the instance itself is being created or
// destroyed.
VkDebugUtilsMessengerCreateInfoEXT messenger_info() {
  VkDebugUtilsMessengerCreateInfoEXT info{};
  info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
  info.messageSeverity =
      VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
  info.pfnUserCallback = on_validation_message;
  return info;
}

// Asks for the count, then for the entries. A failure of either call gives an empty list, which
// callers read as nothing offered, so optional extensions simply stay off.
std::vector<std::string> instance_extensions() {
  std::vector<std::string> names;
  u32 count = 0;
  if (fn().vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr) != VK_SUCCESS) return names;
  std::vector<VkExtensionProperties> props(count);
  if (fn().vkEnumerateInstanceExtensionProperties(nullptr, &count, props.data()) != VK_SUCCESS) return names;
  // The second call rewrites count with the number of entries written, so the loop follows count
  // and not the vector's size.
  for (u32 i = 0; i < count; ++i) names.emplace_back(props[i].extensionName);
  return names;
}

// A failed enumeration counts as the layer being absent, which turns validation off instead of
// stopping startup.
bool has_layer(const char* name) {
  u32 count = 0;
  if (fn().vkEnumerateInstanceLayerProperties(&count, nullptr) != VK_SUCCESS) return false;
  std::vector<VkLayerProperties> layers(count);
  if (fn().vkEnumerateInstanceLayerProperties(&count, layers.data()) != VK_SUCCESS) return false;
  for (u32 i = 0; i < count; ++i) {
    if (std::strcmp(layers[i].layerName, name) == 0) return true;
  }
  return false;
}

// An enumeration error and a machine without devices both give an empty vector; only the error
// leaves a line from the check in the log.
std::vector<VkPhysicalDevice> physical_devices(VkInstance instance) {
  u32 count = 0;
  if (!VRN_VK_OK(fn().vkEnumeratePhysicalDevices(instance, &count, nullptr))) return {};
  std::vector<VkPhysicalDevice> devices(count);
  if (count && !VRN_VK_OK(fn().vkEnumeratePhysicalDevices(instance, &count, devices.data()))) return {};
  // Drops trailing null handles if the second call wrote fewer devices than the first one
  // announced.
  devices.resize(count);
  return devices;
}

// The length is bounded by the size of the array, so the read stays inside deviceName even if no
// terminator is found.
std::string device_name(const VkPhysicalDeviceProperties& p) {
  return std::string(p.deviceName, strnlen(p.deviceName, VK_MAX_PHYSICAL_DEVICE_NAME_SIZE));
}

}  // namespace

const char* Context::fill_mask_text(VkFormat format) {
  return format == VK_FORMAT_S8_UINT ? "S8_UINT (stencil only)" : "combined depth+stencil";
}

// The order matters throughout, as each step uses handles from the ones before. A false return
// leaves the objects made so far in their members and does not undo them here.
bool Context::init(osd::Window& window, const BackendSettings& settings) {
  m_window = &window;
  m_vsync = settings.vsync;
  if (!create_instance(settings)) return false;

  if (settings.validation) {
    // The entry point can be null, for instance when create_instance went on without the debug
    // utils extension. The messenger is optional, so neither this nor a failed creation ends init.
    if (!fn().vkCreateDebugUtilsMessengerEXT) {
      logf(log::warn, "vkCreateDebugUtilsMessengerEXT is unavailable");
      logf(log::warn, "continuing without the debug messenger");
    } else {
      const VkDebugUtilsMessengerCreateInfoEXT info = messenger_info();
      auto create = fn().vkCreateDebugUtilsMessengerEXT;
      if (!VRN_VK_OK(create(m_instance, &info, nullptr, &m_debug_messenger))) {
        logf(log::warn, "continuing without the debug messenger");
      }
    }
  }

  // The surface comes before the device choice because describe tests each queue family for
  // presentation to m_surface.
  if (!create_surface()) return false;
  if (!pick_device(settings) || !create_device()) return false;
  m_allocator.init(m_physical_device, m_device);
  if (!create_frame_objects()) return false;
  // pick_device sets the period to zero when timestamps are not usable. The pool comes after the
  // frame objects because its first reset is recorded into m_command_buffers[0].
  if (m_timestamp_period > 0.0f && !create_query_pool()) return false;
  return create_swapchain(VK_NULL_HANDLE);
}

bool Context::create_surface() {
  u64 surface = 0;
  if (!m_window->platform || !platform::vulkan_create_surface(*m_window->platform, m_instance, &surface)) {
    logf(log::error, "SDL_Vulkan_CreateSurface failed: %s", platform::last_error().c_str());
    return false;
  }
  // VkSurfaceKHR is a pointer on 64-bit targets and a 64-bit integer on others; copying the bytes
  // works for both, where a single cast would not.
  std::memcpy(&m_surface, &surface, sizeof(m_surface));
  return true;
}

// Settles the instance version, the extensions and the layer, creates the instance and then loads
// its functions. Every later step calls through those functions, so nothing else may run before
// this succeeds.
bool Context::create_instance(const BackendSettings& settings) {
  if (!load_global_functions()) {
    logf(log::error, "the Vulkan loader could not be loaded: %s", platform::last_error().c_str());
    return false;
  }
  u32 loader = VK_API_VERSION_1_0;
  // A 1.0 loader does not have vkEnumerateInstanceVersion, so a null pointer is taken to mean
  // version 1.0.
  if (!fn().vkEnumerateInstanceVersion || fn().vkEnumerateInstanceVersion(&loader) != VK_SUCCESS) {
    loader = VK_API_VERSION_1_0;
  }
  // Version 1.1 is where vkGetPhysicalDeviceFeatures2, which describe needs for its feature test,
  // became core.
  if (loader < VK_API_VERSION_1_1) {
    logf(log::error, "the Vulkan loader reports %u.%u, but 1.1 is required", VK_API_VERSION_MAJOR(loader),
         VK_API_VERSION_MINOR(loader));
    return false;
  }

  std::vector<std::string> wanted;
  if (!m_window->platform || !platform::vulkan_instance_extensions(*m_window->platform, wanted)) {
    logf(log::error, "SDL_Vulkan_GetInstanceExtensions failed: %s", platform::last_error().c_str());
    return false;
  }
  if (wanted.empty()) {
    logf(log::error, "SDL reported no required Vulkan instance extensions");
    return false;
  }
  const std::vector<std::string> offered = instance_extensions();
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  // The loader hides portability drivers such as MoltenVK unless the extension and the flag are
  // both given. The flag is not valid without the extension, so the two are set together.
  if (offers(offered, VK_KHR_PORTABILITY_ENUMERATION_EXTENSION_NAME)) {
    wanted.emplace_back(VK_KHR_PORTABILITY_ENUMERATION_EXTENSION_NAME);
    info.flags |= VK_INSTANCE_CREATE_ENUMERATE_PORTABILITY_BIT_KHR;
    m_portability = true;
  }
  // Tracks what is really enabled, as opposed to what the settings asked for. It stays false if
  // either the extension or the layer is not there, and startup continues.
  bool validation = false;
  if (settings.validation) {
    if (!offers(offered, VK_EXT_DEBUG_UTILS_EXTENSION_NAME)) {
      logf(log::warn, "%s is unavailable; validation messages will not be captured",
           VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    } else if (!has_layer(kValidationLayer)) {
      logf(log::warn, "%s is not installed; continuing without validation", kValidationLayer);
    } else {
      validation = true;
      wanted.emplace_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    }
  }
  // These pointers refer into the strings of wanted, so the list is built after the last name is
  // added; a later emplace_back could move the strings and leave the pointers dangling.
  std::vector<const char*> extensions;
  for (const std::string& e : wanted) extensions.push_back(e.c_str());

  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "Tovrin";
  app.applicationVersion = VK_MAKE_VERSION(0, 1, 0);
  app.pEngineName = "Tovrin";
  app.engineVersion = VK_MAKE_VERSION(0, 1, 0);
  // Caps the requested version at 1.3: a 1.4 loader gives 1.3, a 1.2 loader gives 1.2. The result
  // is the upper bound for every later version test.
  app.apiVersion = std::min(loader, u32(VK_API_VERSION_1_3));
  m_api_version = app.apiVersion;
  info.pApplicationInfo = &app;
  info.enabledExtensionCount = u32(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  // Declared outside the branch because info.pNext may point to it until vkCreateInstance returns.
  const VkDebugUtilsMessengerCreateInfoEXT debug = messenger_info();
  if (validation) {
    info.enabledLayerCount = 1;
    info.ppEnabledLayerNames = &kValidationLayer;
    info.pNext = &debug;
  }
  const VkResult r = fn().vkCreateInstance(&info, nullptr, &m_instance);
  if (r == VK_ERROR_INCOMPATIBLE_DRIVER) {
    logf(log::error,
         "vkCreateInstance reported no compatible driver. On macOS this usually means MoltenVK is not "
         "discoverable: source the Vulkan SDK's setup-env.sh so VK_DRIVER_FILES points at MoltenVK_icd.json.");
    return false;
  }
  if (r != VK_SUCCESS) {
    logf(log::error, "vkCreateInstance failed: %s", result_name(r));
    return false;
  }
  // Instance-level entry points depend on the instance, so they can be loaded only now.
  if (!load_instance_functions(m_instance)) return false;
  logf(log::info, "Vulkan instance created (loader %u.%u.%u, portability %s, validation %s)",
       VK_API_VERSION_MAJOR(loader), VK_API_VERSION_MINOR(loader), VK_API_VERSION_PATCH(loader),
       m_portability ? "enabled" : "not needed", validation ? "on" : "off");
  return true;
}

// Gathers the facts about one device without judging it. pick_device passes the results to
// choose_device, and create_device calls this again for the chosen device's extension list.
DeviceCandidate Context::describe(VkPhysicalDevice device) const {
  DeviceCandidate d;
  VkPhysicalDeviceProperties props{};
  fn().vkGetPhysicalDeviceProperties(device, &props);
  d.name = device_name(props);
  d.type = props.deviceType;
  d.api_version = props.apiVersion;

  u32 families = 0;
  fn().vkGetPhysicalDeviceQueueFamilyProperties(device, &families, nullptr);
  std::vector<VkQueueFamilyProperties> family(families);
  fn().vkGetPhysicalDeviceQueueFamilyProperties(device, &families, family.data());
  for (u32 i = 0; i < families; ++i) {
    // Each family index takes the first match on its own. If family 0 has graphics only and family
    // 1 has graphics and present, the result is graphics 0 and present 1, and create_device then
    // makes two queues.
    if (d.graphics_family == 0xFFFFFFFF && (family[i].queueFlags & VK_QUEUE_GRAPHICS_BIT)) d.graphics_family = i;
    VkBool32 present = VK_FALSE;
    if (d.present_family == 0xFFFFFFFF &&
        fn().vkGetPhysicalDeviceSurfaceSupportKHR(device, i, m_surface, &present) == VK_SUCCESS && present) {
      d.present_family = i;
    }
  }

  u32 count = 0;
  // On failure the extension list stays empty, so the device appears to offer none of them.
  if (fn().vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr) == VK_SUCCESS) {
    std::vector<VkExtensionProperties> props_list(count);
    if (fn().vkEnumerateDeviceExtensionProperties(device, nullptr, &count, props_list.data()) == VK_SUCCESS) {
      for (u32 i = 0; i < count; ++i) d.extensions.emplace_back(props_list[i].extensionName);
    }
  }

  d.has_features2 = fn().vkGetPhysicalDeviceFeatures2 != nullptr;
  // Without the query function the feature bits cannot be read, so has_features keeps its default.
  if (!d.has_features2) return d;
  VkPhysicalDeviceFeatures2 features{};
  features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
  // The usable version is the lower of the instance's and the device's. A 1.3 instance with a 1.2
  // device takes the else branch, because the 1.3 feature structure may be chained only for a
  // device that knows it.
  if (std::min(m_api_version, d.api_version) >= VK_API_VERSION_1_3) {
    VkPhysicalDeviceVulkan13Features v13{};
    v13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
    features.pNext = &v13;
    fn().vkGetPhysicalDeviceFeatures2(device, &features);
    // Extended dynamic state is not tested here since it is part of core 1.3 and has no feature
    // bit there; the other branch has to check it.
    d.has_features = v13.dynamicRendering && v13.synchronization2 && v13.shaderDemoteToHelperInvocation;
  } else {
    VkPhysicalDeviceDynamicRenderingFeatures rendering{};
    rendering.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES;
    VkPhysicalDeviceSynchronization2Features sync2{};
    sync2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SYNCHRONIZATION_2_FEATURES;
    sync2.pNext = &rendering;
    VkPhysicalDeviceShaderDemoteToHelperInvocationFeatures demote{};
    demote.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_DEMOTE_TO_HELPER_INVOCATION_FEATURES;
    demote.pNext = &sync2;
    VkPhysicalDeviceExtendedDynamicStateFeaturesEXT dynamic{};
    dynamic.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_FEATURES_EXT;
    // The finished chain runs dynamic, demote, sync2, rendering. The structures start zeroed, so a
    // feature the driver does not report reads as false.
    dynamic.pNext = &demote;
    features.pNext = &dynamic;
    fn().vkGetPhysicalDeviceFeatures2(device, &features);
    d.has_features = rendering.dynamicRendering && sync2.synchronization2 &&
                     demote.shaderDemoteToHelperInvocation && dynamic.extendedDynamicState;
  }
  return d;
}

// Chooses the physical device and fills the members that depend on it: queue families, properties,
// timestamp period and fill-mask format. It also lowers m_api_version, so it must run before
// create_device.
bool Context::pick_device(const BackendSettings& settings) {
  const std::vector<VkPhysicalDevice> devices = physical_devices(m_instance);
  if (devices.empty()) {
    logf(log::error, "the Vulkan loader reported no physical devices");
    logf(log::error, "This means no driver (ICD) is registered, not that the hardware is unsupported.");
    logf(log::error,
         "On Linux, install the driver package for your GPU (mesa-vulkan-drivers, nvidia-driver, amdvlk) and "
         "check that /usr/share/vulkan/icd.d contains a JSON manifest.");
    return false;
  }
  std::vector<DeviceCandidate> candidates;
  // Candidates are pushed in the order of devices, so the index from choose_device is valid for
  // both vectors.
  for (VkPhysicalDevice d : devices) candidates.push_back(describe(d));
  const i32 chosen = choose_device(candidates, m_api_version, settings.gpu);
  if (chosen < 0) {
    logf(log::error,
         "no physical device met the requirements (Vulkan 1.3, or the extensions for dynamic rendering, "
         "synchronization2, demote and extended dynamic state, a graphics+present queue and swapchain support)");
    return false;
  }
  const DeviceCandidate& c = candidates[size_t(chosen)];
  // The configured name is a preference: another suitable device is accepted with a warning.
  if (!settings.gpu.empty() && c.name != settings.gpu) {
    logf(log::warn, "configured device '%s' was not found; using '%s' instead", settings.gpu.c_str(),
         c.name.c_str());
  }
  m_physical_device = devices[size_t(chosen)];
  m_graphics_family = c.graphics_family;
  m_present_family = c.present_family;
  fn().vkGetPhysicalDeviceProperties(m_physical_device, &m_properties);
  // From here on the version is what instance and device both support; 1.3 with a 1.2 device
  // becomes 1.2, which makes create_device enable the extensions.
  m_api_version = std::min(m_api_version, m_properties.apiVersion);
  logf(log::info, "device '%s' (Vulkan %u.%u.%u, driver 0x%08x, queues gfx=%u present=%u)", c.name.c_str(),
       VK_API_VERSION_MAJOR(m_properties.apiVersion), VK_API_VERSION_MINOR(m_properties.apiVersion),
       VK_API_VERSION_PATCH(m_properties.apiVersion), m_properties.driverVersion, m_graphics_family,
       m_present_family);
  if (m_properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU)
    logf(log::info,
         "device '%s' is a CPU rasteriser: the 3D passes run on the processor, so the software "
         "renderer (--graphics-backend software) may well be faster",
         c.name.c_str());

  u32 families = 0;
  fn().vkGetPhysicalDeviceQueueFamilyProperties(m_physical_device, &families, nullptr);
  std::vector<VkQueueFamilyProperties> family(families);
  fn().vkGetPhysicalDeviceQueueFamilyProperties(m_physical_device, &families, family.data());
  // Zero valid bits means this queue family cannot write timestamps. The period is the number of
  // nanoseconds per tick, and storing 0 makes init skip the query pool, which in turn makes
  // timestamp do nothing.
  if (family[m_graphics_family].timestampValidBits != 0 && m_properties.limits.timestampPeriod > 0.0f) {
    m_timestamp_period = m_properties.limits.timestampPeriod;
  } else {
    m_timestamp_period = 0.0f;
    logf(log::warn,
         "device does not report GPU timestamps on the graphics queue; the benchmark's GPU-side figures will be "
         "unavailable");
  }

  // A format already held by the member is kept; the search runs only while it is undefined. The
  // callback reports the features for optimal tiling, so choose_fill_mask_format needs no device
  // handle.
  if (m_fill_mask_format == VK_FORMAT_UNDEFINED) {
    m_fill_mask_format = choose_fill_mask_format([this](VkFormat f) {
      VkFormatProperties p{};
      fn().vkGetPhysicalDeviceFormatProperties(m_physical_device, f, &p);
      return p.optimalTilingFeatures;
    });
  }
  if (m_fill_mask_format == VK_FORMAT_UNDEFINED) {
    logf(log::error, "no stencil-capable attachment format is available");
    return false;
  }
  logf(log::info, "fill-mask attachment format: %s", fill_mask_text(m_fill_mask_format));
  return true;
}

bool Context::create_device() {
  // The queue infos store the address of this value, so it has to live until vkCreateDevice
  // returns.
  const float priority = 1.0f;
  std::vector<VkDeviceQueueCreateInfo> queues;
  // Vulkan does not allow two queue infos for the same family here. Families 0 and 0 give one
  // entry, 0 and 1 give two.
  for (u32 family : {m_graphics_family, m_present_family}) {
    if (!queues.empty() && queues[0].queueFamilyIndex == family) continue;
    VkDeviceQueueCreateInfo q{};
    q.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    q.queueFamilyIndex = family;
    q.queueCount = 1;
    q.pQueuePriorities = &priority;
    queues.push_back(q);
  }

  const DeviceCandidate d = describe(m_physical_device);
  std::vector<const char*> extensions{VK_KHR_SWAPCHAIN_EXTENSION_NAME};
  // The specification requires this extension to be enabled whenever the device offers it.
  if (offers(d.extensions, "VK_KHR_portability_subset")) extensions.push_back("VK_KHR_portability_subset");
  // At 1.3 these features are core, so only older versions need them by name. They are added
  // without a test, and vkCreateDevice fails if one is not supported.
  if (m_api_version < VK_API_VERSION_1_3) {
    for (const char* e : required_device_extensions()) extensions.push_back(e);
  }
  auto add_if_offered = [&](const char* name) {
    if (offers(d.extensions, name)) extensions.push_back(name);
  };
  // Dynamic rendering as an extension depends on depth-stencil resolve, which depends on
  // create_renderpass2. Both became core in 1.2, so they are named only below that.
  if (m_api_version < VK_API_VERSION_1_2) {
    add_if_offered("VK_KHR_depth_stencil_resolve");
    add_if_offered("VK_KHR_create_renderpass2");
  }
  // The same chain continues with multiview and maintenance2, core since 1.1. A 1.0 device behind
  // a newer loader gets here.
  if (m_api_version < VK_API_VERSION_1_1) {
    add_if_offered("VK_KHR_multiview");
    add_if_offered("VK_KHR_maintenance2");
  }

  VkPhysicalDeviceFeatures offered{};
  fn().vkGetPhysicalDeviceFeatures(m_physical_device, &offered);
  m_anisotropy = offered.samplerAnisotropy == VK_TRUE;
  VkPhysicalDeviceFeatures2 features{};
  features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
  // These two features are optional, so the offered value is copied: asking for one the device
  // does not have would make vkCreateDevice fail.
  features.features.samplerAnisotropy = offered.samplerAnisotropy;
  features.features.shaderSampledImageArrayDynamicIndexing = offered.shaderSampledImageArrayDynamicIndexing;

  // All the feature structures are declared at function scope, whichever branch uses them, because
  // the chain is read by vkCreateDevice further down.
  VkPhysicalDeviceVulkan13Features v13{};
  v13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
  VkPhysicalDeviceDynamicRenderingFeatures rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES;
  VkPhysicalDeviceSynchronization2Features sync2{};
  sync2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SYNCHRONIZATION_2_FEATURES;
  VkPhysicalDeviceShaderDemoteToHelperInvocationFeatures demote{};
  demote.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_DEMOTE_TO_HELPER_INVOCATION_FEATURES;
  VkPhysicalDeviceExtendedDynamicStateFeaturesEXT dynamic{};
  dynamic.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_FEATURES_EXT;
  if (m_api_version >= VK_API_VERSION_1_3) {
    v13.dynamicRendering = VK_TRUE;
    v13.synchronization2 = VK_TRUE;
    v13.shaderDemoteToHelperInvocation = VK_TRUE;
    features.pNext = &v13;
  } else {
    // Unlike the two optional features, these are demanded outright, since the backend cannot work
    // without them.
    rendering.dynamicRendering = VK_TRUE;
    sync2.synchronization2 = VK_TRUE;
    sync2.pNext = &rendering;
    demote.shaderDemoteToHelperInvocation = VK_TRUE;
    demote.pNext = &sync2;
    dynamic.extendedDynamicState = VK_TRUE;
    dynamic.pNext = &demote;
    features.pNext = &dynamic;
  }

  VkDeviceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  // With VkPhysicalDeviceFeatures2 in the chain, pEnabledFeatures has to stay null; the basic
  // features travel inside that structure.
  info.pNext = &features;
  info.queueCreateInfoCount = u32(queues.size());
  info.pQueueCreateInfos = queues.data();
  info.enabledExtensionCount = u32(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  VRN_VK_TRY(fn().vkCreateDevice(m_physical_device, &info, nullptr, &m_device));
  if (!load_device_functions(m_device)) return false;
  // Each family was created with one queue, so index 0 is the only valid one. When the families
  // are equal, both members receive the same queue.
  fn().vkGetDeviceQueue(m_device, m_graphics_family, 0, &m_graphics_queue);
  fn().vkGetDeviceQueue(m_device, m_present_family, 0, &m_present_queue);
  return true;
}

// A failure part way leaves the earlier handles in place and the rest null, which is why destroy
// tests each one.
bool Context::create_frame_objects() {
  VkCommandPoolCreateInfo pool_info{};
  pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // Allows each command buffer to be reset alone, so one frame can be recorded again while another
  // frame's buffer is still in use.
  pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool_info.queueFamilyIndex = m_graphics_family;
  VRN_VK_TRY(fn().vkCreateCommandPool(m_device, &pool_info, nullptr, &m_command_pool));
  VkCommandBufferAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  allocate.commandPool = m_command_pool;
  allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocate.commandBufferCount = kFramesInFlight;
  VRN_VK_TRY(fn().vkAllocateCommandBuffers(m_device, &allocate, m_command_buffers.data()));
  VkSemaphoreCreateInfo semaphore{};
  semaphore.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  VkFenceCreateInfo fence{};
  fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  // The fences start signalled because no submission stands behind them yet; a wait before the
  // first submission would otherwise never end.
  fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
  for (u32 f = 0; f < kFramesInFlight; ++f) {
    VRN_VK_TRY(fn().vkCreateSemaphore(m_device, &semaphore, nullptr, &m_image_available[f]));
    VRN_VK_TRY(fn().vkCreateFence(m_device, &fence, nullptr, &m_in_flight[f]));
  }
  return true;
}

// One pool serves all frames in flight: frame f owns the kQueriesPerFrame slots that start at f *
// kQueriesPerFrame.
bool Context::create_query_pool() {
  VkQueryPoolCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
  info.queryType = VK_QUERY_TYPE_TIMESTAMP;
  info.queryCount = kFramesInFlight * kQueriesPerFrame;
  VRN_VK_TRY(fn().vkCreateQueryPool(m_device, &info, nullptr, &m_query_pool));
  // Queries must be reset once before their first use.
  VkCommandBuffer cmd = m_command_buffers[0];
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  VRN_VK_TRY(fn().vkBeginCommandBuffer(cmd, &begin));
  fn().vkCmdResetQueryPool(cmd, m_query_pool, 0, kFramesInFlight * kQueriesPerFrame);
  VRN_VK_TRY(fn().vkEndCommandBuffer(cmd));
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &cmd;
  // No fence is passed, so the frame fences keep their initial signalled state.
  VRN_VK_TRY(fn().vkQueueSubmit(m_graphics_queue, 1, &submit, VK_NULL_HANDLE));
  // Waiting here returns command buffer 0 from the pending state, so the first frame can record
  // into it again.
  VRN_VK_TRY(fn().vkQueueWaitIdle(m_graphics_queue));
  return true;
}

// Even k stamps the top of the pipe and odd k the bottom, so a pair brackets the work between.
// With 8 queries per frame, frame 1 and k = 3 write slot 11 at the bottom. k must stay below
// kQueriesPerFrame, or it lands in another frame's slots.
void Context::timestamp(u32 k) {
  if (!m_query_pool) return;
  const VkPipelineStageFlags2 stage =
      (k & 1) ? VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT : VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT;
  device_functions().vkCmdWriteTimestamp2(command_buffer(), stage, m_query_pool,
                                          m_frame_index * kQueriesPerFrame + k);
}

// Does nothing without a device; a failed wait, as after a lost device, is only logged as a
// warning.
void Context::wait_idle() {
  if (m_device) VRN_VK_WARN(fn().vkDeviceWaitIdle(m_device));
}

// Handles are set to null once released, so a second call skips them.
void Context::destroy() {
  Functions& f = fn();
  if (m_device) {
    // The GPU may still be using these objects, and Vulkan forbids destroying them until that work
    // has finished.
    VRN_VK_WARN(f.vkDeviceWaitIdle(m_device));
    destroy_swapchain_views();
    if (m_swapchain) f.vkDestroySwapchainKHR(m_device, m_swapchain, nullptr);
    m_swapchain = VK_NULL_HANDLE;
    for (VkSemaphore s : m_render_finished) {
      if (s) f.vkDestroySemaphore(m_device, s, nullptr);
    }
    m_render_finished.clear();
    m_images_in_flight.clear();
    for (u32 i = 0; i < kFramesInFlight; ++i) {
      if (m_image_available[i]) f.vkDestroySemaphore(m_device, m_image_available[i], nullptr);
      if (m_in_flight[i]) f.vkDestroyFence(m_device, m_in_flight[i], nullptr);
      m_image_available[i] = VK_NULL_HANDLE;
      m_in_flight[i] = VK_NULL_HANDLE;
    }
    // Destroying the pool frees its command buffers too, so the array is only cleared.
    if (m_command_pool) f.vkDestroyCommandPool(m_device, m_command_pool, nullptr);
    m_command_pool = VK_NULL_HANDLE;
    m_command_buffers = {};
    if (m_query_pool) f.vkDestroyQueryPool(m_device, m_query_pool, nullptr);
    m_query_pool = VK_NULL_HANDLE;
    // The allocator's memory belongs to the device and has to be returned before the device goes.
    m_allocator.destroy();
    f.vkDestroyDevice(m_device, nullptr);
    m_device = VK_NULL_HANDLE;
  }
  if (m_instance) {
    // The surface is a child of the instance and must outlive the swapchain made from it, which
    // was destroyed above.
    if (m_surface) f.vkDestroySurfaceKHR(m_instance, m_surface, nullptr);
    m_surface = VK_NULL_HANDLE;
    if (m_debug_messenger && f.vkDestroyDebugUtilsMessengerEXT) {
      f.vkDestroyDebugUtilsMessengerEXT(m_instance, m_debug_messenger, nullptr);
    }
    m_debug_messenger = VK_NULL_HANDLE;
    f.vkDestroyInstance(m_instance, nullptr);
    m_instance = VK_NULL_HANDLE;
  }
  m_window = nullptr;
  m_physical_device = VK_NULL_HANDLE;
  m_recording = false;
  m_frame_index = 0;
}

// Creates a temporary instance, reads the device names and destroys it, so no window or Context is
// needed. Problems with the loader or the instance give an empty list, and two identical GPUs give
// the same name twice.
std::vector<std::string> list_device_names() {
  if (!load_global_functions()) return {};
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.apiVersion = VK_API_VERSION_1_3;
  const char* portability = VK_KHR_PORTABILITY_ENUMERATION_EXTENSION_NAME;
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  if (offers(instance_extensions(), portability)) {
    info.enabledExtensionCount = 1;
    info.ppEnabledExtensionNames = &portability;
    info.flags |= VK_INSTANCE_CREATE_ENUMERATE_PORTABILITY_BIT_KHR;
  }
  VkInstance instance = VK_NULL_HANDLE;
  if (fn().vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS) return {};
  // The three functions needed are fetched for this instance into locals, as
  // load_instance_functions is not called here.
  auto destroy = reinterpret_cast<PFN_vkDestroyInstance>(fn().vkGetInstanceProcAddr(instance, "vkDestroyInstance"));
  auto enumerate = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(
      fn().vkGetInstanceProcAddr(instance, "vkEnumeratePhysicalDevices"));
  auto properties = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(
      fn().vkGetInstanceProcAddr(instance, "vkGetPhysicalDeviceProperties"));
  std::vector<std::string> names;
  u32 count = 0;
  if (enumerate && properties && enumerate(instance, &count, nullptr) == VK_SUCCESS && count > 0) {
    std::vector<VkPhysicalDevice> devices(count);
    const VkResult r = enumerate(instance, &count, devices.data());
    // VK_INCOMPLETE still delivers count valid handles, so those are listed; physical_devices, by
    // contrast, treats it as a failure.
    if (r == VK_SUCCESS || r == VK_INCOMPLETE) {
      for (u32 i = 0; i < count; ++i) {
        VkPhysicalDeviceProperties p{};
        properties(devices[i], &p);
        names.push_back(device_name(p));
      }
    }
  }
  // Failed enumeration also arrives here, so the temporary instance is released on that path as
  // well.
  if (destroy) destroy(instance, nullptr);
  return names;
}

}  // namespace vrn::render::vk
