#pragma once
// An Application over synthetic console memory whose graphics interfaces are the test's: each
// API's factory counts its calls and gives a recording interface with the settings the test
// chose (a device description, capabilities, sample counts), or none. Setup's printed lines are
// captured.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "application_test_access.h"
#include "support/recording_render_backend.h"
#include "ulvo/application.h"

namespace application_tests {

// One API as the test fakes it: the settings of the interfaces its factory makes, call by call
// (the last one repeats); nullopt makes the factory fail, as a machine without that API.
struct FakeApi {
    std::vector<std::optional<test_support::RecordingBackendSettings>> interfaces{
        test_support::RecordingBackendSettings{}};
    int calls = 0;

    std::unique_ptr<vantle::RenderInterface> create(const std::shared_ptr<test_support::RenderCallLog>& log);
};

struct SetupOutcome {
    Ulvo::Application::SetupResult result = Ulvo::Application::SetupResult::Success;
    std::vector<std::string> out;  // lines of standard output
    std::vector<std::string> err;  // lines of standard error
};

bool hasLine(const std::vector<std::string>& lines, const std::string& line);

// What the Application owns, through the tests' seam.
inline Ulvo::ApplicationTestAccess owned(Ulvo::Application& application) {
    return Ulvo::ApplicationTestAccess(application);
}

// The names of the process's threads whose kernel name starts with `prefix`.
std::vector<std::string> threadsNamed(const std::string& prefix);
// The same once none is left, or after 30 s: a joined thread may stay listed a moment while the
// kernel takes it down, a thread never joined stays.
std::vector<std::string> threadsLeftNamed(const std::string& prefix);

class ApplicationTest : public ::testing::Test {
protected:
    ApplicationTest();

    // The factories over `vulkan` and `d3d12`, with this many hardware threads.
    Ulvo::ApplicationFactories factories(uint32_t hardwareThreads = 4);
    // An Application on the console memory below, over the fake APIs (or the given factories);
    // without a data folder unless `dataPath` is given.
    std::unique_ptr<Ulvo::Application> makeApplication(const std::filesystem::path& dataPath = {},
                                                       uint32_t hardwareThreads = 4);
    std::unique_ptr<Ulvo::Application> makeApplication(const std::filesystem::path& dataPath,
                                                       Ulvo::ApplicationFactories applicationFactories);
    // Runs setup with standard output and error captured.
    SetupOutcome runSetup(Ulvo::Application& application);

    static constexpr uint32_t memorySize = 1u << 20;

    std::shared_ptr<test_support::RenderCallLog> log_ = std::make_shared<test_support::RenderCallLog>();
    FakeApi vulkan;
    FakeApi d3d12;
    std::vector<uint32_t> memory_ = std::vector<uint32_t>(memorySize / 4);
    uint32_t miInterrupt_ = 0;
    std::array<uint32_t, 14> viRegisters_{};
    // How often the State called the interrupt check (reset by the fixture).
    static int interruptChecks;
};

}  // namespace application_tests
