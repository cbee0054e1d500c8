// Printing text: zero-terminated texts with '^' escapes (a '^' again, a button sprite or a
// colour), centred and right-aligned texts, single lines ended by a newline, decimal numbers
// and clock times. Everything goes through the glyph and sprite writers at the cursor.
#include <cstdint>

#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/text_layout.h"

using namespace recomp;
using namespace generated::system;

namespace {

constexpr uint8_t escape_mark = '^';
constexpr uint8_t newline = 10;
constexpr uint32_t sprite_advance = 9;  // unscaled, whatever the direction

// The clock's formats in the cartridge's data: seconds + 100, then hours, minutes and seconds
// or minutes and seconds.
constexpr uint32_t seconds_format = 0x8009A430;
constexpr uint32_t hours_format = 0x8009A434;
constexpr uint32_t minutes_format = 0x8009A440;
constexpr uint32_t seconds_bias = 100;

// The clock's frame: the printer's stack argument, the seconds text (its last two digits are
// the clock's seconds) and the clock text.
namespace clock_frame {
constexpr uint32_t seconds_text = 0x18;
constexpr uint32_t clock_text = seconds_text + 8;
constexpr uint32_t size = 0x48;  // the game's frame
}  // namespace clock_frame

struct EscapeColour {
    uint8_t code;
    uint8_t red, green, blue, alpha;
};
constexpr EscapeColour escape_colours[] = {
    {'B', 127, 127, 255, 255}, {'G', 0, 255, 0, 255},     {'R', 255, 0, 0, 255},
    {'T', 255, 230, 130, 255}, {'W', 255, 255, 255, 255},
};

// The width of character `code` in the current font: a space's advance in the current
// direction, else the scaled width of its glyph (none for a code without one).
int32_t character_width(const uint8_t* rdram, uint8_t code) {
    if (code == space_code) {
        return advance(rdram, space_width);
    }
    uint32_t font = load_u32(rdram, text_state::font_record);
    uint8_t number = glyph_number(rdram, font, code);
    if (number == font_record::no_glyph) {
        return 0;
    }
    return scaled_x(rdram, static_cast<int32_t>(glyph_of(rdram, font, number).width));
}

// The width of the text at `text` up to the byte `end` (a zero or a newline), without escapes.
int32_t plain_width(const uint8_t* rdram, uint32_t text, uint8_t end) {
    int32_t width = 0;
    for (uint8_t code; (code = load_u8(rdram, text)) != end; ++text) {
        width += character_width(rdram, code);
    }
    return width;
}

// The width of a text with escapes: a sprite escape '1'..'8' counts 9 pixels, a '^' after a
// '^' makes the byte after it another escape code. A '^' at the text's end ends the measure
// (the game would read the code byte past the terminating zero and go on measuring).
int32_t escaped_width(const uint8_t* rdram, uint32_t text) {
    int32_t width = 0;
    while (uint8_t code = load_u8(rdram, text)) {
        ++text;
        if (code != escape_mark) {
            width += character_width(rdram, code);
            continue;
        }
        uint8_t escape;
        do {
            escape = load_u8(rdram, text++);
            if (escape == 0) {
                return width;
            }
            if (escape >= '1' && escape <= '8') {
                width += static_cast<int32_t>(sprite_advance);
            }
        } while (escape == escape_mark);
    }
    return width;
}

// Cursor x for a text of `width` centred between `left` and `right`.
void centre_cursor(uint8_t* rdram, uint32_t left, uint32_t right, int32_t width) {
    int32_t room = static_cast<int32_t>(right - left - static_cast<uint32_t>(width));
    store_u32(rdram, text_state::cursor_x, left + static_cast<uint32_t>(room / 2));
}

// Prints the bytes of the text before the first newline with the glyph drawer, stopping early
// once the glyph counter has reached a non-zero cap; the characters printed, +1 when the
// newline was reached.
uint32_t print_line(uint8_t* rdram, recomp_context* ctx, uint32_t pointer_word, uint32_t text, uint32_t cap) {
    uint32_t printed = 0;
    for (uint8_t code; (code = load_u8(rdram, text + printed)) != newline; ++printed) {
        if (cap != 0 && load_u8(rdram, text_state::glyph_counter) >= cap) {
            return printed;
        }
        call_routine(rdram, ctx, func_8005EF28, pointer_word, code);
    }
    return printed + 1;
}

// Prints the digits of |value| from the least significant, right to left with `drawer`.
void print_digits(uint8_t* rdram, recomp_context* ctx, uint32_t pointer_word, uint64_t value, recomp_func_t* drawer) {
    if (static_cast<int64_t>(value) < 0) {
        value = 0 - value;
    }
    store_u32(rdram, text_state::direction, static_cast<uint32_t>(-1));
    do {
        call_routine(rdram, ctx, func_80095300, Word64{value}, Word64{10});
        uint32_t digit = static_cast<uint32_t>(result_u64(ctx));
        call_routine(rdram, ctx, drawer, pointer_word, '0' + digit);
        call_routine(rdram, ctx, func_80094E80, Word64{value}, Word64{10});
        value = result_u64(ctx);
    } while (value != 0);
    store_u32(rdram, text_state::direction, 1);
}

uint64_t divided(uint8_t* rdram, recomp_context* ctx, uint64_t value, uint64_t divisor) {
    call_routine(rdram, ctx, func_80094E80, Word64{value}, Word64{divisor});
    return result_u64(ctx);
}

uint64_t remainder_of(uint8_t* rdram, recomp_context* ctx, uint64_t value, uint64_t divisor) {
    call_routine(rdram, ctx, func_80095300, Word64{value}, Word64{divisor});
    return result_u64(ctx);
}

}  // namespace

