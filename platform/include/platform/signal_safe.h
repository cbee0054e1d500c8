#pragma once
// Building blocks for code that runs inside a fatal-signal handler, where only
// async-signal-safe system calls may be made: nothing here allocates, takes a lock or goes
// through stdio. Everything a handler needs that is not safe there (time-zone rules, say)
// is prepared beforehand.
#include <cstddef>
#include <cstdint>

#include "platform/clock.h"

namespace platform {

// Text assembled in a fixed buffer; what does not fit is cut off (the text stays terminated).
class SignalSafeText {
public:
    static constexpr std::size_t capacity = 8192;

    SignalSafeText& text(const char* value);
    // Upper-case hexadecimal digits without a prefix, padded with zeros to `min_digits`.
    SignalSafeText& hex(uint64_t value, int min_digits = 1);
    SignalSafeText& decimal(uint64_t value, int min_digits = 1);
    void clear();

    const char* c_str() const {
        return buffer_;
    }
    std::size_t size() const {
        return size_;
    }

private:
    char buffer_[capacity] = {};
    std::size_t size_ = 0;
};

// A file descriptor written from a signal handler. Owns (and closes) the files it creates;
// standard error is only borrowed.
class SignalSafeFile {
public:
    // Creates or truncates `path` for writing (others may read it). When that fails the file
    // is not open and error() holds the system's error code.
    static SignalSafeFile create_replacing(const char* path);
    static SignalSafeFile standard_error();

    SignalSafeFile(SignalSafeFile&& other) noexcept;
    SignalSafeFile& operator=(SignalSafeFile&&) = delete;
    SignalSafeFile(const SignalSafeFile&) = delete;
    ~SignalSafeFile();

    bool is_open() const {
        return descriptor_ >= 0;
    }
    int error() const {
        return error_;
    }
    int descriptor() const {
        return descriptor_;
    }

    // Writes everything (short writes are continued); false, with error() set, when the
    // system refuses part of it.
    bool write(const void* data, std::size_t size);
    bool write(const SignalSafeText& text) {
        return write(text.c_str(), text.size());
    }
    // Rewrites `size` bytes at `offset` and moves back to the end of the file.
    bool overwrite_at(uint64_t offset, const void* data, std::size_t size);
    // Closes now; false, with error() set, when the system reports a failure.
    bool close();

private:
    SignalSafeFile(int descriptor, int error, bool owned) : descriptor_(descriptor), error_(error), owned_(owned) {}

    int descriptor_ = -1;
    int error_ = 0;
    bool owned_ = false;
};

// Creates one folder level (parents must exist). A folder that already exists counts as
// success.
bool make_folder_signal_safe(const char* path);

// Copies what can be read of [address, address + size) into `destination`, page by page,
// stopping at the first page that cannot be read. Returns the bytes copied. Never faults.
std::size_t read_memory_signal_safe(uint64_t address, void* destination, std::size_t size);

// Notes the local time zone's current offset from UTC, which signal_safe_local_time applies
// (a daylight-saving change after this call is not seen). Call it outside any handler.
void prepare_signal_safe_local_time();
LocalTime signal_safe_local_time();

}  // namespace platform
