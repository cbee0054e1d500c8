// The inspector host on the software Vulkan driver under X11 (Xvfb in the test script; skipped
// without a display): created on a window and a swap chain, a finished ImGui frame drawn into a
// command list and read back, events consumed or passed on by what ImGui wants, the layout
// file, the frame lock shared by three threads, and the inert inspector where no backend exists.
#include "ulvo/inspector.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_filter.h"
#include "platform/window.h"
#include "support/gpu_work.h"
#include "support/recording_render_backend.h"
#include "support/temporary_folder.h"
#include "ulvo/im3d.h"

namespace inspector_test {

namespace {

using GraphicsAPI = Ulvo::UserConfiguration::GraphicsAPI;

constexpr uint32_t windowWidth = 640;
constexpr uint32_t windowHeight = 480;
// The test's ImGui window: opaque red, at (20, 20), 200 x 120.
constexpr float panelX = 20.0f;
constexpr float panelY = 20.0f;
constexpr float panelWidth = 200.0f;
constexpr float panelHeight = 120.0f;
// B8G8R8A8 pixels read as little-endian words.
constexpr uint32_t opaqueRed = 0xFFFF0000u;
constexpr uint32_t opaqueBlack = 0xFF000000u;

bool displaySet() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// A red panel with a text field; `focusText` gives the field the keyboard, `openPopup` opens a
// popup (which makes ImGui want the mouse wherever it is).
void panel(bool focusText = false, bool openPopup = false) {
    ImGui::SetNextWindowPos(ImVec2(panelX, panelY));
    ImGui::SetNextWindowSize(ImVec2(panelWidth, panelHeight));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(1.0f, 0.0f, 0.0f, 1.0f));
    ImGui::Begin("Test Panel", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoDecoration);
    static char text[32] = "";
    if (focusText) {
        ImGui::SetKeyboardFocusHere();
    }
    ImGui::InputText("Name", text, sizeof(text));
    if (openPopup) {
        ImGui::OpenPopup("Menu");
    }
    if (ImGui::BeginPopup("Menu")) {
        ImGui::Text("Item");
        ImGui::EndPopup();
    }
    ImGui::End();
    ImGui::PopStyleColor();
}

SDL_Event keyEvent(uint32_t type, SDL_Scancode scancode) {
    SDL_Event event{};
    event.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    return event;
}

SDL_Event mouseEvent(uint32_t type) {
    SDL_Event event{};
    event.type = type;
    if (type == SDL_MOUSEWHEEL) {
        event.wheel.y = 1;
    } else if (type == SDL_MOUSEMOTION) {
        event.motion.x = 500;
        event.motion.y = 400;
    } else {
        event.button.button = SDL_BUTTON_LEFT;
        event.button.x = 500;
        event.button.y = 400;
    }
    return event;
}

SDL_Event windowFocusEvent() {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    return event;
}

bool offer(Ulvo::Inspector& inspector, const SDL_Event& event) {
    return inspector.handleSdlEvent(platform::SystemEvent(&event));
}

class InspectorOnVulkan : public test_support::VulkanGpuTest {
protected:
    void SetUp() override {
        if (!displaySet()) {
            GTEST_SKIP() << "no X11 display";
        }
        VulkanGpuTest::SetUp();
        window = platform::Window::create("inspector test", windowWidth, windowHeight);
        ASSERT_NE(window, nullptr);
        queue = renderDevice().createCommandQueue(vantle::RenderCommandListType::DIRECT);
        vantle::RenderSwapChainDesc desc;
        const platform::NativeWindow native = window->native();
        desc.windowHandle = {native.display, native.window};
        desc.format = vantle::RenderFormat::B8G8R8A8_UNORM;
        desc.textureCount = 2;
        desc.maxFrameLatency = 2;
        swapChain = queue->createSwapChain(desc);
        ASSERT_NE(swapChain, nullptr);
    }

    void TearDown() override {
        inspector.reset();
        swapChain.reset();
        queue.reset();
        window.reset();
        if (displaySet()) {
            VulkanGpuTest::TearDown();
        }
    }

    void createInspector() {
        inspector.reset();
        inspector =
            std::make_unique<Ulvo::Inspector>(&renderDevice(), swapChain.get(), GraphicsAPI::Vulkan, window.get());
    }

    void frame(const std::function<void()>& ui) {
        inspector->newFrame();
        ui();
        inspector->endFrame();
    }

