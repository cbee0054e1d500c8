#pragma once
// The mod manager: every piece of mod state of the program in one object. It holds what the
// runtime registers before any mod is seen (games, content types, container types, embedded
// mods, blocked mods), the mods a scan opened with their order and enable state, what a load at
// game start produced, and the queue of configuration writes.
//
// The program's one manager sits behind the runtime core's mod-manager mutex
// (recomp/mod_bridge.h), which serialises every call. Inside, `mod_ops_mutex` guards the opened
// mods, their maps, the order and the enabled sets, and `mod_config_storage_mutex` the option
// values, against the configuration save thread; the first is always taken before the second.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <concurrentqueue/blockingconcurrentqueue.h>

#include "recomp/mods/mod_code_handle.h"
#include "recomp/mods/mod_config.h"
#include "recomp/mods/mod_hooks.h"
#include "recomp/mods/mod_manifest.h"
#include "recomp/mods/mod_support.h"
#include "recomp/mods/regenerated_code.h"
#include "recomp/version.h"
#include "zentrock/fnv1a_hash.h"

namespace Zentrock {
class Context;
struct Callback;
struct FunctionReplacement;
struct HookTrampoline;
}  // namespace Zentrock

namespace recomp::mods {

class ModContext;
class ModHandle;
struct ModLibrary;
struct ModCodeBindings;

// One kind of content a mod can carry, marked by the presence of `file_name` inside the mod.
struct ModContentType {
    std::string file_name;
    // A mod holding this content may be enabled or disabled while a game's mods are loaded.
    bool runtime_toggleable = false;
    std::function<void(ModContext&, ModHandle&)> on_loaded;    // run by the loader for each mod it takes
    std::function<void(ModContext&, ModHandle&)> on_disabled;  // run when such a mod is disabled while loaded
    std::function<void(ModContext&)> on_reordered;             // run when such a mod moves in the order
};

// The rules of one archive kind.
struct ModContainerType {
    std::vector<ModContentTypeId> supported_content_types;  // empty: every registered type
    bool requires_manifest = false;                         // an archive without mod.json is rejected
};

struct ModBlock {
    ModBlockReason reason = ModBlockReason::NotBlocked;
    // The highest version the block applies to; -1.-1.-1 without suffix means every version.
    Version last_affected_version;
};

// A game function whose native entry a mod's replacement patched over: the 16 bytes from its
// entry before the patch (restore_function_entry puts them back) and the replacing mod.
struct PatchedFunction {
    std::array<uint8_t, 16> original_bytes{};
    std::string mod_id;
};

// The target of the trampolines that stand for imports from optional dependencies that are not
// loaded: shows which mod called which missing function and ends the program (status 1).
// `mod_and_import` holds the importing mod's index in its low 32 bits, the import's index in the
// high 32 bits.
[[noreturn]] void unmet_dependency_handler(uint8_t* rdram, recomp_context* ctx, uint64_t mod_and_import);

// A base function that mods hook and that no mod replaces: it is recompiled again with the
// hook slot's call at its entry or at its returns.
struct HookedBaseFunction {
    uint32_t section_rom = 0;
    uint32_t function_vram = 0;
    bool at_return = false;
    uint64_t slot_index = 0;
};

// Game functions that the program's own patches replace: host function -> (patch section,
// function index in it).
using BasePatchedLookup = std::unordered_map<recomp_func_t*, std::pair<std::size_t, std::size_t>>;
// Section cartridge address -> section index in the game's section table.
using SectionAddressMap = std::unordered_map<uint32_t, std::size_t>;

// The requests of the configuration save thread: write one mod's configuration file, write
// mods.json, stop, or the latest game mode changed (write mods.json).
struct ModConfigQueueSaveMod {
    std::string mod_id;
};
struct ModConfigQueueSave {};
struct ModConfigQueueEnd {};
struct ModConfigSetLatestGamemode {};
using ModConfigQueueItem =
    std::variant<ModConfigQueueSaveMod, ModConfigQueueSave, ModConfigQueueEnd, ModConfigSetLatestGamemode>;
using ModConfigQueue = moodycamel::BlockingConcurrentQueue<ModConfigQueueItem>;

// How the configuration save thread waits for requests. The program's waits are these: a
// request is written once one second passed without a further one. Tests put in waits whose
// quiet period ends when they say so.
class ModConfigQueueWaits {
public:
    virtual ~ModConfigQueueWaits() = default;
    // Blocks until a request can be taken off the queue, and takes it.
    virtual void wait_for_request(ModConfigQueue& queue, ModConfigQueueItem& item);
    // Takes a further request that arrives within the quiet period (true); false once the
    // period passed without one.
    virtual bool wait_for_further_request(ModConfigQueue& queue, ModConfigQueueItem& item);
};

// A mutex that tells whether the calling thread holds it. The quick-exit write of mods.json
// must leave the mod lock alone when the exiting thread is in the middle of a change under it.
class OwnerAwareMutex {
public:
    void lock() {
        mutex_.lock();
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    bool try_lock() {
        if (!mutex_.try_lock()) {
            return false;
        }
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        return true;
    }
    void unlock() {
        owner_.store(std::thread::id{}, std::memory_order_relaxed);
        mutex_.unlock();
    }
    // Only this thread stores its own id, so the answer about this thread is exact.
    bool held_by_this_thread() const {
        return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

private:
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
};

// The body of the configuration save thread: collects requests until a quiet period passes,
// then writes the configuration file of every mod asked for, then mods.json when it was asked
// for. An end request writes what is pending and returns.
void mod_config_save_thread_func(ModContext& context);

// One opened mod. The manager's list owns every handle and may move them as it grows, so a mod
// is named by its index in that list, never by the handle's address.
class ModHandle {
public:
    ModHandle(const ModContext& manager, ModManifest&& manifest, config::Config&& config,
              std::vector<std::size_t>&& game_indices, std::vector<ModContentTypeId>&& content_types,
              std::optional<std::vector<char>>&& thumbnail);
    ModHandle(ModHandle&&) noexcept;
    ModHandle& operator=(ModHandle&&) noexcept;
    ~ModHandle();

    bool is_for_game(std::size_t game_index) const;
    // The thumbnail: the bytes of "thumb.dds", else of "thumb.png", else none, read through the
    // mod's files the first time it is asked for (each within its ceiling) and kept from then on.
    const std::vector<char>& get_thumbnail();
    ModDetails get_details() const;
    // Name -> index tables of the loaded code's exported functions and declared events; a name
    // already present keeps its first entry.
    void build_export_table();
    void build_event_table();
    // Loads one library the manifest names, <name>.so in the folder that holds the mod, and
    // adds its listed functions to native_exports. A name that is not a plain file name loads
    // nothing (FailedToLoadNativeLibrary).
    CodeModLoadError load_native_library(const NativeLibraryManifest& library, std::string& detail);
    // The function the mod exports under `name`: one of its own functions, else one of its
    // native libraries' functions. False when it exports no such name.
    bool get_export_function(const std::string& name, ModFunctionRef& function) const;

    // Members are released in reverse order: the manifest with its file handle last.
    ModManifest manifest;
    config::Config config;
    std::unique_ptr<ModCodeHandle> code_handle;             // none until the code is loaded
    std::unique_ptr<Zentrock::Context> recompiler_context;  // empty until the code is loaded
    std::vector<uint32_t> section_load_addresses;           // per code section, once loaded
    std::vector<ModContentTypeId> content_types;            // found when opened, in lookup order
    std::optional<std::vector<char>> thumbnail;             // none until first asked for
    std::unordered_map<std::string, std::size_t, Zentrock::Fnv1aHash> exported_functions;  // name -> function
    std::unordered_map<std::string, recomp_func_t*, Zentrock::Fnv1aHash> native_exports;
    std::unordered_map<std::string, std::size_t, Zentrock::Fnv1aHash> events_by_name;  // name -> local event
    // One record per native library a load tried, loaded or not; kept until the mod is closed.
    std::vector<std::unique_ptr<ModLibrary>> loaded_native_libraries;
    std::vector<std::size_t> game_indices;  // one per manifest game id, in its order
    // False when any content type of the mod cannot change while a game's mods are loaded.
    bool runtime_toggleable = true;
};

class ModContext final : public ModSupport {
public:
    // Registers the code content "mod_syms.bin" (id 0) and the cartridge patch "patch.bps"
    // (id 1), and the archive kind "ztk", which must carry mod.json, then starts the
    // configuration save thread (a thread that cannot start raises std::system_error).
    ModContext();
    // The same, with the save thread waiting through `waits`.
    explicit ModContext(std::unique_ptr<ModConfigQueueWaits> waits);
    // Writes what the save thread still has pending, stops it and releases everything.
    ~ModContext() override;
    ModContext(const ModContext&) = delete;
    ModContext& operator=(const ModContext&) = delete;

    // Registrations; nothing is ever unregistered.
    void register_game(const std::string& mod_game_id) override;
    ModContentTypeId register_content_type(const ModContentType& type) override;
    bool register_container_type(const std::string& extension, const std::vector<ModContentTypeId>& content_types,
                                 bool requires_manifest) override;
    void register_embedded_mod(const std::string& name, std::span<const uint8_t> zip_archive) override;
    void block_mod(const std::string& mod_id, ModBlockReason reason, const Version& last_affected_version) override;
    void set_mods_json_path(const std::filesystem::path& path) override;

    // Forgets the previous scan's mods and opens every mod in the folder (listing order: folders,
    // and files whose extension is a registered container type), then the embedded mods whose
    // name no opened mod has as its id. Returns one failure per mod that did not open. A missing
    // folder gives nothing. Refused (nothing closed, nothing opened) while a game's mods are
    // loaded, as close_mods is.
    std::vector<ModOpenFailure> scan_mod_folder(const std::filesystem::path& mods_folder) override;
    // Opens the archive file or folder at `path` as a mod (see open_mod).
    ModOpenError open_mod_from_path(const std::filesystem::path& path, std::string& error_detail,
                                    const std::vector<ModContentTypeId>& supported_content_types,
                                    bool requires_manifest);
    // Opens an archive held in memory, which must outlive the mod, as a mod with no root path.
    ModOpenError open_mod_from_memory(std::span<const uint8_t> archive_bytes, std::string& error_detail,
                                      const std::vector<ModContentTypeId>& supported_content_types,
                                      bool requires_manifest);
    // Reads the mod's manifest (or gives it a default one where the container allows), checks that
    // its id is a plain file name, claims the id, checks its games, finds its content (among
    // `supported_content_types`, or every registered type when empty), loads its stored option
    // values, and adds it. A mod.json above mod_manifest_ceiling is refused (FileError, the
    // detail naming both sizes) before it is read; an id that is not a plain file name gives
    // IncorrectManifestFieldType with the detail "id".
    ModOpenError open_mod(ModManifest& manifest, std::string& error_detail,
                          const std::vector<ModContentTypeId>& supported_content_types, bool requires_manifest);
    // A thumbnail of none is read from the mod's files when it is first asked for.
    void add_opened_mod(ModManifest&& manifest, config::Config&& config, std::vector<std::size_t>&& game_indices,
                        std::vector<ModContentTypeId>&& content_types, std::optional<std::vector<char>>&& thumbnail);
    // Refused (false, nothing closed) while a game's mods are loaded, since the game may still
    // run their code.
    bool close_mods() override;
    uint64_t num_opened_mods() const;

    // Enable state and order. An unknown id, or a change refused (a blocked mod, or one that
    // cannot change while a game's mods are loaded), changes nothing and queues nothing.
    // Enabling also enables every required, unblocked dependency, transitively ("auto-enabled");
    // disabling recomputes that set from the mods still enabled. A mod that is only
    // auto-enabled cannot be disabled by itself.
    void enable_mod(const std::string& mod_id, bool enabled, bool trigger_save) override;
    // After a scan: orders the mods as mods.json lists them (mods it does not list first, in
    // scan order) and enables those it names, and the unlisted ones enabled by default.
    void load_mods_config() override;
    // Moves the mod to `index` among the mods of the game (every mod for an empty game id);
    // queues a write of mods.json.
    void set_mod_index(const std::string& mod_game_id, const std::string& mod_id, std::size_t index) override;
    void rebuild_mod_order_index();
    // Stores the game mode and queues a write of mods.json.
    void set_latest_game_mode(const std::string& game_mode) override;
    // For a quick exit of the program, which ends the save thread unasked: writes mods.json
    // when a change of it has not been written yet, through the same writer as the save thread,
    // without waiting for the mod lock. Nothing when nothing is pending, in a forked copy of the
    // process that made this manager, or when the lock is held (by the exiting thread in the
    // middle of a change, or by the save thread copying what it writes).
    void write_pending_mods_json();
    // Loads the enabled mods of the game: selects them, checks their version requirements,
    // applies at most one cartridge patch, checks dependencies, places, builds and links their
    // code from `code_base` up and installs hooks and events. Returns every failure found; on
    // any, the partial load is undone (unload_mods). `code_size` is the memory the code took.
    std::vector<ModLoadFailure> load_mods(const GameEntry& game, const std::string& game_mode, uint8_t* rdram,
                                          uint32_t code_base, uint32_t& code_size) override;
    // Starts one selected mod's load: Good, or MinimumRecompVersionNotMet with the version the
    // mod needs in `detail`; on Good its content types' on_loaded callbacks have run.
    ModLoadError begin_mod_load(ModHandle& mod, std::string& detail);
    // The mod's unmet required dependencies, each with its detail text.
    void check_mod_dependencies(ModHandle& mod, std::vector<std::pair<ModLoadError, std::string>>& failures);
    // Undoes a load: replaced function entries back, trampolines freed, hook slots and event
    // callbacks cleared, no mod loaded.
    void unload_mods();
    // `content_type` must be a registered content type id.
    bool is_content_runtime_toggleable(ModContentTypeId content_type) const;

    // Queries. A position must be below num_opened_mods(); an unknown id gets the empty answer.
    std::string get_latest_game_mode() override;
    const config::Config* get_mod_config(const std::string& mod_id) override;
    const config::ConfigSchema& get_mod_config_schema(const std::string& mod_id) override;
    ModBlockReason get_mod_block_reason(const std::string& mod_id) override;
    Version get_mod_block_version(const std::string& mod_id) override;
    std::string get_mod_display_name(std::size_t mod_index) override;
    std::string get_mod_id(std::size_t mod_index) override;
    std::filesystem::path get_mod_path(std::size_t mod_index) override;
    std::filesystem::path get_mod_path_by_id(const std::string& mod_id) override;
    std::string get_mod_id_from_filename(const std::filesystem::path& file_name) override;
    Version get_mod_version(std::size_t mod_index) override;
    const std::vector<char>& get_mod_thumbnail(const std::string& mod_id) override;
    // Both indices are the caller's to keep in range of the mod's loaded code.
    std::pair<std::string, std::string> get_mod_import_info(std::size_t mod_index, std::size_t import_index) override;
    std::size_t get_mod_order_index(const std::string& mod_id) override;
    std::size_t get_mod_order_index_at(std::size_t mod_index) override;
    bool is_mod_enabled(const std::string& mod_id) override;
    bool is_mod_auto_enabled(const std::string& mod_id) override;
    bool is_mod_blocked(const std::string& mod_id, const Version& version) override;
    DependencyStatus is_dependency_met(std::size_t mod_index, const std::string& dependency_id) override;
    std::size_t num_custom_gamemode_mods(const std::string& mod_game_id, bool include_disabled) override;
    std::vector<ModDetails> get_all_mod_details(const std::string& mod_game_id) override;
    std::optional<ModDetails> get_details_for_mod(const std::string& mod_id) override;

    // Option values, under the option-value mutex. A position out of range or an unknown id
    // reads as the empty value and sets nothing; every set queues a write of the mod's file.
    config::ConfigValue get_mod_config_value(std::size_t mod_index, const std::string& option_id) override;
    config::ConfigValue get_mod_config_value_by_id(const std::string& mod_id, const std::string& option_id) override;
    void set_mod_config_value(std::size_t mod_index, const std::string& option_id,
                              const config::ConfigValue& value) override;
    void set_mod_config_value_by_id(const std::string& mod_id, const std::string& option_id,
                                    const config::ConfigValue& value) override;

    const std::vector<ModContentType>& registered_content_types() const {
        return content_types;
    }

private:
    template <typename Value>
    using ByteStringMap = std::unordered_map<std::string, Value, Zentrock::Fnv1aHash>;
    using ByteStringSet = std::unordered_set<std::string, Zentrock::Fnv1aHash>;

    static constexpr std::size_t no_index = static_cast<std::size_t>(-1);

    // What mods.json is written from, copied under mod_ops_mutex, and the number of changes
    // it holds.
    struct ModsJsonCopy {
        std::filesystem::path file;
        std::string latest_game_mode;
        ByteStringSet enabled_mods;
        std::vector<std::string> mod_order;
        uint64_t changes = 0;
    };

    std::optional<std::size_t> find_opened_mod(const std::string& mod_id) const;
    // Counts a change of what mods.json holds and asks the save thread to write it. The caller
    // holds mod_ops_mutex.
    void queue_mods_json_write(ModConfigQueueItem request);
    ModsJsonCopy copy_mods_json_locked() const;
    // Writes the copy unless mods.json already holds a later state, or, with
    // `only_unwritten_changes`, this one; false when nothing was written.
    bool write_mods_json(const ModsJsonCopy& copy, bool only_unwritten_changes);
    // Opens one entry of the mods folder, or prints why it is not a mod.
    void open_folder_entry(const std::filesystem::directory_entry& entry, std::vector<ModOpenFailure>& failures);
    void open_embedded_mods(std::vector<ModOpenFailure>& failures);
    void fill_default_manifest(ModManifest& manifest) const;
    std::vector<ModContentTypeId> find_content_types(
        ModFileHandle& files, const std::vector<ModContentTypeId>& supported_content_types) const;
    std::size_t game_index_of(const std::string& mod_game_id) const;
    // Whether the mod at `mod_index` is listed for the game (every mod for an empty game id).
    bool is_listed_for(std::size_t mod_index, const std::string& mod_game_id, std::size_t game_index) const;
    void record_loaded_code_mod(const ModHandle& mod);
    // The load steps after selection; each adds its failures and answers whether the load goes on.
    std::vector<std::size_t> select_mods(std::size_t game_index, const std::string& game_mode,
                                         std::vector<ModLoadFailure>& failures);
    std::optional<std::size_t> find_rom_patch_mod(const std::vector<std::size_t>& selected,
                                                  std::vector<ModLoadFailure>& failures);
    std::optional<std::vector<uint8_t>> apply_rom_patch(ModHandle& mod, std::vector<ModLoadFailure>& failures);
    void report_loaded_mods(const std::vector<std::size_t>& selected, std::optional<std::size_t> rom_patch_mod) const;
    void check_dependencies_of(const std::vector<std::size_t>& selected, std::vector<ModLoadFailure>& failures);
    void place_code_mods(uint8_t* rdram, const SectionAddressMap& section_addresses, uint32_t code_base,
                         bool hooks_available, uint32_t& code_size, std::vector<uint32_t>& base_event_indices,
                         std::vector<ModLoadFailure>& failures);
    void prepare_hook_and_event_tables();
    void build_code_handles(uint8_t* rdram, const std::vector<uint32_t>& base_event_indices,
                            std::vector<ModLoadFailure>& failures);
    void link_code_mods(const BasePatchedLookup& base_patched, std::vector<ModLoadFailure>& failures);
    void regenerate_hooked_base_functions(const SectionAddressMap& section_addresses,
                                          const BasePatchedLookup& base_patched, std::span<const uint8_t> code_image,
                                          std::vector<ModLoadFailure>& failures);
    // Placing, building and linking mod code and recompiling hooked base functions.
    CodeModLoadError load_mod_code(uint8_t* rdram, const SectionAddressMap& section_addresses, ModHandle& mod,
                                   uint32_t address, bool hooks_available, uint32_t& used_size);
    CodeModLoadError load_mod_callbacks_and_code(uint8_t* rdram, ModHandle& mod, uint32_t base_event_index,
                                                 std::string& detail);
    using HookSlotsByFunction = std::unordered_map<std::size_t, std::size_t>;  // function index -> hook slot
    void claim_hooks_of_replacements(const Zentrock::Context& context, HookSlotsByFunction& entry_hooks,
                                     HookSlotsByFunction& return_hooks);
    CodeModLoadError build_offline_code(ModHandle& mod, const ModCodeBindings& bindings, std::string& detail);
    // Links one loaded code mod: binds its reference symbols and imports, registers its
    // callbacks and hooks, gives its code its section addresses and patches the entries of the
    // game functions it replaces. What it made before a failure stays until unload_mods.
    CodeModLoadError resolve_mod_code(ModHandle& mod, uint64_t mod_index, const BasePatchedLookup& base_patched,
                                      std::string& detail);
    CodeModLoadError link_import(ModHandle& mod, uint64_t mod_index, uint64_t import_index,
                                 const std::string& dependency_id, std::string& detail);
    CodeModLoadError link_callback(ModHandle& mod, uint64_t mod_index, const Zentrock::Callback& callback,
                                   const std::vector<std::string>& dependencies, std::string& detail);
    CodeModLoadError link_replacement(ModHandle& mod, const Zentrock::FunctionReplacement& replacement,
                                      const BasePatchedLookup& base_patched, std::string& detail);
    // A trampoline calling target(rdram, ctx, value), kept in `trampolines`; none when no
    // executable memory was left for it.
    std::optional<ModFunctionRef> make_trampoline(void (*target)(uint8_t*, recomp_context*, uint64_t), uint64_t value);
    std::vector<ModLoadFailure> regenerate_hooked_functions(const std::vector<HookedBaseFunction>& hooked,
                                                            const SectionAddressMap& section_addresses,
                                                            const BasePatchedLookup& base_patched,
                                                            std::span<const uint8_t> code_image);
    bool mods_are_loaded() const {
        return loaded_game_index != static_cast<uint64_t>(-1);
    }
    bool may_change_enable_state(std::size_t mod_index);
    void enable_opened_mod(std::size_t mod_index);
    void disable_opened_mod(std::size_t mod_index);
    // Adds to `closure` every required dependency of `mod_id` that is not blocked for the
    // version required, and theirs in turn; each id added is passed to `added`.
    void collect_required_dependencies(const std::string& mod_id, ByteStringSet& closure,
                                       const std::function<void(const std::string&)>& added);
    void run_on_loaded(const std::string& mod_id);
    void run_on_disabled(const std::string& mod_id);
    // The order of `ordered_ids` over the opened mods: mods it does not list first, in scan
    // order, then the listed ones in its order (an id listed twice takes its last place).
    std::vector<std::size_t> order_listed_last(const std::vector<std::string>& ordered_ids,
                                               std::vector<bool>& listed) const;

    std::vector<ModContentType> content_types;
    ByteStringMap<ModContainerType> container_types;  // keyed by "." + extension
    ByteStringMap<std::size_t> registered_game_ids;   // mod game id -> game index
    ByteStringMap<std::span<const uint8_t>> embedded_mods;
    std::vector<ModHandle> opened_mods;  // in opening order: a mod's index here is its mod index
    ByteStringMap<std::size_t> opened_mods_by_id;
    ByteStringMap<std::size_t> opened_mods_by_filename;  // the last component of the mod's path
    std::vector<std::size_t> opened_mods_order;          // the mod order
    std::vector<std::size_t> mod_order_lookup;           // per mod: its place in the order, or no_index
    OwnerAwareMutex mod_ops_mutex;
    ByteStringSet mod_ids;  // claimed by the current scan
    ByteStringSet enabled_mods;
    ByteStringSet auto_enabled_mods;  // enabled because an enabled mod depends on them
    ByteStringMap<ModBlock> blocked_mods;
    std::unordered_map<uintptr_t, PatchedFunction> patched_functions;  // by native entry address
    ByteStringMap<std::size_t> loaded_mods_by_id;
    std::unique_ptr<std::thread> mod_config_thread;
    ModConfigQueue mod_config_queue;
    std::filesystem::path mods_json_path;  // written and read under mod_ops_mutex
    std::mutex mod_config_storage_mutex;
    std::vector<std::size_t> loaded_code_mods;  // loaded mods with code, in load order
    // Hooked game functions recompiled with their hook calls; kept until the next regeneration
    // or unload_mods.
    RegeneratedCode regenerated_code_handle;
    RegeneratedCode regenerated_patch_code_handle;
    std::unordered_map<HookTarget, uint64_t, HookTargetHash> hook_slot_indices;
    std::vector<bool> hook_slots_in_replacements;
    std::vector<Zentrock::HookTrampoline> trampolines;  // made while linking, freed by unload_mods
    const config::ConfigSchema empty_config_schema{};
    const std::vector<char> empty_bytes{};
    uint64_t num_events = 0;
    ModContentTypeId code_content_type_id = 0;
    ModContentTypeId rom_patch_content_type_id = 0;
    uint64_t loaded_game_index = static_cast<uint64_t>(-1);
    std::string latest_game_mode;  // written under mod_ops_mutex, which the save thread reads it under
    std::unique_ptr<ModConfigQueueWaits> mod_config_waits;
    int mod_config_thread_process = 0;  // the process that started the save thread
    uint64_t mods_json_changes = 0;     // changes of what mods.json holds; under mod_ops_mutex
    // Taken around each write of mods.json, by the save thread and a quick exit: the changes
    // the file holds, counted when its write succeeded.
    std::mutex mods_json_write_mutex;
    uint64_t mods_json_written_changes = 0;

    friend class ModConfigSaveThread;    // the save thread's body (mod_config_save_thread.cpp)
    friend struct ModContextTestAccess;  // tests plant the state of loads not built yet
};

}  // namespace recomp::mods
