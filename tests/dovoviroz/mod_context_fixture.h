#pragma once
// Opened mods for mod-manager tests, the manager state tests plant where the operations that
// fill it (loading) are not built yet, and waits for the configuration save thread whose quiet
// period ends when a test says so.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "recomp/mods/mod_context.h"
#include "recomp/overlays.h"

namespace recomp::mods {

struct ModContextTestAccess {
    static void enable(ModContext& manager, const std::string& mod_id) {
        manager.enabled_mods.insert(mod_id);
    }
    static void auto_enable(ModContext& manager, const std::string& mod_id) {
        manager.auto_enabled_mods.insert(mod_id);
    }
    static void mark_loaded(ModContext& manager, const std::string& mod_id, std::size_t mod_index) {
        manager.loaded_mods_by_id[mod_id] = mod_index;
    }
    static void set_order(ModContext& manager, std::vector<std::size_t> order) {
        manager.mod_order_lookup.assign(manager.opened_mods.size(), static_cast<std::size_t>(-1));
        for (std::size_t place = 0; place < order.size(); ++place) {
            manager.mod_order_lookup[order[place]] = place;
        }
        manager.opened_mods_order = std::move(order);
    }
    static ModHandle& opened_mod(ModContext& manager, std::size_t mod_index) {
        return manager.opened_mods[mod_index];
    }
    static const std::vector<std::size_t>& loaded_code_mods(const ModContext& manager) {
        return manager.loaded_code_mods;
    }
    static uint64_t loaded_game_index(const ModContext& manager) {
        return manager.loaded_game_index;
    }
    static std::vector<std::string> loaded_mod_ids(const ModContext& manager) {
        std::vector<std::string> ids;
        for (const auto& [mod_id, mod_index] : manager.loaded_mods_by_id) {
            ids.push_back(mod_id);
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    static uint64_t num_events(const ModContext& manager) {
        return manager.num_events;
    }
    static CodeModLoadError load_mod_code(ModContext& manager, uint8_t* rdram, const SectionAddressMap& sections,
                                          std::size_t mod_index, uint32_t address, bool hooks_available,
                                          uint32_t& used_size) {
        return manager.load_mod_code(rdram, sections, manager.opened_mods[mod_index], address, hooks_available,
                                     used_size);
    }
    static CodeModLoadError load_mod_callbacks_and_code(ModContext& manager, std::size_t mod_index,
                                                        uint32_t base_event_index, std::string& detail) {
        return manager.load_mod_callbacks_and_code(nullptr, manager.opened_mods[mod_index], base_event_index, detail);
    }
    // Sizes the hook and event tables as a load does once every code mod is placed.
    static void prepare_hook_and_event_tables(ModContext& manager) {
        manager.prepare_hook_and_event_tables();
    }
    static const std::unordered_map<HookTarget, uint64_t, HookTargetHash>& hook_slot_indices(
        const ModContext& manager) {
        return manager.hook_slot_indices;
    }
    static void set_num_events(ModContext& manager, uint64_t count) {
        manager.num_events = count;
    }
    // Recompiles hooked game functions as a load's last step does, with the runtime's tables.
    static std::vector<ModLoadFailure> regenerate_hooked_functions(ModContext& manager,
                                                                   const std::vector<HookedBaseFunction>& hooked,
                                                                   std::span<const uint8_t> code_image) {
        return manager.regenerate_hooked_functions(hooked, overlays::get_section_address_map(),
                                                   overlays::build_section_lookup(), code_image);
    }
    // Whether the game pass's and the patch pass's regenerated code are held.
    static std::pair<bool, bool> regenerated_code(const ModContext& manager) {
        return {static_cast<bool>(manager.regenerated_code_handle),
                static_cast<bool>(manager.regenerated_patch_code_handle)};
    }
    // A game function entry that a replacement patched over, as linking records it.
    static void mark_function_patched(ModContext& manager, uintptr_t function_entry, const std::string& mod_id) {
        manager.patched_functions[function_entry] = PatchedFunction{{}, mod_id};
    }
    static void set_loaded_game(ModContext& manager, uint64_t game_index) {
        manager.loaded_game_index = game_index;
    }
    // Linking one mod by itself, and what linking leaves behind.
    static CodeModLoadError resolve_mod_code(ModContext& manager, std::size_t mod_index,
                                             const BasePatchedLookup& base_patched, std::string& detail) {
        return manager.resolve_mod_code(manager.opened_mods[mod_index], mod_index, base_patched, detail);
    }
    // (A template, so that only a test that asks includes the trampoline's definition.)
    template <typename Manager>
    static std::size_t trampoline_count(const Manager& manager) {
        return manager.trampolines.size();
    }
    static std::size_t patched_function_count(const ModContext& manager) {
        return manager.patched_functions.size();
    }
    static void forget_hook_slots(ModContext& manager) {
        manager.hook_slot_indices.clear();
    }
    static std::vector<std::pair<std::string, ModContainerType>> container_types(const ModContext& manager) {
        return {manager.container_types.begin(), manager.container_types.end()};
    }
    static std::vector<std::pair<std::string, std::size_t>> game_ids(const ModContext& manager) {
        return {manager.registered_game_ids.begin(), manager.registered_game_ids.end()};
    }
    static std::span<const uint8_t> embedded_mod(const ModContext& manager, const std::string& name) {
        return manager.embedded_mods.at(name);
    }
    // Puts a request on the save thread's queue as a producer would.
    static void enqueue(ModContext& manager, ModConfigQueueItem item) {
        manager.mod_config_queue.enqueue(std::move(item));
    }
    // Holds both locks in the save thread's order, as it does while it copies the values.
    static std::pair<std::unique_lock<OwnerAwareMutex>, std::unique_lock<std::mutex>> lock_as_save_thread(
        ModContext& manager) {
        std::unique_lock ops(manager.mod_ops_mutex);
        std::unique_lock storage(manager.mod_config_storage_mutex);
        return {std::move(ops), std::move(storage)};
    }
};

// Save-thread waits whose quiet period ends only when the test says so. They keep every request
// the thread takes, so that a test can see what was queued. The queue keeps only each producing
// thread's requests in order; so when the thread takes a test's marker, the waits take whatever
// else is queued at that moment too (handing it to the thread afterwards), and everything queued
// before the marker counts as taken before it.
class ManualQuietPeriod final : public ModConfigQueueWaits {
public:
    void wait_for_request(ModConfigQueue& queue, ModConfigQueueItem& item) override {
        {
            std::lock_guard lock(mutex_);
            if (flushing_) {
                flushing_ = false;
                ++flushes_done_;
            }
        }
        changed_.notify_all();
        if (!take_held(item)) {
            queue.wait_dequeue(item);
            keep(queue, item);
        }
    }

    // Polls the queue until a request comes or the test ends the period; a request queued
    // before the period was ended is still taken first.
    bool wait_for_further_request(ModConfigQueue& queue, ModConfigQueueItem& item) override {
        for (;;) {
            if (take_held(item)) {
                return true;
            }
            if (queue.wait_dequeue_timed(item, std::chrono::milliseconds(1))) {
                keep(queue, item);
                return true;
            }
            std::unique_lock lock(mutex_);
            if (periods_to_end_ > 0) {
                lock.unlock();
                if (queue.try_dequeue(item)) {
                    keep(queue, item);
                    return true;
                }
                lock.lock();
                --periods_to_end_;
                flushing_ = true;
                return false;
            }
        }
    }

    // Ends the quiet period the thread is in and waits until it has written and waits again.
    // A request must have been queued since the last write, or the thread never gets there.
    void end_quiet_period_and_wait_for_writes() {
        std::unique_lock lock(mutex_);
        int target = flushes_done_ + 1;
        ++periods_to_end_;
        changed_.wait(lock, [&] {
            return flushes_done_ >= target;
        });
    }

    // The requests queued since the last call (by any thread, before this call), in the order
    // the thread took them: a marker is queued and waited for.
    std::vector<ModConfigQueueItem> requests_until_marker(ModContext& manager) {
        ModContextTestAccess::enqueue(manager, ModConfigQueueSaveMod{marker_id});
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            return std::any_of(taken_.begin(), taken_.end(), is_marker);
        });
        auto marker = std::find_if(taken_.begin(), taken_.end(), is_marker);
        std::vector<ModConfigQueueItem> before(taken_.begin(), marker);
        taken_.erase(taken_.begin(), marker + 1);
        return before;
    }

private:
    static constexpr const char* marker_id = "\x01marker";  // names no mod: its write is skipped