    // Clears a texture of the swap chain's format to black, lets the inspector draw into the
    // same list, and reads the pixels back.
    std::vector<uint32_t> drawnPixels() {
        auto texture = renderDevice().createTexture(textureDesc(
            windowWidth, windowHeight, vantle::RenderFormat::B8G8R8A8_UNORM, vantle::RenderTextureFlag::RENDER_TARGET));
        const vantle::RenderTexture* attachments[] = {texture.get()};
        vantle::RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = attachments;
        framebufferDesc.colorAttachmentsCount = 1;
        auto framebuffer = renderDevice().createFramebuffer(framebufferDesc);
        run([&](vantle::RenderCommandList& list) {
            vantle::RenderTextureBarrier barrier{texture.get(), vantle::RenderTextureLayout::COLOR_WRITE};
            list.barriers(vantle::RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
            list.setFramebuffer(framebuffer.get());
            list.clearColor(0, vantle::RenderColor{0.0f, 0.0f, 0.0f, 1.0f}, nullptr, 0);
            inspector->draw(&list);
        });
        return readPixels(*texture);
    }

    static uint32_t pixelAt(const std::vector<uint32_t>& pixels, uint32_t x, uint32_t y) {
        return pixels[static_cast<size_t>(y) * windowWidth + x];
    }

    std::unique_ptr<platform::Window> window;
    std::unique_ptr<vantle::RenderCommandQueue> queue;
    std::unique_ptr<vantle::RenderSwapChain> swapChain;
    std::unique_ptr<Ulvo::Inspector> inspector;
};

TEST_F(InspectorOnVulkan, DrawsTheFinishedFrameOverWhatTheListDrew) {
    createInspector();
    ASSERT_TRUE(inspector->available());
    frame([] {
        panel();
    });

    std::vector<uint32_t> pixels = drawnPixels();
    EXPECT_EQ(pixelAt(pixels, static_cast<uint32_t>(panelX + panelWidth / 2), static_cast<uint32_t>(panelY + 90)),
              opaqueRed);
    EXPECT_EQ(pixelAt(pixels, static_cast<uint32_t>(panelX + panelWidth - 5), static_cast<uint32_t>(panelY + 5)),
              opaqueRed);
    EXPECT_EQ(pixelAt(pixels, 400, 300), opaqueBlack);  // outside the panel: the list's own clear
    EXPECT_EQ(pixelAt(pixels, 10, 10), opaqueBlack);
}

TEST_F(InspectorOnVulkan, DrawsNothingBeforeAFrameIsFinishedAndTheLastFinishedOneAfter) {
    createInspector();
    std::vector<uint32_t> pixels = drawnPixels();
    EXPECT_EQ(pixelAt(pixels, 100, 100), opaqueBlack);

    frame([] {
        panel();
    });
    frame([] {});  // a frame without the panel replaces it
    pixels = drawnPixels();
    EXPECT_EQ(pixelAt(pixels, 100, 100), opaqueBlack);
    // The same finished frame may be drawn into several presents.
    frame([] {
        panel();
    });
    EXPECT_EQ(pixelAt(drawnPixels(), 100, 100), opaqueRed);
    EXPECT_EQ(pixelAt(drawnPixels(), 100, 100), opaqueRed);
}

// Key events reach the debug keys unless ImGui wants the keyboard; mouse events reach the game
// unless ImGui wants the mouse; nothing else is ever consumed.
TEST_F(InspectorOnVulkan, ConsumesKeysAndMouseEventsOnlyWhileImGuiWantsThem) {
    struct Case {
        const char* what;
        bool focusText;
        bool openPopup;
        bool keysConsumed;
        bool mouseConsumed;
    };
    const Case cases[] = {
        {"nothing wanted", false, false, false, false},
        {"a text field has the keyboard", true, false, true, false},
        {"a popup is open", false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        createInspector();  // a fresh context: no focus or popup left from the case before
        // The wishes of a frame are known at the start of the next one.
        for (int i = 0; i < 3; i++) {
            frame([&] {
                panel(c.focusText, c.openPopup);
            });
        }
        EXPECT_EQ(offer(*inspector, keyEvent(SDL_KEYDOWN, SDL_SCANCODE_F1)), c.keysConsumed);
        EXPECT_EQ(offer(*inspector, keyEvent(SDL_KEYUP, SDL_SCANCODE_F1)), c.keysConsumed);
        for (uint32_t type : {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL}) {
            EXPECT_EQ(offer(*inspector, mouseEvent(type)), c.mouseConsumed) << "event 0x" << std::hex << type;
        }
        // A key no keyboard has (another library may queue anything) never reaches ImGui.
        EXPECT_FALSE(offer(*inspector, keyEvent(SDL_KEYDOWN, static_cast<SDL_Scancode>(SDL_NUM_SCANCODES + 88))));
        EXPECT_FALSE(offer(*inspector, windowFocusEvent()));
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        EXPECT_FALSE(offer(*inspector, quit));
    }
}

TEST_F(InspectorOnVulkan, TypedKeysReachTheFocusedTextField) {
    createInspector();
    static char typed[32] = "";
    auto field = [] {
        ImGui::Begin("Typing");
        if (ImGui::IsWindowAppearing()) {
            ImGui::SetKeyboardFocusHere();
        }
        ImGui::InputText("Field", typed, sizeof(typed));
        ImGui::End();
    };
    for (int i = 0; i < 3; i++) {
        frame(field);
    }
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "ulvo");
    EXPECT_FALSE(offer(*inspector, text));  // taken by ImGui, not one of the consumed kinds
    frame(field);
    EXPECT_STREQ(typed, "ulvo");
}

TEST_F(InspectorOnVulkan, WritesItsLayoutFileOnlyWhereSetIniPathSaysInUtf8) {
    test_support::TemporaryFolder folder;
    const std::filesystem::path iniPath = folder.path() / std::filesystem::path(u8"ulvo-imgui-\u00e9.ini");
    createInspector();
    inspector->setIniPath(iniPath);
    frame([] {
        ImGui::Begin("Layout Window");
        ImGui::End();
    });
    inspector.reset();  // a context writes its layout when it is destroyed
    std::ifstream file(iniPath);
    ASSERT_TRUE(file.good()) << iniPath;
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("[Window][Layout Window]"), std::string::npos) << text.str();
}

// The Gfx Thread builds frames, the present thread draws them and the window's thread offers
// events, all at once: every call returns and the frames keep their content.
TEST_F(InspectorOnVulkan, FramesDrawsAndEventsFromThreeThreadsShareTheLock) {
    createInspector();
    frame([] {
        panel();
    });
    constexpr int rounds = 40;
    std::atomic<bool> building{true};
    std::thread gfx([&] {
        for (int i = 0; i < rounds; i++) {
            frame([] {
                panel();
            });
        }
        building = false;
    });
    std::thread events([&] {
        while (building) {
            offer(*inspector, mouseEvent(SDL_MOUSEMOTION));
            offer(*inspector, keyEvent(SDL_KEYDOWN, SDL_SCANCODE_A));
            offer(*inspector, keyEvent(SDL_KEYUP, SDL_SCANCODE_A));
        }
    });
    int draws = 0;
    while (building || draws < 3) {
        EXPECT_EQ(pixelAt(drawnPixels(), 100, 100), opaqueRed);
        ++draws;
    }
    gfx.join();
    events.join();
}

// ImGui's navigation inputs come from the host alone: the platform backend does not read a
// pad into them even with gamepad navigation on, and userInput's values, set after the
// platform backend's frame, are what ImGui's frame reads.
TEST_F(InspectorOnVulkan, OnlyUserInputFillsTheNavigationInputs) {
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "virtual test pad";
    const int deviceIndex = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(deviceIndex, 0) << SDL_GetError();
    SDL_GameController* pad = SDL_GameControllerOpen(deviceIndex);
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    SDL_JoystickSetVirtualButton(SDL_GameControllerGetJoystick(pad), SDL_CONTROLLER_BUTTON_A, 1);
    SDL_GameControllerUpdate();
    ASSERT_EQ(SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_A), 1);  // the pad's A is held

