#include "display_list_fixture.h"

#include "recomp/calls.h"

namespace generated_test {

using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;

void stand_in_frame_start_callees(test_support::RoutineStandIns& stand_ins) {
    stand_ins.stand_in_taking(music_step, "");
    stand_ins.stand_in_taking(perspective, "wwfffff");
    stand_ins.on_call(perspective, [](uint8_t* rdram, recomp_context* ctx) {
        uint32_t normalisation = recomp::argument(rdram, ctx, 1);
        recomp::store_u16(rdram, normalisation, perspective_normalisation);
    });
}

void DisplayListTest::SetUp() {
    ConsoleTest::SetUp();
    osrt::set_is_game_thread(true);
    stand_in_frame_start_callees(stand_ins);
    set_capacities(1000, 500);
    store_u32(rdram, frame_globals::display_list_head, list_buffers[0]);  // before any frame start
    store_u32(rdram, 0x80163CC0, colour_buffers[0]);
    store_u32(rdram, 0x80163CC4, colour_buffers[1]);
    store_u32(rdram, 0x80163CE8, depth);
    store_u32(rdram, 0x8015FBF8, 320);
    store_u32(rdram, 0x8015FCCC, 240);
    const uint16_t view[4] = {8, 20, 304, 200};  // x, y, width, height
    for (uint32_t n = 0; n < 4; ++n) {
        store_u16(rdram, frame_globals::view_rect + 2 * n, view[n]);
    }
    store_f32(rdram, 0x80097CB0, 1.0f);  // the scissor scale of the game's data
    store_f32(rdram, 0x80097CB4, 2.0f);  // the projection scale
    store_f32(rdram, frame_globals::near_distance, 10.0f);
    store_f32(rdram, frame_globals::far_distance, 5000.0f);
    store_u32(rdram, frame_globals::fog_colour, 0x40608020);
    store_u16(rdram, frame_globals::fog_start, 996);
    store_u16(rdram, frame_globals::fog_end, 1000);
    make_queue(rdram, &ctx, scheduler_queue, queue_capacity);
    store_u32(rdram, frame_globals::scheduler_command_queue, scheduler_queue);
}

void DisplayListTest::TearDown() {
    generated::install_frame_enhancement_hooks({});
    osrt::set_is_game_thread(false);
}

void DisplayListTest::set_capacities(uint32_t main, uint32_t alternate) {
    main_capacity_ = main;
    alternate_capacity_ = alternate;
    for (uint32_t parity : {0u, 1u}) {
        store_u32(rdram, 0x80163C38 + 4 * parity, list_buffers[parity]);
        store_u32(rdram, 0x80163C40 + 4 * parity, alternate_start(parity));
    }
    store_u16(rdram, frame_globals::alt_list_capacity, static_cast<uint16_t>(alternate));
}

Commands DisplayListTest::main_list() const {
    return test_support::commands_between(rdram, recomp::load_u32(rdram, frame_globals::display_list_start), head());
}

Commands DisplayListTest::alternate_list() const {
    return test_support::commands_between(rdram, recomp::load_u32(rdram, frame_globals::alt_list_start),
                                          recomp::load_u32(rdram, frame_globals::alt_list_parked));
}

}  // namespace generated_test
