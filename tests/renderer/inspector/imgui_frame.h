#pragma once
// A headless ImGui context for tests of what the inspector draws: one large
// window per frame and the text the drawing logged.
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>

// An ImGui context of the test's own, with a frame around what a test draws in
// one large window.
class ImGuiFrame {
public:
  ImGuiFrame() : context_(ImGui::CreateContext()) {
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize =
        ImVec2(1280.0f, 4000.0f); // windows are clipped to the display
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char *pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  }
  ~ImGuiFrame() { ImGui::DestroyContext(context_); }
  ImGuiFrame(const ImGuiFrame &) = delete;
  ImGuiFrame &operator=(const ImGuiFrame &) = delete;

  // Runs `body` inside a window of a new frame; `inWindow` sees the window
  // before it ends.
  void draw(const std::function<void()> &body,
            const std::function<void()> &inWindow = {}) {
    ImGui::SetCurrentContext(context_);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(1200.0f, 4000.0f));
    ImGui::Begin("Tab");
    body();
    if (inWindow) {
      inWindow();
    }
    ImGui::End();
    ImGui::Render();
  }

  // The text the body drew (labels, texts and combo previews), one item a line,
  // as ImGui logs it.
  std::string text(const std::function<void()> &body) {
    std::string logged;
    draw(
        [&] {
          ImGui::LogToBuffer();
          body();
        },
        [&] {
          logged = GImGui->LogBuffer.c_str();
          ImGui::LogFinish();
        });
    return logged;
  }

private:
  ImGuiContext *context_;
};
