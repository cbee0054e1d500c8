// Steps of the behaviour code: a timer that runs up to a limit and starts again, and a bounded
// turn of a unit toward a point.
#include "generated/routines.h"
#include "math/vector3.h"
#include "recomp/recomp.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::units;
using generated::math::load_vector;
using generated::math::Vector3;

namespace {

// The largest change of heading of one turn toward a point (of 65536 in a full turn).
constexpr uint32_t turn_step = 768;
constexpr uint32_t heading_to_float = 0x8009A068;  // double

// The turn's frame: the heading and elevation the direction routine returns by value.
namespace turn_frame {
constexpr uint32_t angle_pair = 0x10;
constexpr uint32_t size = angle_pair + 8;  // the pair, rounded up to 8
}  // namespace turn_frame

}  // namespace

// Adds a1 ticks to the timer word at a0: below the limit a2 (unsigned) the sum is stored and
// v0 = 1; otherwise the timer starts again at 0 and v0 = 0.
extern "C" void func_80056C30(uint8_t* rdram, recomp_context* ctx) {
    uint32_t timer = argument(rdram, ctx, 0);
    uint32_t ticks = argument(rdram, ctx, 1);
    uint32_t limit = argument(rdram, ctx, 2);
    uint32_t sum = load_u32(rdram, timer) + ticks;
    bool running = sum < limit;
    store_u32(rdram, timer, running ? sum : 0);
    set_result(ctx, running ? 1 : 0);
}

// Turns unit a0 toward the point at a1 by at most 768, the short way round, and refreshes its
// float heading from the new halfword.
extern "C" void func_80059CD0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t point = argument(rdram, ctx, 1);
    Vector3 direction = load_vector(rdram, point) - load_vector(rdram, unit + unit_object::position);
    StackFrame frame(rdram, ctx, turn_frame::size);
    uint32_t pair = frame.call_for_record(func_80042550, turn_frame::angle_pair, direction.x, direction.y, direction.z);
    uint32_t toward = load_u16(rdram, pair);
    uint32_t heading =
        call_routine(rdram, ctx, func_800683EC, static_cast<uint32_t>(load_u16(rdram, unit + unit_object::heading)),
                     toward, turn_step) &
        0xFFFF;
    store_u16(rdram, unit + unit_object::heading, static_cast<uint16_t>(heading));
    double angle = static_cast<double>(heading) * load_f64(rdram, heading_to_float);
    store_f32(rdram, unit + unit_object::heading_float, static_cast<float>(angle));
}
