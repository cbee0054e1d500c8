/*
 * Writes a crash dump to an open file as a short header followed by four sections: the crash
 * record, the registers, the stack and the memory map. It works with raw system calls, a static
 * buffer and small locals, allocating nothing, so it can run inside a signal handler. Each section
 * is opened with a size of 0, appended to, and closed by writing the real size back into its
 * header. The first failed write ends the dump, leaving what was already written in the file.
 */
#include "platform/crash_dump.h"

#include <fcntl.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace platform {
namespace {

// The stack is copied from below the stack pointer (the interrupted function's red zone) up
// to the first page that cannot be read, at most this much.
constexpr uint64_t red_zone_bytes = 128;
constexpr std::size_t stack_limit = 1024 * 1024;

// One copy buffer for the stack and the memory map. A second crash never reaches the writer
// (the crash handler ends the process first), so one buffer is enough.
uint8_t copy_buffer[4096];

struct CrashRecord {
    uint32_t signal;
    int32_t code;
    uint32_t process_id;
    uint32_t thread_id;
    uint64_t instruction_pointer;
    uint64_t stack_pointer;
    uint64_t image_base;
    uint64_t image_size;
    uint32_t access_fault;
    uint32_t access;
    uint64_t target;
};
// Four 4-byte, four 8-byte, two 4-byte and one 8-byte fields make 16 + 32 + 8 + 8 = 64, so there
// is no padding and the record can be written as raw bytes.
static_assert(sizeof(CrashRecord) == 64);

struct SectionHeader {
    uint32_t kind;
    uint32_t reserved;
    uint64_t size;
};
static_assert(sizeof(SectionHeader) == 16);

// Writes sections one after another; a section's size is filled in when it ends.
class DumpWriter {
public:
    explicit DumpWriter(SignalSafeFile& file) : file_(file) {}

    bool header() {
        uint32_t words[2] = {crash_dump_version, 0};
        return append(crash_dump_magic, sizeof(crash_dump_magic)) && append(words, sizeof(words));
    }

    // Sections cannot nest: there is one remembered start, and end() must come before the next
    // begin().
    bool begin(CrashDumpSection kind) {
        section_start_ = written_;
        SectionHeader header{static_cast<uint32_t>(kind), 0, 0};
        return append(&header, sizeof(header));
    }

    bool append(const void* data, std::size_t size) {
        if (!file_.write(data, size)) {
            return false;
        }
        // This count stands for the file offset, so everything must go through append, starting at
        // the beginning of the file.
        written_ += size;
        return true;
    }

    bool end() {
        // The size leaves out the section's own header: the crash record takes 80 bytes in the
        // file and stores 64.
        uint64_t size = written_ - section_start_ - sizeof(SectionHeader);
        // overwrite_at returns to the end of the file, so the next section follows on.
        return file_.overwrite_at(section_start_ + offsetof(SectionHeader, size), &size, sizeof(size));
    }

private:
    SignalSafeFile& file_;
    uint64_t written_ = 0;
    uint64_t section_start_ = 0;
};

bool write_crash_record(DumpWriter& dump, const CrashContext& crash, const ImageRange& image) {
    CrashRecord record{static_cast<uint32_t>(crash.signal),
                       crash.code,
                       current_process_id(),
                       static_cast<uint32_t>(crash.thread),
                       crash.instruction_pointer,
                       crash.stack_pointer,
                       image.base,
                       image.size,
                       crash.access_fault ? 1u : 0u,
                       static_cast<uint32_t>(crash.access),
                       crash.target};
    return dump.begin(CrashDumpSection::crash) && dump.append(&record, sizeof(record)) && dump.end();
}

bool write_registers(DumpWriter& dump, const CrashContext& crash) {
    // Without a native context the section is still written at full length, all zeros.
    uint64_t registers[NGREG] = {};
    if (crash.native_context != nullptr) {
        const auto* context = static_cast<const ucontext_t*>(crash.native_context);
        for (int i = 0; i < NGREG; ++i) {
            registers[i] = static_cast<uint64_t>(context->uc_mcontext.gregs[i]);
        }
    }
    return dump.begin(CrashDumpSection::registers) && dump.append(registers, sizeof(registers)) && dump.end();
}

bool write_stack(DumpWriter& dump, const CrashContext& crash) {
    // A stack pointer below 128 would wrap on subtraction, so the copy then starts at 0. The start
    // address is the section's first 8 bytes, placing the bytes that follow it.
    uint64_t start = crash.stack_pointer >= red_zone_bytes ? crash.stack_pointer - red_zone_bytes : 0;
    if (!dump.begin(CrashDumpSection::stack) || !dump.append(&start, sizeof(start))) {
        return false;
    }
    std::size_t copied = 0;
    // The limit is 256 full buffers and does not count the start address.
    while (copied < stack_limit) {
        std::size_t got = read_memory_signal_safe(start + copied, copy_buffer, sizeof(copy_buffer));
        if (got > 0 && !dump.append(copy_buffer, got)) {
            return false;
        }
        copied += got;
        // A short copy means an unreadable page was reached. What was read before it is kept, and
        // a stack that cannot be read at all leaves just the start address.
        if (got < sizeof(copy_buffer)) {
            break;
        }
    }
    return dump.end();
}

bool write_memory_map(DumpWriter& dump) {
    if (!dump.begin(CrashDumpSection::memory_map)) {
        return false;
    }
    int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0) {
        return dump.end();  // an empty map: the rest of the dump still stands
    }
    bool written = true;
    for (;;) {
        // The kernel may hand the list over in pieces of any length, so reading goes on until it
        // returns 0.
        ssize_t got = read(maps, copy_buffer, sizeof(copy_buffer));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A read error is treated like the end of the list: the section keeps what arrived and is
        // still closed. Only a failed write to the dump makes the function return false.
        if (got <= 0) {
            break;
        }
        if (!dump.append(copy_buffer, static_cast<std::size_t>(got))) {
            written = false;
            break;
        }
    }
    close(maps);
    return written && dump.end();
}

}  // namespace

bool write_crash_dump(SignalSafeFile& file, const CrashContext& crash, const ImageRange& image) {
    DumpWriter dump(file);
    return dump.header() && write_crash_record(dump, crash, image) && write_registers(dump, crash) &&
           write_stack(dump, crash) && write_memory_map(dump);
}

}  // namespace platform
