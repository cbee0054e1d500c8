// The formatter's numeric texts: integer digits by 64-bit division, and floating-point values
// scaled by powers of ten, generated eight digits at a time, rounded and laid out in fixed or
// exponent notation. The texts go to the PrintSpec's s, inside the core's conversion buffer.
#include <cmath>
#include <cstdint>

#include "generated/routines.h"
#include "oslib/print_layout.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::oslib;

namespace {

// The integer digits' frame: the stack words of the record division's divisor, its record
// (quotient and remainder, 64 bits each) and the digit area, filled from its end.
namespace integer_frame {
constexpr uint32_t record = 0x18;
constexpr uint32_t digit_area = record + 16;
constexpr uint32_t digit_area_size = 24;
constexpr uint32_t size = digit_area + digit_area_size;
}  // namespace integer_frame
constexpr uint32_t record64_remainder = 8;

// The floating-point text's frame: the layout's stack argument at 0x10, the base-2 exponent,
// the 32-bit division record and the digit area (a leading '0', then up to 24 digits).
namespace float_frame {
constexpr uint32_t exponent = 0x14;
constexpr uint32_t record = exponent + 4;
constexpr uint32_t digit_area = record + 8;
constexpr uint32_t digit_area_size = 32;
constexpr uint32_t size = digit_area + digit_area_size;
}  // namespace float_frame
constexpr uint32_t record32_remainder = 4;

// Classification results.
constexpr int32_t class_not_a_number = 2;
constexpr int32_t class_infinity = 1;
constexpr int32_t class_zero = 0;

constexpr int32_t default_float_precision = 6;
constexpr int32_t most_digits_generated = 19;
constexpr int32_t digits_per_chunk = 8;
constexpr uint32_t special_text_length = 3;
constexpr uint32_t double_exponent_bias = 1022;  // of a value in [0.5, 1) times 2^exponent

bool is_general(uint8_t code) {
    return code == 'g' || code == 'G';
}

// Writes the chunk as exactly eight decimal digits from `position` on, each digit from the
// remainder of a 32-bit record division by ten.
void write_chunk_digits(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t position, int32_t chunk) {
    for (uint32_t k = digits_per_chunk; k-- > 0;) {
        call_routine(rdram, ctx, func_800941D0, record, static_cast<uint32_t>(chunk), 10u);
        store_u8(rdram, position + k, static_cast<uint8_t>('0' + load_s32(rdram, record + record32_remainder)));
        chunk = load_s32(rdram, record);
    }
}

// Scales |v| by a power of ten so that its integer part holds its leading digits; returns the
// decimal exponent of that scaling (a multiple of 4) and leaves the scaled value in `value`.
int32_t scale_by_powers_of_ten(const uint8_t* rdram, double& value, int32_t binary_exponent) {
    int32_t exponent = binary_exponent * 30103 / 100000 - 4;
    if (exponent < 0) {
        int32_t n = (3 - exponent) & ~3;
        exponent = -n;
        for (uint32_t i = 0; n > 0; n >>= 1, ++i) {
            if (n & 1) {
                value *= load_f64(rdram, powers_of_ten + 8 * i);
            }
        }
    } else if (exponent > 0) {
        exponent &= ~3;
        double factor = load_f64(rdram, unit_scale_factor);
        for (int32_t n = exponent, i = 0; n > 0; n >>= 1, ++i) {
            if (n & 1) {
                factor *= load_f64(rdram, powers_of_ten + 8 * static_cast<uint32_t>(i));
            }
        }
        value /= factor;
    }
    return exponent;
}

// The digits of the text and where they stand.
struct Digits {
    uint32_t first;       // address of the first significant digit
    int32_t significant;  // digits to print (may be 0 or less: none)
    int32_t exponent;     // decimal exponent of the first digit
};

// Rounds the digits at nsig: when the digit after the last kept one is 5 or more, trailing 9s
// are dropped and the last kept digit goes up (a carry out of the first digit turns the '0' in
// front of it into a new first digit); otherwise trailing zeros are dropped.
void round_digits(uint8_t* rdram, Digits& digits, int32_t produced) {
    uint8_t dropped =
        digits.significant < produced && load_u8(rdram, digits.first + static_cast<uint32_t>(digits.significant)) >= '5'
            ? '9'
            : '0';
    int32_t n = digits.significant;
    while (load_u8(rdram, digits.first + static_cast<uint32_t>(--n)) == dropped) {
        --digits.significant;
    }
    if (dropped == '9') {
        uint32_t last = digits.first + static_cast<uint32_t>(n);
        store_u8(rdram, last, static_cast<uint8_t>(load_u8(rdram, last) + 1));
        if (n < 0) {
            --digits.first;
            ++digits.significant;
            ++digits.exponent;
        }
    }
}

// Writes the exponent part at `text`: the conversion character, the sign and at least two
// digits (three from 100, four from 1000); returns its length.
int32_t write_exponent(uint8_t* rdram, uint32_t text, uint8_t code, int32_t exponent) {
    uint32_t position = text;
    store_u8(rdram, position++, code);
    store_u8(rdram, position++, exponent >= 0 ? '+' : '-');
    if (exponent < 0) {
        exponent = -exponent;
    }
    if (exponent >= 100) {
        if (exponent >= 1000) {
            store_u8(rdram, position++, static_cast<uint8_t>('0' + exponent / 1000));
            exponent %= 1000;
        }
        store_u8(rdram, position++, static_cast<uint8_t>('0' + exponent / 100));
        exponent %= 100;
    }
    store_u8(rdram, position++, static_cast<uint8_t>('0' + exponent / 10));
    store_u8(rdram, position++, static_cast<uint8_t>('0' + exponent % 10));
    return static_cast<int32_t>(position - text);
}

}  // namespace

