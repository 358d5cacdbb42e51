#pragma once
// Records every texture a Model 3 game draws with while dumping is on. The
// frame builder hands it each plan it builds; a texture is named by the
// content hash of its region of texture memory, decoded once at first
// sight and counted by draws and frames. A frame that brings new textures
// asks the main loop for a screenshot. At the end (finish, or destruction)
// it writes one PNG per texture and the viewer page; the files are written
// by a thread of its own so the emulation never waits for compression.
// The decoded pixels it keeps are capped: past the cap the textures first
// seen longest ago are written early and their pixels released.
//
// capture runs on whichever thread builds Model 3 frames; the backend waits
// for the builder before attaching or detaching a dumper and the main loop
// takes the frame request after the frame was drawn, so the tables are
// never touched by two threads at once.
#include <string>
#include <unordered_map>
#include <vector>

#include "base/types.h"
#include "render/png_writer_thread.h"
#include "render/texture_identity.h"

namespace vrn::render::model3 {
struct FramePlan;
struct TextureMirror;
}  // namespace vrn::render::model3

namespace vrn::render {

class Model3TextureDump {
 public:
  // The most decoded pixels kept (bytes), eight full texture pages or some
  // thousands of a game's usual textures; with the writer's own queue a
  // dump never holds more than 320 MiB of them.
  static constexpr u64 kMaxHeldBytes = u64(64) << 20;

  struct Texture {
    model3::TextureRegion region;
    u32 wrap_s = 0;
    u32 wrap_t = 0;
    std::vector<u8> pixels;  // RGBA8 as decoded at first sight; empty once written
    bool cut = false;        // drawn with texture alpha or the alpha test
    bool written = false;    // its file is queued and its pixels released
    u64 draws = 0;
    u32 frames = 0;
    u32 last_frame = 0;
    u32 first = 0;
  };

  // Starts the writer thread, then creates `directory`/frames. A thread
  // that cannot start raises std::system_error.
  Model3TextureDump(std::string directory, std::string game);
  Model3TextureDump(const Model3TextureDump&) = delete;
  Model3TextureDump& operator=(const Model3TextureDump&) = delete;
  // Finishes, then writes every queued file.
  ~Model3TextureDump();

  // After every build of a frame plan, with the builder's texture mirror
  // and hash cache.
  void capture(const model3::FramePlan& plan, const model3::TextureMirror& mirror,
               model3::TextureHashCache& hashes);
  // The screenshot path waiting to be taken (empty when none), leaving none.
  std::string take_frame_request();
  // Queues the textures and writes the page; nothing the second time.
  void finish();

  const std::unordered_map<u64, Texture>& textures() const { return m_textures; }
  const std::vector<u64>& order() const { return m_order; }
  u32 frame_number() const { return m_frame; }
  bool finished() const { return m_finished; }

 private:
  // Queues the texture's file and releases its pixels.
  void write_texture(u64 hash, Texture& t);

  std::string m_directory;
  std::string m_game;
  std::string m_frame_request;
  std::unordered_map<u64, Texture> m_textures;
  std::vector<u64> m_order;
  u64 m_held_bytes = 0;
  size_t m_oldest_held = 0;  // in m_order: every texture before it is written
  u32 m_frame = 0;
  bool m_finished = false;
  // Last, so it is the first to go: its drain needs nothing above.
  PngWriterThread m_writer;
};

// The names the index gives texel formats ("?" from 12 up) and wrap modes
// (by the low two bits).
const char* model3_format_name(u32 format);
const char* model3_wrap_name(u32 wrap);

}  // namespace vrn::render
