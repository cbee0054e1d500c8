#pragma once
// The game's float 3-vector (x, y, z: three singles, y up) and the 4-byte records of two
// halfwords that some math routines return by value, as they lie in console memory.
#include <cstdint>

#include "recomp/memory.h"

namespace generated::math {

struct Vector3 {
    float x;
    float y;
    float z;
};

inline Vector3 operator+(const Vector3& a, const Vector3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vector3 operator-(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// The products summed x, y, z in that order, as the game sums them.
inline float dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline Vector3 load_vector(const uint8_t* rdram, uint32_t address) {
    return {recomp::load_f32(rdram, address), recomp::load_f32(rdram, address + 4),
            recomp::load_f32(rdram, address + 8)};
}

inline void store_vector(uint8_t* rdram, uint32_t address, const Vector3& v) {
    recomp::store_f32(rdram, address, v.x);
    recomp::store_f32(rdram, address + 4, v.y);
    recomp::store_f32(rdram, address + 8, v.z);
}

// Stores {first, second} the way the game copies such a record: as one 4-byte word written
// byte by byte (an unaligned store), so the destination needs no alignment.
inline void store_halfword_pair(uint8_t* rdram, uint32_t address, uint32_t first, uint32_t second) {
    uint32_t word = ((first & 0xFFFF) << 16) | (second & 0xFFFF);
    for (uint32_t i = 0; i < 4; ++i) {
        recomp::store_u8(rdram, address + i, static_cast<uint8_t>(word >> (24 - 8 * i)));
    }
}

}  // namespace generated::math
