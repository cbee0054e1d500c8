// The game editor's debugger over an inert inspector (no window; a recording swap chain of
// 1280 x 720 gives the display size) with recording debugger panels: the cursor's mapping into
// the VI framebuffer, right-click picking and the Debugger tab it selects, the free camera
// switched off by a new inspector and moved by the mouse, the preset request of the tab, and the
// product's panels picking a call of a workload.
#include "ulvo/game_editor_debugger.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <platform/input_devices.h>

#include "support/fake_input_devices.h"

#include "support/recording_render_backend.h"
#include "ulvo/debugger_camera.h"
#include "ulvo/draw_call_library_inspector.h"
#include "ulvo/draw_call_presets.h"
#include "ulvo/game_editor.h"
#include "ulvo/inspector.h"
#include "ulvo/render_worker.h"
#include "ulvo/shared_resources.h"
#include "ulvo/state.h"
#include "ulvo/vi.h"
#include "ulvo/workload.h"

namespace game_editor_debugger_test {

namespace {

using API = Ulvo::UserConfiguration::GraphicsAPI;
using Ulvo::float2;
using Ulvo::int2;

constexpr uint32_t type16Bit = 2;

// A 16-bit picture `width` pixels wide as the game sets one up; `halfLines` is the height of the
// shown area in half-lines (474 gives 240 lines).
Ulvo::VI picture(uint32_t width, uint32_t halfLines) {
    Ulvo::VI vi;
    vi.statusReg = type16Bit;
    vi.originReg = 0x100000;
    vi.widthReg = width;
    vi.hStartReg = (0x6C << 16) | 0x2EC;
    vi.vStartReg = (0x25 << 16) | (0x25 + halfLines);
    vi.xScaleReg = 0x200;
    vi.yScaleReg = 0x400;
    return vi;
}

class FakeHost final : public Ulvo::GameEditorHost {
public:
    std::recursive_mutex& inspectorMutex() override {
        return mutex;
    }
    Ulvo::Inspector* inspector() override {
        return installed;
    }
    bool takeInspectorCreated() override {
        return std::exchange(inspectorCreated, false);
    }
    void updateMultisampling() override {}
    API runningGraphicsAPI() const override {
        return API::Vulkan;
    }
    std::atomic<bool>* ubershadersOnlyFlag() override {
        return nullptr;
    }
    std::atomic<bool>* viewUbershadersFlag() override {
        return nullptr;
    }
    Ulvo::FileDialog* fileDialog() override {
        return nullptr;
    }
    Ulvo::WorkerTimers workerTimers() override {
        return {};
    }

    std::recursive_mutex mutex;
    Ulvo::Inspector* installed = nullptr;
    bool inspectorCreated = false;
};

// Records what the editor asks of the debugger's panels and answers as the test sets.
class RecordingPanels final : public Ulvo::DebuggerPanels {
public:
    struct Log {
        std::vector<float2> picks;
        const Ulvo::Workload* pickedWorkload = nullptr;
        int popups = 0;
        int draws = 0;
        const Ulvo::VI* drawnVI = nullptr;
        const Ulvo::Workload* drawnWorkload = nullptr;
        Ulvo::RenderWorker* drawnWorker = nullptr;
        std::vector<Ulvo::DrawCallKey> presetKeys;
        // The answers.
        bool popupChoosesCall = false;
        std::optional<Ulvo::DrawCallKey> presetAskedFor;
    };

    explicit RecordingPanels(Log& log) : log_(log) {}

