#pragma once
// Page protections of code the program patches while it runs: a range is made writable while
// staying executable (other threads may run code on the same pages during the write), and each
// page it touches gets back the protection it had.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

enum PageAccess : uint8_t {
    page_read = 1,
    page_write = 2,
    page_execute = 4,
};

// The access one page had (a combination of PageAccess bits).
struct PageProtection {
    uintptr_t page = 0;
    uint8_t access = 0;
};

// The protections in force over a range, one record per page the range touches, in address
// order.
using RangeProtection = std::vector<PageProtection>;

// Makes every page that [address, address + size) touches readable, writable and executable and
// returns what each page had before. Empty when a page of the range is not mapped or the system
// refused the change (the range then keeps its protections).
std::optional<RangeProtection> make_writable_executable(const void* address, std::size_t size);

// Gives every page of `saved` back its recorded protection. False when the system refused one.
bool restore_protection(const RangeProtection& saved);

// The protections in force over a range, read from the system's map of the process. Empty when
// a page of the range is not mapped.
std::optional<RangeProtection> query_protection(const void* address, std::size_t size);

}  // namespace platform