// Integer digits of the PrintSpec at a0 for conversion character a1: base 8 for o, 16 for x
// and X (upper-case digits for X), 10 otherwise; the magnitude of a negative d or i value.
// Sets len1 (and zeros0 for the precision, or for zero padding to the width).
extern "C" void func_80093F80(uint8_t* rdram, recomp_context* ctx) {
    uint32_t conversion_record = argument(rdram, ctx, 0);
    uint8_t code = static_cast<uint8_t>(argument(rdram, ctx, 1));
    StackFrame frame(rdram, ctx, integer_frame::size);
    uint32_t digit_set = code == 'X' ? upper_case_digits : lower_case_digits;
    uint64_t base = code == 'o' ? 8 : (code == 'x' || code == 'X' ? 16 : 10);
    uint32_t record = frame.address(integer_frame::record);
    uint32_t area = frame.address(integer_frame::digit_area);
    uint32_t area_end = area + integer_frame::digit_area_size;

    uint64_t value = load_u64(rdram, conversion_record + print_spec::value);
    if ((code == 'd' || code == 'i') && static_cast<int64_t>(value) < 0) {
        value = 0 - value;
    }
    int32_t precision = conversion_field(rdram, conversion_record, print_spec::precision);
    uint32_t position = area_end;
    if (value != 0 || precision != 0) {
        call_routine(rdram, ctx, func_80095A10, Word64{value}, Word64{base});
        store_u8(rdram, --position, load_u8(rdram, digit_set + static_cast<uint32_t>(result_u64(ctx))));
    }
    call_routine(rdram, ctx, func_800953B0, Word64{value}, Word64{base});
    store_u64(rdram, conversion_record + print_spec::value, result_u64(ctx));
    while (static_cast<int64_t>(load_u64(rdram, conversion_record + print_spec::value)) > 0 && position > area) {
        frame.call(func_80094254, record, Word64{load_u64(rdram, conversion_record + print_spec::value)}, Word64{base});
        store_u64(rdram, conversion_record + print_spec::value, load_u64(rdram, record));
        uint32_t digit = static_cast<uint32_t>(load_u64(rdram, record + record64_remainder));
        store_u8(rdram, --position, load_u8(rdram, digit_set + digit));
    }

    int32_t len1 = static_cast<int32_t>(area_end - position);
    copy_within_console(rdram, load_u32(rdram, conversion_record + print_spec::s), position,
                        static_cast<uint32_t>(len1));
    set_conversion_field(rdram, conversion_record, print_spec::len1, len1);
    int32_t zeros0 = len1 < precision ? precision - len1 : 0;
    if (precision < 0 && pads_with_zeros(load_u32(rdram, conversion_record + print_spec::flags))) {
        int32_t room = conversion_field(rdram, conversion_record, print_spec::width) -
                       conversion_field(rdram, conversion_record, print_spec::prefix_len) - zeros0 - len1;
        if (room > 0) {
            zeros0 += room;
        }
    }
    set_conversion_field(rdram, conversion_record, print_spec::zeros0, zeros0);
}

