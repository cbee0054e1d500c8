#pragma once
// The host of the immediate-mode user interface drawn over the game in the same present: the
// renderer's inspector windows or, when the host installs its own drawing callback (userUI),
// the host's options overlay. It owns a Dear ImGui context (plots are ImGui's own) and the
// gizmo context, connects them to the window (ImGui's SDL2 platform backend, through the
// platform layer) and to the GPU (ImGui's Vulkan render backend), and passes input events to
// ImGui.
//
// Per presented frame: the Gfx Thread calls newFrame, issues ImGui calls, then endFrame; the
// present thread calls draw for the command list of the frame it presents. The window's event
// thread calls handleSdlEvent.
//
// Threads and locks: one mutex is held from newFrame to endFrame, during draw and during
// handleSdlEvent, so a frame is built on the Gfx Thread while the present thread draws the
// previous one, and an event never changes ImGui's input while a frame reads it. It is
// recursive: an event the UI itself queues on the building thread still reaches ImGui.
//
// Availability: ImGui's Vulkan backend is the only render backend here, and its SDL2 backend the
// only platform backend. On Direct3D 12, without an SDL window, or on a device that is not a
// Vulkan device, the inspector prints why it is not available (one line on standard error) and
// stays inert: newFrame and endFrame still bracket an ImGui frame of a context without
// backends (so UI code runs unchanged and draws nowhere), draw records nothing and no event is
// consumed.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "ulvo/user_configuration.h"

namespace platform {
class SystemEvent;
class Window;
}  // namespace platform

namespace vantle {
class RenderCommandList;
class RenderDevice;
class RenderSwapChain;
}  // namespace vantle

namespace Ulvo {

class Inspector {
public:
    // device and swapChain are borrowed and must outlive the inspector; sdlWindow (borrowed,
    // may be null) selects the SDL2 platform backend.
    Inspector(vantle::RenderDevice* device, vantle::RenderSwapChain* swapChain,
              UserConfiguration::GraphicsAPI graphicsAPI, platform::Window* sdlWindow);
    // Shuts down the render backend, then the platform backend, then destroys the contexts.
    // The caller makes sure no GPU work recorded by draw is still pending.
    ~Inspector();
    Inspector(const Inspector&) = delete;
    Inspector& operator=(const Inspector&) = delete;

    // Whether the platform and render backends are up (false: the inert inspector above).
    bool available() const;

    // Locks the mutex and starts a UI frame: the platform backend's, then userInput (when set),
    // the render backend's, ImGui's, then the gizmo context's. The caller then issues ImGui
    // calls on this thread.
    void newFrame();
    // ImGui's render, the end of the gizmo frame, then unlocks.
    void endFrame();

    // Present thread: under the mutex, records the last finished frame into `commandList`, which
    // is being recorded with a framebuffer of the swap chain's format set; the UI is drawn over
    // what the list drew before. Nothing is recorded when no frame has been finished.
    void draw(vantle::RenderCommandList* commandList);

    // Offers a window-system event to ImGui: true when it is consumed, that is when ImGui takes
    // input from it and it is a key down or up (0x300, 0x301) while ImGui wants the keyboard, or
    // a mouse motion, button down, button up or wheel (0x400 to 0x403) while ImGui wants the
    // mouse. Every other event goes on.
    bool handleSdlEvent(const platform::SystemEvent& event);

    // ImGui's layout file (the Application passes ulvo-imgui.ini beside ulvo.json).
    void setIniPath(const std::filesystem::path& path);

    // The result callback of ImGui's Vulkan backend: prints "ImGui Vulkan Backend failed with
    // error code 0x%X.\n" on standard error for any result but success (0); nothing else
    // happens on a failure.
    static void checkVulkanResult(int32_t result);

    // When set, the State's inspect step calls it instead of drawing the renderer's own
    // inspector (the host's overlay); called between newFrame and endFrame.
    std::function<void()> userUI;
    // When set, newFrame calls it after the platform backend's frame and before ImGui's, with
    // the context current: the host feeds input that ImGui reads in its new frame (the options
    // overlay's pad navigation through the navigation inputs, which the platform backend leaves
    // cleared).
    std::function<void()> userInput;

private:
    struct Backends;

    vantle::RenderDevice* device;
    vantle::RenderSwapChain* swapChain;
    UserConfiguration::GraphicsAPI graphicsAPI;
    platform::Window* sdlWindow;
    std::unique_ptr<Backends> backends;
    std::recursive_mutex mutex;
};

}  // namespace Ulvo