    void pickCallsAtCursor(Ulvo::Workload& workload, float2 cursor) override {
        log_.picks.push_back(cursor);
        log_.pickedWorkload = &workload;
    }
    bool drawCallPickPopup(Ulvo::Workload&) override {
        log_.popups++;
        return log_.popupChoosesCall;
    }
    void draw(Ulvo::RenderWorker* worker, const Ulvo::VI& vi, Ulvo::Workload& workload, Ulvo::FramebufferManager*,
              Ulvo::TextureCache*, Ulvo::DrawCallKey& key, bool& createPreset) override {
        log_.draws++;
        log_.drawnVI = &vi;
        log_.drawnWorkload = &workload;
        log_.drawnWorker = worker;
        createPreset = log_.presetAskedFor.has_value();
        if (createPreset) {
            key = *log_.presetAskedFor;
        }
    }
    void editNewPresetFromKey(const Ulvo::DrawCallKey& key) override {
        log_.presetKeys.push_back(key);
    }

private:
    Log& log_;
};

// A camera at (0, 0, 10) looking at the origin with a depth range of 10: it pans by 2 per
// display size.
Ulvo::DebuggerCamera cameraOnZ() {
    Ulvo::DebuggerCamera camera;
    camera.enabled = true;
    camera.nearPlane = 1.0f;
    camera.farPlane = 11.0f;
    camera.lookAt({0, 0, 10}, {0, 0, 0});
    return camera;
}

class GameEditorDebuggerTest : public testing::Test {
protected:
    GameEditorDebuggerTest()
        : log(std::make_shared<test_support::RenderCallLog>()),
          renderInterface(test_support::CreateRecordingInterface(log)),
          device(renderInterface->createDevice("")),
          queue(device->createCommandQueue(vantle::RenderCommandListType::DIRECT)),
          swapChain(makeSwapChain()),
          inspector(device.get(), swapChain.get(), API::Vulkan, nullptr),
          worker(device.get(), "Framebuffer Graphics", vantle::RenderCommandListType::DIRECT),
          editor(host, std::make_unique<RecordingPanels>(panels)) {
        host.installed = &inspector;
        shared.swapChainWidth = 1280;
        shared.swapChainHeight = 720;
        edited.userConfig = &user;
        edited.emulatorConfig = &emulator;
        edited.enhancementConfig = &enhancement;
        edited.sharedResources = &shared;
        edited.userConfigSaveRequested = &saveRequested;
        edited.frame.camera = &camera;
        edited.frame.input = &input;
        edited.frame.workload = &workload;
        edited.frame.vi = &vi;
        edited.frame.worker = &worker;
        inspector.newFrame();
        context = ImGui::GetCurrentContext();
        inspector.endFrame();
        // The window is laid out, then kept in the bottom-left corner, away from where the
        // tests move the mouse unless they aim at it.
        frame({1270.0f, 710.0f});
        frame({1270.0f, 710.0f});
        inspector.newFrame();
        ImGui::SetWindowPos("Game editor", ImVec2(20.0f, 500.0f));
        ImGui::SetWindowSize("Game editor", ImVec2(300.0f, 200.0f));
        inspector.endFrame();
        frame({1270.0f, 710.0f});
    }

    std::unique_ptr<vantle::RenderSwapChain> makeSwapChain() {
        vantle::RenderSwapChainDesc desc;
        desc.textureCount = 2;
        desc.format = vantle::RenderFormat::B8G8R8A8_UNORM;
        auto chain = queue->createSwapChain(desc);
        chain->resize();
        return chain;
    }

    // One inspection with the mouse at `mouse` and the right button held or not (a button held
    // in a frame after one where it was not is a click).
    void frame(float2 mouse, bool rightButton = false) {
        ImGui::SetCurrentContext(context);
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(mouse.x, mouse.y);
        io.MouseDown[ImGuiMouseButton_Right] = rightButton;
        editor.inspectEdited(edited);
    }

    // A right click: pressed in one frame, released in the next.
    void rightClick(float2 mouse) {
        frame(mouse, true);
        frame(mouse, false);
    }

    ImGuiWindow* editorWindow() {
        ImGui::SetCurrentContext(context);
        return ImGui::FindWindowByName("Game editor");
    }

    bool overEditorWindow(float2 point) {
        ImGuiWindow* window = editorWindow();
        return window != nullptr && window->Rect().Contains(ImVec2(point.x, point.y));
    }

    ImGuiTabBar* tabBar() {
        ImGui::SetCurrentContext(context);
        return context->TabBars.TryGetMapData(0);
    }

