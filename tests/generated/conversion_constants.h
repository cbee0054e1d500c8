#pragma once
// The game's data constants that its 64-bit integer and float conversions read, planted for
// tests that run those conversions.
#include <cstdint>

#include "recomp/memory.h"

namespace generated_test {

inline void plant_conversion_constants(uint8_t* rdram) {
    recomp::store_f64(rdram, 0x8009AF80, 4294967296.0);
    recomp::store_f64(rdram, 0x8009AF88, 2147483648.0);
    recomp::store_f64(rdram, 0x8009AF90, 2147483648.0);
    for (uint32_t constants : {0x8009AFA0u, 0x8009AFC0u}) {
        recomp::store_f64(rdram, constants, 4294967296.0);
        recomp::store_f64(rdram, constants + 8, 65536.0);
    }
}

}  // namespace generated_test
