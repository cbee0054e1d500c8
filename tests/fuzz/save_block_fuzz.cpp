// Fuzz target for the check of a save block read from a controller pak: the input's first 262
// bytes (zero-padded) are laid in the SaveBlock and checked. Afterwards every value the game
// indexes tables with or walks must be in range (level 1 to 16, option word 0 to 2, on/off
// option 0 or 1, each ButtonMap ending within its 16 entries), values in range and the other
// bytes must be as read, and nothing around the block may change; otherwise the target traps.
// Built with libFuzzer it runs as a fuzzer; the generated-code tests link it too and replay
// damaged save files through it.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz_entry.h"
#include "levels/save_block.h"
#include "recomp/console_memory.h"
#include "recomp/memory.h"

namespace {

constexpr uint32_t descriptor_block_address = 0x8009C060;
constexpr uint32_t default_map = 0x800A7ED0;
constexpr uint32_t block = 0x80300100;
constexpr uint32_t block_size = 262;
constexpr uint32_t guard_size = 64;
constexpr uint8_t guard_byte = 0xA5;

using Block = std::array<uint8_t, block_size>;

uint8_t* console_memory() {
    static std::unique_ptr<recomp::ConsoleMemory> memory = recomp::ConsoleMemory::reserve();
    if (!memory) {
        __builtin_trap();
    }
    return memory->base();
}

bool map_ends(const uint8_t* map) {
    for (uint32_t entry = 0; entry < 16; ++entry) {
        if (map[4 * entry] == 0 && map[4 * entry + 1] == 0) {
            return true;
        }
    }
    return false;
}

// The block the check must leave: out-of-range values and endless maps replaced by the
// default block's, everything else as read.
Block expected_block(const Block& read, const uint8_t* rdram) {
    Block expected = read;
    if (expected[0] < 1 || expected[0] > 16) {
        expected[0] = 1;
    }
    if (expected[3] > 2) {
        expected[3] = 0;
    }
    if (expected[5] > 1) {
        expected[5] = 0;
    }
    for (uint32_t controller = 0; controller < 4; ++controller) {
        uint8_t* map = expected.data() + 6 + 64 * controller;
        if (!map_ends(map)) {
            recomp::copy_from_console(map, rdram, default_map, 64);
        }
    }
    return expected;
}

bool guards_intact(const uint8_t* rdram) {
    for (uint32_t i = 0; i < guard_size; ++i) {
        if (recomp::load_u8(rdram, block - guard_size + i) != guard_byte ||
            recomp::load_u8(rdram, block + block_size + i) != guard_byte) {
            return false;
        }
    }
    return true;
}

}  // namespace

KORVEL_FUZZ_TARGET(fuzz_save_block) {
    uint8_t* rdram = console_memory();
    Block read{};
    std::copy_n(data, std::min<std::size_t>(size, block_size), read.begin());
    recomp::store_u32(rdram, descriptor_block_address, block);
    recomp::fill_console(rdram, default_map, 0, 64);
    recomp::store_u32(rdram, default_map, 0x80000001);  // A gives 1, then the end
    recomp::fill_console(rdram, block - guard_size, guard_byte, guard_size);
    recomp::fill_console(rdram, block + block_size, guard_byte, guard_size);
    recomp::copy_to_console(rdram, block, read.data(), block_size);

    generated::levels::replace_bad_save_values(rdram);

    Block checked;
    recomp::copy_from_console(checked.data(), rdram, block, block_size);
    if (checked != expected_block(read, rdram) || !guards_intact(rdram)) {
        __builtin_trap();
    }
    return 0;
}
