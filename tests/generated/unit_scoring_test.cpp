// The units' message slot over synthetic players, with the real formatted print, console time
// (driven by the test clock), rumble service and player message routine: who scores, the match
// won at the score limit, the score text's format and the five seconds it shows for.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "formatter_data.h"
#include "game_runtime.h"
#include "generated/routines.h"
#include "osrt/threads.h"
#include "recomp/memory.h"
#include "rumble_fixture.h"
#include "support/console_fixture.h"
#include "support/test_clock.h"

namespace unit_scoring_test {

namespace {

using namespace generated_test;
using recomp::load_s8;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_u32;
using recomp::store_u8;
using Lines = std::vector<std::string>;

constexpr uint32_t game_mode = 0x80101500;
constexpr uint32_t player_count = 0x800AADAC;
constexpr uint32_t player_objects = 0x801643D0;
// Read as a signed byte: -1, stored as 0xFF, means that nobody has won yet.
constexpr uint32_t match_winner = 0x80168F10;
constexpr uint32_t match_score_limit = 0x80168F11;
constexpr uint32_t rumble_enabled = 0x800AB2AC;
constexpr uint32_t winner_format = 0x80099DDC;
constexpr uint32_t plural_format = 0x80099DE4;
constexpr uint32_t single_format = 0x80099DF0;

constexpr uint32_t unit = 0x80320000;
constexpr uint32_t victim = 0x80320100;
constexpr uint32_t player = 0x80310800;  // player 2's record
constexpr uint32_t message_buffer = 0x80310A00;
constexpr uint32_t player_unit = 0x80000000;
// The player's index sits in the unit's flag word from bit 29 up, just below the player-unit bit
// 31; index 2 gives 0x40000000.
constexpr uint32_t player_2 = 2u << 29;
constexpr uint32_t playing = 3;
// Planted in both words of the text's end time before each message, so that a change shows the
// routine has put up a text.
constexpr uint32_t untouched_end = 0xEEEEEEEE;

// The console clock stands 1,000,000 us before the low word of the microseconds wraps.
constexpr std::chrono::microseconds kill_time{4'293'967'296};

class UnitScoring : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        install_function_map({});  // the formatted print's output goes through the function lookup
        plant_formatter_data(rdram);
        osrt::set_is_game_thread(true);  // the rumble service's queues deliver directly
        rumble.arrange(rdram, &ctx);
        // The three formats start with different letters, so the shown text reveals which one was
        // chosen as well as the number printed.
        put_text(winner_format, "W%d");
        put_text(plural_format, "P%d kills");
        put_text(single_format, "S%d");
        store_u32(rdram, player_objects + 4 * 2, player);
        store_u32(rdram, player + 0x78, message_buffer);
        store_u32(rdram, unit + 0x38, player_unit | player_2);
        store_u32(rdram, game_mode, playing);
        store_u8(rdram, match_winner, 0xFF);
        store_u8(rdram, match_score_limit, 5);
        store_u8(rdram, rumble_enabled, 1);
    }
    void TearDown() override {
        // The flag lives outside the console memory, so it is put back here and does not carry
        // over into a later test.
        osrt::set_is_game_thread(false);
    }

    void put_text(uint32_t at, const char* text) {
        // The extra byte copies the terminating zero, which the formatter needs to find the end of
        // the format.
        recomp::copy_to_console(rdram, at, text, std::strlen(text) + 1);
    }
    std::string shown_text() const {
        std::string text;
        for (uint32_t at = message_buffer; load_u8(rdram, at) != 0; ++at) {
            text += static_cast<char>(load_u8(rdram, at));
        }
        return text;
    }
    // Message `code` from `other` to the unit, with the score at `score` before it.
    void send(uint32_t code, uint32_t other, uint8_t score) {
        // Puts the score, the end time and the text back to a known state before the call, so that
        // whatever a test reads afterwards comes from this message alone. Score and text therefore
        // never carry over between two sends.
        store_u8(rdram, player + 0x88, score);
        store_u32(rdram, player + 0x80, untouched_end);
        store_u32(rdram, player + 0x84, untouched_end);
        store_u8(rdram, message_buffer, 0);
        call(func_80055E78, {unit, other, code});
    }
    bool text_shown() const {
        // Looking at the high word is enough: with the test clock near 2^32 microseconds, a real
        // end time has 1 there.
        return load_u32(rdram, player + 0x80) != untouched_end;
    }

    RumbleScene rumble;
    test_support::TestClock clock{kill_time};
};

TEST_F(UnitScoring, OnlyAKillByAPlayersUnitOfAnotherObjectScores) {
    store_u32(rdram, player_count, 2);
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t code;
        uint32_t other;
    };
    // Each case breaks one condition of a scoring kill: the player bit, another object as `other`,
    // or code 2. With the score at 4 and the limit at 5, a kill counted by mistake would also end
    // the match.
    for (const Case& c :
         {Case{"a computer unit", player_2, 2, victim}, Case{"a self-kill", player_unit | player_2, 2, unit},
          Case{"message 1", player_unit | player_2, 1, victim}, Case{"message 3", player_unit | player_2, 3, victim}}) {
        SCOPED_TRACE(c.name);
        store_u32(rdram, unit + 0x38, c.flags);
        send(c.code, c.other, 4);
        EXPECT_EQ(load_u8(rdram, player + 0x88), 4u);
        EXPECT_FALSE(text_shown());
        EXPECT_EQ(load_u32(rdram, game_mode), playing);
        EXPECT_EQ(load_s8(rdram, match_winner), -1);
    }
}

