// ImGui's SDL2 backend (compiled from the package's backend sources into this library) behind
// the platform binding.
#include "platform/imgui_platform.h"

#include <SDL2/SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <cstdint>
#include <cstdio>

#include "platform/event_filter.h"
#include "platform/window.h"

namespace platform {

std::unique_ptr<ImGuiPlatformBinding> ImGuiPlatformBinding::create(Window& window) {
    if (!ImGui_ImplSDL2_InitForVulkan(window.window_)) {
        std::fprintf(stderr, "[imgui] the SDL2 backend could not be initialised for the window\n");
        return nullptr;
    }
    return std::unique_ptr<ImGuiPlatformBinding>(new ImGuiPlatformBinding());
}

ImGuiPlatformBinding::~ImGuiPlatformBinding() {
    ImGui_ImplSDL2_Shutdown();
}

void ImGuiPlatformBinding::new_frame() {
    // The backend reads SDL's first game controller into ImGui's navigation inputs whenever
    // gamepad navigation is on, which would let a held button act before its owner allows it.
    // With the flag off for the backend's frame it only clears those inputs; the owner of the
    // context feeds them (and says it has a gamepad) after this call.
    ImGuiIO& io = ImGui::GetIO();
    const ImGuiConfigFlags gamepad = io.ConfigFlags & ImGuiConfigFlags_NavEnableGamepad;
    io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    ImGui_ImplSDL2_NewFrame();
    io.ConfigFlags |= gamepad;
}

bool ImGuiPlatformBinding::process_event(const SystemEvent& event) {
    const auto* sdlEvent = static_cast<const SDL_Event*>(event.sdl_event());
    // The backend indexes ImGui's key table by scan code unchecked; SDL's own events stay below
    // SDL_NUM_SCANCODES, an event another library queued need not.
    const bool keyEvent = sdlEvent->type == SDL_KEYDOWN || sdlEvent->type == SDL_KEYUP;
    if (keyEvent && static_cast<uint32_t>(sdlEvent->key.keysym.scancode) >= SDL_NUM_SCANCODES) {
        return false;
    }
    bool processed = ImGui_ImplSDL2_ProcessEvent(sdlEvent);
    return processed || sdlEvent->type == SDL_MOUSEMOTION || sdlEvent->type == SDL_MOUSEBUTTONUP;
}

}  // namespace platform
