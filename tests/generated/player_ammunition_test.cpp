// The players' ammunition (fill, top-up, add, read) against weapon descriptors whose amounts
// name their weapon, and the timed message's text copy and end time.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "player_scene.h"

namespace player_ammunition_test {

namespace {

using namespace generated_test;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_u16;
using recomp::store_u32;

// Option bits in the players::options word; they can be combined. This one makes the fill ignore
// the ownership mask, while full_ammunition raises the owned weapons to their maximum after the
// fill.
constexpr uint32_t all_weapons = 0x80000000;
constexpr uint32_t full_ammunition = 0x40000000;

class PlayerAmmunition : public PlayerFixture {
protected:
    // Bit n of the mask stands for weapon n. The weapon in hand is a separate word and need not be
    // in the mask, which the fill cases use on purpose.
    void own(uint16_t mask, uint32_t current) {
        store_u16(rdram, unit_object + players::unit_owned, mask);
        store_u32(rdram, unit_object + players::unit_weapon, current);
    }
    // The index is the weapon number, with slot 0 included, so comparing the whole vector also
    // catches a write to a weapon that should have been left alone.
    std::vector<uint16_t> reserves() const {
        std::vector<uint16_t> all;
        for (uint32_t weapon = 0; weapon < 16; ++weapon) {
            all.push_back(reserve(weapon));
        }
        return all;
    }
    void fill_every_reserve(uint16_t amount) {
        for (uint32_t weapon = 0; weapon < 16; ++weapon) {
            set_reserve(weapon, amount);
        }
    }
};

// What each weapon 1..15 should hold after a fill: 'i' initial, 'm' maximum, '0' nothing.
struct FillCase {
    const char* name;
    uint16_t owned;
    uint32_t current;
    uint32_t options;
    // One character per weapon, so weapon w is at index w - 1; weapon 0 has none.
    const char* expected;  // weapons 1..15
};

TEST_F(PlayerAmmunition, FillGivesOwnedWeaponsTheirInitialAmountExceptTheOneInHand) {
    // For example, 0x800A has bits 1, 3 and 15 set; weapon 3 is in hand and gets nothing, which
    // leaves 'i' at weapons 1 and 15. With both options, the fill skips weapon 2 and the top-up,
    // which still follows the mask, then brings it alone to its maximum.
    const FillCase cases[] = {
        {"owned 1, 3 and 15, weapon 3 in hand", 0x800A, 3, 0, "i0000000000000i"},
        {"bit 0 of the mask is no weapon", 0x0001, 0, 0, "000000000000000"},
        {"all weapons: every weapon but the one in hand", 0x0000, 5, all_weapons, "iiii0iiiiiiiiii"},
        {"full ammunition tops the owned ones up afterwards", 0x0006, 2, full_ammunition, "mm0000000000000"},
        {"both options", 0x0004, 2, all_weapons | full_ammunition, "imiiiiiiiiiiiii"},
        {"a weapon number above 15 in hand", 0x0002, 40, 0, "i00000000000000"},
    };
    for (const FillCase& c : cases) {
        // A nonzero start value shows that the fill writes zero to the weapons it gives nothing,
        // rather than skipping them.
        fill_every_reserve(0x7777);
        own(c.owned, c.current);
        store_u32(rdram, object + players::options, c.options);
        call(func_8004E61C, {object});
        std::vector<uint16_t> expected = {0x7777};  // weapon 0 is not touched
        for (uint32_t weapon = 1; weapon <= 15; ++weapon) {
            char kind = c.expected[weapon - 1];
            expected.push_back(static_cast<uint16_t>(kind == 'i'   ? initial(weapon)
                                                     : kind == 'm' ? maximum(weapon)
                                                                   : 0));
        }
        EXPECT_EQ(reserves(), expected) << c.name;
    }
}

TEST_F(PlayerAmmunition, TopUpSetsOwnedWeaponsToTheirMaximumAndLeavesTheOthers) {
    fill_every_reserve(7);
    // Unlike the fill, the top-up includes the weapon in hand. Bit 0 is set to show that slot 0
    // still keeps its 7.
    own(0x8101, 8);  // bit 0, weapon 8 (the one in hand) and weapon 15
    call(func_8004E6B4, {object});
    std::vector<uint16_t> expected(16, 7);
    expected[8] = static_cast<uint16_t>(maximum(8));
    expected[15] = static_cast<uint16_t>(maximum(15));
    EXPECT_EQ(reserves(), expected);
}

TEST_F(PlayerAmmunition, AddingIsBoundedByTheMaximumAndReportsWhetherAnyIsLeft) {
    struct Case {
        const char* name;
        uint16_t before;
        uint32_t amount;
        uint16_t after;
        uint32_t v0;
    };
    // The cases need this maximum to lie from 8 to 149: 3 + 5 must pass unbounded, and 100 + 50
    // must be cut.
    const uint16_t most = static_cast<uint16_t>(maximum(4));
    // The sum is cut to 16 bits before it is bounded: 0x10005 counts as 5, so 3 becomes 8, and
    // 0xFFFF + 1 gives 0, not the maximum. v0 is 1 when the resulting reserve is nonzero, even if
    // nothing was added.
    const Case cases[] = {
        {"plain addition", 3, 5, 8, 1},
        {"one at the maximum keeps the maximum", most, 1, most, 1},
        {"nothing to an empty reserve", 0, 0, 0, 0},
        {"past the maximum", 100, 50, most, 1},
        {"only the amount's low 16 bits count", 3, 0x10005, 8, 1},
        {"the sum wraps at 16 bits before the bound", 0xFFFF, 1, 0, 0},
        {"a reserve above the maximum comes down to it", 0x9000, 0, most, 1},
    };
    for (const Case& c : cases) {
        set_reserve(4, c.before);
        EXPECT_EQ(call(func_8004E888, {object, 4, c.amount}), c.v0) << c.name;
        EXPECT_EQ(reserve(4), c.after) << c.name;
    }
}

TEST_F(PlayerAmmunition, ReadingGivesTheReserveUnsigned) {
    // The top bit is set, so a sign-extending load would return 0xFFFFFFFE instead.
    set_reserve(9, 0xFFFE);
    set_reserve(10, 12);
    EXPECT_EQ(call(func_8004E8D8, {object, 9}), 0xFFFEu);
    EXPECT_EQ(call(func_8004E8D8, {object, 10}), 12u);
}

class PlayerMessages : public PlayerFixture {
protected:
    static constexpr uint32_t text = 0x80204000;
    // Reads 8 bytes past the 32 that a message copies, so an overrun shows up. Zero bytes are kept
    // in the string, not taken as its end.
    std::string buffer(uint32_t length = 40) const {
        std::string bytes(length, '\0');
        for (uint32_t i = 0; i < length; ++i) {
            bytes[i] = static_cast<char>(load_u8(rdram, players::message_buffer(0) + i));
        }
        return bytes;
    }
};

TEST_F(PlayerMessages, AMessageCopiesThirtyTwoBytesOfTextAndStoresItsEndTime) {
    // A short text with bytes after its terminator, and a longer one.
    std::string source("Flag taken", 11);
    // The source is now 11 + 36 = 47 bytes, the first 11 including the terminator. A 32-byte copy
    // therefore runs past the terminator and ends after 21 of these characters, at 'K'.
    source += std::string("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    recomp::copy_to_console(rdram, text, source.data(), static_cast<uint32_t>(source.size()));
    recomp::fill_console(rdram, players::message_buffer(0), '#', 40);
    // The last two arguments are the end time's two words, stored unchanged at 0x80 and 0x84 of
    // the player object.
    call(func_8004E7F8, {object, text, 0x00000001, 0x2A05F200});
    EXPECT_EQ(buffer(), source.substr(0, 32) + std::string(8, '#'));
    EXPECT_EQ(load_u32(rdram, object + 0x80), 0x00000001u);
    EXPECT_EQ(load_u32(rdram, object + 0x84), 0x2A05F200u);
}

// Calls the copy routine directly, destination first. With source address 0 it ends the text at
// once, and the other 39 bytes keep their '#'.
TEST_F(PlayerMessages, ACopyFromAddressZeroStoresOneZeroByteOnly) {
    recomp::fill_console(rdram, players::message_buffer(0), '#', 40);
    call(func_8004E7C8, {players::message_buffer(0), 0});
    EXPECT_EQ(buffer(), std::string(1, '\0') + std::string(39, '#'));
}

}  // namespace

}  // namespace player_ammunition_test
