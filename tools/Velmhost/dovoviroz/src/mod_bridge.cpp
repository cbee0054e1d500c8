/*
 * Gives the rest of the program locked access to one mod manager. The forwarding functions go
 * through `with_mod_manager`, which takes the mutex, runs one call on the installed `ModSupport`
 * and returns the result by value. The lock covers a single call, so the manager's state can
 * change between two of them. `install_mod_support` swaps the manager under the same mutex, and
 * `lock_mod_manager` lets a caller hold the mutex for longer.
 */
#include "recomp/mod_bridge.h"

#include <mutex>

#include "recomp/mods/mod_context.h"

namespace recomp {
namespace {

// The mod-manager mutex and the manager it guards.
std::mutex mod_manager_mutex;
// A default manager exists from the start, so the functions below have something to run on before
// `install_mod_support` is called.
std::unique_ptr<mods::ModSupport> mod_manager = std::make_unique<mods::ModContext>();

// Runs `call` on the manager with the mutex held.
template <typename Call>
auto with_mod_manager(Call&& call) {
    // `std::mutex` is not recursive: code that runs inside `call` must not come back through any
    // function that takes this mutex, or the thread blocks on itself.
    std::lock_guard lock(mod_manager_mutex);
    // The plain `auto` return type drops references, so the result is a value built before the
    // lock is released. Returning a reference instead would let callers read the manager's data
    // unlocked.
    return call(*mod_manager);
}

}  // namespace

// The new manager must not be null, because later calls dereference it without a check. After the
// swap `support` holds the previous manager, which goes to the caller; it is therefore not
// destroyed while the mutex is held, and the caller can put it back later.
std::unique_ptr<mods::ModSupport> install_mod_support(std::unique_ptr<mods::ModSupport> support) {
    std::lock_guard lock(mod_manager_mutex);
    std::swap(mod_manager, support);
    return support;
}

// The returned lock owns the mutex until it is destroyed or unlocked. The thread that holds it
// must not call the forwarding functions meanwhile, since they lock the same mutex again.
std::unique_lock<std::mutex> lock_mod_manager() {
    return std::unique_lock(mod_manager_mutex);
}

void register_mod_game(const std::string& mod_game_id) {
    with_mod_manager([&](mods::ModSupport& m) {
        m.register_game(mod_game_id);
    });
}

void set_mods_json_path(const std::filesystem::path& path) {
    with_mod_manager([&](mods::ModSupport& m) {
        m.set_mods_json_path(path);
    });
}

std::vector<mods::ModOpenFailure> scan_mod_folder(const std::filesystem::path& mods_folder) {
    return with_mod_manager([&](mods::ModSupport& m) {
        return m.scan_mod_folder(mods_folder);
    });
}

void load_mods_config() {
    with_mod_manager([](mods::ModSupport& m) {
        m.load_mods_config();
    });
}

// The mutex stays held for the whole load, so other threads' mod queries wait until it ends.
// `code_size` is passed by reference; the game start adds it to `code_base` to place the heap.
std::vector<mods::ModLoadFailure> load_mods(const GameEntry& game, const std::string& game_mode, uint8_t* rdram,
                                            uint32_t code_base, uint32_t& code_size) {
    return with_mod_manager([&](mods::ModSupport& m) {
        return m.load_mods(game, game_mode, rdram, code_base, code_size);
    });
}

// `request_game_start` calls this with the current-game mutex held, which fixes the lock order:
// current-game first, mod-manager second. Code that runs under the mod-manager mutex must
// therefore not call `get_current_game_id`, which takes the other one.
void set_latest_game_mode(const std::string& game_mode) {
    with_mod_manager([&](mods::ModSupport& m) {
        m.set_latest_game_mode(game_mode);
    });
}

std::optional<mods::ModDetails> get_details_for_mod(const std::string& mod_id) {
    return with_mod_manager([&](mods::ModSupport& m) {
        return m.get_details_for_mod(mod_id);
    });
}

// The index is looked up under a lock of its own, so an index kept from an earlier call must still
// be valid by now; `get_mod_config_value_by_id` takes the mod's id instead.
config::ConfigValue get_mod_config_value(std::size_t mod_index, const std::string& option_id) {
    return with_mod_manager([&](mods::ModSupport& m) {
        return m.get_mod_config_value(mod_index, option_id);
    });
}

std::string get_mod_display_name(std::size_t mod_index) {
    return with_mod_manager([&](mods::ModSupport& m) {
        return m.get_mod_display_name(mod_index);
    });
}

std::pair<std::string, std::string> get_mod_import_info(std::size_t mod_index, std::size_t import_index) {
    return with_mod_manager([&](mods::ModSupport& m) {
        return m.get_mod_import_info(mod_index, import_index);
    });
}

std::string get_mod_id(std::size_t mod_index) {
    return with_mod_manager([&](mods::ModSupport& m) {
        return m.get_mod_id(mod_index);
    });
}

std::filesystem::path get_mod_path(std::size_t mod_index) {
    return with_mod_manager([&](mods::ModSupport& m) {
        return m.get_mod_path(mod_index);
    });
}

Version get_mod_version(std::size_t mod_index) {
    return with_mod_manager([&](mods::ModSupport& m) {
        return m.get_mod_version(mod_index);
    });
}

mods::DependencyStatus is_dependency_met(std::size_t mod_index, const std::string& dependency_id) {
    return with_mod_manager([&](mods::ModSupport& m) {
        return m.is_dependency_met(mod_index, dependency_id);
    });
}

bool close_mods() {
    return with_mod_manager([](mods::ModSupport& m) {
        return m.close_mods();
    });
}

void enable_mod(const std::string& mod_id, bool enabled, bool trigger_save) {
    with_mod_manager([&](mods::ModSupport& m) {
        m.enable_mod(mod_id, enabled, trigger_save);
    });
}

void set_mod_index(const std::string& mod_game_id, const std::string& mod_id, std::size_t index) {
    with_mod_manager([&](mods::ModSupport& m) {
        m.set_mod_index(mod_game_id, mod_id, index);
    });
}

std::size_t num_custom_gamemode_mods(const std::string& mod_game_id, bool include_disabled) {
    return with_mod_manager([&](mods::ModSupport& m) {
        return m.num_custom_gamemode_mods(mod_game_id, include_disabled);
    });
}

std::vector<mods::ModDetails> get_all_mod_details(const std::string& mod_game_id) {
    return with_mod_manager([&](mods::ModSupport& m) {
        return m.get_all_mod_details(mod_game_id);
    });
}

std::string get_latest_game_mode() {
    return with_mod_manager([](mods::ModSupport& m) {
        return m.get_latest_game_mode();
    });
}

// The manager returns a pointer to its own `Config`. It is copied while the mutex is held, so the
// caller's copy stays usable after the manager changes; a null pointer becomes an empty optional.
std::optional<config::Config> get_mod_config(const std::string& mod_id) {
    return with_mod_manager([&](mods::ModSupport& m) -> std::optional<config::Config> {
        const config::Config* config = m.get_mod_config(mod_id);
        return config != nullptr ? std::optional<config::Config>(*config) : std::nullopt;
    });
}

config::ConfigSchema get_mod_config_schema(const std::string& mod_id) {
    return with_mod_manager([&](mods::ModSupport& m) {
        // Builds a schema object of its own inside the lock, so the caller never holds a reference
        // into the manager.
        return config::ConfigSchema(m.get_mod_config_schema(mod_id));
    });
}

config::ConfigValue get_mod_config_value_by_id(const std::string& mod_id, const std::string& option_id) {
    return with_mod_manager([&](mods::ModSupport& m) {
        return m.get_mod_config_value_by_id(mod_id, option_id);
    });
}

// Reading a value and then setting it takes the mutex twice, so another thread's change in between
// is overwritten.
void set_mod_config_value(std::size_t mod_index, const std::string& option_id, const config::ConfigValue& value) {
    with_mod_manager([&](mods::ModSupport& m) {
        m.set_mod_config_value(mod_index, option_id, value);
    });
}

void set_mod_config_value_by_id(const std::string& mod_id, const std::string& option_id,
                                const config::ConfigValue& value) {
    with_mod_manager([&](mods::ModSupport& m) {
        m.set_mod_config_value_by_id(mod_id, option_id, value);
    });
}

mods::ModBlockReason get_mod_block_reason(const std::string& mod_id) {
    return with_mod_manager([&](mods::ModSupport& m) {
        return m.get_mod_block_reason(mod_id);
    });
}

Version get_mod_block_version(const std::string& mod_id) {
    return with_mod_manager([&](mods::ModSupport& m) {
        return m.get_mod_block_version(mod_id);
    });
}

std::filesystem::path get_mod_path_by_id(const std::string& mod_id) {
    return with_mod_manager([&](mods::ModSupport& m) {
        return m.get_mod_path_by_id(mod_id);
    });
}

std::string get_mod_id_from_filename(const std::filesystem::path& file_name) {
    return with_mod_manager([&](mods::ModSupport& m) {
        return m.get_mod_id_from_filename(file_name);
    });
}

std::size_t get_mod_order_index(const std::string& mod_id) {
    return with_mod_manager([&](mods::ModSupport& m) {
        return m.get_mod_order_index(mod_id);
    });
}

std::size_t get_mod_order_index_at(std::size_t mod_index) {
    return with_mod_manager([&](mods::ModSupport& m) {
        return m.get_mod_order_index_at(mod_index);
    });
}

std::vector<char> get_mod_thumbnail(const std::string& mod_id) {
    return with_mod_manager([&](mods::ModSupport& m) {
        // Copies the image bytes under the lock on each call, so a caller that draws the thumbnail
        // often does better to keep the result.
        return std::vector<char>(m.get_mod_thumbnail(mod_id));
    });
}

bool is_mod_auto_enabled(const std::string& mod_id) {
    return with_mod_manager([&](mods::ModSupport& m) {
        return m.is_mod_auto_enabled(mod_id);
    });
}

bool is_mod_blocked(const std::string& mod_id, const Version& version) {
    return with_mod_manager([&](mods::ModSupport& m) {
        return m.is_mod_blocked(mod_id, version);
    });
}

bool is_mod_enabled(const std::string& mod_id) {
    return with_mod_manager([&](mods::ModSupport& m) {
        return m.is_mod_enabled(mod_id);
    });
}

void block_mod(const std::string& mod_id, mods::ModBlockReason reason, const Version& last_affected_version) {
    with_mod_manager([&](mods::ModSupport& m) {
        m.block_mod(mod_id, reason, last_affected_version);
    });
}

// Only the span is handed on here, not a copy of the archive's bytes; they must be valid at least
// until this call returns.
void register_embedded_mod(const std::string& name, std::span<const uint8_t> zip_archive) {
    with_mod_manager([&](mods::ModSupport& m) {
        m.register_embedded_mod(name, zip_archive);
    });
}

bool register_container_type(const std::string& extension, const std::vector<mods::ModContentTypeId>& content_types,
                             bool requires_manifest) {
    return with_mod_manager([&](mods::ModSupport& m) {
        return m.register_container_type(extension, content_types, requires_manifest);
    });
}

// The returned id is what `register_container_type` expects in `content_types`, so a new content
// type has to be registered before a container that lists it.
mods::ModContentTypeId register_content_type(const mods::ModContentType& type) {
    return with_mod_manager([&](mods::ModSupport& m) {
        return m.register_content_type(type);
    });
}

// Takes a plain integer, so values outside the known reasons can arrive: 2 gives the update text,
// while 0, 4 or a negative number gives the default. It reads no manager state and needs no lock.
std::string block_reason_text(int32_t reason) {
    switch (reason) {
        case 1:
            return "This mod has already been integrated into the game";
        case 2:
            return "This version of the mod is known to cause issues. Please update it";
        case 3:
            return "This mod is known to cause issues. Please uninstall it";
        default:
            return "Reason is unknown";
    }
}

}  // namespace recomp
