// The Application between setup and end, over the recording backend: graphics tasks while the
// inspector's debugger holds the frame, when an inspector change reaches ulvo.json, the video
// registers a tick snapshots, antialiasing changes, the debug keys through the window's event
// filter, and the data folder's failures.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "application_fixture.h"
#include "platform/event_filter.h"
#include "state_fixture.h"
#include "support/child_process.h"
#include "support/temporary_folder.h"
#include "ulvo/inspector.h"
#include "ulvo/present_queue.h"
#include "ulvo/raster_shader_cache.h"
#include "ulvo/shared_resources.h"
#include "ulvo/state.h"
#include "ulvo/texture_cache.h"
#include "ulvo/workload_queue.h"

namespace application_tests {
namespace application_entry_points_test {
namespace {

namespace fs = std::filesystem;
using Ulvo::Application;
using Ulvo::UserConfiguration;
using Result = Application::SetupResult;

class ApplicationEntryPointsTest : public ApplicationTest {
protected:
    // An Application set up on the recording backend.
    std::unique_ptr<Application> setUpApplication(const fs::path& dataPath = {}) {
        auto application = makeApplication(dataPath);
        EXPECT_EQ(runSetup(*application).result, Result::Success);
        return application;
    }

    uint8_t* rdram() {
        return reinterpret_cast<uint8_t*>(memory_.data());
    }
};

// The user configuration stored in a ulvo.json.
UserConfiguration storedConfiguration(const fs::path& path) {
    UserConfiguration config;
    std::ifstream stream(path);
    EXPECT_TRUE(stream.is_open()) << path;
    EXPECT_TRUE(config.read(stream));
    return config;
}

TEST_F(ApplicationEntryPointsTest, APausedTaskRaisesItsInterruptsAndReadsNoCommand) {
    struct Case {
        bool isHLE;
        uint32_t interruptBits;
        int checks;
    };
    for (Case c : {Case{true, 0x21, 2}, Case{false, 0x20, 1}}) {
        SCOPED_TRACE(c.isHLE);
        auto application = setUpApplication();
        miInterrupt_ = 0;
        interruptChecks = 0;
        owned(*application).state()->debugger.paused = true;
        application->processDisplayLists(rdram(), 0x100, c.isHLE ? 0 : 0x200, c.isHLE);
        EXPECT_EQ(miInterrupt_, c.interruptBits);
        EXPECT_EQ(interruptChecks, c.checks);
        EXPECT_EQ(owned(*application).state()->displayListCounter, 0u);  // no list was begun

        // Held no longer, the task's list is read.
        owned(*application).state()->debugger.paused = false;
        miInterrupt_ = 0;
        application->processDisplayLists(rdram(), 0x100, c.isHLE ? 0 : 0x200, c.isHLE);
        EXPECT_EQ(owned(*application).state()->displayListCounter, 1u);
        EXPECT_EQ(miInterrupt_, c.isHLE ? 0x01u : 0u);  // the raw list has no full sync here
        application->end();
    }
}

TEST_F(ApplicationEntryPointsTest, AnInspectorChangeReachesUlvoJsonOnlyAfterTheWorkloadThreadTookIt) {
    test_support::TemporaryFolder folder;
    auto application = setUpApplication(folder.path());
    const fs::path file = folder.path() / "ulvo.json";
    // Setup wrote the configuration it started with, as there was no file.
    EXPECT_FALSE(storedConfiguration(file).developerMode);

    application->userConfig.developerMode = true;
    application->updateUserConfig(false);
    owned(*application).state()->userConfigSaveRequested = true;
    for (int task = 0; task < 2; task++) {
        application->processDisplayLists(rdram(), 0x100, 0x100, false);
    }
    EXPECT_FALSE(storedConfiguration(file).developerMode);
    EXPECT_TRUE(owned(*application).state()->userConfigSaveRequested);

    {
        // What the workload thread does when it takes the published configuration.
        std::lock_guard lock(owned(*application).sharedResources()->configMutex);
        owned(*application).sharedResources()->userConfigChanged = false;
        owned(*application).sharedResources()->userConfigApplied = true;
    }
    EXPECT_FALSE(storedConfiguration(file).developerMode);  // nothing is written between tasks
    application->processDisplayLists(rdram(), 0x100, 0x100, false);
    EXPECT_TRUE(storedConfiguration(file).developerMode);
    EXPECT_FALSE(owned(*application).state()->userConfigSaveRequested);
    application->end();
}

TEST_F(ApplicationEntryPointsTest, SetupReadsAnExistingFileAndRewritesOneThatDoesNotRead) {
    test_support::TemporaryFolder folder;
    const fs::path file = folder.path() / "ulvo.json";
    UserConfiguration stored;
    stored.developerMode = true;
    stored.antialiasing = UserConfiguration::Antialiasing::MSAA2X;
    stored.graphicsAPI = UserConfiguration::GraphicsAPI::Metal;  // validation makes it Automatic
    {
        std::ofstream stream(file);
        ASSERT_TRUE(stored.write(stream));
    }
    auto application = setUpApplication(folder.path());
    EXPECT_TRUE(application->userConfig.developerMode);
    EXPECT_EQ(application->userConfig.graphicsAPI, UserConfiguration::GraphicsAPI::Automatic);
    application.reset();

    {
        std::ofstream stream(file);
        stream << "{ not json";
    }
    application = setUpApplication(folder.path());
    EXPECT_EQ(application->userConfig, UserConfiguration{});
    EXPECT_EQ(storedConfiguration(file), UserConfiguration{});
}

TEST_F(ApplicationEntryPointsTest, AFailedSaveOfUlvoJsonIsReportedInOneLine) {
    test_support::TemporaryFolder folder;
    auto application = setUpApplication(folder.path());
    // A folder where the file should be: the safe writer cannot replace it.
    fs::remove(folder.path() / "ulvo.json");
    fs::create_directory(folder.path() / "ulvo.json");
    fs::create_directory(folder.path() / "ulvo.json" / "keep");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(application->saveConfiguration());
    const std::vector<std::string> err = test_support::lines_of(::testing::internal::GetCapturedStderr());
    ASSERT_EQ(err.size(), 1u);
    EXPECT_EQ(err[0],
              "[ulvo] Failed to save the user configuration to " + (folder.path() / "ulvo.json").string() + ".");
}

TEST_F(ApplicationEntryPointsTest, ADataFolderPathThatIsAFileLeavesTheRendererWithoutOne) {
    test_support::TemporaryFolder folder;
    const fs::path notAFolder = folder.path() / "data";
    std::ofstream(notAFolder) << "a file";
    for (const fs::path& dataPath : {notAFolder, notAFolder / "below"}) {
        SCOPED_TRACE(dataPath);
        ::testing::internal::CaptureStderr();
        auto application = makeApplication(dataPath);
        const std::vector<std::string> err = test_support::lines_of(::testing::internal::GetCapturedStderr());
        ASSERT_EQ(err.size(), 1u);
        EXPECT_NE(err[0].find("[ulvo] The data folder " + dataPath.string() + " cannot be used"), std::string::npos)
            << err[0];
        EXPECT_TRUE(application->paths().dataPath.empty());
        EXPECT_TRUE(application->paths().userConfigPath.empty());
        // It runs on without a file: nothing is read or written.
        EXPECT_EQ(runSetup(*application).result, Result::Success);
        EXPECT_FALSE(application->saveConfiguration());
        application.reset();
        EXPECT_TRUE(fs::is_regular_file(notAFolder));
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
    }
}

TEST_F(ApplicationEntryPointsTest, AScreenUpdateHandsTheStateTheMaskedVideoRegisters) {
    auto application = setUpApplication();
    for (uint32_t& reg : viRegisters_) {
        reg = 0xFFFFFFFF;
    }
    viRegisters_[0] = 0;  // blank: nothing is shown
    application->updateScreen();
    const Ulvo::VI& vi = owned(*application).state()->lastVI;
    EXPECT_EQ(vi.statusReg, 0u);
    EXPECT_EQ(vi.originReg, 0xFFFFFFu);
    EXPECT_EQ(vi.widthReg, 0xFFFu);
    EXPECT_EQ(vi.intrReg, 0x3FFu);
    EXPECT_EQ(vi.currentLineReg, 0x3FFu);
    EXPECT_EQ(vi.burstReg, 0xFFFFFFFFu);
    EXPECT_EQ(vi.vSyncReg, 0x3FFu);
    for (uint32_t value :
         {vi.hSyncReg, vi.leapReg, vi.hStartReg, vi.vStartReg, vi.vBurstReg, vi.xScaleReg, vi.yScaleReg}) {
        EXPECT_EQ(value, 0xFFFFFFFFu);
    }
    application->end();
}

TEST_F(ApplicationEntryPointsTest, AntialiasingChangesApplyOnlyWithProgrammableSampleLocations) {
    for (bool sampleLocations : {false, true}) {
        SCOPED_TRACE(sampleLocations);
        test_support::RecordingBackendSettings settings;
        settings.sampleCountsSupported = 0xF;
        settings.deviceCapabilities.sampleLocations = sampleLocations;
        vulkan = FakeApi{{settings}};
        // The State gets the recording pair recorder, so that the test sees it drop its targets.
        state_tests::CallLog stateLog;
        Ulvo::ApplicationFactories withRecordingState = factories();
        withRecordingState.createStateSubsystems = [&stateLog] {
            return std::make_unique<state_tests::RecordingStateSubsystems>(stateLog);
        };
        auto application = makeApplication({}, std::move(withRecordingState));
        ASSERT_EQ(runSetup(*application).result, Result::Success);
        Ulvo::RasterShaderUber* uberBefore = owned(*application).rasterShaderCache()->getUber();
        application->userConfig.antialiasing = UserConfiguration::Antialiasing::MSAA4X;
        application->updateUserConfig(false);
        application->updateMultisampling();
        // The setting is published either way.
        EXPECT_EQ(owned(*application).sharedResources()->userConfig.antialiasing,
                  UserConfiguration::Antialiasing::MSAA4X);
        const uint32_t samples = sampleLocations ? 4 : 1;
        EXPECT_EQ(owned(*application).sharedResources()->renderTargetManager.multisampling().sampleCount, samples);
        EXPECT_EQ(owned(*application).state()->renderTargets.multisampling().sampleCount, samples);
        EXPECT_EQ(owned(*application).rasterShaderCache()->getUber() != uberBefore, sampleLocations);
        EXPECT_EQ(owned(*application).sharedResources()->frameProgress[0].reset, sampleLocations);
        EXPECT_EQ(owned(*application).sharedResources()->frameProgress[1].reset, sampleLocations);
        EXPECT_EQ(std::count(stateLog.begin(), stateLog.end(), "framebufferRenderer.releaseDummyTargets()"),
                  sampleLocations ? 1 : 0);
        application->end();
    }
}

SDL_Event keyEvent(uint32_t type, uint32_t scancode) {
    SDL_Event event{};
    event.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    return event;
}

bool offer(Application& application, const SDL_Event& event) {
    return application.sdlEventFilter(platform::SystemEvent(&event));
}

// The three flags F2 to F4 flip.
struct DebugFlags {
    bool workload;
    bool presentFromRam;
    bool replacements;

