/*
 * Keeps a process-wide table from kernel thread id to name, guarded by one lock. A thread sets and
 * removes only its own entry, while lookups take any id. An entry outlives its thread unless
 * forgotten first, and the kernel may give the same id to a new thread.
 */
#include "platform/thread_names.h"

#include <pthread.h>
#include <unistd.h>

#include <mutex>
#include <unordered_map>

#include "platform/crash_handler.h"

namespace platform {
namespace {

struct NameRegistry {
    std::mutex lock;
    std::unordered_map<NativeThreadId, std::string> names;
};

NameRegistry& registry() {
    static NameRegistry instance;
    return instance;
}

}  // namespace

NativeThreadId current_native_thread_id() {
    return static_cast<NativeThreadId>(gettid());
}

void set_current_thread_name(const std::string& name) {
    use_alternate_signal_stack();
    // Linux refuses names longer than 15 characters; the table keeps the full one.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    NameRegistry& names = registry();
    std::lock_guard guard(names.lock);
    names.names[current_native_thread_id()] = name;
}

std::optional<std::string> registered_thread_name(NativeThreadId id) {
    NameRegistry& names = registry();
    std::lock_guard guard(names.lock);
    auto found = names.names.find(id);
    if (found == names.names.end()) {
        return std::nullopt;
    }
    // Copied out under the lock, as the entry may be erased right after.
    return found->second;
}

void forget_current_thread_name() {
    NameRegistry& names = registry();
    std::lock_guard guard(names.lock);
    names.names.erase(current_native_thread_id());
}

}  // namespace platform
