#pragma once
// Reads display-list commands back from console memory as (w0, w1) pairs, for comparing what
// game code wrote with a table of expected commands.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

namespace test_support {

struct Command {
    uint32_t w0 = 0;
    uint32_t w1 = 0;
    friend bool operator==(const Command&, const Command&) = default;
};

// Prints "{E7000000, 00000000}" in test messages.
void PrintTo(const Command& command, std::ostream* out);

// The `count` commands from `address` on.
std::vector<Command> read_commands(const uint8_t* rdram, uint32_t address, std::size_t count);
// The commands from `start` up to `end` (not included).
std::vector<Command> commands_between(const uint8_t* rdram, uint32_t start, uint32_t end);

}  // namespace test_support
