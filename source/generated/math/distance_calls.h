#pragma once
// The fast distance estimates of math/distances.cpp as other routines call them: two points
// passed by value, each coordinate as its bits in an integer word (a0..a3, then two stack words
// in the caller's frame), the estimate in f0.
#include <bit>
#include <cstdint>

#include "generated/routines.h"
#include "math/vector3.h"
#include "recomp/recomp.h"

namespace generated::math {

namespace distance_calls {

inline float distance_by_value(recomp_context* ctx, recomp::StackFrame& frame, recomp_func_t* routine, const Vector3& a,
                               const Vector3& b) {
    auto bits = [](float value) {
        return std::bit_cast<uint32_t>(value);
    };
    frame.call(routine, bits(a.x), bits(a.y), bits(a.z), bits(b.x), bits(b.y), bits(b.z));
    return recomp::result_f32(ctx);
}

}  // namespace distance_calls

// The fast approximate 3D distance of a and b (func_8004233C); `frame` has room for two stack
// words.
inline float fast_distance(recomp_context* ctx, recomp::StackFrame& frame, const Vector3& a, const Vector3& b) {
    return distance_calls::distance_by_value(ctx, frame, func_8004233C, a, b);
}

// The fast approximate distance of a and b over x and z only (func_800422A0); `frame` has room
// for two stack words.
inline float ground_distance(recomp_context* ctx, recomp::StackFrame& frame, const Vector3& a, const Vector3& b) {
    return distance_calls::distance_by_value(ctx, frame, func_800422A0, a, b);
}

}  // namespace generated::math
