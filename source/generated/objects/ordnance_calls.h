#pragma once
// The ordnance creator (objects/ordnance_objects.cpp) as the weapons and object kinds call it.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"

namespace generated::objects {

// The arguments of a new piece of ordnance, in the order the creator takes them.
struct OrdnanceLaunch {
    uint32_t position;  // the address of the start point (three floats)
    uint32_t rotation;  // the address of the rotation vector (three floats)
    uint32_t angles;    // the address of the angle pair (heading, pitch)
    uint32_t type;      // the projectile class
    uint32_t owner;     // the firing object
    float speed;
    uint32_t side;  // the owner's side word
};

// Creates the ordnance object and its companions (func_8004BA3C): the object, or 0 when the pool
// is exhausted. The caller's frame has room for the three stack words.
inline uint32_t launch_ordnance(recomp::StackFrame& frame, const OrdnanceLaunch& launch) {
    return frame.call(func_8004BA3C, launch.position, launch.rotation, launch.angles, launch.type, launch.owner,
                      launch.speed, launch.side);
}

}  // namespace generated::objects
