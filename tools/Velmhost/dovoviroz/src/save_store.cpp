#include "recomp/save_store.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "osrt/errors.h"
#include "osrt/runtime_exit.h"
#include "platform/safe_file.h"
#include "recomp/memory.h"

namespace recomp {
namespace {

constexpr const char* save_store_source_path = "tools/Velmhost/dovoviroz/src/save_store";

// Creates the folder of `file` with its parents. False, with one line naming the folder and
// the system's reason (a file in its place, no permission), when it cannot be.
bool create_folder_of(const std::filesystem::path& file) {
    if (!file.has_parent_path()) {
        return true;
    }
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) {
        std::fprintf(stderr, "[saves] could not create the save folder %s: %s\n", file.parent_path().c_str(),
                     error.message().c_str());
        return false;
    }
    return true;
}

}  // namespace

// What load found: the first bytes of the save file (or of its backup), at most the buffer's size.
struct SaveStore::LoadedFile {
    bool opened = false;
    std::vector<uint8_t> bytes;
};

SaveStore::~SaveStore() {
    stop();
}

void SaveStore::open(const std::filesystem::path& file, uint32_t size) {
    {
        std::lock_guard lock(buffer_mutex_);
        buffer_.assign(size, 0);
    }
    if (!create_folder_of(file)) {
        // The game could keep no save: it does not start.
        osrt::quick_exit_with_location(save_store_source_path, __LINE__, "SaveStore::open", 3);
    }
    install(file, read_file_for(file));
}

// The file is read as far as it goes; when neither it nor its backup opens, nothing is read.
SaveStore::LoadedFile SaveStore::read_file_for(const std::filesystem::path& file) const {
    std::size_t size = 0;
    {
        std::lock_guard lock(buffer_mutex_);
        size = buffer_.size();
    }
    std::ifstream stream = platform::open_with_backup(file, std::ios::binary);
    if (!stream.is_open()) {
        return {};
    }
    LoadedFile loaded{true, std::vector<uint8_t>(size)};
    stream.read(reinterpret_cast<char*>(loaded.bytes.data()), static_cast<std::streamsize>(size));
    loaded.bytes.resize(static_cast<std::size_t>(stream.gcount()));
    return loaded;
}

// The path and the content change together, so a pass writes either the old buffer to the old
// file or the new buffer to the new file. A shorter file leaves the rest of the buffer as it
// was; a file that opens nowhere leaves an all-zero buffer.
void SaveStore::install(const std::filesystem::path& file, const LoadedFile& loaded) {
    std::lock_guard lock(buffer_mutex_);
    file_ = file;
    if (loaded.opened) {
        std::copy(loaded.bytes.begin(), loaded.bytes.end(), buffer_.begin());
    } else {
        std::fill(buffer_.begin(), buffer_.end(), 0);
    }
}

void SaveStore::start() {
    std::lock_guard life(lifecycle_mutex_);
    if (thread_.joinable()) {
        throw std::logic_error("The save thread is already running");
    }
    {
        std::lock_guard lock(control_mutex_);
        thread_running_ = true;
    }
    thread_ = std::thread(&SaveStore::run, this);
}

void SaveStore::stop() {
    std::lock_guard life(lifecycle_mutex_);
    if (!thread_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(control_mutex_);
        stop_requested_ = true;
    }
    control_changed_.notify_all();
    thread_.join();
    std::lock_guard lock(control_mutex_);
    stop_requested_ = false;
}

bool SaveStore::read(uint8_t* rdram, uint32_t console_address, uint32_t offset, uint32_t size) {
    std::lock_guard lock(buffer_mutex_);
    if (offset > buffer_.size() || size > buffer_.size() - offset) {
        return false;
    }
    copy_to_console(rdram, console_address, buffer_.data() + offset, size);
    return true;
}

bool SaveStore::write(uint8_t* rdram, uint32_t console_address, uint32_t offset, uint32_t size) {
    {
        std::lock_guard lock(buffer_mutex_);
        if (offset > buffer_.size() || size > buffer_.size() - offset) {
            return false;
        }
        copy_from_console(buffer_.data() + offset, rdram, console_address, size);
        writes_made_.fetch_add(1);
    }
    {
        std::lock_guard lock(control_mutex_);
        ++writes_untaken_;
    }
    control_changed_.notify_all();
    return true;
}

bool SaveStore::change_file(const std::filesystem::path& file) {
    {
        std::unique_lock lock(control_mutex_);
        if (thread_running_) {
            uint64_t ticket = ++change_requests_;
            control_changed_.notify_all();
            control_changed_.wait(lock, [&] {
                return changes_answered_ >= ticket || !thread_running_;
            });
        }
    }
    if (!create_folder_of(file)) {
        return false;
    }
    install(file, read_file_for(file));
    return true;
}

