#pragma once
// The display-list renderer's top-level object. The host's renderer bridge makes exactly one for
// the game window, hands it console memory and the console's interrupt and video registers, and
// calls setup, which chooses the graphics API, creates the device, the swap chain, the worker
// threads and the caches. From then on the bridge drives it through its operations alone, all on
// one thread (the runtime's Gfx Thread): beginGraphicsTask and processDisplayLists per graphics
// task, one updateScreen per video-interrupt tick, and the calls that apply changed options or
// read what the worker threads measured; then end, then the destructor. When setup returns
// anything but Success the owner destroys the Application without calling anything else. The
// objects it owns are its own: no caller reaches them (tests do through ApplicationTestAccess).
//
// The Application owns every other renderer object and releases the GPU side in a fixed order in
// end: the State and the two queues first (their threads use everything else), the device and the
// render interface last. It is also the window's listener: in developer mode every window event
// is offered to it first, so the inspector gets its input and F1 to F4 become debug actions.
//
// Threads: everything runs on the Gfx Thread except the listener's filter, which runs on the
// thread that queues the window's events; the filter and debugAction share the present queue's
// inspector mutex with the present thread, which draws the inspector under it.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ulvo/application_paths.h"
#include "ulvo/application_window.h"
#include "ulvo/profiling_timer.h"
#include "ulvo/user_configuration.h"
#include "vantle/render_interface.h"

namespace platform {
class Window;
}

namespace Ulvo {

class BufferUploader;
class FileDialog;
class Inspector;
class Interpreter;
class PresentQueue;
class RasterShaderCache;
class RenderWorker;
class ShaderLibrary;
class SharedResources;
class State;
class StateInspector;
class StateSubsystems;
class TextureCache;
class WorkloadQueue;

// The host's options of the constructor.
struct ApplicationConfiguration {
    std::string appId = "ulvo";  // the data folder's name under the user's application data
    std::string dataPath;        // UTF-8; replaced by the detected folder when detectDataPath is set
    bool detectDataPath = true;
    bool useConfigurationFile = true;
};

// What the Application makes through outside code: the two graphics APIs' interfaces, the
// display-list interpreter (with its microcode database), the State's members that other
// subsystems provide, the file dialogs and the hardware thread count. The product's are
// productFactories(); tests replace them to fake a device, a microcode or a machine.
struct ApplicationFactories {
    using InterfaceFactory = std::function<std::unique_ptr<vantle::RenderInterface>()>;

    InterfaceFactory createVulkanInterface;
    InterfaceFactory createD3D12Interface;
    std::function<std::unique_ptr<Interpreter>()> createInterpreter;
    std::function<std::unique_ptr<StateSubsystems>()> createStateSubsystems;
    std::function<std::unique_ptr<FileDialog>()> createFileDialog;
    uint32_t hardwareThreads = 0;  // 0: the platform does not tell (taken as 1)
};

// Vulkan through the system loader; Direct3D 12 through the render interface's backend on vkd3d
// (no interface when its DXGI factory cannot be made); the interpreter with the built-in
// microcode database; the product's State subsystems and desktop file dialogs;
// std::thread::hardware_concurrency.
ApplicationFactories productFactories();

class Application final : public ApplicationWindow::Listener {
public:
    // What the host passes: its window (null: the renderer opens its own) and the console's
    // memory and registers the renderer reads and writes. Registers are the host's; the
    // Application only borrows them.
    // Beside these the host lends buffers and register words the renderer never reads: a
    // 64-byte buffer, two 4,096-byte buffers sized like the signal processor's data and
    // instruction memories, and eight register words after the MI interrupt register.
    struct Core {
        platform::Window* window = nullptr;
        uint8_t* header = nullptr;  // 64 bytes, not read
        uint8_t* rdram = nullptr;   // console memory: RDRAM offset 0
        uint64_t rdramSize = 0;     // bytes of console memory from rdram on
        uint8_t* dmem = nullptr;    // 4,096 bytes, not read
        uint8_t* imem = nullptr;    // 4,096 bytes, not read
        uint32_t* miInterrupt = nullptr;
        std::array<uint32_t*, 8> otherRegisters{};  // not read
        // The video-interface registers: status, origin, width, intr, current line, burst,
        // v sync, h sync, leap, h start, v start, v burst, x scale, y scale.
        std::array<uint32_t*, 14> viRegisters{};
        void (*checkInterrupts)() = nullptr;  // called after an interrupt bit was raised
    };

