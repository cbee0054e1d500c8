// The thread snapshot printed at the end of a timed run.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "host/crash_handler.h"
#include "platform/thread_names.h"
#include "platform/thread_snapshot.h"

namespace host {
namespace {

// A sample of this size holds 256 eight-byte words, of which at most max_return_addresses offsets
// are kept.
constexpr std::size_t stack_sample_bytes = 2048;
constexpr std::size_t max_return_addresses = 20;

struct ThreadRecord {
    uint32_t id = 0;
    std::string name;  // the thread's full registered name; empty when it has none
    uint64_t instruction_pointer = 0;
    uint64_t stack_pointer = 0;
    std::vector<uint64_t> return_offsets;
};

void print_record(const ThreadRecord& record, const platform::ImageRange& image) {
    // Below the image base the subtraction would wrap round, so 0 is printed. With base
    // 0x140000000, an address of 0x140001234 gives 0x1234; one beyond the image gives an offset
    // larger than the image.
    uint64_t offset = record.instruction_pointer >= image.base ? record.instruction_pointer - image.base : 0;
    std::fprintf(stderr,
                 "[threads] id=%" PRIu32 " name=%s rip=0x%016" PRIX64 " rva=0x%" PRIX64 " rsp=0x%016" PRIX64 "\n",
                 record.id, record.name.empty() ? "(unnamed)" : record.name.c_str(), record.instruction_pointer, offset,
                 record.stack_pointer);
    if (record.return_offsets.empty()) {
        return;
    }
    std::string line = "[threads-stack] id=" + std::to_string(record.id) + " rvas=";
    const char* separator = "";
    for (uint64_t return_offset : record.return_offsets) {
        // The longest text is a comma, "0x" and 16 digits: 19 characters and the closing null.
        char text[24];
        std::snprintf(text, sizeof(text), "%s0x%" PRIX64, separator, return_offset);
        line += text;
        separator = ",";
    }
    line += "\n";
    std::fputs(line.c_str(), stderr);
}

}  // namespace

// This is a scan and not a true unwind: any stack word whose value lies in the image is taken, so
// old return addresses and pointers to data can appear among the results.
std::vector<uint64_t> return_address_offsets(std::span<const uint8_t> stack, const platform::ImageRange& image) {
    std::vector<uint64_t> offsets;
    // A tail shorter than eight bytes is ignored: 20 bytes give two words, and an empty stack
    // gives no offsets.
    for (std::size_t at = 0; at + sizeof(uint64_t) <= stack.size(); at += sizeof(uint64_t)) {
        uint64_t word = 0;
        std::memcpy(&word, stack.data() + at, sizeof(word));
        if (!image.contains(word)) {
            continue;
        }
        uint64_t offset = word - image.base;
        // Only a repeat of the last kept offset is dropped: 0x10, 0x10, 0x20, 0x10 becomes 0x10,
        // 0x20, 0x10.
        if (offsets.empty() || offsets.back() != offset) {
            offsets.push_back(offset);
            if (offsets.size() == max_return_addresses) {
                break;
            }
        }
    }
    return offsets;
}

void log_thread_snapshot() {
    const platform::ImageRange image = platform::executable_image();
    std::optional<std::vector<platform::ThreadState>> threads = platform::capture_other_threads(stack_sample_bytes);
    if (!threads) {
        std::fputs("[threads] snapshot failed\n", stderr);
        return;
    }
    // The records are completed for all threads before the first one is printed.
    std::vector<ThreadRecord> records;
    records.reserve(threads->size());
    for (const platform::ThreadState& thread : *threads) {
        records.push_back({static_cast<uint32_t>(thread.id), platform::registered_thread_name(thread.id).value_or(""),
                           thread.instruction_pointer, thread.stack_pointer,
                           return_address_offsets(thread.stack, image)});
    }
    for (const ThreadRecord& record : records) {
        print_record(record, image);
    }
}

}  // namespace host
