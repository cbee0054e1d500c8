#include "ulvo/inspector.h"

#include <imgui.h>

#include <cstdio>
#include <string>

#include "inspector_vulkan.h"
#include "platform/event_filter.h"
#include "platform/imgui_platform.h"
#include "ulvo/im3d.h"
#include "vantle/render_interface.h"

namespace Ulvo {

namespace {

constexpr uint32_t KeyDownEvent = 0x300;
constexpr uint32_t KeyUpEvent = 0x301;
constexpr uint32_t FirstMouseEvent = 0x400;  // motion, button down, button up, wheel
constexpr uint32_t LastMouseEvent = 0x403;

// The time step of a frame of the inert context, which has no platform backend to measure one.
constexpr float InertFrameSeconds = 1.0f / 60.0f;

}  // namespace

// Declared in the order they are made; destroyed by the inspector's destructor in the order
// the backends require.
struct Inspector::Backends {
    ImGuiContext* context = nullptr;
    std::unique_ptr<platform::ImGuiPlatformBinding> platform;
    std::unique_ptr<InspectorVulkanBackend> renderer;
    Im3dContext im3d;
    // ImGui keeps only a pointer to its layout file's name: the string lives as long as the
    // context that may write the file when it is destroyed.
    std::string iniPath;
};

Inspector::Inspector(vantle::RenderDevice* device, vantle::RenderSwapChain* swapChain,
                     UserConfiguration::GraphicsAPI graphicsAPI, platform::Window* sdlWindow)
    : device(device),
      swapChain(swapChain),
      graphicsAPI(graphicsAPI),
      sdlWindow(sdlWindow),
      backends(std::make_unique<Backends>()) {
    IMGUI_CHECKVERSION();
    backends->context = ImGui::CreateContext();
    ImGui::SetCurrentContext(backends->context);
    ImGui::StyleColorsDark();
    // No layout file until setIniPath names one: without a data folder nothing is written.
    ImGui::GetIO().IniFilename = nullptr;

    if (graphicsAPI == UserConfiguration::GraphicsAPI::D3D12) {
        std::fprintf(stderr, "Inspector is not available: Direct3D 12 has no ImGui backend in this build.\n");
    } else if (sdlWindow == nullptr) {
        std::fprintf(stderr, "Inspector is not available: it needs an SDL window.\n");
    } else if (device == nullptr || swapChain == nullptr) {
        std::fprintf(stderr, "Inspector is not available: there is no device or swap chain.\n");
    } else {
        backends->platform = platform::ImGuiPlatformBinding::create(*sdlWindow);
        if (backends->platform) {
            backends->renderer = InspectorVulkanBackend::create(*device, *swapChain);
        }
        if (!backends->renderer) {
            backends->platform.reset();
        }
    }
    if (!available()) {
        // The inert context still runs frames: its font atlas is built on the CPU only.
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    }
}

Inspector::~Inspector() {
    std::lock_guard lock(mutex);
    ImGui::SetCurrentContext(backends->context);
    backends->renderer.reset();
    backends->platform.reset();
    ImGui::DestroyContext(backends->context);
    userUI = nullptr;
    userInput = nullptr;
}

void Inspector::checkVulkanResult(int32_t result) {
    if (result != 0) {
        std::fprintf(stderr, "ImGui Vulkan Backend failed with error code 0x%X.\n", static_cast<uint32_t>(result));
    }
}

bool Inspector::available() const {
    return backends->renderer != nullptr;
}

void Inspector::newFrame() {
    mutex.lock();
    ImGui::SetCurrentContext(backends->context);
    ImGuiIO& io = ImGui::GetIO();
    if (available()) {
        backends->platform->new_frame();
    } else {
        io.DeltaTime = InertFrameSeconds;
        io.DisplaySize = swapChain != nullptr ? ImVec2(static_cast<float>(swapChain->getWidth()),
                                                       static_cast<float>(swapChain->getHeight()))
                                              : ImVec2(0.0f, 0.0f);
    }
    if (userInput) {
        userInput();
    }
    if (available()) {
        backends->renderer->newFrame();
    }
    ImGui::NewFrame();
    backends->im3d.newFrame(io.DeltaTime, io.DisplaySize.x, io.DisplaySize.y);
}

void Inspector::endFrame() {
    ImGui::SetCurrentContext(backends->context);
    ImGui::Render();
    backends->im3d.endFrame();
    mutex.unlock();
}

void Inspector::draw(vantle::RenderCommandList* commandList) {
    std::lock_guard lock(mutex);
    if (!available() || commandList == nullptr) {
        return;
    }
    ImGui::SetCurrentContext(backends->context);
    if (ImDrawData* drawData = ImGui::GetDrawData()) {
        backends->renderer->render(drawData, *commandList);
    }
}

bool Inspector::handleSdlEvent(const platform::SystemEvent& event) {
    std::lock_guard lock(mutex);
    if (!available()) {
        return false;
    }
    ImGui::SetCurrentContext(backends->context);
    if (!backends->platform->process_event(event)) {
        return false;
    }
    const ImGuiIO& io = ImGui::GetIO();
    const uint32_t type = event.type();
    if (type == KeyDownEvent || type == KeyUpEvent) {
        return io.WantCaptureKeyboard;
    }
    if (type >= FirstMouseEvent && type <= LastMouseEvent) {
        return io.WantCaptureMouse;
    }
    return false;
}

void Inspector::setIniPath(const std::filesystem::path& path) {
    std::lock_guard lock(mutex);
    ImGui::SetCurrentContext(backends->context);
    const std::u8string utf8 = path.u8string();
    backends->iniPath.assign(utf8.begin(), utf8.end());
    ImGui::GetIO().IniFilename = backends->iniPath.empty() ? nullptr : backends->iniPath.c_str();
}

}  // namespace Ulvo
