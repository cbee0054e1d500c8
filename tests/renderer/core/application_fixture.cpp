/*
 * Builds an Application whose surroundings belong to the test: console memory, interrupt word and
 * video registers are fixture members, and the graphics interfaces come from FakeApi. A test fills
 * `vulkan` and `d3d12`, calls makeApplication, adjusts userConfig and then calls runSetup, which
 * returns setup's result with its printed lines. The Application is given pointers into the
 * fixture, so it must not outlive it. The thread helpers read names from /proc and so depend on
 * Linux.
 */
#include "application_fixture.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "support/child_process.h"
#include "ulvo/file_dialog.h"
#include "ulvo/state_subsystems.h"

namespace application_tests {

namespace fs = std::filesystem;

std::unique_ptr<vantle::RenderInterface> FakeApi::create(const std::shared_ptr<test_support::RenderCallLog>& log) {
    // Call n takes entry n and later calls repeat the last one: with two entries, three calls take
    // 0, 1, 1. The list must not be empty, or size() - 1 wraps round and the index runs past the
    // end.
    const size_t index = std::min<size_t>(static_cast<size_t>(calls), interfaces.size() - 1);
    // Counted before the null return, so failed attempts show in `calls` too.
    ++calls;
    const std::optional<test_support::RecordingBackendSettings>& settings = interfaces[index];
    if (!settings) {
        return nullptr;
    }
    return test_support::CreateRecordingInterface(log, *settings);
}

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::vector<std::string> threadsNamed(const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        // A thread that ends between the listing and this read yields no line and is skipped.
        if (std::getline(comm, name) && name.rfind(prefix, 0) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

std::vector<std::string> threadsLeftNamed(const std::string& prefix) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<std::string> names = threadsNamed(prefix);
    while (!names.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        names = threadsNamed(prefix);
    }
    return names;
}

ApplicationTest::ApplicationTest() {
    // Console memory starts with a word that is no valid command, so a list read by mistake
    // would show.
    memory_[0] = 0xFFFFFFFF;
    // The counter is static, so it would otherwise carry over from the previous test.
    interruptChecks = 0;
}

Ulvo::ApplicationFactories ApplicationTest::factories(uint32_t hardwareThreads) {
    Ulvo::ApplicationFactories result = Ulvo::productFactories();
    // The fakes are looked up at the call, so a test may still replace `vulkan` after this.
    result.createVulkanInterface = [this] {
        return vulkan.create(log_);
    };
    result.createD3D12Interface = [this] {
        return d3d12.create(log_);
    };
    result.hardwareThreads = hardwareThreads;
    return result;
}

int ApplicationTest::interruptChecks = 0;

std::unique_ptr<Ulvo::Application> ApplicationTest::makeApplication(const fs::path& dataPath,
                                                                    uint32_t hardwareThreads) {
    return makeApplication(dataPath, factories(hardwareThreads));
}

std::unique_ptr<Ulvo::Application> ApplicationTest::makeApplication(const fs::path& dataPath,
                                                                    Ulvo::ApplicationFactories applicationFactories) {
    Ulvo::Application::Core core;
    core.rdram = reinterpret_cast<uint8_t*>(memory_.data());
    core.rdramSize = memorySize;
    core.miInterrupt = &miInterrupt_;
    core.checkInterrupts = [] {
        ++interruptChecks;
    };
    for (size_t i = 0; i < viRegisters_.size(); i++) {
        core.viRegisters[i] = &viRegisters_[i];
    }
    Ulvo::ApplicationConfiguration options;
    options.detectDataPath = false;
    options.dataPath = dataPath.string();
    // Without a data folder no configuration file is used.
    options.useConfigurationFile = !dataPath.empty();
    return std::make_unique<Ulvo::Application>(core, options, std::move(applicationFactories));
}

SetupOutcome ApplicationTest::runSetup(Ulvo::Application& application) {
    SetupOutcome outcome;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    outcome.result = application.setup();
    outcome.out = test_support::lines_of(::testing::internal::GetCapturedStdout());
    outcome.err = test_support::lines_of(::testing::internal::GetCapturedStderr());
    return outcome;
}

}  // namespace application_tests
