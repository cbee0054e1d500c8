// The decoder of the game's packed files: LZSS over a 4,096-byte window whose literals, match
// lengths and match positions are coded by an adaptive arithmetic coder with 15-bit precision.
// Its state lives at fixed console addresses, so it is not re-entrant.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/records.h"

using namespace recomp;
using generated::system::load_unaligned_word;

namespace {

constexpr uint32_t decoder_size = 0x8009EE90;
constexpr uint32_t decoder_low = 0x8009EE94;
constexpr uint32_t decoder_high = 0x8009EE98;
constexpr uint32_t decoder_value = 0x8009EE9C;
constexpr uint32_t decoder_tag = 0x8009EEA0;
constexpr uint32_t decoder_limit = 0x8009EEA4;
constexpr uint32_t decoder_bit_buffer = 0x8009EEA8;
constexpr uint32_t decoder_bit_mask = 0x8009EEAC;
constexpr uint32_t decoder_source = 0x8014D8D4;
constexpr uint32_t decoder_dest = 0x8014D8D8;
constexpr uint32_t decoder_window = 0x801479C0;
constexpr uint32_t decoder_sym_to_char = 0x80148A00;
constexpr uint32_t decoder_sym_freq = 0x80148EF0;
constexpr uint32_t decoder_sym_cum = 0x801493E0;
constexpr uint32_t decoder_position_cum = 0x801498D0;

constexpr uint32_t window_size = 4096;
constexpr uint32_t window_mask = window_size - 1;
constexpr uint32_t longest_match = 60;
constexpr uint32_t prefilled = window_size - longest_match;
constexpr uint8_t prefill_byte = 0x20;
constexpr uint32_t first_match_symbol = 256;
constexpr uint32_t match_length_bias = 253;  // a match symbol c copies c - 253 bytes
constexpr uint32_t symbol_count = 314;
constexpr uint32_t coder_start_bits = 17;
constexpr uint32_t position_weight = 10000;
constexpr uint32_t position_weight_offset = 200;

// The coder's bounds: a quarter, half and three quarters of its range, and the largest
// frequency total before the model's frequencies are halved.
constexpr uint32_t q1 = 0x8000;
constexpr uint32_t q2 = 0x10000;
constexpr uint32_t q3 = 0x18000;
constexpr uint32_t coder_top = 0x20000;
constexpr uint32_t max_total = q1 - 1;

constexpr uint32_t rejected = 0xFFFFFFFF;

uint32_t table_word(const uint8_t* rdram, uint32_t table, uint32_t index) {
    return load_u32(rdram, table + 4 * index);
}
void set_table_word(uint8_t* rdram, uint32_t table, uint32_t index, uint32_t value) {
    store_u32(rdram, table + 4 * index, value);
}

// The quotient of an unsigned division as the processor gives it.
uint32_t quotient(uint32_t dividend, uint32_t divisor) {
    return static_cast<uint32_t>(divu(dividend, divisor).lo);
}

// Where the coder's value falls in a model whose cumulative frequencies are `total` at the top.
uint32_t coder_target(const uint8_t* rdram, uint32_t total) {
    uint32_t low = load_u32(rdram, decoder_low);
    uint32_t range = load_u32(rdram, decoder_high) - low;
    return quotient((load_u32(rdram, decoder_value) - low + 1) * total - 1, range);
}

// Narrows the coder's bounds to the share [below, above) of `total`, then doubles them out
// until they straddle the middle, reading a bit into the value at each doubling.
void narrow_and_normalise(uint8_t* rdram, recomp_context* ctx, uint32_t above, uint32_t below, uint32_t total) {
    uint32_t low = load_u32(rdram, decoder_low);
    uint32_t range = load_u32(rdram, decoder_high) - low;
    uint32_t high = low + quotient(range * above, total);
    low = low + quotient(range * below, total);
    uint32_t value = load_u32(rdram, decoder_value);
    while (true) {
        if (low >= q2) {
            value -= q2;
            low -= q2;
            high -= q2;
        } else if (low >= q1 && high <= q3) {
            value -= q1;
            low -= q1;
            high -= q1;
        } else if (high > q2) {
            break;
        }
        low += low;
        high += high;
        value = 2 * value + call_routine(rdram, ctx, func_8001A5EC);
    }
    store_u32(rdram, decoder_low, low);
    store_u32(rdram, decoder_high, high);
    store_u32(rdram, decoder_value, value);
}

// The first index i in [1, last] such that table[i] <= x, by halving (table descends).
uint32_t search_cumulative(const uint8_t* rdram, uint32_t table, uint32_t last, uint32_t x) {
    uint32_t i = 1;
    uint32_t j = last;
    while (i < j) {
        uint32_t k = (i + j) / 2;
        if (table_word(rdram, table, k) > x) {
            i = k + 1;
        } else {
            j = k;
        }
    }
    return i;
}

// Writes one output byte and keeps it in the window; the next window index.
uint32_t emit_byte(uint8_t* rdram, uint32_t r, uint8_t byte) {
    uint32_t destination = load_u32(rdram, decoder_dest);
    store_u8(rdram, destination, byte);
    store_u32(rdram, decoder_dest, destination + 1);
    store_u8(rdram, decoder_window + r, byte);
    return (r + 1) & window_mask;
}

}  // namespace

