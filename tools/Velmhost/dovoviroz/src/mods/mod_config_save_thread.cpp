// The configuration save thread. Option values, the enable state, the mod order and the game
// mode change on their callers' threads, which only queue a request; this thread collects the
// requests and writes each asked-for file once no request came for one second, so a burst of
// changes costs one write per file.
//
// What a write needs (the documents, the ids and the paths) is copied under the manager's locks
// and written after they are released: a rescan may replace the opened mods meanwhile, and the
// last writes at exit depend on nothing but these copies and the file writer.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "recomp/mods/mod_context.h"
#include "recomp/mods/mod_list_file.h"

namespace recomp::mods {
namespace {

constexpr std::chrono::milliseconds quiet_period{1000};

struct ConfigFileWrite {
    std::filesystem::path file;
    nlohmann::json document;
};

}  // namespace

void ModConfigQueueWaits::wait_for_request(ModConfigQueue& queue, ModConfigQueueItem& item) {
    queue.wait_dequeue(item);
}

bool ModConfigQueueWaits::wait_for_further_request(ModConfigQueue& queue, ModConfigQueueItem& item) {
    return queue.wait_dequeue_timed(item, quiet_period);
}

class ModConfigSaveThread {
public:
    explicit ModConfigSaveThread(ModContext& context) : context_(context) {}

    // Collects requests until a quiet period passes, then writes; an end request writes what is
    // pending and ends the thread.
    void run() {
        ModConfigQueueWaits& waits = *context_.mod_config_waits;
        ModConfigQueueItem item;
        for (;;) {
            waits.wait_for_request(context_.mod_config_queue, item);
            do {
                if (!note_request(item)) {
                    take_remaining_requests();
                    flush();
                    return;
                }
            } while (waits.wait_for_further_request(context_.mod_config_queue, item));
            flush();
        }
    }

private:
    // False for the end request.
    bool note_request(const ModConfigQueueItem& item) {
        if (const auto* save_mod = std::get_if<ModConfigQueueSaveMod>(&item)) {
            pending_mod_ids_.insert(save_mod->mod_id);
            return true;
        }
        if (std::holds_alternative<ModConfigQueueEnd>(item)) {
            return false;
        }
        mods_json_pending_ = true;  // a save request or a new game mode
        return true;
    }

    // The queue keeps each producing thread's requests in order, but not the requests of
    // different threads: the end request may be taken before requests other threads queued
    // earlier. They are taken now, so that the last writes hold them.
    void take_remaining_requests() {
        ModConfigQueueItem item;
        while (context_.mod_config_queue.try_dequeue(item)) {
            note_request(item);
        }
    }

    // Mod configuration files first, then mods.json. Failed writes are not retried.
    void flush() {
        if (!pending_mod_ids_.empty()) {
            for (const ConfigFileWrite& write : copy_config_writes()) {
                config::write_config_document(write.file, write.document);
            }
            pending_mod_ids_.clear();
        }
        if (mods_json_pending_) {
            ModContext::ModsJsonCopy copy;
            {
                std::lock_guard ops(context_.mod_ops_mutex);
                copy = context_.copy_mods_json_locked();
            }
            context_.write_mods_json(copy, false);
            mods_json_pending_ = false;
        }
    }

    // Under both locks, in their order: the file and document of every pending mod that is still
    // opened (a rescan may have removed it). A mod whose id names no file is left out.
    std::vector<ConfigFileWrite> copy_config_writes() {
        std::vector<ConfigFileWrite> writes;
        std::lock_guard ops(context_.mod_ops_mutex);
        for (const std::string& mod_id : pending_mod_ids_) {
            std::optional<std::size_t> mod_index = context_.find_opened_mod(mod_id);
            if (!mod_index) {
                continue;
            }
            config::Config& config = context_.opened_mods[*mod_index].config;
            std::lock_guard storage(context_.mod_config_storage_mutex);
            if (std::optional<std::filesystem::path> file = config.file_path()) {
                writes.push_back({std::move(*file), config.to_json()});
            }
        }
        return writes;
    }

    ModContext& context_;
    ModIdSet pending_mod_ids_;
    bool mods_json_pending_ = false;
};

void mod_config_save_thread_func(ModContext& context) {
    ModConfigSaveThread(context).run();
}

void ModContext::queue_mods_json_write(ModConfigQueueItem request) {
    ++mods_json_changes;
    mod_config_queue.enqueue(std::move(request));
}

ModContext::ModsJsonCopy ModContext::copy_mods_json_locked() const {
    ModsJsonCopy copy{mods_json_path, latest_game_mode, enabled_mods, {}, mods_json_changes};
    copy.mod_order.reserve(opened_mods_order.size());
    for (std::size_t mod_index : opened_mods_order) {
        copy.mod_order.push_back(opened_mods[mod_index].manifest.mod_id);
    }
    return copy;
}

// Two writers may each hold a copy: the save thread and a quick exit. The lock makes the later
// state win whichever writes first, so an older copy never replaces a newer file.
bool ModContext::write_mods_json(const ModsJsonCopy& copy, bool only_unwritten_changes) {
    // No path is set before start-up: there is nowhere to write yet.
    if (copy.file.empty()) {
        return false;
    }
    std::lock_guard lock(mods_json_write_mutex);
    if (copy.changes < mods_json_written_changes ||
        (only_unwritten_changes && copy.changes == mods_json_written_changes)) {
        return false;
    }
    if (!save_mods_json(copy.file, copy.latest_game_mode, copy.enabled_mods, copy.mod_order)) {
        return false;
    }
    mods_json_written_changes = copy.changes;
    return true;
}

// A quick exit runs no destructor, so the save thread is never told to write what it holds; it
// may still be waiting out its quiet period. The exiting thread must not wait for the mod lock:
// it may hold the lock itself, or a thread it waits for may need it. So the lock is only tried,
// and a copy taken under it is consistent. The save thread's own write of mods.json needs no
// lock that the exiting thread can hold, so waiting for it to finish is bounded by the write.
void ModContext::write_pending_mods_json() {
    if (mod_config_thread_process != getpid() || mod_ops_mutex.held_by_this_thread() || !mod_ops_mutex.try_lock()) {
        return;
    }
    ModsJsonCopy copy;
    {
        std::lock_guard ops(mod_ops_mutex, std::adopt_lock);
        copy = copy_mods_json_locked();
    }
    write_mods_json(copy, true);
}

}  // namespace recomp::mods