    static bool is_marker(const ModConfigQueueItem& item) {
        const auto* save = std::get_if<ModConfigQueueSaveMod>(&item);
        return save != nullptr && save->mod_id == marker_id;
    }

    bool take_held(ModConfigQueueItem& item) {
        std::lock_guard lock(mutex_);
        if (held_.empty()) {
            return false;
        }
        item = std::move(held_.front());
        held_.erase(held_.begin());
        return true;
    }

    void keep(ModConfigQueue& queue, const ModConfigQueueItem& item) {
        {
            std::lock_guard lock(mutex_);
            if (is_marker(item)) {
                for (ModConfigQueueItem other; queue.try_dequeue(other);) {
                    taken_.push_back(other);
                    held_.push_back(std::move(other));
                }
            }
            taken_.push_back(item);
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ModConfigQueueItem> taken_;
    std::vector<ModConfigQueueItem> held_;  // taken off the queue along with a marker, not yet handed over
    int periods_to_end_ = 0;
    bool flushing_ = false;
    int flushes_done_ = 0;
};

// A manager whose save thread waits through ManualQuietPeriod.
struct ManuallyTimedManager {
    ManuallyTimedManager() {
        auto owned_waits = std::make_unique<ManualQuietPeriod>();
        waits = owned_waits.get();
        manager = std::make_unique<ModContext>(std::move(owned_waits));
    }
    std::unique_ptr<ModContext> manager;
    ManualQuietPeriod* waits = nullptr;  // owned by the manager
};

}  // namespace recomp::mods

namespace test_support {

// A mod's files held in memory: name -> contents.
class InMemoryModFiles final : public recomp::mods::ModFileHandle {
public:
    explicit InMemoryModFiles(std::map<std::string, std::string> files) : files_(std::move(files)) {}
    recomp::mods::ModFileRead read_file_within(const std::string& file_name, uint64_t limit) override {
        using Outcome = recomp::mods::ModFileRead::Outcome;
        auto found = files_.find(file_name);
        if (found == files_.end()) {
            return {};
        }
        if (found->second.size() > limit) {
            return {.outcome = Outcome::too_large, .content = {}, .size = found->second.size()};
        }
        return {.outcome = Outcome::read, .content = {found->second.begin(), found->second.end()}, .size = 0};
    }
    bool file_exists(const std::string& file_name) override {
        return files_.contains(file_name);
    }
    std::string location() const override {
        return "(files in memory)";
    }

private:
    std::map<std::string, std::string> files_;
};

// What one opened mod is made of; the defaults give a mod of no game with no content.
struct OpenedMod {
    std::string mod_id{};
    std::string root_path{};  // the mod's archive or folder
    recomp::Version version{1, 0, 0, ""};
    std::vector<std::size_t> game_indices{};
    std::vector<recomp::mods::ModContentTypeId> content_types{};
    std::vector<char> thumbnail{};
    bool custom_gamemode = false;
    std::vector<recomp::mods::Dependency> dependencies{};
    bool enabled_by_default = false;
    recomp::Version minimum_recomp_version{};
    std::map<std::string, std::string> files{};  // none: the mod has no file handle
};

// Adds the mod as opening one does, with a Number option "speed" (0..10, default 5), a Bool
// "fast" (default false) and a String "title" (default the mod id).
inline void add_opened_mod(recomp::mods::ModContext& manager, const OpenedMod& opened) {
    recomp::mods::ModManifest manifest;
    manifest.mod_root_path = opened.root_path;
    manifest.mod_id = opened.mod_id;
    manifest.display_name = "Display " + opened.mod_id;
    manifest.description = "About " + opened.mod_id;
    manifest.short_description = "Short " + opened.mod_id;
    manifest.authors = {"Author of " + opened.mod_id};
    manifest.version = opened.version;
    manifest.custom_gamemode = opened.custom_gamemode;
    manifest.enabled_by_default = opened.enabled_by_default;
    manifest.minimum_recomp_version = opened.minimum_recomp_version;
    if (!opened.files.empty()) {
        manifest.file_handle = std::make_unique<InMemoryModFiles>(opened.files);
    }
    for (const recomp::mods::Dependency& dependency : opened.dependencies) {
        manifest.dependencies_by_id.try_emplace(dependency.mod_id, manifest.dependencies.size());
        manifest.dependencies.push_back(dependency);
    }
    recomp::config::Config config;
    config.add_number_option("speed", "Speed", "", 0.0, 10.0, 1.0, 0, false, 5.0, false);
    config.add_bool_option("fast", "Fast", "", false, false);
    config.add_string_option("title", "Title", "", opened.mod_id, false);
    config.set_id(opened.mod_id);
    config.set_mod_version(recomp::version_to_string(opened.version));
    std::vector<std::size_t> game_indices = opened.game_indices;
    std::vector<recomp::mods::ModContentTypeId> content_types = opened.content_types;
    std::vector<char> thumbnail = opened.thumbnail;
    manager.add_opened_mod(std::move(manifest), std::move(config), std::move(game_indices), std::move(content_types),
                           std::move(thumbnail));
}

}  // namespace test_support