std::filesystem::path SaveStore::file() const {
    std::lock_guard lock(buffer_mutex_);
    return file_;
}

bool SaveStore::flush(std::chrono::milliseconds timeout) {
    uint64_t target = writes_made_.load();
    std::unique_lock lock(control_mutex_);
    if (writes_saved_ >= target) {
        return true;
    }
    if (!thread_running_) {
        return false;
    }
    // Served by the first pass that starts after this request; the thread starts one at once.
    uint64_t serving_pass = passes_started_ + 1;
    flush_until_pass_ = std::max(flush_until_pass_, serving_pass);
    control_changed_.notify_all();
    control_changed_.wait_for(lock, timeout, [&] {
        return writes_saved_ >= target || passes_finished_ >= serving_pass || !thread_running_;
    });
    return writes_saved_ >= target;
}

void SaveStore::set_pass_observer(std::function<void(const SavePass&)> observer) {
    pass_observer_ = std::move(observer);
}

// --- the save thread ---------------------------------------------------------------------------

bool SaveStore::should_stop() const {
    return stop_requested_ || osrt::runtime_exit_requested();
}

bool SaveStore::has_unsaved_writes() const {
    return writes_made_.load() > writes_saved_;
}

bool SaveStore::flush_due() const {
    return passes_started_ < flush_until_pass_ && has_unsaved_writes();
}

void SaveStore::run() {
    std::unique_lock lock(control_mutex_);
    while (!should_stop()) {
        control_changed_.wait_for(lock, quiet_time, [&] {
            return writes_untaken_ > 0 || flush_due() || stop_requested_ || change_requests_ > changes_answered_;
        });
        if (writes_untaken_ > 0 || flush_due()) {
            write_pass(lock, take_writes(lock));
        }
        answer_change_requests();
    }
    // Leaving: what the game wrote last still reaches the file.
    if (has_unsaved_writes()) {
        write_pass(lock, std::exchange(writes_untaken_, 0));
    }
    thread_running_ = false;
    answer_change_requests();
    control_changed_.notify_all();
}

// Takes the writes made so far, then keeps taking further ones until the quiet time passes
// without a write, max_writes_per_pass have been taken, or a flush or stop cuts it short.
uint32_t SaveStore::take_writes(std::unique_lock<std::mutex>& lock) {
    uint32_t taken = 0;
    auto take_available = [&] {
        uint32_t count = std::min(writes_untaken_, max_writes_per_pass - taken);
        writes_untaken_ -= count;
        taken += count;
    };
    take_available();
    while (taken < max_writes_per_pass && !should_stop() && !flush_due()) {
        bool woken = control_changed_.wait_for(lock, quiet_time, [&] {
            return writes_untaken_ > 0 || flush_due() || stop_requested_;
        });
        if (!woken) {
            break;
        }
        take_available();
    }
    return taken;
}

void SaveStore::write_pass(std::unique_lock<std::mutex>& lock, uint32_t writes_taken) {
    ++passes_started_;
    lock.unlock();
    uint64_t writes_covered = 0;
    bool written = write_buffer_to_file(writes_covered);
    lock.lock();
    if (written) {
        writes_saved_ = std::max(writes_saved_, writes_covered);
    }
    ++passes_finished_;
    lock.unlock();
    control_changed_.notify_all();
    if (pass_observer_) {
        pass_observer_({writes_taken, written});
    }
    lock.lock();
}

// Writes a copy of the buffer, so DMA is never held up by the disk. `writes_covered` is the
// number of writes the copy holds. A failure is shown each time; the buffer stays in memory,
// and the file and its backup keep their last good content.
bool SaveStore::write_buffer_to_file(uint64_t& writes_covered) {
    std::vector<uint8_t> content;
    std::filesystem::path file;
    {
        std::lock_guard lock(buffer_mutex_);
        content = buffer_;
        file = file_;
        writes_covered = writes_made_.load();
    }
    platform::SafeWriteResult result = platform::write_file_safely(file, content);
    if (result != platform::SafeWriteResult::ok) {
        std::fprintf(stderr, "[saves] %s: %s\n", file.c_str(), platform::safe_write_result_text(result));
        osrt::show_error_message(write_failed_message);
        return false;
    }
    return true;
}

void SaveStore::answer_change_requests() {
    if (changes_answered_ < change_requests_) {
        changes_answered_ = change_requests_;
        control_changed_.notify_all();
    }
}

}  // namespace recomp
