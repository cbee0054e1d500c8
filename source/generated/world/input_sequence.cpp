// The input sequence matcher: recognises one fixed sequence of controller button masks, fed
// one mask per frame. An empty mask must come between two entries of the sequence.
#include "generated/routines.h"
#include "recomp/recomp.h"

using namespace recomp;

namespace {

// Game data: the sequence (words holding a button mask each, 0 ends it), the armed flag (the
// next nonzero mask is compared) and the index of the next expected entry.
constexpr uint32_t sequence_table = 0x8009BC30;
constexpr uint32_t armed_flag = 0x8009BC28;
constexpr uint32_t position_word = 0x8009BC2C;

uint32_t entry_at(const uint8_t* rdram, uint32_t position) {
    return load_u32(rdram, sequence_table + 4 * position);
}

}  // namespace

// a0 = this frame's button mask (low 16 bits). An empty mask arms the matcher; an armed nonzero
// mask disarms it and is compared whole with the expected entry: a match advances the position
// and v0 = 1 when it completes the sequence (the position then starts over), a mismatch starts
// over from the first entry without counting as it. v0 = 0 otherwise.
extern "C" void func_80006F28(uint8_t* rdram, recomp_context* ctx) {
    uint32_t mask = argument(rdram, ctx, 0) & 0xFFFF;
    if (mask == 0) {
        store_u32(rdram, armed_flag, 1);
        set_result(ctx, 0);
        return;
    }
    if (load_u32(rdram, armed_flag) == 0) {
        set_result(ctx, 0);
        return;
    }
    store_u32(rdram, armed_flag, 0);
    uint32_t position = load_u32(rdram, position_word);
    if (mask != entry_at(rdram, position)) {
        store_u32(rdram, position_word, 0);
        set_result(ctx, 0);
        return;
    }
    ++position;
    if (entry_at(rdram, position) == 0) {
        store_u32(rdram, position_word, 0);
        set_result(ctx, 1);
        return;
    }
    store_u32(rdram, position_word, position);
    set_result(ctx, 0);
}
