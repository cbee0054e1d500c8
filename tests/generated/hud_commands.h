#pragma once
// What the HUD pass's and the map panels' tests expect of a HUD list: the nine state commands
// written before each panel draws, and command lists joined piece by piece.
#include <vector>

#include "support/display_list_reader.h"

namespace test_support {

// `a` followed by `b` (found for command lists by argument-dependent lookup).
inline std::vector<Command> operator+(std::vector<Command> a, const std::vector<Command>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace test_support

namespace generated_test {

inline const std::vector<test_support::Command> hud_state_block = {
    {0xE7000000, 0}, {0xE3000A01, 0}, {0xFCFFFFFF, 0xFFFCF279}, {0xE200001C, 0x0F0A4000}, {0xE3000C00, 0},
    {0xE3000F00, 0}, {0xE3001201, 0}, {0xE3001402, 0x00000C00}, {0xE3001001, 0x00008000},
};

}  // namespace generated_test