    bool operator==(const DebugFlags&) const = default;
};

DebugFlags flagsOf(Application& application) {
    return {owned(application).workloadQueue()->debugFlag.load(),
            owned(application).presentQueue()->presentFromRam.load(),
            owned(application).textureCache()->textureMap.replacementsEnabled.load()};
}

TEST_F(ApplicationEntryPointsTest, FunctionKeysRunTheirDebugActionsAndAreConsumed) {
    auto application = setUpApplication();
    const DebugFlags initial{false, false, true};
    ASSERT_EQ(flagsOf(*application), initial);
    struct Case {
        const char* name;
        uint32_t type;
        uint32_t scancode;
        bool consumed;
        DebugFlags after;
    };
    const Case cases[] = {
        {"F2", SDL_KEYDOWN, SDL_SCANCODE_F2, true, {true, false, true}},
        {"F3", SDL_KEYDOWN, SDL_SCANCODE_F3, true, {true, true, true}},
        {"F4", SDL_KEYDOWN, SDL_SCANCODE_F4, true, {true, true, false}},
        {"F2 released", SDL_KEYUP, SDL_SCANCODE_F2, false, {true, true, false}},
        {"F5", SDL_KEYDOWN, SDL_SCANCODE_F5, false, {true, true, false}},
        {"Escape", SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, false, {true, true, false}},
        {"F2 again", SDL_KEYDOWN, SDL_SCANCODE_F2, true, {false, true, false}},
        {"F3 again", SDL_KEYDOWN, SDL_SCANCODE_F3, true, {false, false, false}},
        {"F4 again", SDL_KEYDOWN, SDL_SCANCODE_F4, true, {false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(offer(*application, keyEvent(c.type, c.scancode)), c.consumed);
        EXPECT_EQ(flagsOf(*application), c.after);
    }
    application->end();
}

TEST_F(ApplicationEntryPointsTest, F1WithoutDeveloperModeSaysWhyAndIsConsumed) {
    auto application = setUpApplication();
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(offer(*application, keyEvent(SDL_KEYDOWN, SDL_SCANCODE_F1)));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Inspector is not available: developer mode is not enabled in the configuration.\n");
    EXPECT_EQ(owned(*application).presentQueue()->inspector, nullptr);
    EXPECT_FALSE(owned(*application).inspectorCreated());
    EXPECT_FALSE(application->usesEventFilters());
    application->end();
}

// The host's interface (its options overlay) is on the screen from the start: F1 opens the
// renderer's own inspector in its place at once, and the next F1 brings the host's back.
TEST_F(ApplicationEntryPointsTest, F1OpensTheRenderersInspectorInPlaceOfTheHostsAndTheNextBringsTheHostsBack) {
    auto application = setUpApplication();
    application->userConfig.developerMode = true;
    EXPECT_TRUE(application->usesEventFilters());
    int hostFrames = 0;
    int hostInputs = 0;
    application->installUserInterface(
        [&] {
            ++hostFrames;
        },
        [&] {
            ++hostInputs;
        });
    const auto shown = [&]() -> Ulvo::Inspector* {
        return owned(*application).presentQueue()->inspector.get();
    };
    ASSERT_NE(shown(), nullptr);
    ASSERT_TRUE(shown()->userUI);

    EXPECT_TRUE(offer(*application, keyEvent(SDL_KEYDOWN, SDL_SCANCODE_F1)));
    ASSERT_NE(shown(), nullptr);
    EXPECT_FALSE(shown()->userUI);
    EXPECT_FALSE(shown()->userInput);
    EXPECT_TRUE(owned(*application).inspectorCreated());
    // An inspector that does not take the key leaves F2 to the debug keys.
    EXPECT_TRUE(offer(*application, keyEvent(SDL_KEYDOWN, SDL_SCANCODE_F2)));
    EXPECT_TRUE(owned(*application).workloadQueue()->debugFlag.load());

    EXPECT_TRUE(offer(*application, keyEvent(SDL_KEYDOWN, SDL_SCANCODE_F1)));
    ASSERT_NE(shown(), nullptr);
    ASSERT_TRUE(shown()->userUI);
    ASSERT_TRUE(shown()->userInput);
    shown()->userUI();
    shown()->userInput();
    EXPECT_EQ(hostFrames, 1);
    EXPECT_EQ(hostInputs, 1);
    application->end();
}

// Without a host interface F1 opens the renderer's inspector and the next F1 closes it.
TEST_F(ApplicationEntryPointsTest, WithoutAHostInterfaceASecondF1ClosesTheInspector) {
    auto application = setUpApplication();
    application->userConfig.developerMode = true;
    EXPECT_TRUE(offer(*application, keyEvent(SDL_KEYDOWN, SDL_SCANCODE_F1)));
    ASSERT_NE(owned(*application).presentQueue()->inspector, nullptr);
    EXPECT_FALSE(owned(*application).presentQueue()->inspector->userUI);
    EXPECT_TRUE(offer(*application, keyEvent(SDL_KEYDOWN, SDL_SCANCODE_F1)));
    EXPECT_EQ(owned(*application).presentQueue()->inspector, nullptr);
    application->end();
}

// The inspector F1 opens starts with the debugger's free camera off: the game editor's next
// inspection takes the Application's inspectorCreated flag and switches the State's camera off.
TEST_F(ApplicationEntryPointsTest, AnInspectorOpenedByF1SwitchesTheFreeCameraOff) {
    auto application = setUpApplication();
    application->userConfig.developerMode = true;
    owned(*application).state()->debugger.camera.enabled = true;
    EXPECT_TRUE(offer(*application, keyEvent(SDL_KEYDOWN, SDL_SCANCODE_F1)));
    ASSERT_NE(owned(*application).presentQueue()->inspector, nullptr);
    ASSERT_TRUE(owned(*application).inspectorCreated());
    owned(*application).state()->inspect();
    EXPECT_FALSE(owned(*application).inspectorCreated());
    EXPECT_FALSE(owned(*application).state()->debugger.camera.enabled);

    // Turned on again, it stays on while the same inspector is open.
    owned(*application).state()->debugger.camera.enabled = true;
    owned(*application).state()->inspect();
    EXPECT_TRUE(owned(*application).state()->debugger.camera.enabled);
    application->end();
}

TEST_F(ApplicationEntryPointsTest, ScreenUpdatesRouteTheWindowsEventsOnlyInDeveloperMode) {
    for (bool developerMode : {false, true}) {
        SCOPED_TRACE(developerMode);
        auto application = setUpApplication();
        ASSERT_NE(owned(*application).appWindow()->windowHandle(), nullptr);
        application->userConfig.developerMode = developerMode;
        application->updateScreen();  // installs the window's event filter when it is wanted
        // A key queued to the window system passes the filter at once, on this thread.
        SDL_Event event = keyEvent(SDL_KEYDOWN, SDL_SCANCODE_F3);
        ASSERT_GE(SDL_PushEvent(&event), 0);
        EXPECT_EQ(owned(*application).presentQueue()->presentFromRam.load(), developerMode);
        application->end();
    }
}

// A frame's full sync hands its workload to the workload thread, which turns it into a frame:
// the wait for the workload returns and the program goes on.
// In developer mode the full sync also builds the Game editor's frame first (nothing to draw
// while no inspector is open).
TEST_F(ApplicationEntryPointsTest, AFullSyncIsRecordedByTheWorkloadThread) {
    for (bool developerMode : {false, true}) {
        SCOPED_TRACE(developerMode);
        const test_support::ChildOutcome child = test_support::run_in_child([this, developerMode] {
            unsetenv("DISPLAY");  // no window: the recording device presents nowhere
            auto application = makeApplication();
            if (application->setup() != Result::Success) {
                return;
            }
            application->userConfig.developerMode = developerMode;
            // Raw display-processor commands: a full sync (0x29) and nothing else.
            memory_[0x1000 / 4] = 0x29000000;
            memory_[0x1004 / 4] = 0;
            application->processDisplayLists(rdram(), 0x1000, 0x1008, false);
            owned(*application).workloadQueue()->waitForWorkloadId(1);
            owned(*application).workloadQueue()->waitForIdle();
            std::printf("the full sync was recorded\n");
            application->end();
        });
        EXPECT_TRUE(child.exited);
        EXPECT_EQ(child.exit_status, 0) << child.err;
        EXPECT_NE(child.out.find("the full sync was recorded"), std::string::npos) << child.err;
    }
}

}  // namespace
}  // namespace application_entry_points_test
}  // namespace application_tests
