// The decoder of packed files against streams of the test encoder: whole inputs round-trip,
// single symbols do what the format says, bad headers are refused, and damaged streams never
// write past the declared size.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "support/console_fixture.h"
#include "support/stream_encoder.h"

namespace stream_decoder_test {

namespace {

using recomp::load_u8;
using test_support::StreamEncoder;

// The packed stream starts 1 MiB below the output, so even the largest input here, 200 KiB, leaves
// the two areas apart.
constexpr uint32_t source = 0x80300000;
constexpr uint32_t destination = 0x80400000;
constexpr uint32_t decoder_window = 0x801479C0;
// Fills the output area before each unpack, so a byte that still holds it counts as untouched. A
// stray write of 0xEE itself would go unseen.
constexpr uint8_t guard = 0xEE;
constexpr uint32_t guard_bytes = 64;
constexpr uint32_t rejected = 0xFFFFFFFF;

// The generator is seeded by the caller, so a size and seed give the same bytes on every run and a
// failing case can be repeated.
std::vector<uint8_t> random_bytes(std::size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(random());
    }
    return bytes;
}

std::vector<uint8_t> repeated_text(std::size_t size) {
    const std::string verse = "The ranger's lantern swings above the marsh; the ranger's lantern dims. ";
    std::vector<uint8_t> bytes;
    // Whole verses are appended until the size is reached or passed, and the resize below cuts the
    // surplus. A size of 0 skips the loop and gives an empty buffer.
    while (bytes.size() < size) {
        bytes.insert(bytes.end(), verse.begin(), verse.end());
    }
    bytes.resize(size);
    return bytes;
}

// Runs of fresh random bytes and copies of earlier stretches up to 4,000 bytes back.
std::vector<uint8_t> mixed_bytes(std::size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes;
    while (bytes.size() < size) {
        std::size_t run = 1 + random() % 40;
        // The size test comes first because the subtraction below needs more than 4,000 bytes to
        // stay in range. With 4,001 bytes, the start lies between index 4000 and index 1.
        if (bytes.size() > 4000 && random() % 2 == 0) {
            std::size_t from = bytes.size() - 1 - random() % 4000;
            // The run may be longer than the distance back. Each pushed byte extends the vector by
            // one, so the read index stays inside it and the copy repeats its own output, as an
            // overlapping match does.
            for (std::size_t k = 0; k < run; ++k) {
                bytes.push_back(bytes[from + k]);
            }
        } else {
            for (std::size_t k = 0; k < run; ++k) {
                bytes.push_back(static_cast<uint8_t>(random()));
            }
        }
    }
    // The last run can overshoot by up to 39 bytes.
    bytes.resize(size);
    return bytes;
}

// Output and guard checks read what the latest unpack left in console memory, so they belong after
// it and must be given the same size.
class StreamDecoder : public test_support::ConsoleTest {
protected:
    // Places the stream, guards the destination and unpacks with the caller's limit.
    uint32_t unpack(const std::vector<uint8_t>& stream, uint32_t limit, uint32_t guarded_size) {
        recomp::copy_to_console(rdram, source, stream.data(), static_cast<uint32_t>(stream.size()));
        // The fill covers the output as well as the 64 bytes after it, so results of an earlier
        // case cannot pass for fresh output.
        recomp::fill_console(rdram, destination, guard, guarded_size + guard_bytes);
        return call(func_80019D40, {static_cast<uint32_t>(stream.size()), source, limit, destination});
    }
    std::vector<uint8_t> output(uint32_t size) {
        std::vector<uint8_t> bytes(size);
        recomp::copy_from_console(bytes.data(), rdram, destination, size);
        return bytes;
    }
    // How many guard bytes after the first `size` output bytes were overwritten.
    uint32_t guards_overwritten(uint32_t size) {
        uint32_t overwritten = 0;
        for (uint32_t i = 0; i < guard_bytes; ++i) {
            // The comparison adds 1 for a changed byte and 0 for an intact one.
            overwritten += load_u8(rdram, destination + size + i) != guard;
        }
        return overwritten;
    }
};

TEST_F(StreamDecoder, InputsRoundTripThroughTheTestEncoder) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
    };
    const Case cases[] = {
        {"random", random_bytes(3000, 1)},
        {"repetitive", repeated_text(20000)},
        {"one byte", {0x5A}},
        {"200 KiB", mixed_bytes(200 * 1024, 2)},
    };
    for (const Case& c : cases) {
        test_support::PackedStream packed = test_support::pack_stream(c.data);
        uint32_t size = static_cast<uint32_t>(c.data.size());
        // Stops the test on failure, since output of a refused stream has nothing to compare. The
        // limit equals the declared size, which must still be accepted.
        ASSERT_EQ(unpack(packed.bytes, size, size), 0u) << c.name;
        EXPECT_EQ(output(size), c.data) << c.name;
        EXPECT_EQ(guards_overwritten(size), 0u) << c.name;
        // The name is wrapped in a string to compare its text; two char pointers would compare
        // addresses. The counts show that the input really exercised matches, not just literals.
        if (std::string(c.name) == "repetitive") {
            EXPECT_GT(packed.matches, 100u);
        }
        if (std::string(c.name) == "200 KiB") {
            EXPECT_GT(packed.halvings, 0u) << "the model's frequency total never reached 0x7FFF";
            EXPECT_GT(packed.matches, 1000u);
        }
    }
}

