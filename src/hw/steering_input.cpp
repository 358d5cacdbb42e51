/*
 * Finds which analog channel steers and reads the input byte at the same index.
 */
#include "hw/steering_input.h"

#include "hw/machine.h"

namespace vrn::hw {

u8 steering_input(const Machine& machine, std::span<const u8> analog_controls) {
  const InputBlock* input = machine.input_block();
  if (!input) return 0x80;
  // Bounding by both sizes keeps k inside the list and the analog bytes.
  const size_t channels = std::min<size_t>(analog_controls.size(), InputBlock::analog_count);
  for (size_t k = 0; k < channels; ++k)
    if (analog_controls[k] == analog_control_steer) return input->bytes[InputBlock::analog + k];
  return 0x80;
}

}  // namespace vrn::hw
