#pragma once
// The runtime core's front door: the game the host registers, the start configuration it
// hands over, and the program version.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "osrt/callbacks.h"
#include "osrt/renderer/renderer_context.h"
#include "recomp/context.h"
#include "recomp/rsp.h"
#include "recomp/version.h"

namespace recomp {

enum class SaveType : int32_t {
    none = 0,
    eeprom_4kbit = 1,
    eeprom_16kbit = 2,
    sram = 3,
    flash_ram = 4,
    any = 5,
};

struct GameEntry {
    uint64_t cartridge_digest = 0;  // XXH3-64 of the big-endian image padded to a multiple of 4
    std::string internal_name;      // compared with the header name at 0x20 when the digest differs
    std::string display_name;       // UTF-8; must not be empty
    std::string game_id;            // registry key; names the stored cartridge and the save file
    std::string mod_game_id;        // empty: the game takes no mods
    SaveType save_type = SaveType::none;
    bool enabled = false;
    std::vector<uint8_t> (*decompress_code)(std::span<const uint8_t> rom) = nullptr;
    bool code_is_compressed = false;
    uint64_t entry_address = 0;  // sign-extended console address of the boot routine
    recomp_func_t* entry_function = nullptr;
    recomp_func_t* thread_start_hook = nullptr;
    recomp_func_t* game_init_hook = nullptr;
};

inline constexpr std::size_t external_message_kind_count = 7;

struct StartConfig {
    Version version;
    osrt::renderer::WindowHandle window_handle;
    RspUcodeLookup rsp_ucode_lookup = nullptr;
    osrt::RendererCallbacks renderer_callbacks{};
    osrt::AudioCallbacks audio_callbacks{};
    osrt::InputCallbacks input_callbacks{};
    osrt::GfxCallbacks gfx_callbacks{};
    osrt::EventCallbacks event_callbacks{};
    osrt::ErrorHandlingCallbacks error_handling_callbacks{};
    osrt::ThreadCallbacks thread_callbacks{};
    std::array<bool, external_message_kind_count> message_requeue_flags{};
};

// Registers a game; true when registered (a missing display name is fatal).
bool register_game(const GameEntry& entry);
// The registered entry of a game id, or null. Registration ends before the runtime starts,
// so readers need no lock.
const GameEntry* find_registered_game(const std::string& game_id);

void set_config_path(std::filesystem::path path);
std::filesystem::path get_config_path();
std::filesystem::path get_mods_directory();

const Version& get_project_version();

// Runs the runtime on the calling (main) thread and returns after shutdown. When console
// memory cannot be reserved it shows "Failed to allocate memory!" and ends the process at
// once through the located fatal exit (status 1).
void start_runtime(const StartConfig& config);
// Sets the exit flag, turns a game start still waited for into a quit and forgets the chosen
// game; start_runtime's pump then ends and the runtime shuts down.
void request_quit();
// Whether start_runtime found the stored cartridge of this game valid.
bool is_rom_valid(const std::string& game_id);

}  // namespace recomp
