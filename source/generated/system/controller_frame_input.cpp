// The frame builders' controller routines: the per-frame copy of a ControllerRecord with the
// stick curve into a caller's ControllerFrameInput, the clear of the pressed words, and the
// latch that skips the level's opening.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/controller_layout.h"
#include "system/frame_records.h"

using namespace recomp;
using namespace generated::system;
namespace field = generated::system::controller_record;

namespace {

// The stick curve k1·s + k2·s⁵ and its limits, doubles and singles of the game's data.
constexpr uint32_t curve_linear = 0x80096080;  // double
constexpr uint32_t curve_fifth = 0x80096088;   // double
constexpr uint32_t x_low_limit = 0x80096090;   // double, compared
constexpr uint32_t x_low_value = 0x80096098;   // single, stored
constexpr uint32_t x_high_limit = 0x800960A0;  // double, compared
constexpr uint32_t x_high_value = 0x800960A8;  // single, stored
constexpr uint32_t y_low_limit = 0x800960AC;   // single, compared and stored
constexpr uint32_t y_high_limit = 0x800960B0;  // single, compared and stored

// The opening of a level: A, Z or START pressed in play mode 0 brings its timer to its length.
constexpr uint16_t opening_skip_buttons = 0xB000;

// The curve of a stick byte: the fifth power in single precision, the products and their sum
// in double precision, the result single again.
float curved(const uint8_t* rdram, int8_t stick) {
    float s = static_cast<float>(stick);
    float fifth = s * s * s * s * s;
    return static_cast<float>(static_cast<double>(s) * load_f64(rdram, curve_linear) +
                              static_cast<double>(fifth) * load_f64(rdram, curve_fifth));
}

void copy_halfword(uint8_t* rdram, uint32_t to, uint32_t from) {
    store_u16(rdram, to, load_u16(rdram, from));
}

}  // namespace

// Copies controller a0's button words and its curved stick values into the ControllerFrameInput
// at a1, and the controller's index.
extern "C" void func_8000697C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t controller = argument(rdram, ctx, 0);
    uint32_t input = argument(rdram, ctx, 1);
    uint32_t record = controller_record_address(controller);
    copy_halfword(rdram, input + frame_input::pressed, record + field::pressed);
    copy_halfword(rdram, input + frame_input::released, record + field::released);
    copy_halfword(rdram, input + frame_input::held, record + field::held);
    copy_halfword(rdram, input + frame_input::mapped_pressed, record + field::mapped_pressed);
    copy_halfword(rdram, input + frame_input::mapped_released, record + field::mapped_released);
    copy_halfword(rdram, input + frame_input::mapped_held, record + field::mapped_held);

    float x = curved(rdram, load_s8(rdram, record + field::stick_x));
    float y = curved(rdram, load_s8(rdram, record + field::stick_y));
    if (static_cast<double>(x) < load_f64(rdram, x_low_limit)) {
        x = load_f32(rdram, x_low_value);
    }
    if (static_cast<double>(x) > load_f64(rdram, x_high_limit)) {
        x = load_f32(rdram, x_high_value);
    }
    if (y < load_f32(rdram, y_low_limit)) {
        y = load_f32(rdram, y_low_limit);
    }
    if (y > load_f32(rdram, y_high_limit)) {
        y = load_f32(rdram, y_high_limit);
    }
    store_f32(rdram, input + frame_input::stick_x, x);
    store_f32(rdram, input + frame_input::stick_y, y);
    store_u32(rdram, input + frame_input::controller, controller);
}

// Clears the pressed words (as read and remapped) of the four controllers.
extern "C" void func_80006950(uint8_t* rdram, recomp_context* /*ctx*/) {
    for (uint32_t controller = 0; controller < controller_slots; ++controller) {
        uint32_t record = controller_record_address(controller);
        store_u16(rdram, record + field::pressed, 0);
        store_u16(rdram, record + field::mapped_pressed, 0);
    }
}

// During a level's opening (play mode 0), A, Z or START pressed in the ControllerFrameInput at
// a0 sets the opening's timer to its length, which ends the opening.
extern "C" void func_80006AE4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t input = argument(rdram, ctx, 0);
    if (load_u32(rdram, game_mode) == play_mode::opening &&
        (load_u16(rdram, input + frame_input::pressed) & opening_skip_buttons) != 0) {
        store_u32(rdram, opening_timer, load_u32(rdram, opening_length));
    }
}
