// The running set's replacement pack, loaded again when the overlay asks,
// and the texture dump while dumping is on; a pack or dump made for another
// set goes first.
#include "app/output_paths.h"
#include "app/presentation/pass.h"
#include "hw/model2/model2_machine_base.h"

namespace vrn::presentation {

// Works by comparing set names: the pack is brought in line with the wanted set first, then the
// dumps with the running one. An empty name means none, so a run without a Model 1/2 or Model 3
// machine drops both.
void TextureSets::update(const Session& session, Presentation& view) {
  const Config& live = session.live;
  const Options& o = session.o;
  render::Backend& backend = *view.backend;
  osd::Gui& gui = *view.gui;
  const bool running_game = session.game_running();
  const LoadedGame* game = running_game ? &*session.s.game : nullptr;
  const bool board_game = running_game && (game->model2_base || game->model3);
  const std::string running = board_game ? game->spec.name : std::string();
  const std::string wanted_pack = live.custom_textures ? running : std::string();
  // Asked before the test below, so a set change in the same pass cannot short-circuit past the
  // request and leave it for later.
  const bool reload = gui.take_reload_textures();
  if (wanted_pack != m_pack_set || (reload && !wanted_pack.empty())) {
    m_pack_set = wanted_pack;
    if (wanted_pack.empty()) {
      // The backend holds a plain pointer to the pack, so it is detached before the pack is freed.
      backend.set_custom_textures(nullptr);
      m_pack.reset();
    } else {
      if (!m_pack) m_pack = std::make_unique<render::CustomTextures>();
      // A reload refills the same object the backend may already point to, so the Model 3 frame
      // still being built is waited for first.
      backend.flush_model3();
      m_pack->load(texture_load_folder(live, wanted_pack));
      backend.set_custom_textures(m_pack.get());
    }
  }
  gui.set_custom_texture_count(m_pack ? m_pack->entries.size() : 0);

  const bool dumping = !running.empty() && (o.cli_dump_textures || live.dump_textures);
  hw::Model2MachineBase* board = running_game ? game->model2_base : nullptr;
  const bool model3 = running_game && game->model3;
  // The board is handed over only while it still runs the dump's set. If set A was dumped and B
  // now runs, A finishes with null, and B's dump starts further down in this same call.
  if (m_model2_dump && (!dumping || !board || m_dump_set != running))
    finish_model2_dump(*view.async_renderer, m_dump_set == running ? board : nullptr);
  if (m_model3_dump && (!dumping || !model3 || m_dump_set != running)) {
    backend.set_texture_dump(nullptr);
    m_model3_dump.reset();
  }
  if (dumping && board && !m_model2_dump) {
    m_dump_set = running;
    m_model2_dump = std::make_unique<render::Model2TextureDump>(texture_dump_folder(live, running),
                                                                running);
  } else if (dumping && model3 && !m_model3_dump) {
    m_dump_set = running;
    m_model3_dump = std::make_unique<render::Model3TextureDump>(texture_dump_folder(live, running),
                                                                running);
    backend.set_texture_dump(m_model3_dump.get());
  }
}

void TextureSets::capture_model2(hw::Model2MachineBase& board,
                                 hw::AsyncSoftRenderer& async_renderer) {
  if (!m_model2_dump) return;
  // The software renderer may still be drawing the last frame on its own thread.
  async_renderer.wait();
  m_model2_dump->capture(board);
}

std::string TextureSets::take_model3_frame_request() {
  return m_model3_dump ? m_model3_dump->take_frame_request() : std::string();
}

void TextureSets::finish(const Session& session, Presentation& view) {
  if (m_model2_dump)
    finish_model2_dump(*view.async_renderer,
                       session.game_running() ? session.s.game->model2_base : nullptr);
  // Detached before the dump it points to is destroyed; the pack below is only detached, not
  // freed.
  view.backend->set_texture_dump(nullptr);
  m_model3_dump.reset();
  view.backend->set_custom_textures(nullptr);
}

// Writes the Model 1/2 dump (with the sheets of `board`, when it is still
// the dump's) once the software renderer is done with the frame.
void TextureSets::finish_model2_dump(hw::AsyncSoftRenderer& async_renderer,
                                     const hw::Model2MachineBase* board) {
  // Callers check that a dump exists, as it is dereferenced here untested.
  async_renderer.wait();
  m_model2_dump->finish(board);
  m_model2_dump.reset();
}

}  // namespace vrn::presentation
