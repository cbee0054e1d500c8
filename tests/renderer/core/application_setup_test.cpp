// The Application's set-up over fake graphics interfaces (the recording backend): which API and
// device it ends with, the fallbacks and vendor workarounds with their messages and codes, and
// what it derives from the device and the machine (antialiasing, colour precision, hardware
// resolve, worker threads, the texture-pack budget). Windowed: the Application opens its own
// window on the test's display.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "application_fixture.h"
#include "ulvo/raster_shader_cache.h"
#include "ulvo/shader_library.h"
#include "ulvo/shared_resources.h"
#include "ulvo/texture_cache.h"

namespace application_tests {
namespace application_setup_test {
namespace {

using Ulvo::Application;
using Ulvo::UserConfiguration;
using API = UserConfiguration::GraphicsAPI;
using Result = Application::SetupResult;
using test_support::RecordingBackendSettings;
using Interfaces = std::vector<std::optional<RecordingBackendSettings>>;

constexpr uint64_t MiB = 1ull << 20;

// The defaults give 1024 MiB of video memory; a test that depends on the amount overwrites it
// afterwards.
RecordingBackendSettings deviceOf(uint32_t vendor, uint64_t driver, const std::string& name = "Recording Device") {
    RecordingBackendSettings settings;
    settings.deviceDescription.name = name;
    settings.deviceDescription.vendor = vendor;
    settings.deviceDescription.driverVersion = driver;
    settings.deviceDescription.dedicatedVideoMemory = 1024 * MiB;
    return settings;
}

// The vendor is none of the three that the workaround cases use (0x8086, 0x1002, 0x10DE), so a
// test on this device sees setup without vendor workarounds.
RecordingBackendSettings plainDevice() {
    return deviceOf(0x1234, 0x0001'0002'0003'0004ull);
}

// The interface exists but gives no device, so setup ends with GraphicsDeviceNotFound; with
// noInterface below it ends with GraphicsAPINotFound.
RecordingBackendSettings noDevice() {
    RecordingBackendSettings settings;
    settings.deviceCreationFails = true;
    return settings;
}

const std::optional<RecordingBackendSettings> noInterface = std::nullopt;

// The Intel and AMD pairs differ by one in the lowest group, so they pin the exact limit of each
// workaround: Intel 0x0843 falls back to Vulkan and 0x0844 stays on D3D12. Changing a limit in the
// renderer means moving both values of its pair.
constexpr uint64_t intelOld = 0x001F'0000'0065'0843ull;
constexpr uint64_t intelNew = 0x001F'0000'0065'0844ull;
constexpr uint64_t nvidiaOld = 0x001E'0000'000E'1D5Aull;
// On D3D12 this driver version is expected to turn hardware resolve off, while nvidiaOld keeps it
// on.
constexpr uint64_t nvidiaResolveFixed = 0x0020'0000'000F'19BEull;
constexpr uint64_t amdOld = 0x0018'0014'2B08'0004ull;
constexpr uint64_t amdNew = 0x0018'0014'2B08'0005ull;

const std::string vulkanFallback = "Unable to initialize a Vulkan device. Falling back to D3D12.";
const std::string noApi = "Unable to initialize graphics API.";
const std::string noDeviceFound = "Unable to find compatible graphics device.";
const std::string workaroundFallback = "Falling back to Vulkan due to device workaround.";
const std::string unknownApi = "Unknown Graphics API specified in configuration.";
const std::string metal = "Metal is not supported on this platform. Please select a different Graphics API.";

// One row of the table: what the two fake APIs offer, what the user configured, and what setup
// must return, print and call.
struct ApiCase {
    const char* name;
    API configured;
    // One entry for each call of the factory, the last repeating. Two entries let the first
    // attempt at Vulkan fail and the fallback to it succeed.
    Interfaces vulkan;
    Interfaces d3d12;
    Result result;
    API apiInUse;  // when the result is Success
    // The call counts prove which attempts were made: 0 means that the API was not touched, 2 that
    // setup came back to it after a workaround.
    int vulkanCalls;
    int d3d12Calls;
    // Must hold every known error message that the case prints, since the test also fails on a
    // known message that is missing here.
    std::vector<std::string> errLines;
    // Either empty or holding workaroundFallback: the test takes a list that is not empty as a
    // sign that this message is expected.
    std::vector<std::string> outLines;
    // Stands last with a default so that only the row expecting false has to name it.
    bool hardwareResolve = true;
};

// Uses the newer AMD driver so that the old-driver workaround cannot be what causes the fallback;
// with amdOld the row that stays on chosen D3D12 would fall back as well.
RecordingBackendSettings rx7900() {
    RecordingBackendSettings settings = deviceOf(0x1002, amdNew, "AMD Radeon RX 7900 XTX");
    settings.deviceCapabilities.largeDedicatedVideoMemory = true;  // the device prefers HDR output
    return settings;
}

// The rows cover the first choice, the vendor workarounds and then the workaround's own failures.
// Take the old NVIDIA driver under automatic: Vulkan call 1 gives no interface, D3D12 call 1 gives
// the NVIDIA device, the workaround rejects it, and Vulkan call 2 gives the plain device, hence
// the counts 2 and 1 and both fallback messages. The row with UINT64_MAX shows that an unknown
// version is not treated as a very new one. In the last two rows the Vulkan fallback fails and
// D3D12 is not tried again, so its count stays 1.
const std::vector<ApiCase> apiCases = {
    {"automatic without a Vulkan interface tries D3D12 once",
     API::Automatic,
     {noInterface},
     {plainDevice()},
     Result::Success,
     API::D3D12,
     1,
     1,
     {vulkanFallback},
     {}},
    {"automatic without a Vulkan device tries D3D12 once",
     API::Automatic,
     {noDevice()},
     {plainDevice()},
     Result::Success,
     API::D3D12,
     1,
     1,
     {vulkanFallback},
     {}},
    {"automatic with neither interface",
     API::Automatic,
     {noInterface},
     {noInterface},
     Result::GraphicsAPINotFound,
     API::D3D12,
     1,
     1,
     {vulkanFallback, noApi},
     {}},
    {"automatic with neither device",
     API::Automatic,
     {noDevice()},
     {noDevice()},
     Result::GraphicsDeviceNotFound,
     API::D3D12,
     1,
     1,
     {vulkanFallback, noDeviceFound},
     {}},
    {"configured Vulkan gets no second attempt",
     API::Vulkan,
     {noInterface},
     {plainDevice()},
     Result::GraphicsAPINotFound,
     API::Vulkan,
     1,
     0,
     {noApi},
     {}},
    {"configured D3D12 gets no second attempt",
     API::D3D12,
     {plainDevice()},
     {noDevice()},
     Result::GraphicsDeviceNotFound,
     API::D3D12,
     0,
     1,
     {noDeviceFound},
     {}},
    {"Metal without a configuration file",
     API::Metal,
     {plainDevice()},
     {plainDevice()},
     Result::InvalidGraphicsAPI,
     API::Metal,
     0,
     0,
     {metal},
     {}},
    {"a value outside the list",
     static_cast<API>(7),
     {plainDevice()},
     {plainDevice()},
     Result::InvalidGraphicsAPI,
     API::Metal,
     0,
     0,
     {unknownApi},
     {}},
    {"old Intel driver on chosen D3D12 falls back to Vulkan",
     API::D3D12,
     {plainDevice()},
     {deviceOf(0x8086, intelOld)},
     Result::Success,
     API::Vulkan,
     1,
     1,
     {},
     {workaroundFallback}},
    {"newer Intel driver stays on D3D12",
     API::D3D12,
     {plainDevice()},
     {deviceOf(0x8086, intelNew)},
     Result::Success,
     API::D3D12,
     0,
     1,
     {},
     {}},
    {"old AMD driver on chosen D3D12 falls back to Vulkan",
     API::D3D12,
     {plainDevice()},
     {deviceOf(0x1002, amdOld)},
     Result::Success,
     API::Vulkan,
     1,
     1,
     {},
     {workaroundFallback}},
    {"old NVIDIA driver on chosen D3D12 stays",
     API::D3D12,
     {plainDevice()},
     {deviceOf(0x10DE, nvidiaOld)},
     Result::Success,
     API::D3D12,
     0,
     1,
     {},
     {}},
    {"old NVIDIA driver under automatic falls back to Vulkan",
     API::Automatic,
     {noInterface, plainDevice()},
     {deviceOf(0x10DE, nvidiaOld)},
     Result::Success,
     API::Vulkan,
     2,
     1,
     {vulkanFallback},
     {workaroundFallback}},
    {"new NVIDIA driver on D3D12 resolves without hardware",
     API::D3D12,
     {plainDevice()},
     {deviceOf(0x10DE, nvidiaResolveFixed)},
     Result::Success,
     API::D3D12,
     0,
     1,
     {},
     {},
     false},
    {"unknown NVIDIA driver keeps hardware resolve",
     API::D3D12,
     {plainDevice()},
     {deviceOf(0x10DE, UINT64_MAX)},
     Result::Success,
     API::D3D12,
     0,
     1,
     {},
     {}},
    {"Radeon RX 7000 preferring HDR under automatic falls back",
     API::Automatic,
     {noInterface, plainDevice()},
     {rx7900()},
     Result::Success,
     API::Vulkan,
     2,
     1,
     {vulkanFallback},
     {workaroundFallback}},
    {"Radeon RX 7000 on chosen D3D12 stays",
     API::D3D12,
     {plainDevice()},
     {rx7900()},
     Result::Success,
     API::D3D12,
     0,
     1,
     {},
     {}},
    {"workaround fallback without a Vulkan interface",
     API::D3D12,
     {noInterface},
     {deviceOf(0x8086, intelOld)},
     Result::GraphicsAPINotFound,
     API::D3D12,
     1,
     1,
     {noApi},
     {workaroundFallback}},
    {"workaround fallback without a Vulkan device",
     API::D3D12,
     {noDevice()},
     {deviceOf(0x8086, intelOld)},
     Result::GraphicsDeviceNotFound,
     API::D3D12,
     1,
     1,
     {noDeviceFound},
     {workaroundFallback}},
};

class ApplicationSetupTest : public ApplicationTest {};

TEST_F(ApplicationSetupTest, ChoosesTheApiAndDeviceWithItsFallbacksAndWorkarounds) {
    for (const ApiCase& c : apiCases) {
        SCOPED_TRACE(c.name);
        // Replacing the whole FakeApi also sets its call count back to 0. Otherwise a case would
        // start at a later entry and the expected counts would be wrong.
        vulkan = FakeApi{c.vulkan};
        d3d12 = FakeApi{c.d3d12};
        auto application = makeApplication();
        // Has to be set between construction and setup, because setup chooses the API from it.
        application->userConfig.graphicsAPI = c.configured;
        const SetupOutcome outcome = runSetup(*application);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(vulkan.calls, c.vulkanCalls);
        EXPECT_EQ(d3d12.calls, c.d3d12Calls);
        // Lines are compared whole and in any order, and further output does not fail the case.
        for (const std::string& line : c.errLines) {
            EXPECT_TRUE(hasLine(outcome.err, line)) << line;
        }
        for (const std::string& line : c.outLines) {
            EXPECT_TRUE(hasLine(outcome.out, line)) << line;
        }
        // A message that does not belong to the case is not printed either.
        for (const std::string& line : {vulkanFallback, noApi, noDeviceFound, metal, unknownApi}) {
            const bool expected = std::find(c.errLines.begin(), c.errLines.end(), line) != c.errLines.end();
            EXPECT_EQ(hasLine(outcome.err, line), expected) << line;
        }
        EXPECT_EQ(hasLine(outcome.out, workaroundFallback), !c.outLines.empty());
        if (c.result == Result::Success) {
            EXPECT_EQ(application->graphicsAPI(), c.apiInUse);
            // An ASSERT, as the next line dereferences the library; a failure here ends the whole
            // test, not just this case.
            ASSERT_NE(owned(*application).shaderLibrary(), nullptr);
            EXPECT_EQ(owned(*application).shaderLibrary()->usesHardwareResolve, c.hardwareResolve);
            EXPECT_NE(owned(*application).state(), nullptr);
            EXPECT_NE(owned(*application).presentQueue(), nullptr);
        } else {
            // A failed setup must stop before it builds the queues.
            EXPECT_EQ(owned(*application).workloadQueue(), nullptr);
        }
        // Also runs after a failed setup, so end has to cope with an Application that is only
        // partly built.
        application->end();
    }
}

TEST_F(ApplicationSetupTest, PrintsTheFirstDeviceItCreated) {
    // Only D3D12 is replaced; `vulkan` keeps the fixture's default interface, which the workaround
    // falls back to.
    d3d12 = FakeApi{{deviceOf(0x8086, intelOld, "Intel Arc")}};
    auto application = makeApplication();
    application->userConfig.graphicsAPI = API::D3D12;
    const SetupOutcome outcome = runSetup(*application);
    ASSERT_EQ(outcome.result, Result::Success);
    // The device the workaround replaced is the one printed; the Vulkan one is not.
    EXPECT_TRUE(hasLine(outcome.out, "Device Name: Intel Arc"));
    EXPECT_TRUE(hasLine(outcome.out, "Device Vendor: 0x8086"));
    // This is intelOld, 0x001F000000650843, printed in lower case without its leading zeros.
    EXPECT_TRUE(hasLine(outcome.out, "Driver Version: 0x1f000000650843"));
    EXPECT_FALSE(hasLine(outcome.out, "Device Name: Recording Device"));
}

TEST_F(ApplicationSetupTest, AntialiasingFallsToNoneWithoutMultisampledTargets) {
    struct Case {
        // A bit mask in which the bit of value n stands for n samples: 0x1 is single sampling
        // alone, 0x5 is 1 and 4, and 0xF is 1, 2, 4 and 8.
        uint32_t samplesSupported;
        UserConfiguration::Antialiasing configured;
        UserConfiguration::Antialiasing result;
    };
    using AA = UserConfiguration::Antialiasing;
    // The third case asks for 8 samples where 4 is the most on offer: the result is None, not a
    // step down to 4.
    for (Case c : {Case{0x1, AA::MSAA4X, AA::None}, Case{0x5, AA::MSAA4X, AA::MSAA4X}, Case{0x5, AA::MSAA8X, AA::None},
                   Case{0xF, AA::MSAA2X, AA::MSAA2X}}) {
        SCOPED_TRACE(c.samplesSupported);
        RecordingBackendSettings settings = plainDevice();
        settings.sampleCountsSupported = c.samplesSupported;
        vulkan = FakeApi{{settings}};
        auto application = makeApplication();
        application->userConfig.antialiasing = c.configured;
        ASSERT_EQ(runSetup(*application).result, Result::Success);
        EXPECT_EQ(application->userConfig.antialiasing, c.result);
        // The workload thread gets the configuration that setup settled on.
        EXPECT_EQ(owned(*application).sharedResources()->userConfig.antialiasing, c.result);
        application->end();
    }
}

TEST_F(ApplicationSetupTest, ColourPrecisionFollowsTheSettingOrTheDevice) {
    using Format = UserConfiguration::InternalColorFormat;
    struct Case {
        Format format;
        bool devicePrefersHDR;
        bool usesHDR;
    };
    // The first two cases set the device's preference against the setting, so they pass only if an
    // explicit setting wins. The two Automatic cases then follow the device.
    for (Case c : {Case{Format::Standard, true, false}, Case{Format::High, false, true},
                   Case{Format::Automatic, true, true}, Case{Format::Automatic, false, false}}) {
        // Gives each pair of format and preference a number of its own: the format doubled, plus 1
        // when the device prefers HDR.
        SCOPED_TRACE(static_cast<int>(c.format) * 2 + c.devicePrefersHDR);
        RecordingBackendSettings settings = plainDevice();
        settings.deviceCapabilities.largeDedicatedVideoMemory = c.devicePrefersHDR;
        vulkan = FakeApi{{settings}};
        auto application = makeApplication();
        application->userConfig.internalColorFormat = c.format;
        ASSERT_EQ(runSetup(*application).result, Result::Success);
        EXPECT_EQ(owned(*application).shaderLibrary()->usesHDR, c.usesHDR);
        application->end();
    }
}

TEST_F(ApplicationSetupTest, TexturePackBudgetIsTwoThirdsOfVideoMemoryButAtLeast512MiB) {
    // Two thirds of 256 MiB is about 171 MiB, so the minimum of 512 applies; 768 MiB gives exactly
    // 512, where rule and minimum meet; 3072 MiB gives 2048, above the minimum.
    for (auto [memory, budget] :
         {std::pair{256 * MiB, 512 * MiB}, std::pair{768 * MiB, 512 * MiB}, std::pair{3072 * MiB, 2048 * MiB}}) {
        SCOPED_TRACE(memory);
        RecordingBackendSettings settings = plainDevice();
        settings.deviceDescription.dedicatedVideoMemory = memory;
        vulkan = FakeApi{{settings}};
        auto application = makeApplication();
        ASSERT_EQ(runSetup(*application).result, Result::Success);
        uint64_t used = 0;
        uint64_t cached = 0;
        uint64_t limit = 0;
        // Fills all three values by reference; only the limit, in bytes, matters here.
        owned(*application).textureCache()->getMemoryStats(used, cached, limit);
        EXPECT_EQ(limit, budget);
        application->end();
    }
}

// Waits (generously: the machine may be loaded) until `count` threads of that name exist.
size_t waitForThreads(const std::string& name, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (threadsNamed(name).size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Counts afresh instead of returning `count`, so surplus threads already running fail an
    // equality check, and a timeout gives the smaller number instead of hanging the test.
    return threadsNamed(name).size();
}

TEST_F(ApplicationSetupTest, WorkerThreadsFollowTheMachineAndEndJoinsThemAll) {
    struct Case {
        uint32_t hardwareThreads;
        size_t shaderThreads;
        size_t streamThreads;
    };
    // The expected numbers are half the hardware threads for shaders and a quarter for streaming,
    // each at least 1: 16 gives 8 and 4, while 2 gives 1 and, instead of 0, 1.
    for (Case c : {Case{0, 1, 1}, Case{2, 1, 1}, Case{16, 8, 4}}) {
        SCOPED_TRACE(c.hardwareThreads);
        vulkan = FakeApi{{plainDevice()}};
        auto application = makeApplication({}, c.hardwareThreads);
        ASSERT_EQ(runSetup(*application).result, Result::Success);
        EXPECT_EQ(application->threadsAvailable(), std::max(1u, c.hardwareThreads));  // 0: unknown
        // Names are matched by prefix across the whole process, so these counts hold only if no
        // other Application has threads running.
        EXPECT_EQ(waitForThreads("Ulvo Shader", c.shaderThreads), c.shaderThreads);
        EXPECT_EQ(waitForThreads("Ulvo Stream", c.streamThreads), c.streamThreads);
        EXPECT_GE(waitForThreads("Ulvo Buffer", 6), 6u);  // the Application's six, and the State's own
        for (const char* name : {"Ulvo Workload", "Ulvo Idle", "Ulvo Present", "Ulvo Texture"}) {
            EXPECT_EQ(waitForThreads(name, 1), 1u) << name;
        }
        // Must come before the next case, whose counts would otherwise include this Application's
        // threads.
        application->end();
        // The prefix covers every thread name checked above. Comparing with an empty list, not a
        // count, makes a failure print the names of the threads left behind.
        EXPECT_EQ(threadsLeftNamed("Ulvo "), std::vector<std::string>{});
        // The Application object still exists here, so these null pointers show that end itself
        // released the device and the interface, not the destructor.
        EXPECT_EQ(owned(*application).device(), nullptr);
        EXPECT_EQ(owned(*application).renderInterface(), nullptr);
    }
}

}  // namespace
}  // namespace application_setup_test
}  // namespace application_tests