// 1,000 seeded buffers of the sizes that matter (empty, one byte, a window's 4,096 bytes and
// one either side) and of random sizes, each random bytes, text or a mix with copies from
// earlier: what the encoder packs comes back byte for byte, and nothing is written past it. The
// empty buffer is refused (its header declares 0), with nothing written.
TEST_F(StreamDecoder, ASeededThousandBuffersRoundTrip) {
    constexpr uint32_t window = 4096;
    const uint32_t edge_sizes[] = {0, 1, window - 1, window, window + 1};
    // Sizes come from a generator of their own, while the loop's seed drives the contents.
    std::mt19937 sizes(140);
    for (uint32_t seed = 0; seed < 1000; ++seed) {
        // Seeds 0 to 4 take the edge sizes, later ones 0 to 8,999. A random size can also be 0, so
        // the branch below tests the size and not the seed.
        uint32_t size = seed < std::size(edge_sizes) ? edge_sizes[seed] : static_cast<uint32_t>(sizes() % 9000);
        std::vector<uint8_t> data = seed % 3 == 0   ? random_bytes(size, seed)
                                    : seed % 3 == 1 ? repeated_text(size)
                                                    : mixed_bytes(size, seed);
        std::vector<uint8_t> stream = test_support::pack_stream(data).bytes;
        if (size == 0) {
            // The limit is far above 0, so only the zero size can cause the refusal. A guarded
            // size of 0 puts the guards at the very start of the destination.
            EXPECT_EQ(unpack(stream, 0x100000, 0), rejected);
            EXPECT_EQ(guards_overwritten(0), 0u);
            continue;
        }
        ASSERT_EQ(unpack(stream, size, size), 0u) << "seed " << seed << ", " << size << " bytes";
        ASSERT_EQ(output(size), data) << "seed " << seed << ", " << size << " bytes";
        ASSERT_EQ(guards_overwritten(size), 0u) << "seed " << seed;
    }
}

