/*
 * Turns literals and back references into arithmetic-coded bits, and packs whole byte strings that
 * way. Each symbol narrows the interval from low_ to high_ by its share of the frequency tables,
 * which then change just as a decoder's must after reading that symbol; match positions use a
 * table that stays fixed. Bits leave as soon as the interval settles them, and finish flushes what
 * remains, so it comes last. pack_stream looks for matches through hash chains and feeds one
 * encoder.
 */
#include "support/stream_encoder.h"

#include <algorithm>
#include <stdexcept>

namespace test_support {
namespace {

constexpr unsigned window_size = 4096;
constexpr unsigned longest_match = 60;
constexpr unsigned shortest_match = 3;
constexpr unsigned prefilled = window_size - longest_match;
constexpr unsigned symbol_count = 314;
constexpr uint32_t q1 = 0x8000;
constexpr uint32_t q2 = 0x10000;
constexpr uint32_t q3 = 0x18000;
// The range is at most 0x20000, and 0x20000 * 32767 still fits in 32 bits, so narrow can multiply
// without overflow. narrow also leaves a range wider than q1, so with a total below q1 even a
// count of 1 keeps a non-empty interval.
constexpr uint32_t max_total = q1 - 1;
constexpr unsigned match_length_bias = 253;

}  // namespace

StreamEncoder::StreamEncoder()
    : char_to_sym_(symbol_count),
      sym_to_char_(symbol_count + 1),
      sym_freq_(symbol_count + 1),
      sym_cum_(symbol_count + 1),
      position_cum_(window_size + 1),
      high_(0x20000) {
    // Cumulative counts run backwards: entry s sums the frequencies of the symbols after s, and
    // entry 0 is the total. At the start entry s is 314 - s.
    sym_cum_[symbol_count] = 0;
    for (unsigned symbol = symbol_count; symbol >= 1; --symbol) {
        unsigned character = symbol - 1;
        char_to_sym_[character] = symbol;
        sym_to_char_[symbol] = character;
        sym_freq_[symbol] = 1;
        sym_cum_[symbol - 1] = sym_cum_[symbol] + 1;
    }
    sym_freq_[0] = 0;
    position_cum_[window_size] = 0;
    for (unsigned i = window_size; i >= 1; --i) {
        // Nearer positions weigh more: position 0 gets 10000 / 201 = 49, position 4095 gets 10000
        // / 4296 = 2.
        position_cum_[i - 1] = position_cum_[i] + 10000 / (i + 200);
    }
}

void StreamEncoder::literal(uint8_t byte) {
    code_symbol(byte);
}

void StreamEncoder::match(unsigned length, unsigned position) {
    // Checked before anything is coded, so a throw leaves the stream as it was. Length 60 becomes
    // character 313, the last one in the tables.
    if (length < shortest_match || length > longest_match || position >= window_size) {
        throw std::invalid_argument("a match copies 3 to 60 bytes from position 0 to 4095");
    }
    code_symbol(length + match_length_bias);
    code_position(position);
}

void StreamEncoder::code_symbol(unsigned character) {
    uint32_t symbol = char_to_sym_[character];
    narrow(sym_cum_[symbol - 1], sym_cum_[symbol], sym_cum_[0]);
    update_model(symbol);
}

void StreamEncoder::code_position(unsigned position) {
    narrow(position_cum_[position], position_cum_[position + 1], position_cum_[0]);
}

void StreamEncoder::narrow(uint32_t above, uint32_t below, uint32_t total) {
    uint32_t range = high_ - low_;
    // high_ goes first because both formulas need the old low_.
    high_ = low_ + range * above / total;
    low_ = low_ + range * below / total;
    while (true) {
        if (high_ <= q2) {
            output(false);
        } else if (low_ >= q2) {
            output(true);
            low_ -= q2;
            high_ -= q2;
        } else if (low_ >= q1 && high_ <= q3) {
            // The interval straddles the middle, so the next bit is still unknown. It is counted
            // here, and output writes it as the opposite of the next settled bit: with two
            // pending, a 1 comes out as 100.
            ++pending_;
            low_ -= q1;
            high_ -= q1;
        } else {
            break;
        }
        low_ += low_;
        high_ += high_;
    }
}

void StreamEncoder::update_model(unsigned symbol) {
    if (sym_cum_[0] >= max_total) {
        uint32_t cumulative = 0;
        for (unsigned i = symbol_count; i >= 1; --i) {
            sym_cum_[i] = cumulative;
            // Rounding up keeps a frequency of 1 at 1, so no symbol loses its interval.
            sym_freq_[i] = (sym_freq_[i] + 1) / 2;
            cumulative += sym_freq_[i];
        }
        sym_cum_[0] = cumulative;
        ++halvings_;
    }
    unsigned i = symbol;
    // Finds the first symbol with the same frequency. Swapping characters with it before the
    // increment keeps frequencies in descending order; sym_freq_[0] = 0 stops the walk. The first
    // time character 65 is coded as the very first symbol, it moves from symbol 66 to symbol 1.
    while (sym_freq_[i] == sym_freq_[i - 1]) {
        --i;
    }
    if (i < symbol) {
        uint32_t character_i = sym_to_char_[i];
        uint32_t character_symbol = sym_to_char_[symbol];
        sym_to_char_[i] = character_symbol;
        sym_to_char_[symbol] = character_i;
        char_to_sym_[character_i] = symbol;
        char_to_sym_[character_symbol] = i;
    }
    ++sym_freq_[i];
    for (unsigned j = i; j-- > 0;) {
        ++sym_cum_[j];
    }
}

void StreamEncoder::put_bit(bool bit) {
    if (bit_count_ % 8 == 0) {
        bits_.push_back(0);
    }
    if (bit) {
        bits_.back() |= static_cast<uint8_t>(0x80 >> (bit_count_ % 8));
    }
    ++bit_count_;
}

void StreamEncoder::output(bool bit) {
    put_bit(bit);
    for (; pending_ > 0; --pending_) {
        put_bit(!bit);
    }
}

std::vector<uint8_t> StreamEncoder::finish(uint32_t declared_size, unsigned padding) {
    // Two more bits pick a quarter of the coder's range that lies inside the final interval,
    // so whatever follows decodes the same.
    ++pending_;
    // With low_ below q1 the bits 01 choose the quarter q1 to q2; otherwise high_ is above q3 and
    // 10 chooses q2 to q3.
    output(low_ >= q1);
    std::vector<uint8_t> stream(4 + bits_.size() + padding, 0);
    for (int i = 0; i < 4; ++i) {
        stream[i] = static_cast<uint8_t>(declared_size >> (24 - 8 * i));
    }
    std::copy(bits_.begin(), bits_.end(), stream.begin() + 4);
    return stream;
}

PackedStream pack_stream(std::span<const uint8_t> data) {
    // The data behind the window's leading spaces: a match source at text index j is window
    // byte j mod 4096, readable while it is at most 4,096 bytes back.
    std::vector<uint8_t> text(prefilled + data.size(), ' ');
    std::copy(data.begin(), data.end(), text.begin() + prefilled);
    constexpr unsigned chain_limit = 256;
    constexpr uint32_t no_position = 0xFFFFFFFF;
    std::vector<uint32_t> head(1 << 16, no_position);
    std::vector<uint32_t> previous(text.size(), no_position);
    auto key = [&](std::size_t at) {
        // Different triples can share a key, so candidates are compared from their first byte. The
        // result stays below 65536, the size of head.
        return (text[at] << 8 | text[at + 1]) ^ (text[at + 2] << 4);
    };
    auto insert = [&](std::size_t at) {
        if (at + 2 < text.size()) {
            previous[at] = head[key(at)];
            head[key(at)] = static_cast<uint32_t>(at);
        }
    };
    for (std::size_t at = 0; at < prefilled; ++at) {
        insert(at);
    }

    StreamEncoder encoder;
    PackedStream packed;
    std::size_t at = prefilled;
    while (at < text.size()) {
        std::size_t longest = std::min<std::size_t>(longest_match, text.size() - at);
        std::size_t best_length = 0;
        std::size_t best_source = 0;
        if (longest >= shortest_match) {
            uint32_t candidate = head[key(at)];
            for (unsigned steps = 0; candidate != no_position && at - candidate <= window_size && steps < chain_limit;
                 ++steps, candidate = previous[candidate]) {
                std::size_t length = 0;
                // The source may run into the bytes being coded: abcabcabc gives three literals,
                // then a match of length 6 at position 2.
                while (length < longest && text[candidate + length] == text[at + length]) {
                    ++length;
                }
                // Candidates come nearest first, so a tie keeps the nearer source, whose position
                // is cheaper to code.
                if (length > best_length) {
                    best_length = length;
                    best_source = candidate;
                }
            }
        }
        if (best_length >= shortest_match) {
            encoder.match(static_cast<unsigned>(best_length), static_cast<unsigned>(at - best_source - 1));
            ++packed.matches;
        } else {
            best_length = 1;
            encoder.literal(text[at]);
            ++packed.literals;
        }
        // Inserted after the search, so a position never finds itself; bytes inside a match become
        // sources too.
        for (std::size_t k = 0; k < best_length; ++k) {
            insert(at + k);
        }
        at += best_length;
    }
    packed.bytes = encoder.finish(static_cast<uint32_t>(data.size()));
    packed.halvings = encoder.halvings();
    return packed;
}

}  // namespace test_support
