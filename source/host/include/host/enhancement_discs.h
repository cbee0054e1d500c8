#pragma once
// Enhancement media from the user's PlayStation and Dreamcast discs: the disc scan with the
// external-music worker it starts, the music source of a run, and the cinematics player.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/window.h"
#include "recomp/context.h"

namespace host {

// What the disc scan found ready, as the options overlay reads it.
struct EnhancementDiscStatus {
    bool dreamcast_music = false;
    bool dreamcast_effects = false;
    bool playstation_music = false;
    bool playstation_cinematics = false;
    std::filesystem::path dreamcast_image{};    // the chosen Dreamcast image; empty when none
    std::filesystem::path playstation_image{};  // the chosen PlayStation image; empty when none
    std::string summary{};                      // one line on what was found, for the options screen
};

// A copy of what the disc scan found (any thread).
EnhancementDiscStatus get_enhancement_disc_status();

// The music source in effect for a setting (0 N64, 1 Dreamcast, 2 PlayStation, 3 automatic)
// with the discs in `status`: a disc source only while its music is ready, automatic the best
// one ready (Dreamcast, then PlayStation), otherwise 0.
int32_t resolve_music_source(int32_t setting, const EnhancementDiscStatus& status);

// Whether cinematics can be shown: an FFmpeg executable was found and the overlay window exists.
bool movie_is_available();

// Looks for the game's disc images among `disc_paths` and then in `folders` (not recursively),
// prints a line for each image of the game it recognises, records which features are ready and
// starts the external-music worker when an image was chosen. Once, at start-up.
void scan_enhancement_discs(const std::vector<std::filesystem::path>& folders,
                            const std::vector<std::filesystem::path>& disc_paths);

// The music source of this run: 0 the cartridge's, 1 Dreamcast, 2 PlayStation, 3 automatic
// (larger values become 3). Stops the external music when no source then serves it.
void set_music_source(int32_t setting);
// The source that serves the game's music now (0 none, 1 Dreamcast, 2 PlayStation).
int32_t current_music_source();

// Asks the external music to serve the game's request for `track` (0 stops) with a fade of
// `fade_ms` and the host's gain for the track: true when an external source now serves it (the
// game's own music must then stay silent), false when the game is to play its own track.
bool external_music_request(uint32_t track, int32_t fade_ms, float gain);
// Cancels a pending request and stops the external music, fading out over `fade_ms` of output
// (at once for 0 or less).
void external_music_stop(int32_t fade_ms);
void external_music_stop_now();

// The game's music-volume setting, clamped to 0..10; the external music plays at a tenth of it.
void external_music_set_volume_level(int32_t level);

// Settings queries of the external music (nothing in the program asks them): the volume factor
// (volume level / 10), the stored music source setting, and the level a cue of `cue_gain` plays at
// (volume factor x 0.75 x the gain clamped to 0..2).
float get_external_music_volume();
int32_t get_music_source_setting();
float external_music_cue_gain(float cue_gain);

// Switches the PlayStation mission cinematics on or off for this run.
void set_playstation_cinematics(bool enabled);

// The volume of the cinematics' soundtracks, clamped to 0..100.
void set_cinematic_volume(int32_t volume);

// Finds the FFmpeg executable (`ffmpeg_path` is empty when none was given) and opens the
// cinematic trace.
void movie_init(const std::filesystem::path& ffmpeg_path);

// Plays the opening PlayStation cinematic when cinematics are on and one can be played;
// returns when it has ended or was skipped, at once when none plays: whether a frame was shown.
bool movie_play_intro();

// Creates the hidden overlay window the cinematics are shown in, above the game window.
void movie_create_overlay_window(const platform::NativeWindow& game_window);

// Shows the cinematic overlay while a cinematic plays and hides it afterwards. Every update of
// the main window, main thread.
void movie_update_overlay();

// The game's mission transition (hook at the start of its transition reset): forgets the last
// replaced cinematic and clears the A and Start bits of the game's pressed buttons.
void movie_on_mission_transition_reset(uint8_t* rdram);

// The game's start-scene action (hook at its start, with its registers): plays the cinematic that
// replaces the requested scene, when there is one, and then puts the game into its state after
// the scene; non-zero when it did, 0 to let the game play its own scene.
uint32_t movie_on_cinematic_request(uint8_t* rdram, recomp_context* ctx);

// At-exit handlers: stop and join the external-music worker; stop a cinematic soundtrack.
void stop_external_music_worker();
void stop_cinematic_soundtrack();

}  // namespace host
