/*
 * Prepares console memory for tests that build display lists and reads the resulting lists back.
 * SetUp plants the trigonometry and projection data, the list and colour buffers, the view, fog
 * and scheduler globals and a music player, so that frame code finds what it reads. Tests may then
 * change the list capacities, run routines and fetch the main or alternate list as commands
 * between two addresses held in memory. A reference projection comes from the console routine
 * itself, so expected matrices match it bit for bit.
 */
#include "display_list_fixture.h"

#include <numbers>

#include "music_player_watch.h"
#include "recomp/calls.h"
#include "support/trigonometry_data.h"

namespace generated_test {

using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;

void plant_projection_data(uint8_t* rdram) {
    trigonometry_data::plant(rdram);
    recomp::store_f64(rdram, 0x8009B3D0, std::numbers::pi / 180.0);
    recomp::store_f64(rdram, 0x8009B3D8, 2.0);       // nearer than this: the largest normalisation
    // With the planes SetUp plants, near 10 and far 5000, this gives 131072 / 5010, about 26.2,
    // and the result is kept as a 16-bit number.
    recomp::store_f64(rdram, 0x8009B3E0, 131072.0);  // over near + far
}

// Runs the routine on scratch memory and copies out the 64 matrix bytes and the 16-bit
// normalisation stored right behind them. Whatever a test keeps at 0x80600000 is overwritten.
// Seven arguments exceed the four argument registers, hence the stack frame.
Projection reference_projection(uint8_t* rdram, recomp_context* ctx, float field_of_view, float aspect,
                                float near_plane, float far_plane, float scale) {
    constexpr uint32_t scratch = 0x80600000;
    constexpr uint32_t normalisation = scratch + 0x40;
    recomp::StackFrame frame(rdram, ctx, 0x20);
    frame.call(func_800864F0, scratch, normalisation, field_of_view, aspect, near_plane, far_plane, scale);
    return {matrix_bytes(rdram, scratch), recomp::load_u16(rdram, normalisation)};
}

// Copies one matrix of 64 bytes, so that two matrices can be compared byte by byte without
// converting them to floats.
std::vector<uint8_t> matrix_bytes(const uint8_t* rdram, uint32_t address) {
    std::vector<uint8_t> bytes(64);
    recomp::copy_from_console(bytes.data(), rdram, address, 64);
    return bytes;
}

void DisplayListTest::SetUp() {
    ConsoleTest::SetUp();
    osrt::set_is_game_thread(true);
    store_u32(rdram, 0x80142148, 2);  // a song fading out, still sounding
    store_u32(rdram, 0x80142144, 0x66);
    generated_test::plant_music_player(rdram, &ctx);
    generated_test::keep_playing(rdram, 4, 0x66);
    plant_projection_data(rdram);
    set_capacities(1000, 500);
    store_u32(rdram, frame_globals::display_list_head, list_buffers[0]);  // before any frame start
    store_u32(rdram, 0x80163CC0, colour_buffers[0]);
    store_u32(rdram, 0x80163CC4, colour_buffers[1]);
    store_u32(rdram, 0x80163CE8, depth);
    store_u32(rdram, 0x8015FBF8, 320);
    store_u32(rdram, 0x8015FCCC, 240);
    // The view is centred in the 320 by 240 planted above: 8 + 304 leaves 8 at the right, and 20 +
    // 200 leaves 20 at the bottom.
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

// Hooks and the game-thread flag are process-wide, so both are reset here to keep one test's
// settings from reaching the next.
void DisplayListTest::TearDown() {
    generated::install_frame_enhancement_hooks({});
    osrt::set_is_game_thread(false);
}

// Plants the start addresses of both lists for each of the two parities. The members are set
// first, so alternate_start runs with the new capacities in place. The alternate capacity is
// stored as 16 bits and must not exceed 65535.
void DisplayListTest::set_capacities(uint32_t main, uint32_t alternate) {
    main_capacity_ = main;
    alternate_capacity_ = alternate;
    for (uint32_t parity : {0u, 1u}) {
        store_u32(rdram, 0x80163C38 + 4 * parity, list_buffers[parity]);
        store_u32(rdram, 0x80163C40 + 4 * parity, alternate_start(parity));
    }
    store_u16(rdram, frame_globals::alt_list_capacity, static_cast<uint16_t>(alternate));
}

// Reads up to the current head. SetUp plants the head but not the start word, so the result has
// meaning only once a frame start has set it.
Commands DisplayListTest::main_list() const {
    return test_support::commands_between(rdram, recomp::load_u32(rdram, frame_globals::display_list_start), head());
}

// Ends at the parked position, not at the head, which marks the end of the main list in main_list.
Commands DisplayListTest::alternate_list() const {
    return test_support::commands_between(rdram, recomp::load_u32(rdram, frame_globals::alt_list_start),
                                          recomp::load_u32(rdram, frame_globals::alt_list_parked));
}

}  // namespace generated_test