TEST_F(UnitScoring, OnePlayerCountsTheScoreSilentlyAndNeverEndsTheMatch) {
    store_u32(rdram, player_count, 1);
    // The score goes from 4 to the limit of 5, so it is the player count of 1 that holds back the
    // text, the win and the rumble stop.
    send(2, victim, 4);
    EXPECT_EQ(load_u8(rdram, player + 0x88), 5u);
    EXPECT_FALSE(text_shown());
    EXPECT_EQ(load_u32(rdram, game_mode), playing);
    EXPECT_EQ(load_s8(rdram, match_winner), -1);
    EXPECT_EQ(RumbleScene::observe(rdram), Lines{});
}

TEST_F(UnitScoring, TheKillThatReachesTheLimitWinsTheMatchAndStopsRumble) {
    store_u32(rdram, player_count, 2);
    send(2, victim, 4);
    EXPECT_EQ(load_u8(rdram, player + 0x88), 5u);
    // One kill sets off the whole ending: the mode goes from 3 to 1, the winner byte takes the
    // player's index 2, and rumble is switched off and its service told to stop.
    EXPECT_EQ(load_u32(rdram, game_mode), 1u);
    EXPECT_EQ(load_s8(rdram, match_winner), 2);
    EXPECT_EQ(load_u8(rdram, rumble_enabled), 0u);
    EXPECT_EQ(RumbleScene::observe(rdram),
              (Lines{"rumble effects stopped", "rumble ports reset", "rumble service asked"}));
    // The winner byte is 2 by now and the score is 5. The two differ, so the plural format is
    // used.
    EXPECT_EQ(shown_text(), "P5 kills");

    // The match has its winner: a later kill scores and shows but wins nothing more.
    store_u32(rdram, game_mode, playing);
    // Mode, rumble switch and rumble scene are set up again because the winning kill changed them.
    // The winner byte is left at 2 on purpose: it is what keeps the score of 6, above the limit,
    // from winning again.
    store_u8(rdram, rumble_enabled, 1);
    rumble.arrange(rdram, &ctx);
    send(2, victim, 5);
    EXPECT_EQ(load_u8(rdram, player + 0x88), 6u);
    EXPECT_EQ(load_u32(rdram, game_mode), playing);
    EXPECT_EQ(load_u8(rdram, rumble_enabled), 1u);
    EXPECT_EQ(shown_text(), "P6 kills");
}

TEST_F(UnitScoring, TheScoreTextsFormatFollowsTheScoreAndTheWinnersIndex) {
    store_u32(rdram, player_count, 4);
    // With the limit at 10, even the highest score here, 9, wins nothing, so the winner byte keeps
    // the value each case plants.
    store_u8(rdram, match_score_limit, 10);
    struct Case {
        const char* name;
        int8_t winner;
        uint8_t score_before;
        const char* text;
    };
    // The score after the kill decides. With winner 3, a score of 2 rises to 3, matches the index
    // and gives "W3", while 0 rises to 1 and gives "S1". Without a winner, 0 and 1 take the single
    // format and higher scores the plural.
    for (const Case& c :
         {Case{"score 1", -1, 0, "S1"}, Case{"score 2", -1, 1, "P2 kills"}, Case{"score 9", -1, 8, "P9 kills"},
          Case{"score equal to the winner's index", 3, 2, "W3"}, Case{"score 1 with winner 3", 3, 0, "S1"},
          Case{"score wrapped past 255 to 0", -1, 255, "S0"}}) {
        SCOPED_TRACE(c.name);
        store_u8(rdram, match_winner, static_cast<uint8_t>(c.winner));
        send(2, victim, c.score_before);
        // The cast wraps 255 + 1 to 0 as the score byte does; without it the sum would be the int
        // 256 and never match.
        EXPECT_EQ(load_u8(rdram, player + 0x88), static_cast<uint8_t>(c.score_before + 1));
        EXPECT_EQ(shown_text(), c.text);
        EXPECT_EQ(load_s8(rdram, match_winner), c.winner) << "no winner below the limit";
    }
}

TEST_F(UnitScoring, TheTextShowsForFiveSecondsWithTheCarryIntoTheHighWord) {
    store_u32(rdram, player_count, 2);
    send(2, victim, 0);
    // 4,293,967,296 + 5,000,000 us = 2^32 + 4,000,000.
    EXPECT_EQ(load_u32(rdram, player + 0x80), 1u);
    EXPECT_EQ(load_u32(rdram, player + 0x84), 4'000'000u);

    // The second message replants the end time, so the new low word, exactly 1000 more, shows that
    // the five seconds are counted afresh from the clock at each kill.
    clock.advance(std::chrono::microseconds(1000));
    send(2, victim, 0);
    EXPECT_EQ(load_u32(rdram, player + 0x84), 4'001'000u);
}

}  // namespace

}  // namespace unit_scoring_test
