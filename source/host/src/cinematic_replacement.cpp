// Replaces the opening scene of a mission with its PlayStation reel, then finishes the game's own
// scene the way a player who skips it would, so the game goes on with its own transition. Also
// plays the intro before the game starts.
#include "cinematic_replacement.h"

#include <array>
#include <atomic>
#include <cstdio>

#include "generated/routines.h"
#include "host/enhancement_discs.h"
#include "levels/scene_layout.h"
#include "movie_player.h"
#include "recomp/calls.h"
#include "recomp/memory.h"
#include "system/frame_records.h"
#include "system/game_state_layout.h"

namespace host {
namespace {

using generated::system::current_level;

// Indexed by level number, with empty entries where a level has no reel. The gap at 5 shifts the
// numbering, so level 4 plays ACTA4 but level 6 plays ACTA5; the index must not be derived from
// the file name.
constexpr std::array<std::string_view, 17> level_reels = {
    "",
    "/MOVIES/ACTA1.STR",
    "/MOVIES/ACTA2.STR",
    "/MOVIES/ACTA3.STR",
    "/MOVIES/ACTA4.STR",
    "",
    "/MOVIES/ACTA5.STR",
    "/MOVIES/ACTA6.STR",
    "/MOVIES/ACTB1.STR",
    "/MOVIES/ACTB2.STR",
    "/MOVIES/ACTB3.STR",
    "/MOVIES/ACTB4.STR",
    "/MOVIES/ACTB5.STR",
    "/MOVIES/ACTC1.STR",
    "/MOVIES/ACTC2.STR",
    "/MOVIES/ACTC5.STR",
    "/MOVIES/ACTC6.STR",
};

constexpr uint32_t request_scene_index = 0x04;  // word of the request record
constexpr uint32_t scene_last_frame = 100;      // from here on A ends a running scene
// A second request for the same level within five seconds of its reel counts as a repeat.
constexpr uint64_t duplicate_window_ms = 5000;

// The first ControllerRecord's newly pressed buttons.
uint32_t first_pressed_buttons() {
    return generated::system::controller_record_address(0) + generated::system::controller_pressed;
}

// What is remembered between requests. The starting values match no real request: no mapped level
// is -1, and the key would need both level and index at their 32-bit maximum.
struct ReplacementState {
    std::atomic<uint64_t> last_request_key{UINT64_MAX};
    std::atomic<int32_t> last_replaced_level{-1};
    std::atomic<uint64_t> last_replacement_ms{0};
};

ReplacementState& replacement() {
    static ReplacementState state;
    return state;
}

bool cinematics_can_play() {
    return get_playstation_cinematics() && movie_is_available();
}

// The console line of a request, only when it differs from the previous request's.
void print_new_request(uint32_t level, uint32_t index) {
    // Level and index share one 64-bit key, so a single exchange both compares with the previous
    // request and replaces it. Level 3 with index 0 gives 0x300000000.
    const uint64_t key = (uint64_t{level} << 32) | index;
    if (replacement().last_request_key.exchange(key) != key) {
        std::fprintf(stderr, "[ps1-movie] N64 cinematic request level=%u index=%u\n", level, index);
    }
}

bool recently_replaced(uint32_t level) {
    ReplacementState& state = replacement();
    // The level is tested first, so after the last replacement is forgotten the -1 fails at once
    // and the stored time no longer matters.
    return state.last_replaced_level.load() == static_cast<int32_t>(level) &&
           movie_tick_ms() - state.last_replacement_ms.load() < duplicate_window_ms;
}

// Ends the scene just started: the scene player's step sees A pressed at its last frame. The
// pressed buttons are the game's own again afterwards.
void finish_game_scene(uint8_t* rdram, recomp_context* ctx, uint32_t request) {
    // The scene has to be started before its frame counter is set, and the counter has to be set
    // before the step runs, because A ends a scene only from frame 100 on.
    recomp::call_routine(rdram, ctx, func_800141DC, recomp::load_u32(rdram, request + request_scene_index));
    movie_trace_retail_initialized(rdram);
    const uint32_t pressed = first_pressed_buttons();
    const uint16_t saved = recomp::load_u16(rdram, pressed);
    // A is added to the buttons already pressed, so the step still sees the player's other input.
    recomp::store_u16(rdram, pressed, static_cast<uint16_t>(saved | generated::system::button_a));
    recomp::call_routine(rdram, ctx, func_8001328C);
    recomp::store_u16(rdram, pressed, saved);
}

}  // namespace

std::string_view movie_reel_for_level(uint32_t level) {
    return level < level_reels.size() ? level_reels[level] : "";
}

// Checks run from the general to the specific, and each one that fails leaves the scene to the
// game. Duplicates are tested after the reel lookup, so a level without a reel is never
// suppressed.
CinematicDecision movie_handle_cinematic_request(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t level = recomp::load_u32(rdram, current_level);
    const uint32_t index = recomp::load_u32(rdram, recomp::argument(rdram, ctx, 0) + request_scene_index);
    movie_trace_event("request", level, index);
    print_new_request(level, index);

    if (!cinematics_can_play()) {
        movie_trace_event("native-disabled-or-no-decoder", level, index);
        return CinematicDecision::play_game_scene;
    }
    // Index 0 is the opening scene; the reels stand in for openings, so later scenes of a mission
    // remain the game's own.
    if (index != 0) {
        movie_trace_event("native-nonopening-index", level, index);
        return CinematicDecision::play_game_scene;
    }
    const std::string_view reel = movie_reel_for_level(level);
    if (reel.empty()) {
        movie_trace_event("native-no-mapped-ps1-reel", level, 0);
        return CinematicDecision::play_game_scene;
    }
    if (recently_replaced(level)) {
        movie_trace_event("suppressed-duplicate", level, 0);
        return CinematicDecision::suppressed_duplicate;
    }
    ReplacementState& state = replacement();
    if (movie_play(reel)) {
        state.last_replaced_level = static_cast<int32_t>(level);
        // The clock is read after movie_play returns, so the reel's running time does not use up
        // the five seconds.
        state.last_replacement_ms = movie_tick_ms();
        movie_trace_event("replacement-complete", level, 0);
        return CinematicDecision::replaced;
    }
    // A failed reel must not count as shown, or a repeated request could be suppressed although
    // the player saw nothing.
    movie_forget_last_replacement();
    movie_trace_event("native-replacement-failed", level, 0);
    return CinematicDecision::play_game_scene;
}

// Despite its name this does more than trace: the store into the frame counter is what lets
// finish_game_scene end the scene with one step.
void movie_trace_retail_initialized(uint8_t* rdram) {
    recomp::store_u32(rdram, generated::levels::scene::frame, scene_last_frame);
    const uint32_t level = recomp::load_u32(rdram, current_level);
    movie_trace_event("retail-initialized-immediate-transition", level, 0);
    std::fprintf(stderr, "[ps1-movie] initialized retail state for immediate transition, level %u\n", level);
}

void movie_forget_last_replacement() {
    replacement().last_replaced_level = -1;
    replacement().last_replacement_ms = 0;
}

// Returns 0 with the context's result untouched when the game should go on with its own scene, and
// 1 when the request has been dealt with.
uint32_t movie_on_cinematic_request(uint8_t* rdram, recomp_context* ctx) {
    const CinematicDecision decision = movie_handle_cinematic_request(rdram, ctx);
    if (decision == CinematicDecision::play_game_scene) {
        return 0;
    }
    // A duplicate skips this step: its scene was already started and ended by the first request,
    // and doing so again would run the game's transition twice.
    if (decision == CinematicDecision::replaced) {
        finish_game_scene(rdram, ctx, recomp::argument(rdram, ctx, 0));
    }
    recomp::set_result(ctx, 1);
    return 1;
}

void movie_on_mission_transition_reset(uint8_t* rdram) {
    const uint32_t pressed = first_pressed_buttons();
    // The mask clears bits 0x8000 and 0x1000, A and Start on the Nintendo 64 pad, and keeps the
    // rest: 0x9040 becomes 0x0040. A press left over from the old mission then cannot act on the
    // next one.
    recomp::store_u16(rdram, pressed, recomp::load_u16(rdram, pressed) & 0x6FFF);
    movie_forget_last_replacement();
    movie_trace_event("mission-transition-reset", recomp::load_u32(rdram, current_level), 0);
}

bool movie_play_intro() {
    return cinematics_can_play() && movie_play(intro_movie);
}

}  // namespace host