TEST_F(StreamDecoder, SymbolsCopyWhatTheFormatSays) {
    // The window bytes past the space-filled part are not set by the decoder.
    recomp::fill_console(rdram, decoder_window + 4036, 0xAB, 60);
    // The lambdas capture nothing, so they convert to this plain function pointer.
    struct Case {
        const char* name;
        void (*code)(StreamEncoder&);
        std::string expected;
    };
    const Case cases[] = {
        {"the longest match at position 0 repeats the last byte",
         [](StreamEncoder& e) {
             // Position 0 means one byte back, so the distance is the position plus one. Each
             // copied 'C' becomes the source of the next.
             e.literal('A');
             e.literal('B');
             e.literal('C');
             e.match(60, 0);
         },
         "ABC" + std::string(60, 'C')},
        {"the shortest match copies three bytes",
         [](StreamEncoder& e) {
             for (char c : std::string("korvel")) {
                 e.literal(static_cast<uint8_t>(c));
             }
             // Position 5 is six bytes back, which is the 'k' of the six letters just written.
             e.match(3, 5);
         },
         "korvelkor"},
        {"a match into bytes not written yet gives the window's spaces",
         [](StreamEncoder& e) {
             // Starts 21 bytes before the first output byte and ends 12 before it, so it reads
             // only the space-filled part.
             e.match(10, 20);
             e.literal('!');
         },
         std::string(10, ' ') + "!"},
        {"a match may reach back 4,096 bytes, to the byte it overwrites first",
         [](StreamEncoder& e) {
             // One literal and 59 copies make 60 bytes, which bring the write place round to the
             // window's start.
             e.literal('x');
             e.match(59, 0);
             e.match(5, 4095);  // the window's first bytes, still spaces
             e.match(3, 9);     // the last 'x's
         },
         std::string(60, 'x') + std::string(5, ' ') + "xxx"},
    };
    for (const Case& c : cases) {
        StreamEncoder encoder;
        c.code(encoder);
        uint32_t size = static_cast<uint32_t>(c.expected.size());
        ASSERT_EQ(unpack(encoder.finish(size), size, size), 0u) << c.name;
        std::vector<uint8_t> bytes = output(size);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.expected) << c.name;
        EXPECT_EQ(guards_overwritten(size), 0u) << c.name;
    }
}

TEST_F(StreamDecoder, ASizeOfZeroOrAboveTheLimitIsRefusedWithNothingWritten) {
    struct Case {
        uint32_t declared;
        uint32_t limit;
    };
    // The first case is one over its limit. The last would pass as a negative number in a signed
    // comparison, so it holds the decoder to an unsigned one.
    for (Case c : {Case{5, 4}, Case{0, 100}, Case{0x80000000, 0x7FFFFFFF}}) {
        StreamEncoder encoder;
        // Five real symbols follow the header in each case, so the refusal cannot be due to an
        // empty stream.
        for (int i = 0; i < 5; ++i) {
            encoder.literal('z');
        }
        EXPECT_EQ(unpack(encoder.finish(c.declared), c.limit, 0), rejected) << c.declared << " over " << c.limit;
        EXPECT_EQ(guards_overwritten(0), 0u);
    }
}

TEST_F(StreamDecoder, ALastMatchRunningPastTheDeclaredSizeStopsThere) {
    StreamEncoder encoder;
    for (int i = 0; i < 8; ++i) {
        encoder.literal(static_cast<uint8_t>('a' + i));
    }
    // Eight literals leave room for two of the 60 copied bytes, hence "hh" at the end. The other
    // 58 would land in the guards.
    encoder.match(60, 0);
    ASSERT_EQ(unpack(encoder.finish(10), 10, 10), 0u);
    std::vector<uint8_t> bytes = output(10);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcdefghhh");
    EXPECT_EQ(guards_overwritten(10), 0u);
}

TEST_F(StreamDecoder, DamagedStreamsNeverWritePastTheDeclaredSize) {
    std::vector<uint8_t> data = mixed_bytes(5000, 3);
    std::vector<uint8_t> intact = test_support::pack_stream(data).bytes;
    std::mt19937 random(4);
    for (int damage = 0; damage < 40; ++damage) {
        std::vector<uint8_t> stream = intact;
        // One to four bytes are changed: damage 0 gives one, damage 3 gives four.
        for (int flips = 0; flips < 1 + damage % 4; ++flips) {
            // The first four bytes are skipped so that the declared size stays 5,000, which the
            // return value and the guards are checked against.
            std::size_t at = 4 + random() % (stream.size() - 4);
            // The mask is 1 to 255, never 0, so each step changes its byte.
            stream[at] ^= static_cast<uint8_t>(1 + random() % 255);
        }
        // A damaged stream still reports success. Its contents are not compared, since only the
        // bound on writing is promised.
        ASSERT_EQ(unpack(stream, 5000, 5000), 0u) << "damage " << damage;
        EXPECT_EQ(guards_overwritten(5000), 0u) << "damage " << damage;
    }
}

}  // namespace

}  // namespace stream_decoder_test
