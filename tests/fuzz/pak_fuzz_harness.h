#pragma once
// What the controller-pak fuzz targets share: the pak record, queue and stack they run the game's
// routines on, the input laid over a blank pak, the set-up of the pak hooks and game data, and
// the checks every run makes (result codes, guard bytes).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>

#include "generated/entry.h"
#include "recomp/arithmetic.h"
#include "recomp/calls.h"
#include "recomp/console_memory.h"
#include "recomp/memory.h"
#include "support/pak_hook_stand_in.h"
#include "support/pak_images.h"

namespace pak_fuzz {

inline constexpr uint32_t record = 0x80300000;
inline constexpr uint32_t record_size = 104;
inline constexpr uint32_t label = record + 44;
inline constexpr uint32_t queue = 0x80300100;
inline constexpr uint32_t stack_top = 0x807FFF00;
inline constexpr uint32_t stack_floor = stack_top - 0x4000;
inline constexpr uint32_t guard_size = 0x40;
inline constexpr uint8_t guard = 0x5A;
// An input shorter than a pak is laid over a blank pak from block 8 on, so that the identity
// stays valid and the tables and directory are what varies.
inline constexpr uint32_t overlay_offset = 8 * test_support::pak_block_bytes;
inline constexpr uint32_t highest_result = 11;

[[noreturn]] inline void fail(const char* what, uint32_t value) {
    std::fprintf(stderr, "pak fuzz: %s (0x%X)\n", what, value);
    std::abort();
}

inline uint8_t* console_memory() {
    static std::unique_ptr<recomp::ConsoleMemory> memory = recomp::ConsoleMemory::reserve();
    if (memory == nullptr) {
        fail("console memory could not be reserved", 0);
    }
    return memory->base();
}

inline test_support::PakImage image_of(const uint8_t* data, std::size_t size) {
    test_support::PakImage image = test_support::blank_pak_image();
    if (size >= image.size()) {
        std::copy_n(data, image.size(), image.begin());
    } else {
        std::copy_n(data, std::min<std::size_t>(size, image.size() - overlay_offset), image.begin() + overlay_offset);
    }
    return image;
}

// Port 0 holds `image`; the record is cleared and the game's data initialised.
inline void prepare(uint8_t* rdram, test_support::PakHookStandIn& hooks, const test_support::PakImage& image) {
    hooks.paks[0] = image;
    recomp::fill_console(rdram, record, 0, record_size);
    recomp_context start{};
    generated::init_game_data(rdram, &start);
}

// Runs `routine` with its arguments (the first four in registers, the rest at sp + 0x10 of the
// caller's frame just below the stack top); its result must be a result code.
inline uint32_t run(uint8_t* rdram, recomp_func_t* routine, std::initializer_list<uint32_t> arguments) {
    recomp_context ctx;
    recomp::reset_context(&ctx);
    ctx.r29 = recomp::sign_extend(stack_top - 0x20);
    for (unsigned slot = 0; slot < 4 && slot < arguments.size(); ++slot) {
        recomp::set_argument(&ctx, slot, arguments.begin()[slot]);
    }
    for (unsigned slot = 4; slot < arguments.size(); ++slot) {
        recomp::store_u32(rdram, stack_top - 0x20 + 4 * slot, arguments.begin()[slot]);
    }
    routine(rdram, &ctx);
    uint32_t result = recomp::result(&ctx);
    if (result > highest_result) {
        fail("a result that is no result code", result);
    }
    return result;
}

inline void check_guard(const uint8_t* rdram, uint32_t address, const char* what) {
    for (uint32_t i = 0; i < guard_size; ++i) {
        if (recomp::load_u8(rdram, address + i) != guard) {
            fail(what, address + i);
        }
    }
}

inline bool on_stack(uint32_t buffer) {
    return buffer >= stack_floor && buffer + test_support::pak_block_bytes <= stack_top;
}

}  // namespace pak_fuzz
