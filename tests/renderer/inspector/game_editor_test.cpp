// The game editor window over an inert inspector (no window, a recording swap chain for its
// size): the frame under the inspector mutex with every exit releasing it, the host's user UI
// drawn instead of the window, the window and its tabs, the multisampling update after the lock
// is released, the publication of changed records and the texts the window computes.
#include "ulvo/game_editor.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/recording_render_backend.h"
#include "ulvo/draw_call_library_inspector.h"
#include "ulvo/inspector.h"
#include "ulvo/shared_resources.h"
#include "ulvo/state.h"

namespace game_editor_test {

namespace {

using API = Ulvo::UserConfiguration::GraphicsAPI;
using Ulvo::UserConfiguration;

// Whether another thread can take the mutex now (a recursive mutex held by this thread would
// still be taken by this thread).
bool freeForOtherThreads(std::recursive_mutex& mutex) {
    // The launch policy forces a real thread. A deferred task would run inside get() on the
    // calling thread, which may own the mutex and would then take it again. get() also waits for
    // the task, so the reference to the mutex stays valid.
    return std::async(std::launch::async,
                      [&mutex] {
                          if (!mutex.try_lock()) {
                              return false;
                          }
                          mutex.unlock();
                          return true;
                      })
        .get();
}

// Stands in for the application and records what the editor does to it: how often multisampling
// was updated and which locks were free at that moment.
class FakeHost final : public Ulvo::GameEditorHost {
public:
    std::recursive_mutex& inspectorMutex() override {
        return mutex;
    }
    Ulvo::Inspector* inspector() override {
        return installed;
    }
    bool takeInspectorCreated() override {
        // The editor calls this while it draws its window, which makes it the place to run a
        // test's code in the middle of a frame, under the locks.
        if (duringWindow) {
            duringWindow();
        }
        return false;
    }
    void updateMultisampling() override {
        // The state of the locks is taken here, during the call, because after inspectEdited has
        // returned they would be free in either case. Without an installed inspector there is no
        // second lock to test, so that check passes.
        multisamplingUpdates++;
        lockFreeAtUpdate = freeForOtherThreads(mutex);
        inspectorLockFreeAtUpdate = installed == nullptr || inspectorFreeAfterFrame();
    }
    API runningGraphicsAPI() const override {
        return API::Vulkan;
    }
    std::atomic<bool>* ubershadersOnlyFlag() override {
        return &ubershadersOnly;
    }
    std::atomic<bool>* viewUbershadersFlag() override {
        return &viewUbershaders;
    }
    Ulvo::FileDialog* fileDialog() override {
        return nullptr;
    }
    Ulvo::WorkerTimers workerTimers() override {
        return {};
    }

    // The inspector's own lock is free when another thread can run a frame of it.
    bool inspectorFreeAfterFrame() {
        return std::async(std::launch::async, [this] {
                   installed->newFrame();
                   installed->endFrame();
                   return true;
               }).wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    }

    std::recursive_mutex mutex;
    // Not owned. The fixture points it at its own inspector, and a test sets it to null to play a
    // host without one.
    Ulvo::Inspector* installed = nullptr;
    // Runs inside the window, as the user's edit would (stands for a control's change).
    std::function<void()> duringWindow;
    std::atomic<bool> ubershadersOnly{false};
    std::atomic<bool> viewUbershaders{false};
    int multisamplingUpdates = 0;
    bool lockFreeAtUpdate = false;
    bool inspectorLockFreeAtUpdate = false;
};

class GameEditorTest : public testing::Test {
protected:
    // The members are built in the order of their declarations, and each initialiser here uses
    // earlier ones: the device needs the interface, the swap chain the device, the inspector both,
    // and the editor the host and the panels' state.
    GameEditorTest()
        : log(std::make_shared<test_support::RenderCallLog>()),
          renderInterface(test_support::CreateRecordingInterface(log)),
          device(renderInterface->createDevice("")),
          swapChain(makeSwapChain()),
          inspector(device.get(), swapChain.get(), API::Vulkan, nullptr),
          editor(host, Ulvo::createDebuggerPanels(debugger, drawCallPresets, nullptr)) {
        host.installed = &inspector;
        // The flags start in the state of a configuration that is already applied, so a
        // publication has to flip them to be noticed.
        shared.userConfigChanged = false;
        shared.discardFramebuffers = false;
        shared.userConfigApplied = true;
        // The edited state points into the fixture, so a change made to user or emulator during a
        // frame is what the editor sees.
        edited.userConfig = &user;
        edited.emulatorConfig = &emulator;
        edited.enhancementConfig = &enhancement;
        edited.sharedResources = &shared;
        edited.userConfigSaveRequested = &saveRequested;
        edited.device = device.get();
    }

