// The front end's page machine: its start, the frame that draws and updates the current page
// between the frame's start and end, and the page switch. Pages are records of the game's data
// holding four routine addresses (enter, draw, first and second update), reached through the
// function lookup.
#include <cstdint>

#include "frontend/front_end_layout.h"
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "system/game_state_layout.h"

using namespace recomp;
using namespace generated::frontend;
using generated::rendering::display_list_head;
using generated::system::front_end_start_page;
using generated::system::music_option;

namespace {

// Cleared at the front end's start (word).
constexpr uint32_t front_end_start_cleared = 0x80163E88;
constexpr uint32_t front_end_track = 11;
constexpr uint32_t music_fade_milliseconds = 50;
constexpr uint32_t controller_count = 4;
constexpr uint32_t menu_clock = 2;
constexpr uint32_t front_end_font = 0;

constexpr uint32_t front_end_callback_argument = 1;
constexpr uint32_t front_end_controller_update = 1;

// The routine in `slot` of the current page's record. The page is read anew for each slot, so
// a routine that switched the page hands the rest of the frame to the new page.
uint32_t current_page_routine(const uint8_t* rdram, uint32_t slot) {
    uint32_t record = page_record_address(rdram, load_u32(rdram, front_end_page));
    return load_u32(rdram, record + slot);
}

// Makes page n current and runs its enter routine with its record.
void enter_page(uint8_t* rdram, recomp_context* ctx, uint32_t page) {
    store_u32(rdram, front_end_page, page);
    uint32_t record = page_record_address(rdram, page);
    call_indirect(rdram, ctx, load_u32(rdram, record + page_record::enter), record);
}

}  // namespace

// The front end's start: font 0, the start page entered, the front-end music when music is on,
// the menu timing cleared and clock 2 restarted, the image bundle loaded.
extern "C" void func_800363F0(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_8005E284, front_end_font);
    enter_page(rdram, ctx, load_u32(rdram, front_end_start_page));  // no range check: the game sets it
    store_u32(rdram, front_end_start_cleared, 0);
    if (load_u32(rdram, music_option) != 0) {
        call_routine(rdram, ctx, func_800038A8, front_end_track, music_fade_milliseconds);
    }
    store_u8(rdram, front_end_done, 0);
    for (uint32_t controller = 0; controller < controller_count; ++controller) {
        store_u32(rdram, menu_repeat_time + 4 * controller, 0);
    }
    call_routine(rdram, ctx, func_8007BD9C, menu_clock);
    store_u32(rdram, front_end_bundle, call_routine(rdram, ctx, func_80036750, front_end_bundle_path));
}

// One front-end frame: the frame's start, the frame callbacks, the controllers and the frame
// time, then the current page's draw, first and second update, and the frame's end.
extern "C" void func_800364F8(uint8_t* rdram, recomp_context* ctx) {
    {
        StackFrame frame(rdram, ctx, call_frame_size(1));
        frame.call(func_8002DBD8, 0u, 0u, 0u, front_end_field_of_view, load_f32(rdram, front_end_aspect));
    }
    call_routine(rdram, ctx, func_80078F24, front_end_callback_argument);
    call_routine(rdram, ctx, func_800799C8, front_end_controller_update);
    call_routine(rdram, ctx, func_80060240);
    call_indirect(rdram, ctx, current_page_routine(rdram, page_record::draw), display_list_head);
    uint32_t first_update = current_page_routine(rdram, page_record::first_update);
    call_indirect(rdram, ctx, first_update, first_update);  // a0 is not meaningful: the routine's address
    call_indirect(rdram, ctx, current_page_routine(rdram, page_record::second_update));  // a0, a1 as left
    call_routine(rdram, ctx, func_80029294, front_end_microcode);
}

// Empty routines for the slots of page records.
extern "C" void func_800365C4(uint8_t* /*rdram*/, recomp_context* /*ctx*/) {}
extern "C" void func_800365CC(uint8_t* /*rdram*/, recomp_context* /*ctx*/) {}

// Switches the front end to page a0: the controllers' button edges and the help panel are
// cleared, then a page below 12 becomes current and its enter routine runs (also when it is
// the current page); another number changes nothing more.
extern "C" void func_800365D4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t page = argument(rdram, ctx, 0);
    call_routine(rdram, ctx, func_80006950);
    store_u8(rdram, menu_help_shown, 0);
    if (page < page_count) {
        enter_page(rdram, ctx, page);
    }
}
