#pragma once
// One game set as games.xml describes it: names and board, cabinet controls,
// analog channels, light-gun axes, outputs, display and drive-board options,
// the device sets it needs and the ROM regions built from its chip dumps.
// Plain data, copied member by member.
#include <array>
#include <string>
#include <vector>

#include "base/types.h"
#include "rom/board_kind.h"

namespace vrn::rom {

// Bit numbers of GameSpec::inputs, named by the `type` of an <input>.
enum class InputType : u32 {
  common = 0, joystick1, joystick2, buttons3, vehicle, gun1, gun2, fighting,
  shift4, shiftupdown, vr4, viewchange, handbrake, soccer, twin_joysticks,
  analog_joystick, analog_gun1, analog_gun2, fishing, ski, magtruck, harley,
  spikeout,
};
inline constexpr u32 input_type_count = 23;
// The `type` text of each bit, by bit number.
extern const char* const input_type_names[input_type_count];

// True when `mask` holds bit number `bit`.
bool has_input(u32 mask, u32 bit);

// What an analog multiplexer channel is wired to (the `control` attribute).
enum class AnalogControl : u8 {
  none = 0, steer, accel, brake, throttle, bank, stickx, sticky, p1x, p1y, p2x,
  p2y, handle, roll, pitch, slide, curving, swing, inclining, bat1, bat2,
  stick2x, stick2y,
};
inline constexpr u32 analog_control_count = 23;
// The `control` text of each code; entry 0 (none) is empty.
extern const char* const analog_control_names[analog_control_count];

enum class SideFill : u8 { mirror = 0, black = 1, menu = 2, pillarbox = 3, stretch = 4 };
enum class DriveProtocol : u8 { daytona = 0, indy = 1, rally = 2, vr = 3 };
enum class Model3Step : u8 { step10 = 0, step15 = 1, step20 = 2, step21 = 3 };
enum class MpegBoard : u8 { none = 0, dsb1 = 1, dsb2 = 2 };
enum class Model3DriveBoard : u8 { none = 0, wheel = 1, joystick = 2, billboard = 3, ski = 4 };
enum class AudioMode : u8 { stereo = 0, quad_front_rear = 1, quad_mix = 2 };
enum class OutputKind : u8 { lamp = 0, value = 1, flag = 2, pulse = 3, input = 4 };
enum class ValueType : u8 { u8 = 0, u16 = 1, s16 = 2, u32 = 3, f32 = 4 };

struct VrButton {
  u8 port = 1;  // input byte number, 0 to 2
  u8 mask = 1;  // bit mask in that byte, 1 to 255
};

struct CurvePoint {
  float at = 0.0f;  // normalised control position, 0.0 to 1.0
  u8 value = 0;     // channel value there
};

struct AnalogChannel {
  static constexpr u32 max_points = 16;
  u8 control = 0;  // AnalogControl
  u8 min = 0;
  u8 max = 0xFF;
  u8 rest = 0x80;
  bool reverse = false;
  std::array<CurvePoint, max_points> points{};
  u8 point_count = 0;  // 0 (linear) or 2 to 16
};

// One light-gun axis in 10-bit gun coordinates.
struct GunAxis {
  u16 min = 0;
  u16 max = 0x3FF;
  u16 rest = 0x200;
};

// Six bytes copied as one block by the clone linking step.
struct Model3Options {
  u8 step = 0;         // Model3Step
  u8 mpeg_board = 0;   // MpegBoard
  u8 drive_board = 0;  // Model3DriveBoard
  u8 audio = 0;        // AudioMode
  bool netboard = false;
  bool centre_letterbox = false;
};

struct RomFile {
  std::string name;
  u32 offset = 0;
  u32 crc = 0;
  bool has_crc = false;
  u32 alt_crc = 0;
  bool has_alt_crc = false;
  u32 stride = 0;  // 0 with chunk 0: the region's stride and chunk apply
  u32 chunk = 0;
};

struct RegionCopy {
  u32 from = 0;
  u32 to = 0;
  u32 size = 0;  // never 0
};

struct RegionPatch {
  u32 offset = 0;
  u64 value = 0;
  u8 bits = 32;  // 8, 16, 32 or 64
  bool big_endian = false;
};

struct RegionSpec {
  std::string name;
  u32 size = 0;  // 0: derived from the files and copies
  u32 stride = 1;
  u32 chunk = 1;
  bool byte_swap = false;
  u8 fill = 0;
  bool required = true;
  std::vector<RomFile> files;
  std::vector<RegionCopy> copies;
  std::vector<RegionPatch> patches;
};

// (byte & mask) == equals, or (byte & mask) != 0 when any_bit is set.
struct OutputCondition {
  u32 address = 0;
  u32 mask = 0xFF;
  u32 equals = 0;
  bool any_bit = false;
};

struct OutputSpec {
  std::string name;
  u8 kind = u8(OutputKind::value);
  u8 bit = 0;
  u8 port = 0;
  u32 address = 0;
  u8 type = u8(ValueType::u8);
  std::vector<OutputCondition> conditions;
  u32 source = 0;  // flag and pulse: index in outputs of the followed output
  bool rise = false;
  u32 frames = 3;
};

struct GameSpec {
  std::string name;
  std::string parent;
  std::string title;
  std::string version;
  std::string manufacturer;
  u32 year = 0;
  BoardKind board = BoardKind::model2a;
  u32 inputs = 0;
  u8 start1 = 0x10;
  std::array<VrButton, 4> vr_buttons{VrButton{1, 0x01}, VrButton{1, 0x02}, VrButton{1, 0x04},
                                     VrButton{1, 0x08}};
  bool vr_buttons_set = false;
  u8 vr_buttons_count = 0;
  std::array<AnalogChannel, 8> analog{};
  bool has_lightgun = false;
  std::array<GunAxis, 4> lightgun{};  // p1y, p1x, p2y, p2x
  std::vector<OutputSpec> outputs;
  bool gearbox = false;
  u32 start_gear = 1;
  u32 texture_wait = 0;
  SideFill side_fill = SideFill::mirror;
  u16 hud_spread_left = 0;
  u16 hud_spread_right = 0;  // 0: no HUD spread
  u8 hud_spread_layers = 0;
  std::array<u16, 8> hud_bands{};  // (right / 2) << 8 | (left / 2)
  bool shift_buttons = false;
  bool drive_board = false;
  DriveProtocol drive_protocol = DriveProtocol::daytona;
  bool gun_missile = false;
  bool gun_handheld = false;
  bool motion_base = false;
  Model3Options model3{};
  bool preliminary = false;
  std::vector<std::string> devices;
  std::vector<RegionSpec> regions;
};

// Work RAM as outputs address it: [first, last] byte addresses for a board.
struct WorkRam {
  u32 first;
  u32 last;
};
WorkRam work_ram_for(BoardKind board);

}  // namespace vrn::rom