// Floating-point text of the PrintSpec at a0 (its value a double) for conversion character a1
// (e, E, f, g or G): not-a-number and infinity as their three-character texts, otherwise the
// digits of the value, rounded to the precision and laid out by func_80094868.
extern "C" void func_80094390(uint8_t* rdram, recomp_context* ctx) {
    uint32_t conversion_record = argument(rdram, ctx, 0);
    uint8_t code = static_cast<uint8_t>(argument(rdram, ctx, 1));
    StackFrame frame(rdram, ctx, float_frame::size);
    int32_t precision = conversion_field(rdram, conversion_record, print_spec::precision);
    if (precision < 0) {
        precision = default_float_precision;
    } else if (precision == 0 && is_general(code)) {
        precision = 1;
    }
    set_conversion_field(rdram, conversion_record, print_spec::precision, precision);

    uint32_t exponent_address = frame.address(float_frame::exponent);
    int32_t classification =
        static_cast<int32_t>(call_routine(rdram, ctx, func_800947D0, exponent_address, conversion_record));
    if (classification == class_not_a_number || classification == class_infinity) {
        uint32_t text = classification == class_not_a_number ? not_a_number_text : infinity_text;
        copy_within_console(rdram, load_u32(rdram, conversion_record + print_spec::s), text, special_text_length);
        set_conversion_field(rdram, conversion_record, print_spec::len1, static_cast<int32_t>(special_text_length));
        return;
    }

    uint32_t area = frame.address(float_frame::digit_area);
    Digits digits{area + 1, 0, 0};
    if (classification != class_zero) {
        double value = std::fabs(load_f64(rdram, conversion_record + print_spec::value));
        digits.exponent = scale_by_powers_of_ten(rdram, value, load_s16(rdram, exponent_address));

        int32_t to_generate = precision + (code == 'f' ? digits.exponent + 10 : 6);
        if (to_generate > most_digits_generated) {
            to_generate = most_digits_generated;
        }
        uint32_t position = area;
        store_u8(rdram, position++, '0');
        while (value > 0.0 && to_generate > 0) {
            to_generate -= digits_per_chunk;
            int32_t chunk = trunc_w_d(value);
            if (to_generate > 0) {
                value = (value - cvt_d_w(chunk)) * load_f64(rdram, chunk_multiplier);
            }
            write_chunk_digits(rdram, ctx, frame.address(float_frame::record), position, chunk);
            position += digits_per_chunk;
        }

        int32_t produced = static_cast<int32_t>(position - digits.first);
        digits.exponent += digits_per_chunk - 1;
        for (; produced > 0 && load_u8(rdram, digits.first) == '0'; ++digits.first, --produced) {
            --digits.exponent;
        }
        digits.significant = precision + (code == 'f' ? digits.exponent + 1 : (code == 'e' || code == 'E' ? 1 : 0));
        if (digits.significant > produced) {
            digits.significant = produced;
        }
        if (digits.significant > 0) {
            round_digits(rdram, digits, produced);
        }
    }
    frame.call(func_80094868, conversion_record, static_cast<uint32_t>(code), digits.first,
               static_cast<uint32_t>(digits.significant), static_cast<uint32_t>(digits.exponent));
}

// Classifies the double at a1 by its biased exponent and stores a base-2 exponent as a
// halfword at a0: v0 = 2 for not-a-number, 1 for infinity (exponent 0), 0 for zero and for
// subnormal values (exponent 0), -1 for any other value (exponent = biased exponent - 1022).
extern "C" void func_800947D0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t exponent_address = argument(rdram, ctx, 0);
    uint32_t value_address = argument(rdram, ctx, 1);
    constexpr uint32_t largest_biased_exponent = 0x7FF;
    constexpr uint64_t fraction_bits = 0x000FFFFFFFFFFFFF;
    uint64_t bits = load_u64(rdram, value_address);
    uint32_t biased = static_cast<uint32_t>(bits >> 52) & largest_biased_exponent;
    int32_t classification = -1;
    uint16_t exponent = 0;
    if (biased == largest_biased_exponent) {
        classification = (bits & fraction_bits) != 0 ? class_not_a_number : class_infinity;
    } else if (biased == 0) {
        classification = class_zero;
    } else {
        exponent = static_cast<uint16_t>(biased - double_exponent_bias);
    }
    store_u16(rdram, exponent_address, exponent);
    set_result(ctx, static_cast<uint32_t>(classification));
}

