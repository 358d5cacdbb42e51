// The I/O board until its Z80 boards are fitted: it keeps the firmware, the
// hooks and the EEPROM (so the NVRAM files and the state keep their form)
// but runs no program, so the game sees no inputs.
#include "app/log.h"
#include "hw/model1/model1_io_board.h"
#include "state/archive.h"

namespace vrn::hw {

namespace {

class IdleIoBoard final : public Model1IoBoard {
 public:
  // The tag of the board's messages and its firmware window.
  IdleIoBoard(const char* tag, u32 window, const char* window_text)
      : m_tag(tag), m_window(window), m_window_text(window_text) {}

  void set_firmware(std::span<const u8> firmware) override {
    m_firmware = firmware;
    if (firmware.empty()) {
      if (log::level() <= log::warn)
        log::write(log::warn, "%s: no firmware; the I/O board will not run and the program will see no inputs",
                   m_tag);
    } else if (firmware.size() < m_window && log::level() <= log::warn) {
      log::write(log::warn, "%s: firmware is %zu byte(s), less than the %s window", m_tag,
                 firmware.size(), m_window_text);
    }
  }
  bool has_firmware() const override { return !m_firmware.empty(); }
  void connect(const Model1IoHooks& hooks) override { m_hooks = hooks; }
  void reset() override { m_eeprom.reset(); }
  void run(u32) override {}
  Eeprom93c46& eeprom() override { return m_eeprom; }
  void serialize(Archive& ar) override { m_eeprom.serialize(ar); }

 private:
  const char* m_tag;
  u32 m_window;
  const char* m_window_text;
  std::span<const u8> m_firmware;
  Model1IoHooks m_hooks;
  Eeprom93c46 m_eeprom;
};

}  // namespace

std::unique_ptr<Model1IoBoard> make_model1_io_board(bool advanced) {
  if (advanced) return std::make_unique<IdleIoBoard>("model1io2", 0x8000, "32 KB");
  return std::make_unique<IdleIoBoard>("model1io", 0x4000, "16 KB");
}

}  // namespace vrn::hw
