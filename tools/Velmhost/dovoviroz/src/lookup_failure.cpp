/*
 * Gathers evidence about a call to an unknown address, then ends the program. The memory dump
 * depends on an earlier `set_lookup_dump_memory`; with no memory set, or if the file cannot be
 * opened, that step is skipped and the stack is still printed.
 */
#include "lookup_failure.h"

#include <execinfo.h>
#include <link.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "recomp/console_memory.h"
#include "recomp/overlays.h"

namespace recomp::overlays {
namespace {

std::atomic<const uint8_t*> dump_memory = nullptr;

uintptr_t program_load_address() {
    uintptr_t base = 0;
    // The first object reported is the program itself.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            *static_cast<uintptr_t*>(data) = info->dlpi_addr;
            // A nonzero result stops the walk, so the libraries that follow cannot overwrite the
            // program's address.
            return 1;
        },
        &base);
    return base;
}

void dump_console_memory(const uint8_t* rdram) {
    std::FILE* file = std::fopen("rdram_lookup_failure.bin", "wb");
    if (file == nullptr) {
        return;
    }
    std::size_t written = std::fwrite(rdram, 1, console_memory_size, file);
    std::fclose(file);
    std::fprintf(stderr, "[lookup-dump] wrote %zu bytes to rdram_lookup_failure.bin\n", written);
}

void print_calling_stack() {
    void* addresses[32];
    int count = backtrace(addresses, 32);
    uintptr_t base = program_load_address();
    std::fprintf(stderr, "[lookup-stack] rvas=");
    for (int i = 0; i < count; ++i) {
        // Subtracting the base makes the program's own frames comparable between runs with
        // different load addresses: 0x555555556010 with base 0x555555554000 prints as 0x2010.
        std::fprintf(stderr, "%s0x%llX", i == 0 ? "" : ",",
                     static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(addresses[i]) - base));
    }
    std::fprintf(stderr, "\n");
}

}  // namespace

void set_lookup_dump_memory(const uint8_t* rdram) {
    dump_memory = rdram;
}

void report_lookup_failure(uint32_t address) {
    std::fprintf(stderr, "Failed to find function at 0x%08X\n", address);
    if (const uint8_t* rdram = dump_memory.load()) {
        dump_console_memory(rdram);
    }
    print_calling_stack();
    std::fflush(nullptr);
    std::quick_exit(EXIT_FAILURE);
}

}  // namespace recomp::overlays
