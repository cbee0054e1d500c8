// The game's memory routines: copy, overlapping move, compare and fill over console memory.
// Counts are signed 32-bit byte counts; a count of 0 or below does nothing.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/records.h"

using namespace recomp;
using generated::system::load_unaligned_word;

namespace {

// Counts below this are handled byte by byte; longer copies go word by word once the
// destination is word-aligned.
constexpr int32_t word_copy_threshold = 8;

// Copies front to back: bytes until the destination is word-aligned, whole words, then the
// remaining bytes. When the areas overlap this is what the game's copy does, word by word.
void copy_forward(uint8_t* rdram, uint32_t destination, uint32_t source, int32_t count) {
    if (count >= word_copy_threshold) {
        for (; (destination & 3) != 0; ++destination, ++source, --count) {
            store_u8(rdram, destination, load_u8(rdram, source));
        }
        for (; count >= 4; destination += 4, source += 4, count -= 4) {
            store_u32(rdram, destination, load_unaligned_word(rdram, source));
        }
    }
    for (; count > 0; ++destination, ++source, --count) {
        store_u8(rdram, destination, load_u8(rdram, source));
    }
}

// Copies back to front from the areas' ends, with the same byte, word, byte pattern.
void copy_backward(uint8_t* rdram, uint32_t destination, uint32_t source, int32_t count) {
    uint32_t destination_end = destination + count;
    uint32_t source_end = source + count;
    if (count >= word_copy_threshold) {
        for (; (destination_end & 3) != 0; --count) {
            store_u8(rdram, --destination_end, load_u8(rdram, --source_end));
        }
        for (; count >= 4; count -= 4) {
            destination_end -= 4;
            source_end -= 4;
            store_u32(rdram, destination_end, load_unaligned_word(rdram, source_end));
        }
    }
    for (; count > 0; --count) {
        store_u8(rdram, --destination_end, load_u8(rdram, --source_end));
    }
}

}  // namespace

// Copies a2 bytes from a1 to a0 front to back; nothing when either address is 0. Returns a0.
extern "C" void func_8007C680(uint8_t* rdram, recomp_context* ctx) {
    uint32_t destination = argument(rdram, ctx, 0);
    uint32_t source = argument(rdram, ctx, 1);
    int32_t count = static_cast<int32_t>(argument(rdram, ctx, 2));
    if (destination != 0 && source != 0) {
        copy_forward(rdram, destination, source, count);
    }
    set_result(ctx, destination);
}

// Copies a2 bytes from a1 to a0, correctly also when the areas overlap; nothing when either
// address is 0. Returns a0.
extern "C" void func_8007C748(uint8_t* rdram, recomp_context* ctx) {
    uint32_t destination = argument(rdram, ctx, 0);
    uint32_t source = argument(rdram, ctx, 1);
    int32_t count = static_cast<int32_t>(argument(rdram, ctx, 2));
    bool destination_inside_source = source < destination && destination < source + count;
    if (!destination_inside_source) {
        set_result(ctx, call_routine(rdram, ctx, func_8007C680, destination, source, count));
        return;
    }
    if (source != 0) {  // the destination lies above the source, so it is not 0
        copy_backward(rdram, destination, source, count);
    }
    set_result(ctx, destination);
}

// Compares a2 bytes at a0 and a1: the difference of the first bytes that differ (as unsigned
// bytes, a0's minus a1's); 0 when they are equal or either address is 0. (The game compares
// whole words once a0 is word-aligned and then finds the first differing byte in the word,
// which gives the same result.)
extern "C" void func_8007C838(uint8_t* rdram, recomp_context* ctx) {
    uint32_t a = argument(rdram, ctx, 0);
    uint32_t b = argument(rdram, ctx, 1);
    int32_t count = static_cast<int32_t>(argument(rdram, ctx, 2));
    int32_t difference = 0;
    if (a != 0 && b != 0) {
        for (int32_t i = 0; i < count && difference == 0; ++i) {
            difference = load_u8(rdram, a + i) - load_u8(rdram, b + i);
        }
    }
    set_result(ctx, static_cast<uint32_t>(difference));
}

// Fills a2 bytes at a0 with a1's low byte; nothing when a0 is 0. Returns a0. (The game
// stores whole words of the repeated byte once a0 is word-aligned, with the same result.)
extern "C" void func_8007CA1C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t destination = argument(rdram, ctx, 0);
    uint8_t byte = static_cast<uint8_t>(argument(rdram, ctx, 1));
    int32_t count = static_cast<int32_t>(argument(rdram, ctx, 2));
    if (destination != 0 && count > 0) {
        fill_console(rdram, destination, byte, static_cast<uint32_t>(count));
    }
    set_result(ctx, destination);
}
