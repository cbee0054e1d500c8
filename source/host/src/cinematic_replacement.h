#pragma once
// The mission cinematics: the PlayStation reel of each level, the decision whether a scene the
// game starts is replaced by its reel, and the guard against replaying a reel at once. The hooks
// the game's code calls are declared in host/enhancement_discs.h.
#include <cstdint>
#include <string_view>

#include "recomp/context.h"

namespace host {

inline constexpr std::string_view intro_movie = "/MOVIES/ZINTRO.STR";

// The reel that opens `level`'s mission; empty when it has none (and for every level past 16).
std::string_view movie_reel_for_level(uint32_t level);

// What the game does with a scene request.
enum class CinematicDecision : uint32_t {
    play_game_scene = 0,      // the game plays its own scene
    replaced = 1,             // the reel was shown in its place
    suppressed_duplicate = 2  // the level's reel was shown moments ago: no scene at all
};

// The decision for the request record in a0 (its scene index at +4) in the current level; plays
// the reel when it replaces the scene. Every outcome is written to the cinematic trace.
CinematicDecision movie_handle_cinematic_request(uint8_t* rdram, recomp_context* ctx);

// Puts the scene just started into its last frame (the frame counter at 100) and records it.
void movie_trace_retail_initialized(uint8_t* rdram);

// Forgets the last replaced level, as a mission transition does (also for tests).
void movie_forget_last_replacement();

}  // namespace host
