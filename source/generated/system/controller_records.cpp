// Small routines of the runtime library over the controller records: the present mask, the
// auto-repeat settings, the button remap tables and the stick calibration.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/controller_layout.h"

using namespace recomp;
using namespace generated::system;

// The mask of the controllers that answered at the last update.
extern "C" void func_80079E2C(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, load_u8(rdram, controller_present_mask));
}

// Controller a0: for every button bit k set in the mask a1, auto-repeat starts after a2 and
// repeats every a3 (a first delay of 0 switches it off).
extern "C" void func_80079E4C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = controller_record_address(argument(rdram, ctx, 0));
    uint32_t buttons = argument(rdram, ctx, 1);
    uint16_t first_delay = static_cast<uint16_t>(argument(rdram, ctx, 2));
    uint16_t interval = static_cast<uint16_t>(argument(rdram, ctx, 3));
    for (uint32_t k = 0; k < 16; ++k) {
        if ((buttons & (1u << k)) != 0) {
            store_u16(rdram, record + controller_record::auto_repeat_countdown + 2 * k, first_delay);
            store_u16(rdram, record + controller_record::auto_repeat_first_delay + 2 * k, first_delay);
            store_u16(rdram, record + controller_record::auto_repeat_interval + 2 * k, interval);
        }
    }
}

// Sets the button remap table of controller a0 to a1 (0 removes it). The callers pass
// controllers 0 to 3; there is no range check.
extern "C" void func_80079EB8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t controller = argument(rdram, ctx, 0);
    store_u32(rdram, button_map_table + 4 * controller, argument(rdram, ctx, 1));
}

// Resets the stick calibration of controller a0: centre 0, range -128 to 127, dead zone 10.
extern "C" void func_80079F9C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = controller_record_address(argument(rdram, ctx, 0));
    store_u8(rdram, record + controller_record::stick_centre_x, 0);
    store_u8(rdram, record + controller_record::stick_centre_y, 0);
    store_u8(rdram, record + controller_record::stick_minimum_x, static_cast<uint8_t>(-128));
    store_u8(rdram, record + controller_record::stick_minimum_y, static_cast<uint8_t>(-128));
    store_u8(rdram, record + controller_record::stick_maximum_x, 127);
    store_u8(rdram, record + controller_record::stick_maximum_y, 127);
    store_u8(rdram, record + controller_record::dead_zone, 10);
}
