#pragma once
// What the effect creators give a new effect object, and the level-anchored variants of the
// single-point creator, which take their place from the level's anchor tables and may decline.
#include <cstdint>

#include "recomp/recomp.h"

namespace generated::triggers {

struct EffectStart {
    uint32_t position;  // address of three floats
    uint32_t target;    // address of three floats, 0 for none
    uint32_t angles;    // address of two halfwords, 0 for none
    float param_a;
    float param_b;
    float hold;
    uint32_t variant;
    uint32_t extent_default;  // address of the float
    // The variant's own extent x and y in place of the default (variant 57), else 0.
    uint32_t extent_xy;  // address of two floats
};

bool is_anchored_variant(uint32_t variant);

// Room in the single-point creator's frame for an anchored variant's angle pair and the length
// the direction-to-angles routine writes.
struct AnchoredRoom {
    uint32_t angles;  // two halfwords
    uint32_t length;  // float
};

// Places an anchored variant from the anchor tables, doing its bookkeeping: true with `start`
// changed as the variant says, false when it declines. For variant 34 `start.angles` holds the
// caller's a1, a world element, in place of an angle pair. `frame` is the creator's, for the
// calls with stack arguments.
bool place_anchored_variant(uint8_t* rdram, recomp_context* ctx, recomp::StackFrame& frame, EffectStart& start,
                            const AnchoredRoom& room);

// After an anchored variant's object is created: variants 26 and 28 remember it.
void remember_anchored_object(uint8_t* rdram, uint32_t variant, uint32_t object);

}  // namespace generated::triggers