    ImGuiID tabId(const char* name) {
        ImGuiTabBar* bar = tabBar();
        for (const ImGuiTabItem& tab : bar->Tabs) {
            if (std::string(bar->GetTabName(&tab)) == name) {
                return tab.ID;
            }
        }
        return 0;
    }

    std::shared_ptr<test_support::RenderCallLog> log;
    std::unique_ptr<vantle::RenderInterface> renderInterface;
    std::unique_ptr<vantle::RenderDevice> device;
    std::unique_ptr<vantle::RenderCommandQueue> queue;
    std::unique_ptr<vantle::RenderSwapChain> swapChain;
    Ulvo::Inspector inspector;
    Ulvo::RenderWorker worker;
    FakeHost host;
    RecordingPanels::Log panels;
    Ulvo::GameEditor editor;
    ImGuiContext* context = nullptr;
    Ulvo::UserConfiguration user;
    Ulvo::EmulatorConfiguration emulator;
    Ulvo::EnhancementConfiguration enhancement;
    Ulvo::SharedResources shared;
    bool saveRequested = false;
    Ulvo::DebuggerCamera camera;
    test_support::FakeInputDevices input;
    Ulvo::Workload workload;
    Ulvo::VI vi = picture(320, 474);
    Ulvo::EditedState edited;
};

// Where a window position lands in the VI framebuffer. On the 1280 x 720 swap chain a 4:3
// picture is 960 x 720 from x = 160; a picture twice as wide as tall in its scale fills the width
// and is 480 high from y = 120.
TEST(CursorInFramebuffer, MapsTheWindowPositionThroughThePicturesViewport) {
    const Ulvo::VI picture320 = picture(320, 474);
    const Ulvo::VI picture640 = picture(640, 954);
    const Ulvo::VI wideVI = picture(320, 234);  // 320 x 120 lines
    ASSERT_EQ(picture320.fbSize(), (Ulvo::uint2{320, 240}));
    ASSERT_EQ(picture640.fbSize(), (Ulvo::uint2{640, 480}));
    ASSERT_EQ(wideVI.fbSize(), (Ulvo::uint2{320, 120}));
    const Ulvo::PicturePlacement plain{1280, 720, {1.0f, 1.0f}, 1, false};
    struct Case {
        const char* name;
        Ulvo::VI vi;
        Ulvo::PicturePlacement placement;
        float2 mouse;
        float2 expected;
    };
    const Case cases[] = {
        {"top-left corner of the picture", picture320, plain, {160, 0}, {0, 0}},
        {"bottom-right corner", picture320, plain, {1120, 720}, {320, 240}},
        {"centre", picture320, plain, {640, 360}, {160, 120}},
        {"inside", picture320, plain, {400, 180}, {80, 60}},
        {"a larger framebuffer in the same picture", picture640, plain, {400, 180}, {160, 120}},
        {"downsampled: the picture stays where it is", picture320, {1280, 720, {1, 1}, 4, false}, {400, 180}, {80, 60}},
        {"scaled alike on both axes", picture320, {1280, 720, {3, 3}, 2, false}, {400, 180}, {80, 60}},
        {"expanded aspect: centre", picture320, {1280, 720, {2, 1}, 1, false}, {640, 360}, {160, 120}},
        {"expanded aspect: the picture's right edge is beyond the framebuffer",
         picture320,
         {1280, 720, {2, 1}, 1, false},
         {1280, 120},
         {480, 0}},
        {"expanded aspect: left of centre", picture320, {1280, 720, {2, 1}, 1, false}, {320, 600}, {0, 240}},
        {"the VI's own size placed", wideVI, {1280, 720, {1, 1}, 1, true}, {1280, 600}, {320, 120}},
        {"the VI's own size placed, top-left", wideVI, {1280, 720, {1, 1}, 1, true}, {0, 120}, {0, 0}},
        {"320 x 240 placed for a wide VI", wideVI, plain, {1120, 720}, {320, 120}},
        {"outside the picture, left of it", picture320, plain, {0, 0}, {-160.0f / 3.0f, 0}},
        {"outside the picture, right of it", picture320, plain, {1280, 720}, {320 + 160.0f / 3.0f, 240}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<float2> cursor = Ulvo::cursorInFramebuffer(c.mouse, c.vi, c.placement);
        ASSERT_TRUE(cursor.has_value());
        EXPECT_NEAR(cursor->x, c.expected.x, 1e-3f);
        EXPECT_NEAR(cursor->y, c.expected.y, 1e-3f);
    }
}

TEST(CursorInFramebuffer, NothingMapsWithoutAPictureOrASwapChain) {
    const Ulvo::VI picture320 = picture(320, 474);
    const Ulvo::VI blank;
    ASSERT_EQ(blank.fbSize(), (Ulvo::uint2{0, 0}));
    const Ulvo::PicturePlacement plain{1280, 720, {1.0f, 1.0f}, 1, false};
    EXPECT_FALSE(Ulvo::cursorInFramebuffer({640, 360}, blank, plain));
    EXPECT_FALSE(Ulvo::cursorInFramebuffer({640, 360}, picture320, {0, 0, {1, 1}, 1, false}));
    EXPECT_FALSE(Ulvo::cursorInFramebuffer({640, 360}, picture320, {1280, 0, {1, 1}, 1, false}));
    EXPECT_FALSE(Ulvo::cursorInFramebuffer({640, 360}, picture320, {1280, 720, {1, 0}, 1, false}));
}

// The placement is read as the present thread reads it: the swap chain's size, the resolution
// scale and the black-border setting of the shared resources, with the user's downsample.
TEST(CursorInFramebuffer, PlacementComesFromTheSharedResourcesAndTheUserConfiguration) {
    Ulvo::SharedResources shared;
    shared.swapChainWidth = 1920;
    shared.swapChainHeight = 1080;
    shared.resolutionScale = {3.0f, 2.0f};
    shared.enhancementConfig.removeBlackBorders = true;
    Ulvo::UserConfiguration user;
    user.downsampleMultiplier = 2;
    Ulvo::PicturePlacement placement = Ulvo::readPicturePlacement(shared, user);
    EXPECT_EQ(placement.swapChainWidth, 1920u);
    EXPECT_EQ(placement.swapChainHeight, 1080u);
    EXPECT_EQ(placement.resolutionScale, (float2{3.0f, 2.0f}));
    EXPECT_TRUE(placement.useVISize);
    EXPECT_EQ(placement.downsampleMultiplier, 2u);

    user.downsampleMultiplier = 0;  // not validated yet: taken as 1
    EXPECT_EQ(Ulvo::readPicturePlacement(shared, user).downsampleMultiplier, 1u);
}

TEST_F(GameEditorDebuggerTest, ARightClickPicksAtTheCursorInTheFramebuffer) {
    const float2 mouse{400, 180};
    ASSERT_FALSE(overEditorWindow(mouse));
    const int popupsBefore = panels.popups;
    rightClick(mouse);
    ASSERT_EQ(panels.picks.size(), 1u) << "one pick per click, none while the button is held";
    EXPECT_NEAR(panels.picks[0].x, 80.0f, 1e-3f);
    EXPECT_NEAR(panels.picks[0].y, 60.0f, 1e-3f);
    EXPECT_EQ(panels.pickedWorkload, &workload);
    EXPECT_EQ(panels.popups, popupsBefore + 2) << "the popup is drawn in every frame";

    // The swap chain's size is the shared resources' one, not the window's.
    shared.swapChainWidth = 640;
    shared.swapChainHeight = 480;
    rightClick({320, 240});
    ASSERT_EQ(panels.picks.size(), 2u);
    EXPECT_NEAR(panels.picks[1].x, 160.0f, 1e-3f);
    EXPECT_NEAR(panels.picks[1].y, 120.0f, 1e-3f);
}

TEST_F(GameEditorDebuggerTest, ARightClickTheUIWantsDoesNotPick) {
    ImGuiWindow* window = editorWindow();
    ASSERT_NE(window, nullptr);
    const ImVec2 centre = window->Rect().GetCenter();
    rightClick({centre.x, centre.y});
    EXPECT_TRUE(panels.picks.empty());

    // Nor does a click without a picture to map it into.
    vi = Ulvo::VI{};
    rightClick({1200, 700});
    EXPECT_TRUE(panels.picks.empty());
}

TEST_F(GameEditorDebuggerTest, AChosenCallSelectsTheDebuggerTabInTheSameFrame) {
    ASSERT_NE(tabBar(), nullptr);
    const ImGuiID debuggerTab = tabId("Debugger");
    ASSERT_NE(debuggerTab, 0u);
    EXPECT_NE(tabBar()->SelectedTabId, debuggerTab);
    frame({1200, 700});
    EXPECT_EQ(panels.draws, 0) << "the Debugger tab is not shown before a pick";

    panels.popupChoosesCall = true;
    frame({1200, 700});
    // The selection is asked for in the frame of the choice; ImGui shows the tab from the next.
    EXPECT_EQ(tabBar()->NextSelectedTabId, debuggerTab);
    panels.popupChoosesCall = false;
    frame({1200, 700});
    EXPECT_EQ(tabBar()->SelectedTabId, debuggerTab);
    EXPECT_EQ(panels.draws, 1);
    EXPECT_EQ(panels.drawnWorkload, &workload);
    EXPECT_EQ(panels.drawnVI, &vi);
    EXPECT_EQ(panels.drawnWorker, edited.frame.worker);
    EXPECT_TRUE(panels.presetKeys.empty()) << "no preset was asked for";
}

TEST_F(GameEditorDebuggerTest, APresetAskedForInTheTabReachesThePresetEditorWithItsKey) {
    panels.popupChoosesCall = true;
    frame({1200, 700});
    panels.popupChoosesCall = false;
    Ulvo::DrawCallKey key;
    key.tmemHashes[0] = 0x0123456789ABCDEFull;
    key.tmemHashes[7] = 42;
    key.combineL = 0xFC121824;
    key.otherModeH = 0xEF082C10;
    key.geometryMode = 0x00220405;
    panels.presetAskedFor = key;
    frame({1200, 700});
    ASSERT_EQ(panels.presetKeys.size(), 1u);
    EXPECT_EQ(panels.presetKeys[0], key);
}

TEST_F(GameEditorDebuggerTest, ANewInspectorSwitchesTheFreeCameraOffAndTakesTheFlag) {
    camera = cameraOnZ();
    frame({1200, 700});
    EXPECT_TRUE(camera.enabled) << "no new inspector: the camera stays on";

    host.inspectorCreated = true;
    frame({1200, 700});
    EXPECT_FALSE(camera.enabled);
    EXPECT_FALSE(host.inspectorCreated);
}

// The camera moves by the cursor's motion since the last frame in display sizes (the swap
// chain's 1280 x 720 here), with the middle button held.
TEST_F(GameEditorDebuggerTest, TheFreeCameraMovesWithTheMouseSinceTheLastFrame) {
    const float2 from{900, 100};
    const float2 to{900 + 320, 100 + 180};
    ASSERT_FALSE(overEditorWindow(from));
    ASSERT_FALSE(overEditorWindow(to));
    camera = cameraOnZ();
    frame(from);
    EXPECT_EQ(camera.view, cameraOnZ().view) << "the middle button is up";

    input.held_keys = {platform::virtual_key::middle_button};
    frame(to);
    Ulvo::DebuggerCamera expected = cameraOnZ();
    int2 lastCursor{900, 100};
    Ulvo::DebuggerCameraControls panning;
    panning.middleButtonDown = true;
    expected.update(lastCursor, {1220, 280}, {1280, 720}, panning);
    EXPECT_EQ(camera.view, expected.view);
    EXPECT_EQ(camera.inverseView, expected.inverseView);
    // A quarter display each way pans by half a unit each way.
    EXPECT_NEAR(camera.inverseView[3].x, -0.5f, 1e-5f);
    EXPECT_NEAR(camera.inverseView[3].y, 0.5f, 1e-5f);

    // With left Ctrl it dollies from where the cursor was last.
    input.held_keys = {platform::virtual_key::middle_button, 0xA2};
    frame({1220 + 640, 280});
    EXPECT_NEAR(camera.inverseView[3].z, 9.0f, 1e-5f);

    // A camera switched off stays where it is.
    camera.enabled = false;
    const Ulvo::float4x4 view = camera.view;
    frame({100, 100});
    EXPECT_EQ(camera.view, view);
}

TEST_F(GameEditorDebuggerTest, TheCameraDoesNotMoveWhileTheUIHasTheMouse) {
    ImGuiWindow* window = editorWindow();
    ASSERT_NE(window, nullptr);
    const ImVec2 inside = window->Rect().GetCenter();
    camera = cameraOnZ();
    frame({inside.x, inside.y});
    input.held_keys = {platform::virtual_key::middle_button};
    frame({inside.x + 5, inside.y + 5});
    EXPECT_EQ(camera.view, cameraOnZ().view);
}

// The product's panels: the Debugger tab and a right click over a call of the workload open the
// pick popup naming it; choosing its line selects the Debugger tab; nothing is pending.
TEST_F(GameEditorDebuggerTest, TheProductsPanelsPickAndShowTheCallUnderTheCursor) {
    Ulvo::DebuggerState debugger;
    Ulvo::DrawCallLibraryInspector presets;
    Ulvo::GameEditor product(host, Ulvo::createDebuggerPanels(debugger, presets, nullptr));
    workload.framebufferPairs.resize(1);
    workload.framebufferPairCount = 1;
    Ulvo::Projection& projection = workload.framebufferPairs[0].projections.emplace_back();
    workload.framebufferPairs[0].projectionCount = 1;
    projection.type = Ulvo::ProjectionType::Rectangle;
    Ulvo::DrawCall& call = projection.drawCalls.emplace_back();
    projection.drawCallCount = 1;
    call.rect = Ulvo::FixedRect(0, 0, 320 * 4, 240 * 4);  // the whole framebuffer
    auto productFrame = [&](float2 mouse, bool leftButton, bool rightButton) {
        ImGui::SetCurrentContext(context);
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(mouse.x, mouse.y);
        io.MouseDown[ImGuiMouseButton_Left] = leftButton;
        io.MouseDown[ImGuiMouseButton_Right] = rightButton;
        product.inspectEdited(edited);
    };
    testing::internal::CaptureStderr();
    productFrame({1270.0f, 710.0f}, false, false);
    productFrame({1270.0f, 710.0f}, false, false);
    productFrame({640.0f, 200.0f}, false, true);
    productFrame({640.0f, 200.0f}, false, false);
    ASSERT_EQ(context->OpenPopupStack.Size, 1);
    ImGuiWindow* popup = context->OpenPopupStack[0].Window;
    ASSERT_NE(popup, nullptr);
    // The popup's only line: under the mouse it gives the call the hover colour.
    const ImVec2 line(popup->Pos.x + popup->WindowPadding.x + 4.0f, popup->Pos.y + popup->WindowPadding.y + 4.0f);
    productFrame({line.x, line.y}, false, false);
    productFrame({line.x, line.y}, false, false);
    EXPECT_EQ(call.highlightColor, 0xFF00FF7Fu);
    productFrame({line.x, line.y}, true, false);
    productFrame({line.x, line.y}, false, false);
    EXPECT_EQ(context->OpenPopupStack.Size, 0);
    productFrame({1270.0f, 710.0f}, false, false);
    ImGuiTabBar* bar = tabBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->SelectedTabId, tabId("Debugger"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("[pending]"), std::string::npos) << err;
}

}  // namespace

}  // namespace game_editor_debugger_test