// One text escape a1 (a byte): '0'..'9' draws button sprite 1..10 at the cursor, moves the
// cursor 9 pixels on and writes the text render state again; 'B', 'G', 'R', 'T' and 'W' set a
// colour; any other code does nothing. The host's button prompts are brought up to date first.
extern "C" void func_8005E36C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t pointer_word = argument(rdram, ctx, 0);
    auto code = static_cast<uint8_t>(argument(rdram, ctx, 1));
    if (auto apply = generated::button_prompt_hooks().apply) {
        apply(rdram);
    }
    if (code >= '0' && code <= '9') {
        call_routine(rdram, ctx, func_8005DED0, pointer_word, code - '0' + 1, load_u32(rdram, text_state::cursor_x),
                     load_u32(rdram, text_state::cursor_y));
        move_cursor_x(rdram, sprite_advance);
        call_routine(rdram, ctx, func_8005FAAC, pointer_word);
        return;
    }
    for (const EscapeColour& colour : escape_colours) {
        if (colour.code == code) {
            set_colour(rdram, colour.red, colour.green, colour.blue, colour.alpha);
        }
    }
}

// Prints the zero-terminated text at a1 through the pointer word at a0: "^^" prints '^', a '^'
// and another byte is an escape (func_8005E36C), a '^' at the end ends the text.
extern "C" void func_8005E44C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t pointer_word = argument(rdram, ctx, 0);
    uint32_t text = argument(rdram, ctx, 1);
    while (uint8_t code = load_u8(rdram, text++)) {
        if (code != escape_mark) {
            call_routine(rdram, ctx, func_8005EF28, pointer_word, code);
            continue;
        }
        uint8_t escape = load_u8(rdram, text++);
        if (escape == 0) {
            return;
        }
        if (escape == escape_mark) {
            call_routine(rdram, ctx, func_8005EF28, pointer_word, escape);
        } else {
            call_routine(rdram, ctx, func_8005E36C, pointer_word, escape);
        }
    }
}

// Prints the text at a1 (with escapes) centred between a2 and a3 on the cursor's row.
extern "C" void func_8005EA70(uint8_t* rdram, recomp_context* ctx) {
    uint32_t pointer_word = argument(rdram, ctx, 0);
    uint32_t text = argument(rdram, ctx, 1);
    uint32_t left = argument(rdram, ctx, 2);
    uint32_t right = argument(rdram, ctx, 3);
    centre_cursor(rdram, left, right, escaped_width(rdram, text));
    call_routine(rdram, ctx, func_8005E44C, pointer_word, text);
}