    // Runs inside the constructor's initialiser list, so it may only use members declared before
    // swapChain: device and queues.
    std::unique_ptr<vantle::RenderSwapChain> makeSwapChain() {
        auto queue = device->createCommandQueue(vantle::RenderCommandListType::DIRECT);
        vantle::RenderSwapChainDesc desc;
        desc.textureCount = 2;
        desc.format = vantle::RenderFormat::B8G8R8A8_UNORM;
        auto chain = queue->createSwapChain(desc);
        chain->resize();
        // The queue is kept in the fixture, because it would otherwise be destroyed on return
        // while the chain created from it lives on.
        queues.push_back(std::move(queue));
        return chain;
    }

    // contextOf() runs one more frame, at whose start ImGui moves a window's Active flag to
    // WasActive. The answer is therefore about the frame just before the call: a second call in a
    // row would find a frame without the editor window and give false.
    bool windowExists() {
        ImGui::SetCurrentContext(contextOf());
        ImGuiWindow* window = ImGui::FindWindowByName("Game editor");
        return window != nullptr && window->WasActive;
    }

    // The inspector's context: the current one after a frame of it.
    ImGuiContext* contextOf() {
        inspector.newFrame();
        ImGuiContext* context = ImGui::GetCurrentContext();
        inspector.endFrame();
        return context;
    }