    createInspector();
    ASSERT_TRUE(inspector->available());
    struct Case {
        const char* what;
        std::function<void()> input;
        float activate;
    };
    const Case cases[] = {
        {"no user input", nullptr, 0.0f},
        {"user input",
         [] {
             ImGui::GetIO().NavInputs[ImGuiNavInput_Activate] = 0.5f;
         },
         0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        inspector->userInput = c.input;
        float seen = -1.0f;
        frame([&] {
            ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;  // from the next frame on
        });
        frame([&] {
            EXPECT_NE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableGamepad, 0);
            seen = ImGui::GetIO().NavInputs[ImGuiNavInput_Activate];
        });
        EXPECT_EQ(seen, c.activate);
    }
    SDL_GameControllerClose(pad);
    SDL_JoystickDetachVirtual(deviceIndex);
}

TEST_F(InspectorOnVulkan, ADeviceOfAnotherBackendLeavesItInert) {
    auto log = std::make_shared<test_support::RenderCallLog>();
    auto recordingInterface = test_support::CreateRecordingInterface(log);
    auto recordingDevice = recordingInterface->createDevice("");
    testing::internal::CaptureStderr();
    Ulvo::Inspector inert(recordingDevice.get(), swapChain.get(), GraphicsAPI::Vulkan, window.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Inspector is not available: the device is not a Vulkan device.\n");
    EXPECT_FALSE(inert.available());
    inert.newFrame();
    panel(true, true);
    inert.endFrame();
    inert.newFrame();
    panel(true, true);
    inert.endFrame();
    EXPECT_FALSE(offer(inert, keyEvent(SDL_KEYDOWN, SDL_SCANCODE_F1)));
    EXPECT_FALSE(offer(inert, mouseEvent(SDL_MOUSEBUTTONDOWN)));
}

// Without a display: where no backend exists the inspector says so, runs UI frames that draw
// nowhere, records nothing and consumes nothing.
TEST(InertInspector, SaysWhyItIsNotAvailableAndStaysInert) {
    auto log = std::make_shared<test_support::RenderCallLog>();
    auto recordingInterface = test_support::CreateRecordingInterface(log);
    auto device = recordingInterface->createDevice("");
    auto queue = device->createCommandQueue(vantle::RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    struct Case {
        GraphicsAPI api;
        const char* message;
    };
    const Case cases[] = {
        {GraphicsAPI::D3D12, "Inspector is not available: Direct3D 12 has no ImGui backend in this build.\n"},
        {GraphicsAPI::Vulkan, "Inspector is not available: it needs an SDL window.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        testing::internal::CaptureStderr();
        Ulvo::Inspector inspector(device.get(), nullptr, c.api, nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_FALSE(inspector.available());
        for (int i = 0; i < 3; i++) {
            inspector.newFrame();
            panel(true, true);
            inspector.endFrame();
        }
        const size_t callsBefore = log->calls().size();
        list->begin();
        inspector.draw(list.get());
        list->end();
        EXPECT_EQ(log->calls().size(), callsBefore + 2) << "only the list's own begin and end";
        SDL_Event key = keyEvent(SDL_KEYDOWN, SDL_SCANCODE_F1);
        EXPECT_FALSE(inspector.handleSdlEvent(platform::SystemEvent(&key)));
    }
}

TEST(InspectorVulkanResults, OnlyAFailureIsPrintedWithItsCodeInHexadecimal) {
    struct Case {
        int32_t result;
        const char* printed;
    };
    const Case cases[] = {
        {0, ""},
        {1, "ImGui Vulkan Backend failed with error code 0x1.\n"},          // VK_NOT_READY
        {-4, "ImGui Vulkan Backend failed with error code 0xFFFFFFFC.\n"},  // VK_ERROR_DEVICE_LOST
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        Ulvo::Inspector::checkVulkanResult(c.result);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed) << c.result;
    }
}

TEST(Im3dContext, BracketsFramesAndCountsTheEndedOnes) {
    Ulvo::Im3dContext context;
    EXPECT_FALSE(context.inFrame());
    context.endFrame();  // nothing open: nothing ends
    EXPECT_EQ(context.frameCount(), 0u);
    context.newFrame(0.5f, 640.0f, 480.0f);
    EXPECT_TRUE(context.inFrame());
    EXPECT_EQ(context.deltaTime(), 0.5f);
    EXPECT_EQ(context.viewportWidth(), 640.0f);
    EXPECT_EQ(context.viewportHeight(), 480.0f);
    context.newFrame(0.25f, 320.0f, 240.0f);  // the open frame is ended first
    EXPECT_EQ(context.frameCount(), 1u);
    context.endFrame();
    EXPECT_FALSE(context.inFrame());
    EXPECT_EQ(context.frameCount(), 2u);
}

}  // namespace

}  // namespace inspector_test
