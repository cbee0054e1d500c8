/*
 * Rebuilds (w0, w1) pairs from the 8 bytes each command takes in console memory, and formats one
 * pair as text.
 */
#include "support/display_list_reader.h"

#include <cstdio>

#include "recomp/memory.h"

namespace test_support {

void PrintTo(const Command& command, std::ostream* out) {
    char text[32];
    std::snprintf(text, sizeof(text), "{%08X, %08X}", command.w0, command.w1);
    *out << text;
}

std::vector<Command> read_commands(const uint8_t* rdram, uint32_t address, std::size_t count) {
    std::vector<Command> commands;
    for (std::size_t n = 0; n < count; ++n) {
        uint32_t at = address + static_cast<uint32_t>(8 * n);
        commands.push_back({recomp::load_u32(rdram, at), recomp::load_u32(rdram, at + 4)});
    }
    return commands;
}

std::vector<Command> commands_between(const uint8_t* rdram, uint32_t start, uint32_t end) {
    // Only whole commands count: a 0x14-byte range gives 2 and leaves the last 4 bytes out.
    // Testing the order first keeps the unsigned difference from wrapping.
    return end > start ? read_commands(rdram, start, (end - start) / 8) : std::vector<Command>{};
}

}  // namespace test_support
