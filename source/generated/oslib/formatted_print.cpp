// The library's formatted printing: the formatted print into a buffer, the formatter core that
// hands each piece of output to a callback, and the conversion of one argument into a PrintSpec.
// Arguments are the caller's argument words in console memory, walked through a pointer the
// core keeps in its frame.
#include <cstdint>

#include "generated/routines.h"
#include "oslib/print_layout.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::oslib;

namespace {

// The output callback of the formatted print into a buffer (called through the function lookup).
constexpr uint32_t append_to_buffer = 0x80093518;

// The formatted print's frame: only the register slots its callee may store, below the
// argument words in its caller's frame.
namespace print_frame {
constexpr uint32_t size = 0x18;  // the game's frame
}  // namespace print_frame

// The core's frame: the PrintSpec, the conversion buffer after it, the argument pointer.
namespace core_frame {
constexpr uint32_t conversion_record = 0x10;
constexpr uint32_t conversion_buffer = conversion_record + print_spec::size;
constexpr uint32_t argument_pointer = conversion_buffer + conversion_buffer_size;
constexpr uint32_t size = argument_pointer + 8;
}  // namespace core_frame

// Padding runs are handed out in pieces of at most this many characters.
constexpr int32_t padding_piece = 32;
// Width and precision digits stop adding once the number reaches this.
constexpr int32_t digit_limit = 999;

// Reads the next argument word: the pointer rounded up to a multiple of 4, then advanced.
uint32_t next_word_argument(uint8_t* rdram, uint32_t argument_pointer) {
    uint32_t address = (load_u32(rdram, argument_pointer) + 3) & ~3u;
    store_u32(rdram, argument_pointer, address + 4);
    return load_u32(rdram, address);
}

// Reads the next 64-bit argument (integer or double bits): rounded up to a multiple of 8.
uint64_t next_pair_argument(uint8_t* rdram, uint32_t argument_pointer) {
    uint32_t address = (load_u32(rdram, argument_pointer) + 7) & ~7u;
    store_u32(rdram, argument_pointer, address + 8);
    return load_u64(rdram, address);
}

bool is_decimal_digit(uint8_t character) {
    return character >= '0' && character <= '9';
}

// Reads decimal digits at `position`, each consumed but added only while the number is below
// 999 (so "12345" gives 1234).
int32_t read_decimal(const uint8_t* rdram, uint32_t& position) {
    int32_t number = 0;
    for (uint8_t c = load_u8(rdram, position); is_decimal_digit(c); c = load_u8(rdram, ++position)) {
        if (number < digit_limit) {
            number = number * 10 + (c - '0');
        }
    }
    return number;
}

// The pieces of output of one formatting run, through the callback; the count lives in the
// PrintSpec, where the n conversion finds it.
class Output {
public:
    Output(uint8_t* rdram, recomp_context* ctx, uint32_t conversion_record, uint32_t callback,
           uint32_t callback_argument)
        : rdram_(rdram),
          ctx_(ctx),
          conversion_record_(conversion_record),
          callback_(callback),
          argument_(callback_argument) {}

    // Hands `length` characters at `text` to the callback (nothing when there are none); false
    // once the callback has answered 0, which ends the formatting.
    bool put(uint32_t text, int32_t length) {
        if (length <= 0) {
            return true;
        }
        argument_ = call_indirect(rdram_, ctx_, callback_, argument_, text, static_cast<uint32_t>(length));
        if (argument_ == 0) {
            return false;
        }
        set_conversion_field(rdram_, conversion_record_, print_spec::count,
                             conversion_field(rdram_, conversion_record_, print_spec::count) + length);
        return true;
    }

