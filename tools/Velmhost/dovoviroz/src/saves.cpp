#include "recomp/saves.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "recomp/game.h"
#include "recomp/game_start_state.h"
#include "recomp/save_store.h"

namespace recomp {
namespace {

namespace fs = std::filesystem;

std::atomic<SaveType> running_type{SaveType::none};

// Never destroyed: console threads may still copy save memory while the process ends.
SaveStore& save_store() {
    static SaveStore& store = *new SaveStore;
    return store;
}

fs::path saves_folder() {
    return get_config_path() / "saves";
}

std::string chosen_game_id() {
    GameStartState& state = game_start_state();
    std::lock_guard lock(state.current_game_mutex);
    if (!state.chosen_game_id) {
        throw std::runtime_error("No game has been chosen to start");
    }
    return *state.chosen_game_id;
}

bool is_safe_name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

// One level of a save file's path as mod code gives it: no separators, no way up, no hidden file.
bool is_safe_name_part(std::string_view part) {
    if (part.size() > max_save_name_length || part.starts_with('.') || part.find("..") != std::string_view::npos) {
        return false;
    }
    for (char c : part) {
        if (!is_safe_name_character(c)) {
            return false;
        }
    }
    return true;
}

bool lies_within(const fs::path& folder, const fs::path& path) {
    fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

// Whether `file` stays inside `folder` once symbolic links are followed: a subfolder or the
// file itself may be a link that leads elsewhere although its name is harmless. Each part of
// the path below `folder` that is a link must resolve to an existing place inside the folder
// (a dangling link is refused: writing through it would create its target, wherever that is).
// The saves folder itself may be a link (moved to another disk, say); it is resolved as well.
bool resolves_within(const fs::path& folder, const fs::path& file) {
    std::error_code error;
    fs::path resolved_folder = fs::weakly_canonical(folder, error);
    if (error) {
        return false;
    }
    fs::path current = folder;
    for (const fs::path& part : file.lexically_relative(folder)) {
        current /= part;
        if (!fs::is_symlink(fs::symlink_status(current, error))) {
            continue;
        }
        fs::path target = fs::canonical(current, error);
        if (error || !lies_within(resolved_folder, target)) {
            return false;
        }
    }
    return true;
}

// The text of a refused name as it can be shown: at most twice the allowed length, other
// characters than printable ASCII shown as '?'.
std::string printable(std::string_view text) {
    std::string shown(text.substr(0, 2 * max_save_name_length));
    for (char& c : shown) {
        if (c < 0x20 || c > 0x7E) {
            c = '?';
        }
    }
    return shown;
}

}  // namespace

uint32_t save_memory_size(SaveType type) {
    switch (type) {
        case SaveType::none:
            return 0;
        case SaveType::eeprom_4kbit:
            return 512;
        case SaveType::eeprom_16kbit:
            return 2048;
        case SaveType::sram:
            return 32768;
        case SaveType::flash_ram:
        case SaveType::any:
            return 131072;
    }
    return 0;
}

bool save_region_dma_allowed(SaveType type) {
    return type == SaveType::sram || type == SaveType::any;
}

SaveType running_save_type() {
    return running_type.load();
}

void init_save_thread(uint8_t* /*rdram*/) {
    std::string game_id = chosen_game_id();
    const GameEntry* game = find_registered_game(game_id);
    if (game == nullptr) {
        throw std::runtime_error("The chosen game is not registered");
    }
    running_type = game->save_type;
    save_store().open(saves_folder() / (game_id + ".bin"), save_memory_size(game->save_type));
    save_store().start();
}

bool change_save_file(const std::string& subfolder, const std::string& name) {
    fs::path folder = saves_folder();
    fs::path file = subfolder.empty() ? folder / (name + ".bin") : folder / subfolder / (name + ".bin");
    if (name.empty() || !is_safe_name_part(name) || !is_safe_name_part(subfolder) || !lies_within(folder, file) ||
        !resolves_within(folder, file)) {
        std::fprintf(stderr,
                     "[saves] refused to change the save file to \"%s\" in \"%s\": names are up to %zu letters, "
                     "digits, '_', '-' or '.', without \"..\" and not starting with '.', inside the saves folder\n",
                     printable(name).c_str(), printable(subfolder).c_str(), max_save_name_length);
        return false;
    }
    return save_store().change_file(file);
}

fs::path get_save_file_path() {
    return save_store().file();
}

void stop_save_thread() {
    save_store().stop();
}

bool flush_pending_saves(std::chrono::milliseconds timeout) {
    return save_store().flush(timeout);
}

bool read_save_memory(uint8_t* rdram, uint32_t console_address, uint32_t offset, uint32_t size) {
    return save_store().read(rdram, console_address, offset, size);
}

bool write_save_memory(uint8_t* rdram, uint32_t console_address, uint32_t offset, uint32_t size) {
    return save_store().write(rdram, console_address, offset, size);
}

}  // namespace recomp
