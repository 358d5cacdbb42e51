// text_view [--language CODE] [--scale S] [--hold SECONDS]
// Draws the catalogue's lines in an SDL2 window through the overlay font
// and ImGui's OpenGL3 back end, as the overlay would: each entry's
// translation as the lookups give it (shaped), and under it the same form
// drawn naively, code point after code point (raw). The language folder is
// found as the overlay finds it (data/lang below the working folder). When
// the picture is on screen it prints one line per row,
//   row INDEX shaped|raw X Y WIDTH HEIGHT KEY
// then "ready", and keeps the window up for the hold time so that a
// screenshot can be taken.
#include <GL/gl.h>
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gui/imgui_compat.h"
#include "gui/overlay_language.h"
#include "i18n/i18n.h"

int main(int argc, char** argv) {
  std::string language = "ar";
  float scale = 1.0f;
  double hold = 5.0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--language")) language = argv[i + 1];
    else if (!std::strcmp(argv[i], "--scale")) scale = float(std::atof(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--hold")) hold = std::atof(argv[i + 1]);
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "text_view: SDL_Init failed: %s\n", SDL_GetError());
    return 1;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  const int width = 900, height = 760;
  SDL_Window* window = SDL_CreateWindow("text_view", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  SDL_GLContext gl = window ? SDL_GL_CreateContext(window) : nullptr;
  if (!gl) {
    std::fprintf(stderr, "text_view: no OpenGL window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_GL_SetSwapInterval(0);
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  ImGui_ImplSDL2_InitForOpenGL(window, gl);
  ImGui_ImplOpenGL3_Init("#version 150");

  const std::string code = vrn::osd::apply_language(language, true);
  struct Row {
    std::string key, shaped, raw;
  };
  std::vector<Row> rows;
  for (const auto& [key, forms] : vrn::i18n::catalog().entries) rows.push_back({key, vrn::i18n::tr(key.c_str()), forms[0]});
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
  for (const Row& row : rows) vrn::osd::compat::want_text(row.raw);

  const Uint64 start = SDL_GetTicks64();
  bool reported = false;
  for (int frame = 0;; ++frame) {
    SDL_Event event;
    bool quit = false;
    while (SDL_PollEvent(&event)) {
      ImGui_ImplSDL2_ProcessEvent(&event);
      quit = quit || event.type == SDL_QUIT;
    }
    if (quit) break;
    vrn::osd::fonts_begin_frame(scale);
    vrn::osd::compat::upload_opengl3();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(float(width), float(height)));
    ImGui::Begin("rows", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoInputs);
    const float pitch = 15.0f * scale * 1.6f;
    std::vector<std::string> report;
    for (size_t i = 0; i < rows.size(); ++i) {
      for (int raw = 0; raw < 2; ++raw) {
        const std::string& text = raw ? rows[i].raw : rows[i].shaped;
        const ImVec2 at(20.0f, 10.0f + pitch * float(2 * i + raw));
        ImGui::SetCursorPos(at);
        ImGui::TextUnformatted(text.c_str());
        const ImVec2 size = ImGui::CalcTextSize(text.c_str());
        char line[512];
        std::snprintf(line, sizeof line, "row %zu %s %d %d %d %d %s", i, raw ? "raw" : "shaped", int(at.x),
                      int(at.y), int(size.x + 0.5f), int(pitch), rows[i].key.c_str());
        report.push_back(line);
      }
    }
    ImGui::End();
    ImGui::Render();
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window);
    if (frame == 3 && !reported) {
      std::printf("language %s scale %g\n", code.c_str(), double(scale));
      for (const auto& line : report) std::printf("%s\n", line.c_str());
      std::printf("ready\n");
      std::fflush(stdout);
      reported = true;
    }
    if (double(SDL_GetTicks64() - start) / 1000.0 > hold) break;
    SDL_Delay(20);
  }
  vrn::osd::shutdown_fonts();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  SDL_GL_DeleteContext(gl);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
