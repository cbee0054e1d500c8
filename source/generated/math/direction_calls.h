#pragma once
// The direction routine of math/directions.cpp as other routines call it: the heading and
// elevation of a direction, returned by value as a record of two halfwords in the caller's
// frame.
#include <cstdint>

#include "generated/routines.h"
#include "math/vector3.h"
#include "recomp/recomp.h"

namespace generated::math {

// A direction's 16-bit heading about y and its elevation.
struct DirectionAngles {
    uint32_t heading;
    uint32_t elevation;
};

// The angles of `direction` (func_80042550), through the record's room at `record_offset` of
// the caller's frame.
inline DirectionAngles direction_angles(const uint8_t* rdram, recomp::StackFrame& frame, uint32_t record_offset,
                                        const Vector3& direction) {
    uint32_t pair = frame.call_for_record(func_80042550, record_offset, direction.x, direction.y, direction.z);
    return {recomp::load_u16(rdram, pair), recomp::load_u16(rdram, pair + 2)};
}

}  // namespace generated::math