    // `length` characters of a padding run, in pieces of at most 32.
    bool pad(uint32_t run, int32_t length) {
        for (; length > 0; length -= padding_piece) {
            if (!put(run, length < padding_piece ? length : padding_piece)) {
                return false;
            }
        }
        return true;
    }

private:
    uint8_t* rdram_;
    recomp_context* ctx_;
    uint32_t conversion_record_;
    uint32_t callback_;
    uint32_t argument_;
};

// Outputs the converted field: spaces up to the width (before it, or after it when left
// justified), the prefix, then the runs of text and zeros. False when the callback stopped.
bool output_field(uint8_t* rdram, Output& output, uint32_t conversion_record, uint32_t conversion_buffer) {
    auto field = [&](uint32_t offset) {
        return conversion_field(rdram, conversion_record, offset);
    };
    uint32_t flags = load_u32(rdram, conversion_record + print_spec::flags);
    uint32_t s = load_u32(rdram, conversion_record + print_spec::s);
    int32_t prefix_len = field(print_spec::prefix_len);
    int32_t len1 = field(print_spec::len1);
    int32_t spaces =
        field(print_spec::width) - (prefix_len + field(print_spec::zeros0) + len1 + field(print_spec::zeros1) +
                                    field(print_spec::len2) + field(print_spec::zeros2));
    set_conversion_field(rdram, conversion_record, print_spec::width, spaces);
    bool left = (flags & flag_left) != 0;
    return (left || output.pad(padding_spaces, spaces)) && output.put(conversion_buffer, prefix_len) &&
           output.pad(padding_zeros, field(print_spec::zeros0)) && output.put(s, len1) &&
           output.pad(padding_zeros, field(print_spec::zeros1)) &&
           output.put(s + static_cast<uint32_t>(len1), field(print_spec::len2)) &&
           output.pad(padding_zeros, field(print_spec::zeros2)) && (!left || output.pad(padding_spaces, spaces));
}

// Reads the flags, width, precision and length modifier of a conversion from `position` (just
// after the '%') into the PrintSpec; returns the position of the conversion character. A zero
// byte is never taken as a flag or modifier, so an unfinished conversion stops at the end of
// the format (the game's look-up finds the string's terminator and reads on past it).
uint32_t read_conversion_settings(uint8_t* rdram, recomp_context* ctx, uint32_t conversion_record,
                                  uint32_t argument_pointer, uint32_t position) {
    uint32_t flags = 0;
    for (uint8_t c = load_u8(rdram, position); c != 0; c = load_u8(rdram, ++position)) {
        uint32_t found = call_routine(rdram, ctx, func_8007B8E0, flag_characters, static_cast<uint32_t>(c));
        if (found == 0) {
            break;
        }
        flags |= load_u32(rdram, flag_bits + 4 * (found - flag_characters));
    }

    int32_t width = 0;
    if (load_u8(rdram, position) == '*') {
        width = static_cast<int32_t>(next_word_argument(rdram, argument_pointer));
        if (width < 0) {
            flags |= flag_left;
            width = static_cast<int32_t>(0u - static_cast<uint32_t>(width));
        }
        ++position;
    } else {
        width = read_decimal(rdram, position);
    }

    int32_t precision = -1;
    if (load_u8(rdram, position) == '.') {
        ++position;
        if (load_u8(rdram, position) == '*') {
            precision = static_cast<int32_t>(next_word_argument(rdram, argument_pointer));
            ++position;
        } else {
            precision = read_decimal(rdram, position);
        }
    }

    uint8_t modifier = load_u8(rdram, position);
    if (modifier != 0 &&
        call_routine(rdram, ctx, func_8007B8E0, modifier_characters, static_cast<uint32_t>(modifier))) {
        ++position;
        if (modifier == 'l' && load_u8(rdram, position) == 'l') {
            modifier = 'L';
            ++position;
        }
    } else {
        modifier = 0;
    }

    store_u32(rdram, conversion_record + print_spec::flags, flags);
    set_conversion_field(rdram, conversion_record, print_spec::width, width);
    set_conversion_field(rdram, conversion_record, print_spec::precision, precision);
    store_u8(rdram, conversion_record + print_spec::length_modifier, modifier);
    return position;
}

// --- conversions ------------------------------------------------------------------------------

class Conversion {
public:
    Conversion(uint8_t* rdram, uint32_t conversion_record, uint32_t buffer)
        : rdram_(rdram), conversion_record_(conversion_record), buffer_(buffer) {}

