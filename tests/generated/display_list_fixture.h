#pragma once
// The console layout that the frame's display-list routines work on, as the video set-up leaves
// it: two buffers each holding a main and an alternate list, two colour buffers and a depth
// buffer, a 320 × 240 screen with a view rectangle, the scheduler's command queue and the
// library data of the projection; the frame start's music step stood in.
#include <cstdint>
#include <vector>

#include "game_runtime.h"
#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "osrt/threads.h"
#include "support/console_fixture.h"
#include "support/display_list_reader.h"
#include "support/routine_stand_ins.h"

namespace generated_test {

using test_support::Command;
using Commands = std::vector<Command>;

// The complete default render state the reset writes into a list.
inline const Commands default_render_state = {
    {0xE7000000, 0},          {0xD940F9FA, 0},          {0xE3000800, 0},          {0xE3001402, 0x00000C00},
    {0xE3001700, 0},          {0xE3000C00, 0x00080000}, {0xD7000000, 0x80008000}, {0xE3000A01, 0},
    {0xE3000F00, 0},          {0xE3001001, 0},          {0xE3000D01, 0},          {0xE3001201, 0x00002000},
    {0xFCFFFFFF, 0xFFFDF6FB}, {0xE2001E01, 0},          {0xE200001C, 0x0F0A4000}, {0xE3001801, 0x00000040},
    {0xFA000000, 0xFFFFFFFF}, {0xFB000000, 0xFFFFFFFF}, {0xE2001D00, 0},          {0xE3001700, 0},
    {0xE3001A01, 0},          {0xD9FFFFFF, 0x00000400},
};

namespace frame_globals {
inline constexpr uint32_t matrix_area = 0x801013E0;
inline constexpr uint32_t display_list_start = 0x801013E4;
inline constexpr uint32_t display_list_head = 0x801013E8;
inline constexpr uint32_t alt_list_start = 0x801013EC;
inline constexpr uint32_t alt_list_parked = 0x801013F0;
inline constexpr uint32_t main_list_parked = 0x801013F4;
inline constexpr uint32_t matrix_slot_count = 0x801013FC;
inline constexpr uint32_t alt_list_active = 0x80163D32;
inline constexpr uint32_t alt_list_capacity = 0x80163C52;
inline constexpr uint32_t frame_parity = 0x801014F8;
inline constexpr uint32_t framebuffer_index = 0x80163D10;
inline constexpr uint32_t frame_end_skip = 0x80163CEC;
inline constexpr uint32_t frame_counter = 0x80101430;
inline constexpr uint32_t scheduler_command_queue = 0x80166DEC;
inline constexpr uint32_t view_rect = 0x80163C48;
inline constexpr uint32_t player_count = 0x800AADAC;
inline constexpr uint32_t letterbox_enable = 0x800A729C;
inline constexpr uint32_t clear_to_black_request = 0x80163D60;
inline constexpr uint32_t clip_ratio = 0x80101444;
inline constexpr uint32_t fog_colour = 0x80141E1C;
inline constexpr uint32_t fog_start = 0x80141E20;
inline constexpr uint32_t fog_end = 0x80141E22;
inline constexpr uint32_t fog_enable = 0x80141E24;
inline constexpr uint32_t near_distance = 0x80141E0C;
inline constexpr uint32_t far_distance = 0x80141E10;
inline constexpr uint32_t far_distance_copy = 0x80141E14;
}  // namespace frame_globals

// The library data the frame start's projection reads (its sine and cosine, its
// degrees-to-radians factor, normalisation threshold and numerator).
void plant_projection_data(uint8_t* rdram);
// The fixed-point projection for these arguments, built by the library's routine at `scratch`;
// its 64 bytes and the normalisation.
struct Projection {
    std::vector<uint8_t> matrix;
    uint16_t normalisation;
};
Projection reference_projection(uint8_t* rdram, recomp_context* ctx, float field_of_view, float aspect,
                                float near_plane, float far_plane, float scale);
std::vector<uint8_t> matrix_bytes(const uint8_t* rdram, uint32_t address);

class DisplayListTest : public test_support::ConsoleTest {
protected:
    static constexpr uint32_t list_buffers[2] = {0x80300000, 0x80310000};
    static constexpr uint32_t colour_buffers[2] = {0x80400000, 0x80440000};
    static constexpr uint32_t depth = 0x80480000;
    static constexpr uint32_t scheduler_queue = 0x80120000;
    static constexpr uint32_t queue_capacity = 8;

    void SetUp() override;
    void TearDown() override;

    // Display-list buffers of `main` + `alternate` commands, as the video set-up makes them.
    void set_capacities(uint32_t main, uint32_t alternate);
    uint32_t alternate_start(uint32_t parity) const {
        return list_buffers[parity] + 8 * main_capacity_;
    }
    uint32_t alternate_end(uint32_t parity) const {
        return alternate_start(parity) + 8 * alternate_capacity_;
    }

    // The projection the frame start builds from the fixture's planes and scale.
    Projection expected_projection(float field_of_view, float aspect) {
        return reference_projection(rdram, &ctx, field_of_view, aspect, 10.0f, 5000.0f, 2.0f);
    }

    // The frame start as the frame builders call it.
    void start_frame(uint32_t white_clear, uint32_t fog_clear, float field_of_view = 45.0f, float aspect = 1.25f) {
        call_with(func_8002DBD8, 0u, white_clear, fog_clear, field_of_view, aspect);
    }

    uint32_t head() const {
        return recomp::load_u32(rdram, frame_globals::display_list_head);
    }
    // The main list so far (while the main list is written).
    Commands main_list() const;
    // The alternate list so far (while the main list is written).
    Commands alternate_list() const;
    // The commands written from `start` up to the write pointer.
    Commands written_since(uint32_t start) const {
        return test_support::commands_between(rdram, start, head());
    }

    test_support::RoutineStandIns stand_ins;

private:
    uint32_t main_capacity_ = 0;
    uint32_t alternate_capacity_ = 0;
};

}  // namespace generated_test