    enum class SetupResult : int32_t {
        Success = 0,
        DynamicLibrariesNotFound = 1,
        InvalidGraphicsAPI = 2,
        GraphicsAPINotFound = 3,
        GraphicsDeviceNotFound = 4
    };

    // Below this much dedicated video memory the texture packs' budget stays at 512 MiB; above
    // it the budget is two thirds of the memory.
    static constexpr uint64_t minimumReplacementBudget = 512ull << 20;

    // Copies the record and the options, finds the data folder (detected under the user's
    // application data when detectDataPath is set) and creates it. A data folder that cannot be
    // examined or created is reported in one line, and the Application goes on without one:
    // nothing is read or written.
    Application(const Core& core, const ApplicationConfiguration& options,
                ApplicationFactories factories = productFactories());
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    // Releases what end did not, in the reverse order of creation; safe after a failed setup.
    virtual ~Application();

    // Builds everything (see application_setup.cpp for the steps). Every failure prints its
    // message and returns its code; nothing built before it is undone.
    SetupResult setup();

    // ulvo.json: reads and validates it (false when it is missing, unreadable or not used), and
    // writes it (false, with one line on standard error, when writing failed).
    bool loadConfiguration();
    bool saveConfiguration();

    // Releases the GPU side: the State, the queues, the render deinit hook, the uploaders, the
    // shared resources, the caches, the workers and the swap chain, the shader library, the
    // device and the interface, then the file dialogs. Every thread the renderer started has
    // been joined when it returns. The Interpreter and the window stay until the destructor.
    void end();

    // Entry points between setup and end (application_entry_points.cpp).
    //
    // Before each graphics task: resets the signal processor's state and has the interpreter
    // recognise the task's microcode by the console offsets of its text and data (masked to 26
    // bits by the caller).
    void beginGraphicsTask(uint32_t ucodeText, uint32_t ucodeData);
    // One graphics task: the display list (isHLE) or raw display-processor commands from
    // dlStart to dlEnd (console offsets already masked to 26 bits; dlEnd 0: none). While the
    // inspector's debugger has paused the State the list is not read: only its interrupts are
    // raised. Afterwards ulvo.json is written when the inspector asked for it and the workload
    // thread has taken the change.
    void processDisplayLists(uint8_t* rdram, uint32_t dlStart, uint32_t dlEnd, bool isHLE);
    // One video-interrupt tick: installs the window's event filter (once), snapshots the video
    // registers and lets the State decide what is presented.
    void updateScreen();
    // Publish the configurations to the worker threads.
    void updateUserConfig(bool discardFramebuffers);
    void updateEmulatorConfig();
    void updateEnhancementConfig();
    // Applies a changed antialiasing setting on a device with programmable sample locations,
    // after draining both queues; does nothing on any other device.
    void updateMultisampling();
    void setFullScreen(bool fullScreen);
    // Installs a new inspector (on the Application's device, swap chain, API and window) as the
    // user interface drawn over every presented frame, destroying the one there was, under the
    // present queue's inspector mutex: it calls `ui` inside every interface frame instead of the
    // renderer's own inspector, and `input` at the start of every interface frame, before
    // ImGui's new frame. Does nothing before setup has made the present queue. The interface is
    // kept: F1 puts the renderer's own inspector in its place, and the next F1 brings it back.
    void installUserInterface(std::function<void()> ui, std::function<void()> input);

    // What the worker threads measured and detected, as the shared resources hold it (read
    // under their configuration mutex):
    // the refresh rate the window detected; none before setup has made the present queue;
    std::optional<uint32_t> displayRefreshRate() const;
    // the swap chain's height in pixels; 0 before setup and before the first swap chain;
    uint32_t swapChainHeight() const;
    // the measured presentation rate in thousandths of frames per second; 0 until measured.
    uint32_t presentationRate() const;

    // ApplicationWindow::Listener: the window routes its events here in developer mode.
    bool usesEventFilters() override;
    // An open inspector sees the event first (not while a file dialog is open); otherwise a
    // key-down of F1 to F4 runs its debug action. True when the event was consumed.
    bool sdlEventFilter(const platform::SystemEvent& event) override;