    void add_prefix(uint8_t character) {
        int32_t length = conversion_field(rdram_, conversion_record_, print_spec::prefix_len);
        store_u8(rdram_, buffer_ + static_cast<uint32_t>(length), character);
        set_conversion_field(rdram_, conversion_record_, print_spec::prefix_len, length + 1);
    }
    // '-' for a negative value, else '+' or a space as the flags ask.
    void add_sign(bool negative) {
        uint32_t flags = load_u32(rdram_, conversion_record_ + print_spec::flags);
        if (negative) {
            add_prefix('-');
        } else if (flags & flag_plus) {
            add_prefix('+');
        } else if (flags & flag_space) {
            add_prefix(' ');
        }
    }
    // The value to convert, with s just after the prefix.
    void set_numeric_value(uint64_t value) {
        store_u64(rdram_, conversion_record_ + print_spec::value, value);
        uint32_t prefix_len = load_u32(rdram_, conversion_record_ + print_spec::prefix_len);
        store_u32(rdram_, conversion_record_ + print_spec::s, buffer_ + prefix_len);
    }
    uint32_t flags() const {
        return load_u32(rdram_, conversion_record_ + print_spec::flags);
    }
    uint8_t modifier() const {
        return load_u8(rdram_, conversion_record_ + print_spec::length_modifier);
    }

private:
    uint8_t* rdram_;
    uint32_t conversion_record_;
    uint32_t buffer_;
};

uint64_t sign_extend_word(uint32_t word) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(word)));
}

}  // namespace

// Formatted print into a buffer: a0 = buffer, a1 = format, a2, a3 and the caller's stack words =
// the arguments. The register arguments go to the home slots of the caller's frame, so that
// they and the stack words form one array of argument words. The buffer is terminated after
// the text; v0 = the count of characters.
extern "C" void func_800934C0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t buffer = argument(rdram, ctx, 0);
    uint32_t format = argument(rdram, ctx, 1);
    uint32_t home = static_cast<uint32_t>(ctx->r29);
    store_u32(rdram, home + 0x04, format);
    store_u32(rdram, home + 0x08, argument(rdram, ctx, 2));
    store_u32(rdram, home + 0x0C, argument(rdram, ctx, 3));
    StackFrame frame(rdram, ctx, print_frame::size);
    int32_t count =
        static_cast<int32_t>(call_routine(rdram, ctx, func_80093550, append_to_buffer, buffer, format, home + 0x08));
    if (count >= 0) {
        store_u8(rdram, buffer + static_cast<uint32_t>(count), 0);
    }
    set_result(ctx, static_cast<uint32_t>(count));
}

// The formatted print's output callback: copies a2 characters of a1 to a0 with the game's
// memory copy; v0 = a0 + a2, where the next piece goes.
extern "C" void func_80093518(uint8_t* rdram, recomp_context* ctx) {
    uint32_t destination = argument(rdram, ctx, 0);
    uint32_t text = argument(rdram, ctx, 1);
    uint32_t length = argument(rdram, ctx, 2);
    call_routine(rdram, ctx, func_8007C680, destination, text, length);
    set_result(ctx, destination + length);
}

// The formatter core: a0 = output callback, a1 = its first argument, a2 = format, a3 = address
// of the first argument word. Plain text and each conversion are handed to the callback, which
// returns the argument for its next call or 0 to stop. v0 = the count of characters output
// (also when the callback stopped). A format ending inside a conversion ends there, the
// unfinished conversion printing nothing.
extern "C" void func_80093550(uint8_t* rdram, recomp_context* ctx) {
    uint32_t callback = argument(rdram, ctx, 0);
    uint32_t callback_argument = argument(rdram, ctx, 1);
    uint32_t format = argument(rdram, ctx, 2);
    uint32_t first_argument = argument(rdram, ctx, 3);
    StackFrame frame(rdram, ctx, core_frame::size);
    uint32_t conversion_record = frame.address(core_frame::conversion_record);
    uint32_t conversion_buffer = frame.address(core_frame::conversion_buffer);
    uint32_t argument_pointer = frame.address(core_frame::argument_pointer);
    store_u32(rdram, argument_pointer, first_argument);
    set_conversion_field(rdram, conversion_record, print_spec::count, 0);
    Output output(rdram, ctx, conversion_record, callback, callback_argument);

    for (;;) {
        uint32_t end = format;
        for (uint8_t c = load_u8(rdram, end); c != 0 && c != '%'; c = load_u8(rdram, ++end)) {
        }
        if (!output.put(format, static_cast<int32_t>(end - format)) || load_u8(rdram, end) == 0) {
            break;
        }
        uint32_t position = read_conversion_settings(rdram, ctx, conversion_record, argument_pointer, end + 1);
        uint8_t conversion = load_u8(rdram, position);
        if (conversion == 0) {
            break;
        }
        call_routine(rdram, ctx, func_80093AC0, conversion_record, argument_pointer, static_cast<uint32_t>(conversion),
                     conversion_buffer);
        if (!output_field(rdram, output, conversion_record, conversion_buffer)) {
            break;
        }
        format = position + 1;
    }
    set_result(ctx, load_u32(rdram, conversion_record + print_spec::count));
}

