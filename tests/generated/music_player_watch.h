#pragma once
// The music player as the game's code that calls it sees it, for tests that do not run its
// initialisation: a player planted the way the initialisation leaves it (free channels, an empty
// request ring, a default effect bank), and a watch that logs what the player's built interface
// does to its channels, in its place among the other lines of a call log:
//   "effect <number> of <bank> handle <h> volume <v> pan <p> priority <p>"  an effect started
//   "song <record> handle <h>"                                              a song set up
//   "stop <h> fade <f>"                                                     a handle's channels stopping
//   "volume <h> <v>", "pan <h> <p>", "pitch <h> <float bits>"               a handle's channels changed
//                                                                           (a pitch offset also when set since the
//                                                                           start)
// (values in hexadecimal; one line per handle for what all its channels do at once).
#include <cstdint>
#include <string>
#include <vector>

#include "call_log.h"
#include "recomp/context.h"

namespace generated_test {

// Where the planted player keeps its channels (4 unvoiced, 16 voiced), its request ring and its
// default effect bank (every effect of priority 0 with one sequence, which the player never
// reads: no tick runs).
inline constexpr uint32_t planted_player_channels = 0x80700000;
inline constexpr uint32_t planted_player_channel_count = 20;
inline constexpr uint32_t planted_player_ring = 0x80702000;
inline constexpr uint32_t planted_effect_bank = 0x80703000;

void plant_music_player(uint8_t* rdram, recomp_context* ctx);
// Watches the planted player in `log`; plants it first.
void watch_music_player(CallLog& log, const uint8_t* rdram);
void plant_watched_music_player(CallLog& log, uint8_t* rdram, recomp_context* ctx);
// Channel `c` of the planted player plays under `handle` (a song's track still sounding).
void keep_playing(uint8_t* rdram, uint32_t c, uint32_t handle);
// The channels of `handle` end, as the player's tick ends a finished sound (its handle and read
// pointer cleared).
void end_playing(uint8_t* rdram, uint32_t handle);
// Every channel of the planted player ends its sound (its handle stays, so the next start on it
// shows), as sounds end between a test's steps.
void end_planted_sounds(uint8_t* rdram);
// Whether `line` is one of the watch's lines.
bool is_player_line(const std::string& line);
// The "effect" lines among `lines`, and their effect numbers, in order.
std::vector<std::string> effect_lines(const std::vector<std::string>& lines);
std::vector<uint32_t> effects_started(const std::vector<std::string>& lines);

}  // namespace generated_test