// Prints the text at a1 (no escapes) so that it ends at x = a2, on row a3.
extern "C" void func_8005EE2C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t pointer_word = argument(rdram, ctx, 0);
    uint32_t text = argument(rdram, ctx, 1);
    uint32_t right = argument(rdram, ctx, 2);
    uint32_t y = argument(rdram, ctx, 3);
    store_u32(rdram, text_state::cursor_x, right - static_cast<uint32_t>(plain_width(rdram, text, 0)));
    store_u32(rdram, text_state::cursor_y, y);
    while (uint8_t code = load_u8(rdram, text++)) {
        call_routine(rdram, ctx, func_8005EF28, pointer_word, code);
    }
}

// Prints the text at a1 up to its first newline (no escapes; a zero is printed as a glyph),
// stopping once the glyph counter reaches a2 when a2 is not 0; v0 = the characters printed, +1
// when the newline was reached.
extern "C" void func_8005E4D8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t pointer_word = argument(rdram, ctx, 0);
    uint32_t text = argument(rdram, ctx, 1);
    uint32_t cap = argument(rdram, ctx, 2);
    set_result(ctx, print_line(rdram, ctx, pointer_word, text, cap));
}

// Prints the text at a1 up to its first newline centred between a2 and a3; v0 = the characters
// printed + 1.
extern "C" void func_8005EB90(uint8_t* rdram, recomp_context* ctx) {
    uint32_t pointer_word = argument(rdram, ctx, 0);
    uint32_t text = argument(rdram, ctx, 1);
    uint32_t left = argument(rdram, ctx, 2);
    uint32_t right = argument(rdram, ctx, 3);
    centre_cursor(rdram, left, right, plain_width(rdram, text, newline));
    set_result(ctx, print_line(rdram, ctx, pointer_word, text, 0));
}

// The decimal digits of the signed 64-bit a2:a3 without a sign, leftwards from the cursor with
// the glyph drawer.
extern "C" void func_8005E574(uint8_t* rdram, recomp_context* ctx) {
    auto [pointer_word, value] = read_arguments<uint32_t, uint64_t>(rdram, ctx);
    print_digits(rdram, ctx, pointer_word, value, func_8005EF28);
}

// The same with the digit drawer, every digit one fixed advance left of the one before.
extern "C" void func_8005E628(uint8_t* rdram, recomp_context* ctx) {
    auto [pointer_word, value] = read_arguments<uint32_t, uint64_t>(rdram, ctx);
    store_u8(rdram, text_state::fixed_advance_on, 1);
    print_digits(rdram, ctx, pointer_word, value, func_8005F5C0);
    store_u8(rdram, text_state::fixed_advance_on, 0);
}

// The clock text of a2:a3 seconds, "h:mm:ss" from one hour on, else "m:ss" (the cartridge's
// formats), printed so that it ends at the cursor.
extern "C" void func_8005E900(uint8_t* rdram, recomp_context* ctx) {
    auto [pointer_word, total] = read_arguments<uint32_t, uint64_t>(rdram, ctx);
    StackFrame frame(rdram, ctx, clock_frame::size);
    uint32_t seconds = static_cast<uint32_t>(remainder_of(rdram, ctx, total, 60));
    uint32_t minutes = static_cast<uint32_t>(remainder_of(rdram, ctx, divided(rdram, ctx, total, 60), 60));
    uint32_t hours = static_cast<uint32_t>(divided(rdram, ctx, total, 3600));
    frame.call(func_800934C0, frame.address(clock_frame::seconds_text), seconds_format, seconds + seconds_bias);
    uint32_t two_digit_seconds = frame.address(clock_frame::seconds_text) + 1;
    if (hours != 0) {
        frame.call(func_800934C0, frame.address(clock_frame::clock_text), hours_format, hours, minutes,
                   two_digit_seconds);
    } else {
        frame.call(func_800934C0, frame.address(clock_frame::clock_text), minutes_format, minutes, two_digit_seconds);
    }
    store_u32(rdram, text_state::direction, static_cast<uint32_t>(-1));
    uint32_t end = frame.address(clock_frame::clock_text);
    while (load_u8(rdram, end) != 0) {
        ++end;
    }
    while (end != frame.address(clock_frame::clock_text)) {
        call_routine(rdram, ctx, func_8005F5C0, pointer_word, load_u8(rdram, --end));
    }
    store_u32(rdram, text_state::direction, 1);
}
