#pragma once
// Host functions standing for recompiled game functions in the tests of entry patching and mod
// linking: each is a real function of its own at a 16-byte-aligned entry, as the build makes
// every recompiled game function, and all of them share one page of code. Each writes v0 from
// a0 in a way of its own, so a test can tell which function ran.
#include <cstdint>

#include "recomp/context.h"

extern "C" {
void patchable_game_function_a(uint8_t* rdram, recomp_context* ctx);  // v0 = a0 + 0x100
void patchable_game_function_b(uint8_t* rdram, recomp_context* ctx);  // v0 = a0 + 0x200
void patchable_game_function_c(uint8_t* rdram, recomp_context* ctx);  // v0 = a0 + 0x300
void patchable_page_neighbour(uint8_t* rdram, recomp_context* ctx);   // v0 = v0 + 1
}

namespace test_support {

constexpr uint64_t result_of_a(uint64_t a0) {
    return a0 + 0x100;
}
constexpr uint64_t result_of_b(uint64_t a0) {
    return a0 + 0x200;
}
constexpr uint64_t result_of_c(uint64_t a0) {
    return a0 + 0x300;
}

}  // namespace test_support