// Lays out the digits of a floating-point text: a0 = PrintSpec, a1 = conversion character,
// a2 = digits, a3 = number of significant digits, sp+0x10 = decimal exponent of the first
// digit. Fixed notation for f, and for g and G when -4 <= exponent < precision; exponent
// notation otherwise. Sets s's text, len1, zeros1, len2, zeros2 and (for zero padding) zeros0.
extern "C" void func_80094868(uint8_t* rdram, recomp_context* ctx) {
    uint32_t conversion_record = argument(rdram, ctx, 0);
    uint8_t code = static_cast<uint8_t>(argument(rdram, ctx, 1));
    uint32_t digits = argument(rdram, ctx, 2);
    int32_t significant = static_cast<int32_t>(argument(rdram, ctx, 3));
    int32_t exponent = static_cast<int32_t>(argument(rdram, ctx, 4));
    uint32_t s = load_u32(rdram, conversion_record + print_spec::s);
    uint32_t flags = load_u32(rdram, conversion_record + print_spec::flags);
    int32_t precision = conversion_field(rdram, conversion_record, print_spec::precision);
    bool alternate = (flags & flag_alternate) != 0;
    int32_t len1 = 0;
    int32_t zeros1 = 0;
    int32_t len2 = 0;
    int32_t zeros2 = 0;
    auto text_at = [&](int32_t index) {
        return s + static_cast<uint32_t>(index);
    };
    auto copy_digits = [&](int32_t index, uint32_t from, int32_t count) {
        if (count > 0) {
            copy_within_console(rdram, text_at(index), from, static_cast<uint32_t>(count));
        }
    };

    if (significant <= 0) {
        significant = 1;
        digits = zero_digit_text;
    }
    if (code == 'f' || (is_general(code) && -4 <= exponent && exponent < precision)) {
        int32_t before_point = exponent + 1;
        if (is_general(code)) {
            if (!alternate && significant < precision) {
                precision = significant;
            }
            precision -= before_point;
            if (precision < 0) {
                precision = 0;
            }
        }
        bool point = precision > 0 || alternate;
        if (before_point <= 0) {
            store_u8(rdram, text_at(len1++), '0');
            if (point) {
                store_u8(rdram, text_at(len1++), '.');
            }
            if (precision < -before_point) {
                before_point = -precision;
            }
            zeros1 = -before_point;
            precision += before_point;
            if (precision < significant) {
                significant = precision;
            }
            copy_digits(len1, digits, significant);
            len2 = significant;
            zeros2 = precision - significant;
        } else if (significant < before_point) {
            copy_digits(0, digits, significant);
            len1 = significant;
            zeros1 = before_point - significant;
            if (point) {
                store_u8(rdram, text_at(len1), '.');
                len2 = 1;
            }
            zeros2 = precision;
        } else {
            copy_digits(0, digits, before_point);
            len1 = before_point;
            significant -= before_point;
            if (point) {
                store_u8(rdram, text_at(len1++), '.');
            }
            if (precision < significant) {
                significant = precision;
            }
            copy_digits(len1, digits + static_cast<uint32_t>(before_point), significant);
            len1 += significant;
            zeros1 = precision - significant;
        }
    } else {
        if (is_general(code)) {
            if (significant < precision) {
                precision = significant;
            }
            if (--precision < 0) {
                precision = 0;
            }
            code = code == 'g' ? 'e' : 'E';
        }
        store_u8(rdram, text_at(len1++), load_u8(rdram, digits));
        if (precision > 0 || alternate) {
            store_u8(rdram, text_at(len1++), '.');
        }
        if (precision > 0) {
            if (precision < --significant) {
                significant = precision;
            }
            copy_digits(len1, digits + 1, significant);
            len1 += significant;
            zeros1 = precision - significant;
        }
        len2 = write_exponent(rdram, text_at(len1), code, exponent);
    }

    set_conversion_field(rdram, conversion_record, print_spec::precision, precision);
    set_conversion_field(rdram, conversion_record, print_spec::len1, len1);
    set_conversion_field(rdram, conversion_record, print_spec::zeros1, zeros1);
    set_conversion_field(rdram, conversion_record, print_spec::len2, len2);
    set_conversion_field(rdram, conversion_record, print_spec::zeros2, zeros2);
    if (pads_with_zeros(flags)) {
        int32_t filled =
            conversion_field(rdram, conversion_record, print_spec::prefix_len) + len1 + zeros1 + len2 + zeros2;
        int32_t width = conversion_field(rdram, conversion_record, print_spec::width);
        if (filled < width) {
            set_conversion_field(rdram, conversion_record, print_spec::zeros0, width - filled);
        }
    }
}