    std::shared_ptr<test_support::RenderCallLog> log;
    std::unique_ptr<vantle::RenderInterface> renderInterface;
    std::unique_ptr<vantle::RenderDevice> device;
    // Declared before swapChain, both because makeSwapChain fills it while swapChain is being
    // built and because members are destroyed in reverse, so the chain goes before its queue.
    std::vector<std::unique_ptr<vantle::RenderCommandQueue>> queues;
    std::unique_ptr<vantle::RenderSwapChain> swapChain;
    Ulvo::Inspector inspector;
    FakeHost host;
    Ulvo::DebuggerState debugger;
    Ulvo::DrawCallLibraryInspector drawCallPresets;
    Ulvo::GameEditor editor;
    UserConfiguration user;
    Ulvo::EmulatorConfiguration emulator;
    Ulvo::EnhancementConfiguration enhancement;
    Ulvo::SharedResources shared;
    bool saveRequested = false;
    Ulvo::EditedState edited;
};

TEST_F(GameEditorTest, WithoutAnInspectorNothingIsDrawnOrPublished) {
    host.installed = nullptr;
    // A changed setting is waiting when the frame starts, so the checks show that it is not picked
    // up when there is no inspector.
    user.antialiasing = UserConfiguration::Antialiasing::MSAA4X;
    editor.inspectEdited(edited);
    EXPECT_TRUE(freeForOtherThreads(host.mutex));
    EXPECT_FALSE(saveRequested);
    EXPECT_FALSE(shared.userConfigChanged);
    EXPECT_EQ(host.multisamplingUpdates, 0);
}

TEST_F(GameEditorTest, TheHostsUserInterfaceReplacesTheWindow) {
    int calls = 0;
    inspector.userUI = [&] {
        calls++;
        EXPECT_FALSE(freeForOtherThreads(host.mutex)) << "drawn under the inspector mutex";
    };
    editor.inspectEdited(edited);
    EXPECT_EQ(calls, 1);
    // The lambda refers to the local counter, and the inspector outlives this test's body, so the
    // lambda is removed before the counter goes away.
    inspector.userUI = nullptr;
    EXPECT_FALSE(windowExists());
    EXPECT_TRUE(freeForOtherThreads(host.mutex));
}

TEST_F(GameEditorTest, DrawsTheGameEditorWithItsFourTabsInOrder) {
    testing::internal::CaptureStderr();
    editor.inspectEdited(edited);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(windowExists());
    ImGui::SetCurrentContext(contextOf());
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // ImGui keeps its tab bars in a pool between frames, so the bar can still be read after the
    // extra frames run by windowExists() and contextOf(). With one bar alive, slot 0 is the
    // editor's.
    ASSERT_EQ(g.TabBars.GetAliveCount(), 1);
    ImGuiTabBar* bar = g.TabBars.TryGetMapData(0);
    ASSERT_NE(bar, nullptr);
    std::vector<std::string> names;
    for (const ImGuiTabItem& tab : bar->Tabs) {
        names.emplace_back(bar->GetTabName(&tab));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Configuration", "Textures", "Debugger", "Render"}));
    EXPECT_TRUE(freeForOtherThreads(host.mutex));
    EXPECT_FALSE(saveRequested) << "nothing was changed";
    EXPECT_FALSE(shared.userConfigChanged);
}

TEST_F(GameEditorTest, AChangedSampleCountUpdatesMultisamplingAfterTheLocksAreReleased) {
    // The change has to happen inside the window, because the editor compares the sample count
    // from before the window with the one after it.
    host.duringWindow = [&] {
        user.antialiasing = UserConfiguration::Antialiasing::MSAA4X;
    };
    editor.inspectEdited(edited);
    EXPECT_EQ(host.multisamplingUpdates, 1);
    EXPECT_TRUE(host.lockFreeAtUpdate);
    EXPECT_TRUE(host.inspectorLockFreeAtUpdate);

    // The setting is still MSAA4X and so still differs from its default, yet nothing changes
    // during this second frame and the counter stays at 1.
    host.duringWindow = nullptr;
    editor.inspectEdited(edited);
    EXPECT_EQ(host.multisamplingUpdates, 1) << "an unchanged count updates nothing";
}

TEST_F(GameEditorTest, AnExceptionInsideTheWindowLeavesNoLockHeldAndTheNextFrameWorks) {
    // The exception leaves from the middle of an open ImGui window. inspectEdited has to catch it,
    // report its text on stderr, and close the frame and both locks on the way out.
    host.duringWindow = [] {
        throw std::runtime_error("boom");
    };
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(editor.inspectEdited(edited));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("boom"), std::string::npos);
    EXPECT_TRUE(freeForOtherThreads(host.mutex));
    EXPECT_TRUE(host.inspectorFreeAfterFrame());
    // With the hook gone the next frame has to draw the window normally, which it could not do if
    // the failed frame had been left open.
    host.duringWindow = nullptr;
    testing::internal::CaptureStderr();
    editor.inspectEdited(edited);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(windowExists());
}

// Each record is published only with its mark; a user change asks for ulvo.json to be saved and
// publishes a validated copy, discarding framebuffers only on a resolution change.
TEST_F(GameEditorTest, PublishesEachChangedRecordWithItsFlags) {
    struct Case {
        const char* name;
        Ulvo::EditorChanges changes;
        bool userPublished;
        bool discard;
        bool enhancementPublished;
        bool emulatorPublished;
    };
    // The resolution case sets only its own mark and still expects the user record to be
    // published, so a resolution change counts as a user change without userChanged.
    const Case cases[] = {
        {"nothing (Force Branch alone)", {}, false, false, false, false},
        {"user", {.userChanged = true}, true, false, false, false},
        {"resolution", {.resolutionChanged = true}, true, true, false, false},
        {"enhancement", {.enhancementChanged = true}, false, false, true, false},
        {"emulator", {.emulatorChanged = true}, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ulvo::SharedResources published;
        published.userConfigChanged = false;
        published.discardFramebuffers = false;
        published.userConfigApplied = true;
        UserConfiguration changedUser;
        changedUser.downsampleMultiplier = -5;  // out of range: validation clamps it
        changedUser.resolution = UserConfiguration::Resolution::Manual;
        // Every record is made to differ from its default, so a published copy can be told from
        // the untouched one in published. In the first case these differences exist without a
        // mark, and nothing may be copied.
        Ulvo::EnhancementConfiguration changedEnhancement;
        changedEnhancement.scaleLOD = !changedEnhancement.scaleLOD;
        changedEnhancement.forceBranch = !changedEnhancement.forceBranch;
        Ulvo::EmulatorConfiguration changedEmulator;
        changedEmulator.ditherNoise = !changedEmulator.ditherNoise;
        bool save = false;
        Ulvo::EditedState target{&changedUser, &changedEmulator, &changedEnhancement, &published, &save};

        Ulvo::GameEditor::publishChanges(target, c.changes);

        EXPECT_EQ(save, c.userPublished);
        EXPECT_EQ(published.userConfigChanged, c.userPublished);
        // A newly published user configuration counts as not yet applied, so this flag goes the
        // opposite way to userConfigChanged.
        EXPECT_EQ(published.userConfigApplied, !c.userPublished);
        EXPECT_EQ(published.discardFramebuffers, c.discard);
        if (c.userPublished) {
            // The expected value is validated here separately, so the comparison holds for the
            // whole record and not only for the multiplier that was out of range.
            UserConfiguration validated = changedUser;
            validated.validate();
            EXPECT_EQ(published.userConfig, validated);
            EXPECT_GE(published.userConfig.downsampleMultiplier, 1);
        } else {
            EXPECT_EQ(published.userConfig, UserConfiguration{});
        }
        // Comparing the equality with the expected flag checks both directions: a marked record
        // must arrive, and an unmarked one must not.
        EXPECT_EQ(published.enhancementConfig == changedEnhancement, c.enhancementPublished);
        EXPECT_EQ(published.emulatorConfig == changedEmulator, c.emulatorPublished);
    }
}

// Automatic resolves to Vulkan here; Metal is never available.
TEST(GameEditorTexts, GraphicsAPIMessages) {
    const std::string restart = "You must restart the application for this change to be applied.";
    const std::string unavailable = "This API is not available on this platform!";
    struct Case {
        API chosen;
        API running;
        std::string message;
    };
    // Availability is decided before the comparison with the running API, so Metal gives the same
    // message on both. Automatic is resolved first and then compared, so it is silent on Vulkan
    // and asks for a restart on D3D12.
    const Case cases[] = {
        {API::Metal, API::Vulkan, unavailable}, {API::Metal, API::D3D12, unavailable},
        {API::Vulkan, API::Vulkan, ""},         {API::D3D12, API::D3D12, ""},
        {API::Vulkan, API::D3D12, restart},     {API::D3D12, API::Vulkan, restart},
        {API::Automatic, API::Vulkan, ""},      {API::Automatic, API::D3D12, restart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.chosen) << " on " << static_cast<int>(c.running));
        EXPECT_EQ(Ulvo::graphicsAPIMessage(c.chosen, c.running), c.message);
    }
}

TEST(GameEditorTexts, AveragesAndRunningAPILines) {
    // 1000 / 16 is 62.5 frames per second. The average line ends with a line break, while the API
    // line below has none.
    EXPECT_EQ(Ulvo::averageLine("Display List (CPU)", 16.0), "Average Display List (CPU): 16.000000ms (62.5 FPS)\n");
    EXPECT_EQ(Ulvo::averageLine("Present (OS)", 4.0), "Average Present (OS): 4.000000ms (250.0 FPS)\n");
    EXPECT_EQ(Ulvo::runningAPILine(API::Vulkan), "Graphics API: Vulkan");
    EXPECT_EQ(Ulvo::runningAPILine(API::D3D12), "Graphics API: D3D12");
    EXPECT_EQ(Ulvo::runningAPILine(API::Metal), "Graphics API: Metal");
    // Automatic is a choice and not an API that can be running, so it has no name of its own here.
    EXPECT_EQ(Ulvo::runningAPILine(API::Automatic), "Graphics API: Unknown");
}

}  // namespace

}  // namespace game_editor_test
