// The console-memory window every renderer access goes through: which ranges it serves, and
// stores in the console's byte order, with the word swap they use.
#include "ulvo/rdram_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ulvo/word_swap.h"

namespace rdram_window_test {

namespace {

using Ulvo::RDRAMWindow;

TEST(RDRAMWindow, ServesOnlyRangesWhollyInside) {
    std::vector<uint32_t> memory(16);
    uint8_t* base = reinterpret_cast<uint8_t*>(memory.data());
    const RDRAMWindow window(base, 64);
    struct Case {
        uint64_t offset;
        uint64_t length;
        bool inside;
    };
    const Case cases[] = {
        {0, 64, true},          {60, 4, true},
        {64, 0, true},  // an empty range at the end
        {61, 4, false},         {65, 0, false},
        {0, 65, false},         {32, UINT64_MAX - 16, false},  // offset + length wraps
        {UINT64_MAX, 2, false}, {0x80000000u, 4, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(window.contains(c.offset, c.length), c.inside) << c.offset << " + " << c.length;
        EXPECT_EQ(window.range(c.offset, c.length), c.inside ? base + c.offset : nullptr);
    }
    // The size is taken down to whole words.
    EXPECT_EQ(RDRAMWindow(base, 63).size(), 60u);
    EXPECT_FALSE(RDRAMWindow(base, 63).contains(60, 1));
    // An empty window serves nothing.
    EXPECT_FALSE(RDRAMWindow().contains(0, 1));
}

TEST(RDRAMWindow, StoresConsoleBytesAtTheirXor3Positions) {
    struct Case {
        uint64_t offset;
        std::vector<uint8_t> bytes;
        std::vector<uint32_t> words;  // the first three words after the store
    };
    const Case cases[] = {
        {0, {0x12, 0x34, 0x56, 0x78}, {0x12345678, 0xEEEEEEEE, 0xEEEEEEEE}},
        {0, {0xAB, 0xCD}, {0xABCDEEEE, 0xEEEEEEEE, 0xEEEEEEEE}},
        {2, {0xAB, 0xCD}, {0xEEEEABCD, 0xEEEEEEEE, 0xEEEEEEEE}},
        {3, {1, 2, 3, 4, 5, 6}, {0xEEEEEE01, 0x02030405, 0x06EEEEEE}},
        {4, {1, 2, 3, 4, 5}, {0xEEEEEEEE, 0x01020304, 0x05EEEEEE}},
        {5, {}, {0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> memory(4, 0xEEEEEEEE);
        const RDRAMWindow window(reinterpret_cast<uint8_t*>(memory.data()), 16);
        EXPECT_TRUE(window.storeConsoleBytes(c.offset, c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(std::vector<uint32_t>(memory.begin(), memory.begin() + 3), c.words) << c.offset;
        EXPECT_EQ(memory[3], 0xEEEEEEEEu);
    }
}

// Long stores go sixteen bytes at a time; from every offset within a word and for lengths
// around those steps they put each byte where the xor-3 rule does and touch nothing else.
TEST(RDRAMWindow, LongStoresPutEveryByteWhereTheXor3RuleDoes) {
    std::vector<uint8_t> bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i * 37 + 1);
    }
    for (uint64_t offset : {0, 1, 2, 3, 4, 7}) {
        for (uint64_t length : {15, 16, 17, 31, 32, 33, 63, 64, 65, 99}) {
            std::vector<uint32_t> memory(32, 0xEEEEEEEE);
            std::vector<uint8_t> expected(128, 0xEE);
            for (uint64_t i = 0; i < length; ++i) {
                expected[(offset + i) ^ 3] = bytes[i];
            }
            const RDRAMWindow window(reinterpret_cast<uint8_t*>(memory.data()), 128);
            ASSERT_TRUE(window.storeConsoleBytes(offset, bytes.data(), length));
            const auto* stored = reinterpret_cast<const uint8_t*>(memory.data());
            EXPECT_EQ(std::vector<uint8_t>(stored, stored + 128), expected)
                << "offset " << offset << ", length " << length;
        }
    }
}

// Both vector forms of the word swap, against the byte rule: every length up to a few vector
// steps past their widths, with and without the pairs exchanged, bytes around the target kept.
TEST(WordSwap, EveryFormReversesEachWordAndExchangesPairsWhenAsked) {
    using Copy = void (*)(uint8_t*, const uint8_t*, size_t, bool);
    struct Form {
        const char* name;
        Copy copy;
        bool available;
    };
    const Form forms[] = {{"SSE2", Ulvo::copySwappedWordsSSE2, true},
                          {"AVX2", Ulvo::copySwappedWordsAVX2, __builtin_cpu_supports("avx2") != 0},
                          {"chosen", Ulvo::copySwappedWords, true}};
    std::vector<uint8_t> source(4 * 41);
    for (size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<uint8_t>(i * 29 + 3);
    }
    for (const Form& form : forms) {
        if (!form.available) {
            continue;  // this processor lacks the instructions
        }
        for (size_t words = 0; words <= 41; ++words) {
            for (bool exchange : {false, true}) {
                if (exchange && words % 2 != 0) {
                    continue;
                }
                std::vector<uint8_t> target(4 * 43, 0xEE);
                std::vector<uint8_t> expected(target);
                for (size_t byte = 0; byte < 4 * words; ++byte) {
                    const size_t word = byte / 4;
                    expected[4 + 4 * (exchange ? word ^ 1 : word) + (byte % 4)] = source[4 * word + 3 - byte % 4];
                }
                form.copy(target.data() + 4, source.data(), words, exchange);
                EXPECT_EQ(target, expected) << form.name << ", " << words << " words, exchange " << exchange;
            }
        }
    }
}

// The row forms against the same rule, row by row in order: rows apart in source and target,
// target rows that overlap (the later row wins) or coincide, odd row lengths, and the pairs
// exchanged in the first row only, in every other row, or in every row.
TEST(WordSwap, EveryRowFormCopiesItsRowsInOrderWithTheirOwnExchange) {
    using Copy = void (*)(const Ulvo::SwappedRows&);
    struct Form {
        const char* name;
        Copy copy;
        bool available;
    };
    const Form forms[] = {{"SSE2", Ulvo::copySwappedRowsSSE2, true},
                          {"AVX2", Ulvo::copySwappedRowsAVX2, __builtin_cpu_supports("avx2") != 0},
                          {"chosen", Ulvo::copySwappedRows, true}};
    struct Shape {
        size_t rows;
        size_t words;
        size_t sourceStride;  // bytes
        size_t targetStride;
    };
    const Shape shapes[] = {
        {32, 16, 128, 64},  // the rows of a 32 x 32 RGBA16 tile
        {5, 18, 76, 80},    // padding between target rows; rows not a whole vector step
        {4, 7, 28, 32},     // odd words: never exchanged
        {6, 16, 64, 32},    // each target row overlaps half of the one before
        {3, 10, 40, 0},     // every row over the same target
        {1, 41, 0, 0},     {0, 8, 32, 32},
    };
    std::vector<uint8_t> source(4096);
    for (size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<uint8_t>(i * 29 + 3 + (i >> 8));
    }
    for (const Form& form : forms) {
        if (!form.available) {
            continue;  // this processor lacks the instructions
        }
        for (const Shape& shape : shapes) {
            for (const bool exchangeFirst : {false, true}) {
                for (const bool alternate : {false, true}) {
                    if ((exchangeFirst || alternate) && shape.words % 2 != 0) {
                        continue;
                    }
                    std::vector<uint8_t> target(4096, 0xEE);
                    std::vector<uint8_t> expected(target);
                    bool exchange = exchangeFirst;
                    for (size_t row = 0; row < shape.rows; ++row) {
                        for (size_t byte = 0; byte < 4 * shape.words; ++byte) {
                            const size_t word = byte / 4;
                            expected[4 + row * shape.targetStride + 4 * (exchange ? word ^ 1 : word) + byte % 4] =
                                source[row * shape.sourceStride + 4 * word + 3 - byte % 4];
                        }
                        exchange = exchange != alternate;
                    }
                    form.copy(Ulvo::SwappedRows{target.data() + 4, shape.targetStride, source.data(),
                                                shape.sourceStride, shape.rows, shape.words, exchangeFirst, alternate});
                    EXPECT_EQ(target, expected)
                        << form.name << ", " << shape.rows << " rows of " << shape.words << " words, strides "
                        << shape.sourceStride << " / " << shape.targetStride << ", exchange first " << exchangeFirst
                        << ", alternate " << alternate;
                }
            }
        }
    }
}

TEST(RDRAMWindow, AStoreThatWouldLeaveTheWindowStoresNothing) {
    std::vector<uint32_t> memory(4, 0xEEEEEEEE);
    const RDRAMWindow window(reinterpret_cast<uint8_t*>(memory.data()), 8);
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(window.storeConsoleBytes(4, bytes, 6));
    EXPECT_EQ(memory, std::vector<uint32_t>(4, 0xEEEEEEEE));
}

}  // namespace

}  // namespace rdram_window_test