// Fills the PrintSpec at a0 for conversion character a2, taking its argument through the
// argument pointer at a1; a3 = the conversion buffer, which receives the prefix and (through
// the digit routines) the numeric text.
extern "C" void func_80093AC0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t conversion_record = argument(rdram, ctx, 0);
    uint32_t argument_pointer = argument(rdram, ctx, 1);
    uint8_t code = static_cast<uint8_t>(argument(rdram, ctx, 2));
    uint32_t buffer = argument(rdram, ctx, 3);
    for (uint32_t field : {print_spec::prefix_len, print_spec::zeros0, print_spec::len1, print_spec::zeros1,
                           print_spec::len2, print_spec::zeros2}) {
        set_conversion_field(rdram, conversion_record, field, 0);
    }
    Conversion conversion(rdram, conversion_record, buffer);
    switch (code) {
        case 'c':
            conversion.add_prefix(static_cast<uint8_t>(next_word_argument(rdram, argument_pointer)));
            break;
        case 'd':
        case 'i': {
            uint64_t value = conversion.modifier() == 'L'
                                 ? next_pair_argument(rdram, argument_pointer)
                                 : sign_extend_word(next_word_argument(rdram, argument_pointer));
            if (conversion.modifier() == 'h') {
                value = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(value)));
            }
            conversion.add_sign(static_cast<int64_t>(value) < 0);
            conversion.set_numeric_value(value);
            call_routine(rdram, ctx, func_80093F80, conversion_record, static_cast<uint32_t>(code));
            break;
        }
        case 'o':
        case 'u':
        case 'x':
        case 'X': {
            uint64_t value = conversion.modifier() == 'L'
                                 ? next_pair_argument(rdram, argument_pointer)
                                 : sign_extend_word(next_word_argument(rdram, argument_pointer));
            if (conversion.modifier() == 'h') {
                value = static_cast<uint16_t>(value);
            } else if (conversion.modifier() == 0) {
                value = static_cast<uint32_t>(value);
            }
            if (conversion.flags() & flag_alternate) {
                conversion.add_prefix('0');
                if (code == 'x' || code == 'X') {
                    conversion.add_prefix(code);
                }
            }
            conversion.set_numeric_value(value);
            call_routine(rdram, ctx, func_80093F80, conversion_record, static_cast<uint32_t>(code));
            break;
        }
        case 'p':
            conversion.set_numeric_value(sign_extend_word(next_word_argument(rdram, argument_pointer)));
            call_routine(rdram, ctx, func_80093F80, conversion_record, static_cast<uint32_t>('x'));
            break;
        case 's': {
            uint32_t text = next_word_argument(rdram, argument_pointer);
            store_u32(rdram, conversion_record + print_spec::s, text);
            int32_t length = static_cast<int32_t>(call_routine(rdram, ctx, func_8007B790, text));
            int32_t precision = conversion_field(rdram, conversion_record, print_spec::precision);
            if (precision >= 0 && length > precision) {
                length = precision;
            }
            set_conversion_field(rdram, conversion_record, print_spec::len1, length);
            break;
        }
        case 'n': {
            uint32_t destination = next_word_argument(rdram, argument_pointer);
            uint32_t count = load_u32(rdram, conversion_record + print_spec::count);
            if (conversion.modifier() == 'h') {
                store_u16(rdram, destination, static_cast<uint16_t>(count));
            } else if (conversion.modifier() == 'L') {
                store_u64(rdram, destination, count);
            } else {
                store_u32(rdram, destination, count);
            }
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G': {
            uint64_t bits = next_pair_argument(rdram, argument_pointer);
            conversion.add_sign((bits >> 63) != 0);
            conversion.set_numeric_value(bits);
            call_routine(rdram, ctx, func_80094390, conversion_record, static_cast<uint32_t>(code));
            break;
        }
        default:  // '%' and any unrecognised character print themselves
            conversion.add_prefix(code);
            break;
    }
}
