#pragma once
// A test-only encoder for the game's packed-file format: LZSS over a 4,096-byte window (the
// first 4,036 bytes start as spaces) whose literals, match lengths (3 to 60) and match
// positions are coded by the same adaptive arithmetic coder the decoder undoes. A stream is a
// big-endian size word followed by the coded bits, most significant bit first.
#include <cstdint>
#include <span>
#include <vector>

namespace test_support {

// Codes symbols one by one, so a test can write any stream, damaged ones included.
class StreamEncoder {
public:
    StreamEncoder();

    // A byte of output.
    void literal(uint8_t byte);
    // Copies `length` bytes (3..60) starting `position` + 1 bytes behind the next output byte
    // (position 0..4095, as the decoder reads it).
    void match(unsigned length, unsigned position);

    // The stream: `declared_size` as its header, then the coded bits, flushed so that any bits
    // read after them decode the same, and `padding` zero bytes.
    std::vector<uint8_t> finish(uint32_t declared_size, unsigned padding = 4);

    // How often the symbol model's frequencies were halved.
    unsigned halvings() const {
        return halvings_;
    }

private:
    void code_symbol(unsigned character);
    void code_position(unsigned position);
    void narrow(uint32_t above, uint32_t below, uint32_t total);
    void update_model(unsigned symbol);
    void put_bit(bool bit);
    void output(bool bit);

    std::vector<uint32_t> char_to_sym_;
    std::vector<uint32_t> sym_to_char_;
    std::vector<uint32_t> sym_freq_;
    std::vector<uint32_t> sym_cum_;
    std::vector<uint32_t> position_cum_;
    uint32_t low_ = 0;
    uint32_t high_;
    unsigned pending_ = 0;
    std::vector<uint8_t> bits_;
    unsigned bit_count_ = 0;
    unsigned halvings_ = 0;
};

struct PackedStream {
    std::vector<uint8_t> bytes;
    unsigned literals = 0;
    unsigned matches = 0;
    unsigned halvings = 0;
};

// Packs `data` with greedy longest matches (the window's leading spaces included).
PackedStream pack_stream(std::span<const uint8_t> data);

}  // namespace test_support
