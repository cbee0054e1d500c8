#pragma once
// The save memory of the cartridge and the thread that keeps it on disk.
//
// Cartridge DMA reads and writes the in-memory save buffer; every write is counted. The save
// thread coalesces bursts of writes: after a write it waits until `quiet_time` passes without
// a further one, or until `max_writes_per_pass` writes have been taken, and then writes the
// whole buffer to the save file through the safe file writer. The file is the raw buffer,
// no header.
//
// Threads: DMA runs on console threads, the save thread on its own host thread; changes of
// the file come from console threads (mod code), stop and flush from the runtime's and the
// host's exit paths. The buffer mutex orders DMA copies against the save thread's copy of
// the buffer; the save thread never holds it while writing the file or waiting.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace recomp {

// What one pass of the save thread did (told to the pass observer).
struct SavePass {
    // DMA writes this pass took: at most max_writes_per_pass, except in the last pass before
    // the thread ends, which takes every write left.
    uint32_t writes_taken = 0;
    bool written = false;  // the file now holds the buffer as it was when the pass began
};

class SaveStore {
public:
    static constexpr std::chrono::milliseconds quiet_time{10};
    static constexpr uint32_t max_writes_per_pass = 129;

    // The text shown when a pass cannot write the file.
    static constexpr const char* write_failed_message =
        "Failed to write to the save file. Check your file permissions and whether the save folder has been "
        "moved to Dropbox or similar, as this can cause issues.";

    SaveStore() = default;
    ~SaveStore();  // stops the thread (writing what is pending)
    SaveStore(const SaveStore&) = delete;
    SaveStore& operator=(const SaveStore&) = delete;

    // Makes the buffer `size` zero bytes and loads `file` into it: as far as the file goes,
    // from <file>.bak when <file> does not open, nothing when neither does. Creates the file's
    // folder; when it cannot be created (a file in its place, no permission) the process ends
    // with status 3 after one line naming the folder and the system's reason. Called before
    // the thread starts.
    void open(const std::filesystem::path& file, uint32_t size);

    // Starts the save thread; std::logic_error when it already runs.
    void start();
    // Asks the thread to stop, lets it write what is pending, and joins it. Nothing when no
    // thread was started. The thread also stops by itself once the runtime's exit flag is set
    // (again writing what is pending first); stop then only joins it.
    void stop();

    // The DMA's copies between the buffer at `offset` and console memory at `console_address`.
    // False, with nothing copied, when the range passes the end of the buffer. A write counts
    // one write for the save thread.
    bool read(uint8_t* rdram, uint32_t console_address, uint32_t offset, uint32_t size);
    bool write(uint8_t* rdram, uint32_t console_address, uint32_t offset, uint32_t size);

    // Switches to another save file: waits until the thread has finished its current pass (so
    // writes made so far go to the old file), then loads the new file into the buffer as open
    // does, except that a shorter file leaves the rest of the buffer as it was. False, with one
    // line naming the folder and the system's reason, when the new file's folder cannot be
    // created; the old file then stays.
    bool change_file(const std::filesystem::path& file);
    std::filesystem::path file() const;

    // Asks the thread to write what is pending now, without waiting for the quiet time, and
    // waits for it at most `timeout`. True when the file holds every write made before the
    // call; false on a failed write, on the timeout, or when no thread runs to write it.
    bool flush(std::chrono::milliseconds timeout);

    // Called on the save thread after every pass (for tests). Set before start.
    void set_pass_observer(std::function<void(const SavePass&)> observer);

private:
    struct LoadedFile;

    // The save thread.
    void run();
    // The three below hold control_mutex_.
    bool should_stop() const;
    bool has_unsaved_writes() const;
    bool flush_due() const;  // a flush waits for a pass that has not started yet
    uint32_t take_writes(std::unique_lock<std::mutex>& lock);
    void write_pass(std::unique_lock<std::mutex>& lock, uint32_t writes_taken);
    bool write_buffer_to_file(uint64_t& writes_covered);
    void answer_change_requests();  // holding control_mutex_

    LoadedFile read_file_for(const std::filesystem::path& file) const;
    void install(const std::filesystem::path& file, const LoadedFile& loaded);

    // Guards the buffer, the file path and the count of writes made.
    mutable std::mutex buffer_mutex_;
    std::vector<uint8_t> buffer_;
    std::filesystem::path file_;
    std::atomic<uint64_t> writes_made_{0};  // written under buffer_mutex_, with the copy it counts

    // Guards the save thread's signalling and progress.
    mutable std::mutex control_mutex_;
    std::condition_variable control_changed_;
    uint32_t writes_untaken_ = 0;  // DMA writes no pass has taken yet
    uint64_t writes_saved_ = 0;    // writes_made_ as of the last pass that wrote the file
    uint64_t passes_started_ = 0;
    uint64_t passes_finished_ = 0;
    uint64_t change_requests_ = 0;
    uint64_t changes_answered_ = 0;
    uint64_t flush_until_pass_ = 0;  // the pass number the latest flush waits for
    bool stop_requested_ = false;
    bool thread_running_ = false;

    std::mutex lifecycle_mutex_;  // start and stop
    std::thread thread_;
    std::function<void(const SavePass&)> pass_observer_;
};

}  // namespace recomp
