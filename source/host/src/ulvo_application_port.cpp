// The product's renderer port: one Ulvo::Application on the game window.
#include <array>

#include "host/main_window.h"
#include "host/paths.h"
#include "host/renderer_bridge.h"
#include "osrt/vi.h"
#include "recomp/console_memory.h"
#include "ulvo/application.h"

namespace host {
namespace {

constexpr const char* application_id = "korvel-dunmere-recompiled";

// The runtime posts the signal-processor and display-processor messages itself.
void check_interrupts_noop() {}

// The buffers and register words lent to the renderer for the whole run, zero at the start;
// the host never writes them. The first register word is the MI interrupt register, where the
// renderer raises its interrupt bits.
struct LentMemory {
    std::array<uint8_t, 64> header{};
    std::array<uint8_t, 4096> dmem{};
    std::array<uint8_t, 4096> imem{};
    // One word for the interrupt register and one for each entry of otherRegisters, which
    // core_record fills from index 1 on.
    std::array<uint32_t, 9> registers{};
};

// Forwards the calls of the port to one Ulvo application and owns the memory lent to it. The setup
// result and the graphics API leave as plain int32_t values.
class ProductUlvoApplication final : public UlvoApplicationPort {
public:
    ProductUlvoApplication(uint8_t* rdram, osrt::renderer::WindowHandle window, Ulvo::ApplicationFactories factories)
        : window_(game_window(window)),
          rdram_(rdram),
          application_(core_record(rdram, window_, lent_), configuration(), std::move(factories)) {}

    Ulvo::UserConfiguration& user_config() override {
        return application_.userConfig;
    }
    Ulvo::EnhancementConfiguration& enhancement_config() override {
        return application_.enhancementConfig;
    }
    int32_t setup() override {
        return static_cast<int32_t>(application_.setup());
    }
    int32_t chosen_graphics_api() const override {
        return static_cast<int32_t>(application_.graphicsAPI());
    }
    void set_full_screen(bool full_screen) override {
        application_.setFullScreen(full_screen);
    }
    void update_user_config(bool discard_framebuffers) override {
        application_.updateUserConfig(discard_framebuffers);
    }
    void update_multisampling() override {
        application_.updateMultisampling();
    }
    void publish_enhancement_config() override {
        application_.updateEnhancementConfig();
    }

    void process_display_list(uint32_t ucode, uint32_t ucode_data, uint32_t display_list) override {
        // The microcode has to be known before the list is read, because the meaning of display
        // list commands depends on it.
        application_.beginGraphicsTask(ucode, ucode_data);
        application_.processDisplayLists(rdram_, display_list, 0, true);
    }

    void update_screen() override {
        application_.updateScreen();
    }
    void end() override {
        application_.end();
    }

    std::optional<uint32_t> display_refresh_rate() override {
        return application_.displayRefreshRate();
    }
    uint32_t swap_chain_height() override {
        return application_.swapChainHeight();
    }
    uint32_t presentation_rate() override {
        return application_.presentationRate();
    }

    void install_user_interface(std::function<void()> ui, std::function<void()> input) override {
        application_.installUserInterface(std::move(ui), std::move(input));
    }

private:
    // Static because it runs while the object is still being built: it may use only its arguments,
    // which are ready by then. The record holds addresses inside lent, so that memory must stay in
    // place as long as the application uses it.
    static Ulvo::Application::Core core_record(uint8_t* rdram, platform::Window& window, LentMemory& lent) {
        Ulvo::Application::Core core;
        core.window = &window;
        core.header = lent.header.data();
        core.rdram = rdram;
        // The renderer is told this size for rdram, so the caller's buffer must be at least as
        // large.
        core.rdramSize = recomp::console_memory_size;
        core.dmem = lent.dmem.data();
        core.imem = lent.imem.data();
        core.miInterrupt = &lent.registers[0];
        // Shifted by one to leave the interrupt word alone: otherRegisters[0] points to
        // registers[1], and otherRegisters[7] to registers[8].
        for (std::size_t i = 0; i < core.otherRegisters.size(); i++) {
            core.otherRegisters[i] = &lent.registers[i + 1];
        }
        // The words of the runtime's last sent snapshot, in hardware register order: the
        // renderer reads the snapshot of the current screen update.
        auto* snapshot = const_cast<osrt::ViRegisterSnapshot*>(osrt::renderer::get_vi_register_snapshot());
        // The position in this table is the register's number, so the order must not change:
        // origin is 1, h_start is 9 and y_scale is 13.
        uint32_t* words[] = {&snapshot->control,   &snapshot->origin,  &snapshot->width,   &snapshot->v_interrupt,
                             &snapshot->v_current, &snapshot->burst,   &snapshot->v_sync,  &snapshot->h_sync,
                             &snapshot->leap,      &snapshot->h_start, &snapshot->v_start, &snapshot->v_burst,
                             &snapshot->x_scale,   &snapshot->y_scale};
        // Pointers are stored and not values, so the record need not be rebuilt when the
        // snapshot's words change. The table has 14 entries, which viRegisters must not exceed.
        for (std::size_t i = 0; i < core.viRegisters.size(); i++) {
            core.viRegisters[i] = words[i];
        }
        core.checkInterrupts = check_interrupts_noop;
        return core;
    }

    // The data folder is fixed below the runtime folder, and both the search for one and the
    // configuration file are turned off. Settings therefore come from the host, through
    // user_config and enhancement_config.
    static Ulvo::ApplicationConfiguration configuration() {
        Ulvo::ApplicationConfiguration options;
        options.appId = application_id;
        options.dataPath = (get_runtime_dir() / "ulvo").string();
        options.detectDataPath = false;
        options.useConfigurationFile = false;
        return options;
    }

    // Members are built in the order of declaration, and core_record needs window_ and lent_, so
    // application_ must stay last. It is then also destroyed first, while the lent memory still
    // exists. The window is only referred to and must outlive this object.
    platform::Window& window_;
    uint8_t* rdram_ = nullptr;
    LentMemory lent_;
    Ulvo::Application application_;
};

}  // namespace

// The usual way in, with the renderer's own factories; the overload below lets the caller pass
// others.
std::unique_ptr<UlvoApplicationPort> make_ulvo_application(uint8_t* rdram, osrt::renderer::WindowHandle window) {
    return make_ulvo_application(rdram, window, Ulvo::productFactories());
}

std::unique_ptr<UlvoApplicationPort> make_ulvo_application(uint8_t* rdram, osrt::renderer::WindowHandle window,
                                                           Ulvo::ApplicationFactories factories) {
    // The object lives on the heap, so moving the returned pointer leaves the addresses given to
    // the renderer valid.
    return std::make_unique<ProductUlvoApplication>(rdram, window, std::move(factories));
}

}  // namespace host
