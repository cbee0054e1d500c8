#pragma once
// Dear ImGui's SDL2 platform backend on a window of this layer: an ImGui context takes its
// display size, time step, mouse position, buttons and cursor from the window at each frame,
// and its keys, text, wheel and focus from the events passed in. The binding acts on ImGui's
// current context, which the caller sets before each call (one binding per context, one
// binding at a time: the backend keeps one window). No SDL type appears here.
//
// Threads: new_frame may run on any thread (it reads the window's state and sets its cursor);
// process_event runs on the thread that sees the event. The caller keeps the two apart (the
// ImGui context is not safe to share).
#include <memory>

namespace platform {

class SystemEvent;
class Window;

class ImGuiPlatformBinding {
public:
    // Initialises the backend for `window` in the current ImGui context; null (after one
    // "[imgui] ..." line on standard error) when the backend refuses the window.
    static std::unique_ptr<ImGuiPlatformBinding> create(Window& window);
    // Shuts the backend down in the current ImGui context.
    ~ImGuiPlatformBinding();
    ImGuiPlatformBinding(const ImGuiPlatformBinding&) = delete;
    ImGuiPlatformBinding& operator=(const ImGuiPlatformBinding&) = delete;

    // Before ImGui's own new frame. The backend never reads a game pad: ImGui's navigation
    // inputs are left cleared, for the caller to fill before ImGui's new frame.
    void new_frame();

    // Gives the event to ImGui. True when ImGui takes input from it: the wheel, button presses,
    // text, keys and focus changes the backend processes, and also mouse motion and button
    // releases, which this version of the backend reads from the mouse state at each frame
    // rather than from the event (so a caller may keep them from the game while ImGui wants
    // the mouse). Every other event, and a key event whose scan code is not one of SDL's:
    // false.
    bool process_event(const SystemEvent& event);

private:
    ImGuiPlatformBinding() = default;
};

}  // namespace platform
