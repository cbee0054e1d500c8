// The sound library's audio pool, intrusive lists and byte copy, which the game's own
// synthesizer builds all its records with.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "generated/routines.h"
#include "support/console_fixture.h"

namespace synth_pool_test {

namespace {

using recomp::load_u32;
using recomp::load_u8;
using recomp::store_u32;
using recomp::store_u8;

// AudioPool words.
constexpr uint32_t base = 0x00;
constexpr uint32_t current = 0x04;
constexpr uint32_t length = 0x08;
constexpr uint32_t count = 0x0C;
// SynthLink words.
constexpr uint32_t next = 0x00;
constexpr uint32_t previous = 0x04;

constexpr uint32_t pool = 0x80200000;
constexpr uint32_t junk = 0xDEADBEEF;

class SynthPool : public test_support::ConsoleTest {
protected:
    // Initialises the pool over `bytes` from `start`, its record filled with junk first.
    void initialise(uint32_t start, uint32_t bytes) {
        for (uint32_t word = 0; word < 16; word += 4) {
            store_u32(rdram, pool + word, junk);
        }
        call(func_8008C450, {pool, start, bytes});
    }
    // The pool's allocation; a0 and a1 carry junk, which the routine ignores.
    uint32_t allocate(uint32_t elements, uint32_t size) {
        return call(func_8008C490, {junk, junk, pool, elements, size});
    }
    std::array<uint32_t, 4> record() const {
        return {load_u32(rdram, pool + base), load_u32(rdram, pool + current), load_u32(rdram, pool + length),
                load_u32(rdram, pool + count)};
    }
};

TEST_F(SynthPool, InitialisingMovesTheBaseUpToTheNextMultipleOf16) {
    struct Case {
        uint32_t start, base;
    };
    for (Case c : {Case{0x80300004, 0x80300010}, Case{0x80300000, 0x80300000}, Case{0x8030000F, 0x80300010},
                   Case{0x80300011, 0x80300020}}) {
        initialise(c.start, 0x1000);
        EXPECT_EQ(record(), (std::array<uint32_t, 4>{c.base, c.base, 0x1000, 0})) << std::hex << c.start;
    }
    initialise(0x80300004, 0x1000);
    EXPECT_EQ(allocate(1, 4), 0x80300010u);  // the first block lies 12 bytes after the start
}

TEST_F(SynthPool, AllocationsTakeWholeMultiplesOf16UpToTheEndOfThePool) {
    initialise(0x80300000, 0x40);
    EXPECT_EQ(allocate(1, 1), 0x80300000u);
    EXPECT_EQ(load_u32(rdram, pool + current), 0x80300010u);  // 1 byte takes 16
    EXPECT_EQ(allocate(3, 5), 0x80300010u);                   // 15 bytes take 16
    EXPECT_EQ(allocate(4, 8), 0x80300020u);                   // ends exactly at base + length
    EXPECT_EQ(load_u32(rdram, pool + current), 0x80300040u);
    EXPECT_EQ(allocate(1, 0), 0x80300040u);  // nothing still fits at the very end
    std::array<uint32_t, 4> full = record();
    EXPECT_EQ(allocate(1, 1), 0u);
    EXPECT_EQ(record(), full);

    initialise(0x80300000, 0x40);
    std::array<uint32_t, 4> fresh = record();
    EXPECT_EQ(allocate(1, 0x41), 0u);  // one byte more than the pool holds
    EXPECT_EQ(record(), fresh);
    EXPECT_EQ(allocate(2, 0x20), 0x80300000u);
}

// A head and three nodes, linked with the insertion routine, read back as addresses.
class SynthLists : public test_support::ConsoleTest {
protected:
    static constexpr uint32_t head = 0x80200000;
    static constexpr uint32_t a = 0x80200100, b = 0x80200200, c = 0x80200300;

    void insert(uint32_t node, uint32_t after) {
        call(func_8008C3FC, {node, after});
    }
    void unlink(uint32_t node) {
        call(func_8008C41C, {node});
    }
    uint32_t next_of(uint32_t node) const {
        return load_u32(rdram, node + next);
    }
    uint32_t previous_of(uint32_t node) const {
        return load_u32(rdram, node + previous);
    }
    // The list from the head forwards, checking each node's previous link on the way.
    std::vector<uint32_t> forward() const {
        std::vector<uint32_t> nodes;
        for (uint32_t node = next_of(head), before = head; node != 0 && nodes.size() < 8;
             before = node, node = next_of(node)) {
            EXPECT_EQ(previous_of(node), before) << std::hex << node;
            nodes.push_back(node);
        }
        return nodes;
    }
};

TEST_F(SynthLists, InsertingLinksAfterThePositionAndUnlinkingJoinsTheNeighbours) {
    insert(a, head);
    insert(c, head);  // in front of a
    insert(b, c);     // between c and a
    EXPECT_EQ(forward(), (std::vector<uint32_t>{c, b, a}));

    unlink(b);  // from the middle
    EXPECT_EQ(forward(), (std::vector<uint32_t>{c, a}));
    EXPECT_EQ(next_of(b), a);  // the unlinked node keeps its own links
    EXPECT_EQ(previous_of(b), c);

    unlink(a);  // the last
    EXPECT_EQ(forward(), (std::vector<uint32_t>{c}));
    unlink(c);  // the only element
    EXPECT_EQ(next_of(head), 0u);
    EXPECT_EQ(next_of(c), 0u);
    EXPECT_EQ(previous_of(c), head);
}

using SynthCopy = test_support::ConsoleTest;

TEST_F(SynthCopy, CopiesByteByByteUpwardAndNothingForACountOfZeroOrBelow) {
    constexpr uint32_t source = 0x80200001;  // unaligned on purpose
    struct Case {
        int32_t bytes;
        uint32_t destination;
        std::vector<uint8_t> expected;  // what lies at the destination afterwards
    };
    const Case cases[] = {
        {5, 0x80200103, {1, 2, 3, 4, 5, 0xEE}},
        {0, 0x80200103, {0xEE}},
        {-1, 0x80200103, {0xEE}},
        // An overlapping copy one byte up repeats the first byte: each byte is read after the
        // one before it was written.
        {4, source + 1, {1, 1, 1, 1, 6}},
    };
    for (const Case& c : cases) {
        recomp::fill_console(rdram, 0x80200100, 0xEE, 0x10);
        for (uint8_t i = 0; i < 6; ++i) {
            store_u8(rdram, source + i, static_cast<uint8_t>(i + 1));
        }
        call(func_8008C4E0, {source, c.destination, static_cast<uint32_t>(c.bytes)});
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(load_u8(rdram, c.destination + i), c.expected[i]) << c.bytes << " byte " << i;
        }
    }
}

}  // namespace

}  // namespace synth_pool_test
