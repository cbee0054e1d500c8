#include "windowed_frame.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "floors.h"
#include "headless_run.h"
#include "platform/window.h"
#include "ulvo/presentation_rate.h"
#include "ulvo/render_worker.h"
#include "vantle/vulkan/vulkan_factory.h"

extern char** environ;

namespace korvel_bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint32_t window_width = 1280;
constexpr uint32_t window_height = 720;
// The rate lines both children print, the test host's (tests/host/presentation_rate_report.h)
// and the floor's.
constexpr std::string_view rate_line = "[test-host] presentation rate ";
constexpr std::string_view running_line = "[ulvo] display list #8 ";
constexpr std::size_t rates_skipped = 2;  // the first intervals may hold the start
constexpr std::size_t rates_taken = 10;
// A guard against a hung child, not a time limit: on a loaded machine the software driver
// takes minutes to build the raster pipelines.
constexpr auto patience = std::chrono::seconds(300);

// A child whose standard error is read line by line; ended with SIGTERM when destroyed.
class ChildLines {
public:
    explicit ChildLines(std::vector<std::string> arguments) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            std::fprintf(stderr, "could not start %s\n", argv[0]);
            pid_ = 0;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        read_end_ = ends[0];
    }
    ~ChildLines() {
        if (pid_ != 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (read_end_ >= 0) {
            close(read_end_);
        }
    }
    ChildLines(const ChildLines&) = delete;
    ChildLines& operator=(const ChildLines&) = delete;

    // The next line, without its end; none when the child ended or `deadline` passed.
    std::optional<std::string> next_line(Clock::time_point deadline) {
        for (;;) {
            if (std::size_t end = pending_.find('\n'); end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd readable{read_end_, POLLIN, 0};
            if (pid_ == 0 || left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char bytes[4096];
            const ssize_t read_bytes = read(read_end_, bytes, sizeof(bytes));
            if (read_bytes <= 0) {
                return std::nullopt;
            }
            pending_.append(bytes, static_cast<std::size_t>(read_bytes));
        }
    }

    // The processor time the child has used so far, user and system, of all its threads
    // (seconds); 0 when it cannot be read.
    double cpu_seconds() const {
        std::FILE* stat = pid_ != 0 ? std::fopen(("/proc/" + std::to_string(pid_) + "/stat").c_str(), "r") : nullptr;
        if (stat == nullptr) {
            return 0.0;
        }
        char text[1024] = {};
        const std::size_t length = std::fread(text, 1, sizeof(text) - 1, stat);
        std::fclose(stat);
        // The fields after the command name, which is in parentheses and may hold spaces:
        // state is the first, utime the twelfth and stime the thirteenth.
        const char* fields = std::strrchr(text, ')');
        unsigned long long user = 0, system = 0;
        if (length == 0 || fields == nullptr ||
            std::sscanf(fields + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2) {
            return 0.0;
        }
        return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

private:
    pid_t pid_ = 0;
    int read_end_ = -1;
    std::string pending_;
};

// What a windowed child showed once running: its median frame rate and the processor time
// (all its threads: the driver's rasteriser threads among them) it spent per frame shown.
struct WindowedFrames {
    double rate = 0.0;              // frames a second
    double cpu_ms_per_frame = 0.0;  // processor milliseconds per frame
};

// The median of the rates a child prints once `running` has been seen (at once when empty),
// after the first few, with the processor time it used per frame over the same seconds; none
// when it does not print enough of them within the patience.
std::optional<WindowedFrames> measure_frames(ChildLines& child, std::string_view running) {
    const Clock::time_point deadline = Clock::now() + patience;
    bool started = running.empty();
    std::size_t seen = 0;
    std::vector<double> rates;
    double first_cpu = 0.0;
    Clock::time_point first_line;
    while (rates.size() < rates_taken) {
        std::optional<std::string> line = child.next_line(deadline);
        if (!line) {
            return std::nullopt;
        }
        if (!started) {
            started = line->starts_with(running);
        } else if (line->starts_with(rate_line) && ++seen > rates_skipped) {
            rates.push_back(std::atof(line->c_str() + rate_line.size()));
        } else if (seen == rates_skipped && line->starts_with(rate_line)) {
            // The counted seconds start at the line before the first rate taken.
            first_cpu = child.cpu_seconds();
            first_line = Clock::now();
        }
    }
    const double cpu = child.cpu_seconds() - first_cpu;
    const double wall = std::chrono::duration<double>(Clock::now() - first_line).count();
    double frames = 0.0;
    for (double rate : rates) {
        frames += rate;  // each rate closes an interval of about one second
    }
    // Frames over the counted wall time, as the intervals are a little longer than a second.
    frames *= wall / static_cast<double>(rates.size());
    std::sort(rates.begin(), rates.end());
    return WindowedFrames{rates[rates.size() / 2], frames > 0.0 ? 1000.0 * cpu / frames : 0.0};
}

// The floor's figures: this program's clear-and-present run, paced or not.
std::optional<WindowedFrames> floor_frames(bool paced) {
    std::vector<std::string> arguments{fs::read_symlink("/proc/self/exe").string(), "--clear-and-present", "60"};
    if (paced) {
        arguments.push_back("--paced");
    }
    ChildLines window(std::move(arguments));
    return measure_frames(window, "");
}

// Sleeps until the next of the VI Thread's ticks counted from `start`; a tick already past is
// skipped, as the VI Thread skips late ticks.
void sleep_until_next_tick(Clock::time_point start) {
    const auto ticks = (Clock::now() - start) / vi_tick_period + 1;
    std::this_thread::sleep_until(start + ticks * vi_tick_period);
}

}  // namespace

void measure_windowed_frames(const std::string& test_host, const std::string& cartridge) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        std::fprintf(stderr, "no X display: no windowed-frame figures\n");
        return;
    }
    const std::optional<WindowedFrames> paced_floor = floor_frames(true);
    const std::optional<WindowedFrames> floor = floor_frames(false);
    std::optional<WindowedFrames> scene;
    {
        const ProgramCopy program(test_host);
        ChildLines run({program.path().string(), "--test-renderer-knows-microcode", "--test-report-presentation-rate",
                        "--rom", cartridge, "--seconds", "300"});
        scene = measure_frames(run, running_line);
    }
    if (!paced_floor || !floor || !scene || scene->rate <= 0) {
        std::fprintf(stderr, "a windowed run printed too few frame rates: no windowed-frame figures\n");
        return;
    }
    const char* figure = "windowed frame of the test host's scene, 1280 x 720 (ms)";
    compare(figure, 1000.0 / scene->rate, "a window that clears and presents once a VI tick (ms)",
            1000.0 / paced_floor->rate);
    compare(figure, 1000.0 / scene->rate, "a window that only clears and presents, unpaced (ms)", 1000.0 / floor->rate);
    compare("windowed frame of the test host's scene, processor time per frame (ms)", scene->cpu_ms_per_frame,
            "the unpaced clear-and-present window, processor time per frame (ms)", floor->cpu_ms_per_frame);
}

int run_clear_and_present(int seconds, bool paced) {
    std::unique_ptr<platform::Window> window =
        platform::Window::create("clear and present", window_width, window_height);
    std::unique_ptr<vantle::RenderInterface> renderInterface = vantle::CreateVulkanInterface();
    std::unique_ptr<vantle::RenderDevice> device = renderInterface ? renderInterface->createDevice("") : nullptr;
    if (window == nullptr || device == nullptr) {
        std::fprintf(stderr, "no window or no Vulkan device for the clear-and-present run\n");
        return 1;
    }
    window->show();
    Ulvo::RenderWorker worker(device.get(), "Present Graphics", vantle::RenderCommandListType::DIRECT);
    vantle::RenderSwapChainDesc desc;
    const platform::NativeWindow native = window->native();
    desc.windowHandle = {native.display, native.window};
    desc.format = vantle::RenderFormat::B8G8R8A8_UNORM;
    desc.textureCount = 2;
    const bool presentWait = device->getCapabilities().presentWait;
    desc.enablePresentWait = presentWait;
    desc.maxFrameLatency = presentWait ? 2 : 0;
    std::unique_ptr<vantle::RenderSwapChain> swapChain = worker.commandQueue->createSwapChain(desc);
    if (!swapChain->resize()) {
        std::fprintf(stderr, "the clear-and-present window's swap chain could not be made\n");
        return 1;
    }
    swapChain->setVsyncEnabled(true);
    std::vector<std::unique_ptr<vantle::RenderFramebuffer>> framebuffers;
    std::vector<std::unique_ptr<vantle::RenderCommandSemaphore>> presentSemaphores;
    for (uint32_t i = 0; i < swapChain->getTextureCount(); i++) {
        const vantle::RenderTexture* colour = swapChain->getTexture(i);
        vantle::RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = &colour;
        framebufferDesc.colorAttachmentsCount = 1;
        framebuffers.push_back(device->createFramebuffer(framebufferDesc));
        presentSemaphores.push_back(device->createCommandSemaphore());
    }
    std::unique_ptr<vantle::RenderCommandSemaphore> acquireSemaphore = device->createCommandSemaphore();
    Ulvo::PresentationRateMeter meter;
    vantle::RenderCommandList& list = *worker.commandList;
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        while (window->next_event()) {
        }
        if (paced) {
            sleep_until_next_tick(start);
        }
        uint32_t index = 0;
        if (!swapChain->acquireTexture(acquireSemaphore.get(), &index)) {
            std::fprintf(stderr, "the clear-and-present window could not acquire a texture\n");
            return 1;
        }
        vantle::RenderTexture* texture = swapChain->getTexture(index);
        list.begin();
        vantle::RenderTextureBarrier toColour{texture, vantle::RenderTextureLayout::COLOR_WRITE};
        list.barriers(vantle::RenderBarrierStage::GRAPHICS, nullptr, 0, &toColour, 1);
        list.setFramebuffer(framebuffers[index].get());
        list.clearColor(0, vantle::RenderColor{0.0f, 0.0f, 0.0f, 1.0f}, nullptr, 0);
        vantle::RenderTextureBarrier toPresent{texture, vantle::RenderTextureLayout::PRESENT};
        list.barriers(0, nullptr, 0, &toPresent, 1);
        list.end();
        vantle::RenderCommandList* lists[] = {&list};
        vantle::RenderCommandSemaphore* waits[] = {acquireSemaphore.get()};
        vantle::RenderCommandSemaphore* signals[] = {presentSemaphores[index].get()};
        worker.commandQueue->executeCommandLists(lists, 1, waits, 1, signals, 1, worker.commandFence.get());
        worker.wait();
        if (presentWait) {
            swapChain->wait();
        }
        if (!swapChain->present(index, signals, 1)) {
            std::fprintf(stderr, "the clear-and-present window could not present\n");
            return 1;
        }
        if (std::optional<uint32_t> rate = meter.recordPresent(platform::now())) {
            std::fprintf(stderr, "%.*s%.3f fps\n", static_cast<int>(rate_line.size()), rate_line.data(),
                         static_cast<double>(*rate) / 1000.0);
        }
    }
    return 0;
}

}  // namespace korvel_bench
