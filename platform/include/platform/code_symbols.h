#pragma once
// Names for code addresses of the running executable, read from its own symbol table
// (.symtab) when they are asked for. Safe inside a signal handler: the executable's file is
// mapped and walked in place, nothing is allocated and no lock is taken.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/process.h"

namespace platform {

// A function found for one of the addresses asked about.
struct NamedFunction {
    std::size_t address_index = 0;  // which address of the list lies inside it
    uint64_t start = 0;             // its entry, as loaded
    char name[64] = {};             // its symbol name, cut to 63 characters
};

// The first of `addresses` that lies inside a function of the executable whose symbol name
// starts with `prefix`, with that function. The first address is where a thread stopped and
// may be a function's entry; the others are return-address candidates, which never are, so
// they count only past the entry. `image` is the executable's load range
// (executable_image()). False when no address is inside such a function, or when the
// executable has no symbol table.
bool find_function_named(const char* prefix, std::span<const uint64_t> addresses, const ImageRange& image,
                         NamedFunction& found);

}  // namespace platform