// Unpacks the stream at a1 (a big-endian size word, then the coded bits) to a3; a0 is kept
// as a tag. v0 = 0, or -1 when the size is 0 or above a2, with nothing written. The game
// writes a damaged stream's last match out in full, past the declared size; here the output
// stops at the declared size.
extern "C" void func_80019D40(uint8_t* rdram, recomp_context* ctx) {
    uint32_t tag = argument(rdram, ctx, 0);
    uint32_t source = argument(rdram, ctx, 1);
    uint32_t limit = argument(rdram, ctx, 2);
    uint32_t destination = argument(rdram, ctx, 3);
    store_u32(rdram, decoder_low, 0);
    store_u32(rdram, decoder_high, coder_top);
    store_u32(rdram, decoder_value, 0);
    store_u32(rdram, decoder_bit_buffer, 0);
    store_u32(rdram, decoder_bit_mask, 0);
    store_u32(rdram, decoder_tag, tag);
    store_u32(rdram, decoder_limit, limit);
    store_u32(rdram, decoder_dest, destination);

    uint32_t size = load_unaligned_word(rdram, source);
    store_u32(rdram, decoder_source, source + 4);
    store_u32(rdram, decoder_size, size);
    if (size == 0 || size > limit) {
        set_result(ctx, rejected);
        return;
    }
    call_routine(rdram, ctx, func_8001A4F8);
    call_routine(rdram, ctx, func_80019EFC);
    fill_console(rdram, decoder_window, prefill_byte, prefilled);

    uint32_t r = prefilled;
    uint32_t count = 0;
    while (count < size) {
        uint32_t c = call_routine(rdram, ctx, func_8001A0E8);
        if (c < first_match_symbol) {
            r = emit_byte(rdram, r, static_cast<uint8_t>(c));
            ++count;
            continue;
        }
        uint32_t position = call_routine(rdram, ctx, func_8001A2FC);
        uint32_t from = (r - position - 1) & window_mask;
        uint32_t length = c - match_length_bias;
        for (uint32_t k = 0; k < length && count < size; ++k, ++count) {
            r = emit_byte(rdram, r, load_u8(rdram, decoder_window + ((from + k) & window_mask)));
        }
    }
    set_result(ctx, 0);
}

// Starts the symbol model (every symbol once, symbol s standing for character s - 1) and the
// fixed position model, whose weights fall with the distance.
extern "C" void func_80019EFC(uint8_t* rdram, recomp_context* /*ctx*/) {
    set_table_word(rdram, decoder_sym_cum, symbol_count, 0);
    for (uint32_t symbol = symbol_count; symbol >= 1; --symbol) {
        set_table_word(rdram, decoder_sym_to_char, symbol, symbol - 1);
        set_table_word(rdram, decoder_sym_freq, symbol, 1);
        set_table_word(rdram, decoder_sym_cum, symbol - 1, table_word(rdram, decoder_sym_cum, symbol) + 1);
    }
    set_table_word(rdram, decoder_sym_freq, 0, 0);
    set_table_word(rdram, decoder_position_cum, window_size, 0);
    for (uint32_t i = window_size; i >= 1; --i) {
        set_table_word(rdram, decoder_position_cum, i - 1,
                       table_word(rdram, decoder_position_cum, i) + position_weight / (i + position_weight_offset));
    }
}

