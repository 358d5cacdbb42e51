// The program with a stand-in renderer: the window, the main loop and the
// rest are the real ones, only the backend draws nothing (it keeps the
// pictures it is given, like render_probe's). Its "Vulkan" renderer starts
// only where the Vulkan loader finds a device, so the fallback to OpenGL
// can be tried by hiding the driver.
#include <memory>

#include "app/log.h"
#include "app/presentation.h"
#include "app/startup.h"
#include "render/vk/device_list.h"
#include "tests/tools/render_probe/capture_backend.h"

namespace {

class StubBackend : public vrn::test::CaptureBackend {
 public:
  explicit StubBackend(bool vulkan) : m_vulkan(vulkan) {}
  bool init(vrn::osd::Window& window, const vrn::render::BackendSettings& settings) override {
    if (m_vulkan && vrn::render::vk::device_names().empty()) {
      vrn::log::write(vrn::log::error, "stub renderer: no Vulkan device");
      return false;
    }
    return CaptureBackend::init(window, settings);
  }
  const char* device_name() const override { return m_vulkan ? "stub vulkan" : "stub opengl"; }

 private:
  bool m_vulkan;
};

}  // namespace

int main(int argc, char** argv) {
  vrn::set_backend_factory([](bool use_opengl) -> std::unique_ptr<vrn::render::Backend> {
    return std::make_unique<StubBackend>(!use_opengl);
  });
  return vrn::run_main(argc, argv);
}
