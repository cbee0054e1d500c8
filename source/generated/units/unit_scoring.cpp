// The units' message slot: message 2 credits the receiving unit with destroying another object.
// For a unit a player steers that is a kill: the player's score counts it, and in a game of two
// or more players the kill that reaches the score limit wins the match, and the new score shows
// on the player's screen for five seconds.
#include <cstdint>

#include "generated/routines.h"
#include "objects/object_layout.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::units;
namespace objects = generated::objects;
namespace system_words = generated::system;

namespace {

// The score texts (game data), each printed with the score: one for a score equal to the match
// winner's index, one for a score below 2, one for 2 and more.
constexpr uint32_t winner_score_format = 0x80099DDC;
constexpr uint32_t plural_score_format = 0x80099DE4;
constexpr uint32_t single_score_format = 0x80099DF0;

constexpr int8_t no_winner = -1;
constexpr uint32_t match_won_mode = 1;

// The console time in count ticks to microseconds: × 64 / 3000.
constexpr uint32_t microseconds_shift = 6;
constexpr uint64_t count_ticks_per_64_microseconds = 3000;
constexpr uint64_t score_text_time = 5000000;  // microseconds

// The message's frame: the formatted score text, as long as a player's message buffer.
namespace message_frame {
constexpr uint32_t text = call_frame_size(0);
constexpr uint32_t size = text + objects::message_buffer_size;
}  // namespace message_frame

// The first player to reach the score limit wins: play ends, every rumble stops and rumble is
// switched off.
void win_match(uint8_t* rdram, recomp_context* ctx, uint32_t player_index) {
    store_u32(rdram, system_words::game_mode, match_won_mode);
    store_u8(rdram, match_winner, static_cast<uint8_t>(player_index));
    call_routine(rdram, ctx, func_8007C548);
    call_routine(rdram, ctx, func_800505D0);
    call_routine(rdram, ctx, func_80050620);
    store_u8(rdram, system_words::rumble_enabled, 0);
}

// The score text's format. The first format is chosen when the score equals the winner's index,
// as the game compares them.
uint32_t score_format(const uint8_t* rdram, uint32_t score) {
    if (static_cast<int32_t>(score) == load_s8(rdram, match_winner)) {
        return winner_score_format;
    }
    return score < 2 ? single_score_format : plural_score_format;
}

// The console time in microseconds, 64-bit.
uint64_t now_in_microseconds(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_800881F0);
    uint64_t ticks = result_u64(ctx);
    call_routine(rdram, ctx, func_800953B0, Word64{ticks << microseconds_shift},
                 Word64{count_ticks_per_64_microseconds});
    return result_u64(ctx);
}

// The player's new score on the player's screen for five seconds from now.
void show_score(uint8_t* rdram, recomp_context* ctx, uint32_t player, uint32_t score) {
    StackFrame frame(rdram, ctx, message_frame::size);
    uint32_t text = frame.address(message_frame::text);
    call_routine(rdram, ctx, func_800934C0, text, score_format(rdram, score), score);
    uint64_t until = now_in_microseconds(rdram, ctx) + score_text_time;
    call_routine(rdram, ctx, func_8004E7F8, player, text, Word64{until});
}

}  // namespace

// Message slot of units: a0 receiving unit, a1 the other object, a2 message code (a3 and the
// stack word are not read). Only message 2 to a player's unit, for another object than the unit
// itself, scores: the player's score counts the kill (wrapping at 256); with two or more
// players the match may end and the score is shown. No result.
extern "C" void func_80055E78(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t other = argument(rdram, ctx, 1);
    uint32_t code = argument(rdram, ctx, 2);
    uint32_t flags = load_u32(rdram, unit + unit_object::flags);
    if (code != objects::message_destroyed || (flags & unit_object::player_steered) == 0 || other == unit) {
        return;
    }
    uint32_t player_index = (flags >> unit_object::player_index_shift) & 3;
    uint32_t player = objects::player_object(rdram, player_index);
    uint32_t score = (load_u8(rdram, player + objects::player::score) + 1) & 0xFF;
    store_u8(rdram, player + objects::player::score, static_cast<uint8_t>(score));
    if (system_words::players(rdram) < 2) {
        return;
    }
    if (load_s8(rdram, match_winner) == no_winner && static_cast<int32_t>(score) >= load_s8(rdram, match_score_limit)) {
        win_match(rdram, ctx, player_index);
    }
    show_score(rdram, ctx, player, score);
}
