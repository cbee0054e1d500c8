// The accessory's serial commands that the library carries and nothing calls: the check codes of
// a block address and of a block's data, and the status requests and replies in the serial
// command buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "support/console_fixture.h"

namespace pak_serial_commands_test {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t command_buffer = 0x8016D1C0;
constexpr uint32_t channel_count = 0x8016D06C;
// Console memory that the tests lend to the routines, 0x100 apart so that input and results do not
// overlap.
constexpr uint32_t data = 0x80300000;
constexpr uint32_t statuses = 0x80300100;
constexpr uint32_t pattern = 0x80300200;

// The remainder of the bits (most significant first) divided by the polynomial x^width + low
// terms `polynomial`, by long division.
uint32_t remainder_of(const std::vector<int>& bits, uint32_t width, uint32_t polynomial) {
    std::vector<int> rest = bits;
    // Stops width bits before the end, because those last bits are the remainder. The input needs
    // at least width bits, or the subtraction below would wrap.
    for (std::size_t i = 0; i + width < rest.size(); ++i) {
        if (rest[i] != 0) {
            // The polynomial's leading term is implied: it cancels this bit, and the lower terms
            // are folded into the width bits after it. With width 5 and 0x15, the bits 100000
            // leave 10101.
            rest[i] = 0;
            for (uint32_t k = 0; k < width; ++k) {
                rest[i + 1 + k] ^= static_cast<int>(polynomial >> (width - 1 - k) & 1);
            }
        }
    }
    uint32_t value = 0;
    for (std::size_t i = rest.size() - width; i < rest.size(); ++i) {
        value = value << 1 | static_cast<uint32_t>(rest[i]);
    }
    return value;
}

void append_bits(std::vector<int>& bits, uint32_t value, uint32_t count) {
    // Counts down without an unsigned wrap and sends the highest of the count bits first; bits
    // above them are dropped.
    for (uint32_t bit = count; bit-- > 0;) {
        bits.push_back(static_cast<int>(value >> bit & 1));
    }
}

class PakSerialCommands : public test_support::ConsoleTest {
protected:
    uint32_t address_code(uint32_t address) {
        return call(func_8008F010, {address});
    }
    uint32_t data_code(const Bytes& bytes) {
        // Copies 32 bytes whatever the vector's size, so callers must pass at least that many.
        recomp::copy_to_console(rdram, data, bytes.data(), 32);
        return call(func_8008F07C, {data});
    }
    Bytes buffer_bytes(uint32_t count) const {
        Bytes bytes(count);
        recomp::copy_from_console(bytes.data(), rdram, command_buffer, count);
        return bytes;
    }
};

TEST_F(PakSerialCommands, TheAddressCodeIsTheRemainderOfTheElevenAddressBitsByPolynomial0x15) {
    EXPECT_EQ(address_code(0x000), 0x00u);
    EXPECT_EQ(address_code(0x001), 0x15u);                // x^5 = x^4 + x^2 + 1
    // Shifting x^5 = x^4 + x^2 + 1 once gives x^5 + x^3 + x; replacing x^5 again leaves the five
    // low bits set, 0x1F.
    EXPECT_EQ(address_code(0x002), 0x1Fu);                // x^6
    EXPECT_EQ(address_code(0x801), address_code(0x001));  // bits above the eleventh are not sent
    for (uint32_t address : {0x003u, 0x400u, 0x2AAu, 0x7FFu, 0x123u}) {
        uint32_t code = address_code(address);
        EXPECT_LT(code, 32u);
        std::vector<int> bits;
        append_bits(bits, address, 11);
        append_bits(bits, code, 5);
        EXPECT_EQ(remainder_of(bits, 5, 0x15), 0u) << address;  // address · x^5 + code divides evenly
        // The code is linear, with no start value or final inversion, so the code of two addresses
        // combined by exclusive or is the exclusive or of their codes.
        EXPECT_EQ(address_code(address ^ 0x155), code ^ address_code(0x155)) << address;
    }
}

TEST_F(PakSerialCommands, TheDataCodeIsTheRemainderOfThe256DataBitsByPolynomial0x85) {
    Bytes bytes(32, 0);
    EXPECT_EQ(data_code(bytes), 0x00u);
    bytes[31] = 0x01;
    EXPECT_EQ(data_code(bytes), 0x85u);
    bytes[31] = 0x02;
    // 0x85 shifted once is 0x10A; dropping the x^8 bit and folding in 0x85 gives 0x0A ^ 0x85 =
    // 0x8F.
    EXPECT_EQ(data_code(bytes), 0x8Fu);
    for (uint8_t seed : {0x11, 0x5A, 0xFF}) {
        for (uint32_t i = 0; i < 32; ++i) {
            // Taken modulo 256. Seed 0x11 gives 0x11, 0x23, 0x35 and so on, while seed 0xFF gives
            // 0xFF in every position.
            bytes[i] = static_cast<uint8_t>(seed * (i + 1) + i);
        }
        uint32_t code = data_code(bytes);
        EXPECT_LT(code, 256u);
        std::vector<int> bits;
        for (uint8_t byte : bytes) {
            append_bits(bits, byte, 8);
        }
        append_bits(bits, code, 8);
        EXPECT_EQ(remainder_of(bits, 8, 0x85), 0u) << int(seed);
    }
}

TEST_F(PakSerialCommands, StatusRequestsArePackedForEveryChannelOrForOne) {
    // The fill shows where the packing stops: the byte after the 0xFE end mark must still be 0xEE.
    recomp::fill_console(rdram, command_buffer, 0xEE, 64);
    recomp::store_u8(rdram, channel_count, 4);
    // The command is the low byte of the argument, so 0x102 is sent as 0x02.
    call(func_80090B8C, {0x102});
    Bytes expected;
    for (int channel = 0; channel < 4; ++channel) {
        expected.insert(expected.end(), {0xFF, 0x01, 0x03, 0x02, 0xFF, 0xFF, 0xFF, 0xFF});
    }
    expected.insert(expected.end(), {0xFE, 0xEE});
    EXPECT_EQ(buffer_bytes(34), expected);

    recomp::store_u8(rdram, channel_count, 0);
    // With no channels the end mark is still written, at the start of the buffer.
    call(func_80090B8C, {0x00});
    EXPECT_EQ(buffer_bytes(1), Bytes{0xFE});

    recomp::fill_console(rdram, command_buffer, 0xEE, 64);
    // The request for one channel has a zero byte for each channel before it, here two, and no
    // leading 0xFF.
    call(func_80091860, {2, 0x03});
    EXPECT_EQ(buffer_bytes(10), (Bytes{0x00, 0x00, 0x01, 0x03, 0x03, 0xFF, 0xFF, 0xFF, 0xFE, 0xEE}));
}

TEST_F(PakSerialCommands, RepliesGiveTypeStatusAndErrorBitsAndThePresenceOfEachChannel) {
    recomp::store_u8(rdram, channel_count, 3);
    // In an 8-byte reply, bytes 4 and 5 are the type, low byte first, and byte 6 is the status.
    // The error is the upper part of byte 2 moved down by four: 0x84 gives 8 and 0x43 gives 4.
    const Bytes replies = {
        0xFF, 0x01, 0x03, 0x00, 0x05, 0x00, 0x01, 0xFF,  // a pad with a pak
        0xFF, 0x01, 0x84, 0x00, 0x05, 0x00, 0x01, 0xFF,  // no answer: error 8
        0xFF, 0x01, 0x43, 0x00, 0x02, 0x01, 0x00, 0xFF,  // error 4
    };
    recomp::copy_to_console(rdram, command_buffer, replies.data(), static_cast<uint32_t>(replies.size()));
    recomp::fill_console(rdram, statuses, 0xAA, 12);
    call(func_80090C30, {pattern, statuses});
    // One bit per channel, set when the reply has no error, so channel 0 alone is present.
    EXPECT_EQ(recomp::load_u8(rdram, pattern), 0x01u);
    Bytes entries(12);
    recomp::copy_from_console(entries.data(), rdram, statuses, 12);
    // The type is stored high byte first. After an error the other three bytes keep their old
    // content, so a caller must look at the error byte first.
    EXPECT_EQ(entries, (Bytes{0x00, 0x05, 0x01, 0x00, 0xAA, 0xAA, 0xAA, 0x08, 0xAA, 0xAA, 0xAA, 0x04}));

    // One channel's reply, as its request is packed: after one zero byte per channel before it.
    const Bytes reply = {0x00, 0x01, 0x03, 0x00, 0x05, 0x00, 0x01, 0xFE};
    recomp::copy_to_console(rdram, command_buffer, reply.data(), static_cast<uint32_t>(reply.size()));
    recomp::fill_console(rdram, statuses, 0xAA, 4);
    // The channel number sets where the reply is read, but the result goes to the start of
    // statuses and not to a slot for channel 1.
    call(func_800918F4, {1, statuses});
    Bytes entry(4);
    recomp::copy_from_console(entry.data(), rdram, statuses, 4);
    EXPECT_EQ(entry, (Bytes{0x00, 0x05, 0x01, 0x00}));
}

}  // namespace

}  // namespace pak_serial_commands_test