    // The debug keys: 0 (F1) opens or closes the inspector (only in developer mode; it takes the
    // place of the user interface installed, which comes back when it closes), 1 (F2) and
    // 2 (F3) invert the workload and present queues' debug flags, 3 (F4) switches texture
    // replacements off or on. Other values do nothing.
    void debugAction(int action);

    // The API in use after setup: D3D12 or Vulkan.
    UserConfiguration::GraphicsAPI graphicsAPI() const {
        return graphicsAPI_;
    }
    const ApplicationPaths& paths() const {
        return paths_;
    }
    uint32_t threadsAvailable() const {
        return threadsAvailable_;
    }

    // Public so that the owner may edit them before setup and before the update calls.
    UserConfiguration userConfig;
    EmulatorConfiguration emulatorConfig;
    EnhancementConfiguration enhancementConfig;

private:
    // Tests reach the owned objects through this seam (a test-support header defines it).
    friend class ApplicationTestAccess;
    // The host of the game editor that the Application installs as its State's inspector
    // (application_game_editor.cpp).
    class EditorHost;

    // setup's groups of steps (application_setup.cpp).
    void readConfigurationFile();
    void createStateAndWindow();
    SetupResult createDevice();
    SetupResult applyVendorWorkarounds(bool& useHardwareResolve);
    SetupResult fallBackToVulkan();
    void createWorkersAndSwapChain();
    void createCaches(bool usesHDR, bool useHardwareResolve);
    void createQueues();
    std::unique_ptr<vantle::RenderInterface> createInterface(UserConfiguration::GraphicsAPI api);

    // The F1 action (application_entry_points.cpp).
    void toggleInspector();
    // A new inspector on the Application's device, swap chain, API and window, drawing `ui`
    // (the host's interface) or, without one, the renderer's own.
    std::unique_ptr<Inspector> makeInspector(const std::function<void()>& ui, const std::function<void()>& input);
    // The game editor over this Application's State, present queue and workload queue.
    std::unique_ptr<StateInspector> createGameEditor();

    Core core_;
    ApplicationFactories factories_;
    std::string appId_;
    bool useConfigurationFile_ = true;
    ApplicationPaths paths_;
    UserConfiguration::GraphicsAPI graphicsAPI_ = UserConfiguration::GraphicsAPI::Automatic;
    uint32_t threadsAvailable_ = 1;

    // Set by the F1 action when it created the inspector; the State's inspection clears it.
    bool inspectorCreated_ = false;
    // The user interface installed last (none: empty), which the F1 action closing the
    // renderer's inspector brings back.
    std::function<void()> userUI_;
    std::function<void()> userInput_;

    // The objects the Application owns, in creation order; null before setup and after end.
    std::unique_ptr<FileDialog> fileDialog_;
    std::unique_ptr<Interpreter> interpreter_;
    std::unique_ptr<State> state_;
    std::unique_ptr<ApplicationWindow> appWindow_;
    std::unique_ptr<vantle::RenderInterface> renderInterface_;
    std::unique_ptr<vantle::RenderDevice> device_;
    std::array<std::unique_ptr<BufferUploader>, 3> stateUploaders_;
    std::array<std::unique_ptr<BufferUploader>, 3> workloadUploaders_;
    std::unique_ptr<RenderWorker> framebufferGraphicsWorker_;
    std::unique_ptr<RenderWorker> textureDirectWorker_;
    std::unique_ptr<RenderWorker> textureCopyWorker_;
    std::unique_ptr<RenderWorker> workloadGraphicsWorker_;
    std::unique_ptr<RenderWorker> presentGraphicsWorker_;
    std::unique_ptr<vantle::RenderSwapChain> swapChain_;
    std::unique_ptr<ShaderLibrary> shaderLibrary_;
    std::unique_ptr<RasterShaderCache> rasterShaderCache_;
    std::unique_ptr<TextureCache> textureCache_;
    std::unique_ptr<WorkloadQueue> workloadQueue_;
    std::unique_ptr<PresentQueue> presentQueue_;
    std::unique_ptr<SharedResources> sharedResources_;

    // Time between display lists and between screen updates.
    ProfilingTimer displayListTimer_{120};
    ProfilingTimer screenUpdateTimer_{120};
};

}  // namespace Ulvo
