// Frame timing: the timing words refreshed once per frame (current time in microseconds, the
// clock-2 readings of this and the previous frame and the milliseconds between them), their
// reset at level load, and the two performance bars drawn as fill rectangles.
#include "generated/routines.h"
#include "oslib/console_time.h"
#include "oslib/unsigned_conversion.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "system/clock_layout.h"
#include "system/frame_records.h"

using namespace recomp;
using namespace generated::system;
using generated::oslib::console_time;
using generated::oslib::unsigned_word_to_double;
using generated::rendering::append_command;
using generated::rendering::gbi::pipe_sync;

namespace {

// The console time counts at 46.875 MHz: microseconds = time * 64 / 3000.
constexpr uint32_t time_shift_to_microseconds = 6;
constexpr uint32_t microsecond_divisor = 3000;
// Added to a negative difference converted as signed, which makes it unsigned (game data).
constexpr uint32_t unsigned_correction = 0x8009A530;

// The time noted in the graphics frame record.
constexpr uint32_t noted_time_high = 0x80101400;
constexpr uint32_t noted_time_low = 0x80101404;

// A performance bar: its input word (divided in place), the game's constants that scale it,
// and the rows it covers, in the fill-rectangle words of its bar and its ticks.
struct PerformanceBar {
    uint32_t input;
    uint32_t correction;  // double
    uint32_t divisor;     // double
    uint32_t factor;      // double
    uint32_t threshold;   // double
    uint32_t bar_scale;   // float: columns per unit of the quotient
    uint32_t tick_step;   // float: columns between ticks
    uint32_t lower_row;   // first word of a rectangle from column 0: 0xF6 | lower row
    uint32_t upper_row;   // second word of a rectangle from column 0: upper row
};
constexpr PerformanceBar first_bar{0x80101408, 0x8009A4E0, 0x8009A4E8, 0x8009A4F0, 0x8009A4F8,
                                   0x8009A500, 0x8009A504, 0xF6000050, 0x00000028};
constexpr PerformanceBar second_bar{0x80101418, 0x8009A508, 0x8009A510, 0x8009A518, 0x8009A520,
                                    0x8009A528, 0x8009A52C, 0xF60000A0, 0x00000078};

constexpr uint32_t measure_divisor = 9311;
constexpr uint32_t bar_start_column = 40;
constexpr uint32_t full_bar_end = 0x00460000;  // column 280 in a rectangle's first word
constexpr uint32_t column_shift = 14;
constexpr uint32_t tick_count = 5;

constexpr uint32_t set_cycle_type_fill[2] = {0xE3000A01, 0x00300000};
constexpr uint32_t set_render_mode_opaque[2] = {0xE200001C, 0x0F0A4000};
constexpr uint32_t set_fill_color = 0xF7000000;
constexpr uint32_t bar_colour = 0x03C103C1;
constexpr uint32_t full_bar_colour = 0x78017801;
constexpr uint32_t tick_colour = 0xFFFFFFFF;

// Divides the bar's input in place and draws the bar with its five ticks: 13 commands.
void draw_performance_bar(uint8_t* rdram, const PerformanceBar& bar) {
    uint32_t measured = load_u32(rdram, bar.input) / measure_divisor;
    store_u32(rdram, bar.input, measured);

    append_command(rdram, pipe_sync, 0);
    append_command(rdram, set_cycle_type_fill[0], set_cycle_type_fill[1]);
    append_command(rdram, set_render_mode_opaque[0], set_render_mode_opaque[1]);

    float value = cvt_s_d(unsigned_word_to_double(rdram, measured, bar.correction));
    float quotient = cvt_s_d(cvt_d_s(value) / load_f64(rdram, bar.divisor) * load_f64(rdram, bar.factor));
    uint32_t bar_start = bar_start_column << column_shift | bar.upper_row;
    if (load_f64(rdram, bar.threshold) > cvt_d_s(quotient)) {
        uint32_t end = static_cast<uint32_t>(trunc_w_s(load_f32(rdram, bar.bar_scale) * quotient)) + bar_start_column;
        append_command(rdram, set_fill_color, bar_colour);
        append_command(rdram, bar.lower_row | ((end << column_shift) & 0xFFC000), bar_start);
    } else {
        append_command(rdram, set_fill_color, full_bar_colour);
        append_command(rdram, bar.lower_row | full_bar_end, bar_start);
    }

    append_command(rdram, pipe_sync, 0);
    append_command(rdram, set_fill_color, tick_colour);
    uint32_t step = static_cast<uint32_t>(trunc_w_s(load_f32(rdram, bar.tick_step)));
    for (uint32_t k = 0; k < tick_count; ++k) {
        uint32_t column = ((bar_start_column + k * step) & 0x3FF) << column_shift;
        append_command(rdram, bar.lower_row | column, column | bar.upper_row);
    }
    append_command(rdram, pipe_sync, 0);
}

}  // namespace

// Refreshes the timing words once per frame: the time in microseconds, this frame's and the
// previous frame's clock-2 readings, and the milliseconds between them (a float; the
// difference is unsigned, so a reading that wrapped still gives a small positive value).
extern "C" void func_80060240(uint8_t* rdram, recomp_context* ctx) {
    uint64_t scaled_time = console_time(rdram, ctx) << time_shift_to_microseconds;
    call_routine(rdram, ctx, func_800953B0, Word64{scaled_time}, Word64{microsecond_divisor});
    uint64_t microseconds = result_u64(ctx);
    store_u32(rdram, time_microseconds_high, static_cast<uint32_t>(microseconds >> 32));
    store_u32(rdram, time_microseconds_low, static_cast<uint32_t>(microseconds));

    uint32_t previous = load_u32(rdram, level_clock);
    store_u32(rdram, previous_frame_clock, previous);
    uint32_t reading = call_routine(rdram, ctx, func_8007BE80, millisecond_clock);
    store_u32(rdram, level_timer, reading);
    store_u32(rdram, level_clock, reading);
    double elapsed = unsigned_word_to_double(rdram, reading - previous, unsigned_correction);
    store_f32(rdram, elapsed_milliseconds, cvt_s_d(elapsed));
}

// Restarts clock 2 at level load, so the first frame's time is measured from there.
extern "C" void func_800602D4(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_8007BD30, millisecond_clock);
    call_routine(rdram, ctx, func_8007BD9C, millisecond_clock);
    uint32_t reading = call_routine(rdram, ctx, func_8007BE80, millisecond_clock);
    store_u32(rdram, previous_frame_clock, reading);
    store_u32(rdram, level_clock, reading);
    store_u32(rdram, level_timer, reading);
    store_f32(rdram, elapsed_milliseconds, 0.0f);
}

// Notes the current console time in the graphics frame record.
extern "C" void func_8005FEDC(uint8_t* rdram, recomp_context* ctx) {
    uint64_t time = console_time(rdram, ctx);
    store_u32(rdram, noted_time_high, static_cast<uint32_t>(time >> 32));
    store_u32(rdram, noted_time_low, static_cast<uint32_t>(time));
}

// The first performance bar (rows 10 to 20) from the word at 0x80101408.
extern "C" void func_8005FC50(uint8_t* rdram, recomp_context* /*ctx*/) {
    draw_performance_bar(rdram, first_bar);
}

// The second performance bar (rows 30 to 40) from the word at 0x80101418.
extern "C" void func_8005FF48(uint8_t* rdram, recomp_context* /*ctx*/) {
    draw_performance_bar(rdram, second_bar);
}
