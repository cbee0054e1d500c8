/*
 * Looks up the access rights of each page in an address range, opens the range for writing and
 * executing, and later puts the old rights back. The rights come from the kernel's text list of
 * mappings, parsed afresh for each query and then walked page by page. Opening a range returns the
 * rights it had before, and the caller must keep that result, since restoring works from it alone.
 */
#include "platform/code_protection.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

struct Mapping {
    uintptr_t start = 0;
    uintptr_t end = 0;
    uint8_t access = 0;
};

uintptr_t page_size() {
    static const uintptr_t size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

uint8_t access_of(const char* permissions) {
    uint8_t access = 0;
    if (permissions[0] == 'r') {
        access |= page_read;
    }
    if (permissions[1] == 'w') {
        access |= page_write;
    }
    if (permissions[2] == 'x') {
        access |= page_execute;
    }
    return access;
}

// The process's mappings as the kernel lists them in /proc/self/maps (address order).
std::vector<Mapping> read_mappings() {
    std::vector<Mapping> mappings;
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (maps == nullptr) {
        return mappings;
    }
    char* line = nullptr;
    std::size_t capacity = 0;
    while (getline(&line, &capacity, maps) > 0) {
        uintmax_t start = 0;
        uintmax_t end = 0;
        char permissions[5] = {};
        // The width of 4 leaves room for the terminator in the 5-byte buffer. A line such as
        // "1000-3000 r-xp" gives start 0x1000, end 0x3000 and read plus execute.
        if (std::sscanf(line, "%" SCNxMAX "-%" SCNxMAX " %4s", &start, &end, permissions) == 3) {
            mappings.push_back({static_cast<uintptr_t>(start), static_cast<uintptr_t>(end), access_of(permissions)});
        }
    }
    std::free(line);
    std::fclose(maps);
    return mappings;
}

int system_protection(uint8_t access) {
    int protection = PROT_NONE;
    if (access & page_read) {
        protection |= PROT_READ;
    }
    if (access & page_write) {
        protection |= PROT_WRITE;
    }
    if (access & page_execute) {
        protection |= PROT_EXEC;
    }
    return protection;
}

uintptr_t first_page_of(const void* address) {
    // The mask works because a page size is a power of two: with 4096-byte pages, 0x1ff0 becomes
    // 0x1000.
    return reinterpret_cast<uintptr_t>(address) & ~(page_size() - 1);
}

}  // namespace

std::optional<RangeProtection> query_protection(const void* address, std::size_t size) {
    if (size == 0) {
        return RangeProtection{};
    }
    // The last byte is inclusive, so 0x20 bytes at 0x1ff0 end at 0x200f and touch the pages 0x1000
    // and 0x2000.
    const uintptr_t last_byte = reinterpret_cast<uintptr_t>(address) + size - 1;
    const std::vector<Mapping> mappings = read_mappings();
    RangeProtection pages;
    auto mapping = mappings.begin();
    for (uintptr_t page = first_page_of(address); page <= last_byte; page += page_size()) {
        // Pages and mappings both ascend, so the iterator never has to go back; a mapping's end is
        // exclusive.
        while (mapping != mappings.end() && mapping->end <= page) {
            ++mapping;
        }
        // A single unmapped page fails the whole query rather than giving a partial answer.
        if (mapping == mappings.end() || mapping->start > page) {
            return std::nullopt;
        }
        pages.push_back({page, mapping->access});
        // After the topmost page the next addition would wrap to 0 and the loop would start over.
        if (page > UINTPTR_MAX - page_size()) {
            break;
        }
    }
    return pages;
}

std::optional<RangeProtection> make_writable_executable(const void* address, std::size_t size) {
    std::optional<RangeProtection> saved = query_protection(address, size);
    // An empty range is a success with nothing to change; front() and back() below need at least
    // one page.
    if (!saved || saved->empty()) {
        return saved;
    }
    const uintptr_t first = saved->front().page;
    const std::size_t length = saved->back().page + page_size() - first;
    if (mprotect(reinterpret_cast<void*>(first), length, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) {
        return std::nullopt;
    }
    return saved;
}

bool restore_protection(const RangeProtection& saved) {
    bool restored = true;
    for (const PageProtection& page : saved) {
        // Pages are restored one at a time because neighbours may have had different rights; a
        // failure is remembered but the remaining pages are still tried.
        if (mprotect(reinterpret_cast<void*>(page.page), page_size(), system_protection(page.access)) != 0) {
            restored = false;
        }
    }
    return restored;
}

}  // namespace platform