// Counts symbol a0 in the model: frequencies are halved first when their total has reached
// 0x7FFF, and the symbol moves ahead of the ones with its old frequency.
extern "C" void func_80019FD8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t symbol = argument(rdram, ctx, 0);
    if (table_word(rdram, decoder_sym_cum, 0) >= max_total) {
        uint32_t cumulative = 0;
        for (uint32_t i = symbol_count; i >= 1; --i) {
            set_table_word(rdram, decoder_sym_cum, i, cumulative);
            uint32_t frequency = (table_word(rdram, decoder_sym_freq, i) + 1) / 2;
            set_table_word(rdram, decoder_sym_freq, i, frequency);
            cumulative += frequency;
        }
        set_table_word(rdram, decoder_sym_cum, 0, cumulative);
    }
    uint32_t i = symbol;
    while (table_word(rdram, decoder_sym_freq, i) == table_word(rdram, decoder_sym_freq, i - 1)) {
        --i;
    }
    if (i < symbol) {
        uint32_t moved = table_word(rdram, decoder_sym_to_char, i);
        set_table_word(rdram, decoder_sym_to_char, i, table_word(rdram, decoder_sym_to_char, symbol));
        set_table_word(rdram, decoder_sym_to_char, symbol, moved);
    }
    set_table_word(rdram, decoder_sym_freq, i, table_word(rdram, decoder_sym_freq, i) + 1);
    for (uint32_t j = i; j-- > 0;) {
        set_table_word(rdram, decoder_sym_cum, j, table_word(rdram, decoder_sym_cum, j) + 1);
    }
}

// Decodes one symbol and updates the model: its character, 0 to 255 a byte, 256 to 313 a match
// length.
extern "C" void func_8001A0E8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t total = table_word(rdram, decoder_sym_cum, 0);
    uint32_t symbol = call_routine(rdram, ctx, func_8001A544, coder_target(rdram, total));
    narrow_and_normalise(rdram, ctx, table_word(rdram, decoder_sym_cum, symbol - 1),
                         table_word(rdram, decoder_sym_cum, symbol), total);
    uint32_t character = table_word(rdram, decoder_sym_to_char, symbol);
    call_routine(rdram, ctx, func_80019FD8, symbol);
    set_result(ctx, character);
}

// Decodes one match position, 0 to 4,095 (the fixed position model).
extern "C" void func_8001A2FC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t total = table_word(rdram, decoder_position_cum, 0);
    uint32_t position = call_routine(rdram, ctx, func_8001A598, coder_target(rdram, total));
    narrow_and_normalise(rdram, ctx, table_word(rdram, decoder_position_cum, position),
                         table_word(rdram, decoder_position_cum, position + 1), total);
    set_result(ctx, position);
}

// Starts the coder: the value takes the stream's first 17 bits.
extern "C" void func_8001A4F8(uint8_t* rdram, recomp_context* ctx) {
    for (uint32_t bit = 0; bit < coder_start_bits; ++bit) {
        uint32_t value = load_u32(rdram, decoder_value);
        store_u32(rdram, decoder_value, 2 * value + call_routine(rdram, ctx, func_8001A5EC));
    }
}

// The symbol whose share of the cumulative frequencies holds a0.
extern "C" void func_8001A544(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, search_cumulative(rdram, decoder_sym_cum, symbol_count, argument(rdram, ctx, 0)));
}

// The position whose share of the position frequencies holds a0.
extern "C" void func_8001A598(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, search_cumulative(rdram, decoder_position_cum, window_size, argument(rdram, ctx, 0)) - 1);
}

// The next bit of the source, most significant bit of each byte first.
extern "C" void func_8001A5EC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t mask = load_u32(rdram, decoder_bit_mask) >> 1;
    if (mask == 0) {
        uint32_t source = load_u32(rdram, decoder_source);
        store_u32(rdram, decoder_bit_buffer, load_u8(rdram, source));
        store_u32(rdram, decoder_source, source + 1);
        mask = 0x80;
    }
    store_u32(rdram, decoder_bit_mask, mask);
    set_result(ctx, (load_u32(rdram, decoder_bit_buffer) & mask) != 0 ? 1 : 0);
}

// A four-byte routine after the decoder that nothing calls: it sets ra to s3 + 0x33.
extern "C" void func_8001A63C(uint8_t* /*rdram*/, recomp_context* ctx) {
    ctx->r31 = addu(ctx->r19, 0x33);
}
