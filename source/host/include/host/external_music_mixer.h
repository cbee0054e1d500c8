#pragma once
// The external music mixer: the one cue of replacement music from a disc that plays at a time,
// added (looped, resampled and faded) into every buffer of the game's sound before the host
// audio output queues it. The external-music worker installs and stops cues; the audio output
// mixes on the game's audio manager thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "host/decoded_audio.h"

namespace host {

// Headroom of the music under the game's own sound at full volume.
inline constexpr float external_music_headroom = 0.75f;

// The cue that plays. A cue is present while it holds at least one frame and its rate is not 0.
struct ExternalMusicCue {
    uint32_t rate = 0;             // frames per second of the cue; 0 = no cue
    std::vector<int16_t> samples;  // the whole track, interleaved stereo
    uint32_t track = 0;            // the game's track number the cue replaces
    uint32_t source = 0;           // 1 Dreamcast, 2 PlayStation, 0 none
    float gain = 1.0f;             // the requester's gain, clamped to 0..2 when used
    float track_gain = 1.0f;       // the disc table's gain of the track
    double position = 0.0;         // read position in cue frames, within [0, frame count)
    float level = 0.0f;            // current fade level
    float target = 0.0f;           // level the fade moves towards
    uint64_t steps = 0;            // output frames left in the current fade
    int32_t pending_fade_ms = -1;  // a fade time not yet turned into steps; -1 = none
    bool stopping = false;         // release the cue once the level has fallen to silence
};

class ExternalMusicMixer {
public:
    // Adds the cue into `frames` (interleaved stereo, modified in place) at `output_rate`.
    // Nothing happens for a null buffer, no frames or a zero rate.
    void mix(int16_t* frames, size_t frame_count, uint32_t output_rate);

    // The game's music volume setting 0..10 (clamped); the music plays at a tenth of it.
    void set_volume_level(int32_t level);
    // The volume factor the music plays at: the setting / 10.
    float volume_factor() const {
        return volume_factor_.load();
    }

    // Makes `audio` the cue (its samples are moved in), cutting off the one that played; it
    // starts from its first frame, fading in over `fade_ms` when that is positive.
    void install(DecodedAudio audio, uint32_t track, uint32_t source, float gain, float track_gain, int32_t fade_ms);
    // Fades the cue out over `fade_ms` of output and then releases it; at once for 0 or less.
    void stop(int32_t fade_ms);

    // Whether the cue of `source` and `track` plays (present and not stopping).
    bool is_playing(uint32_t source, uint32_t track) const;
    // Sets the gain of the cue of `source` and `track` when it plays; whether it did.
    bool update_gain_if_playing(uint32_t source, uint32_t track, float gain);

private:
    bool playing(uint32_t source, uint32_t track) const;  // under the mutex
    void release_cue();                                   // under the mutex
    void start_pending_fade(uint32_t output_rate);        // under the mutex
    float amplitude() const;                              // under the mutex

    mutable std::mutex mutex_;
    ExternalMusicCue cue_;
    std::atomic<float> volume_factor_{0.5f};  // written without the mutex
};

// The process's mixer, which the host audio output mixes from.
ExternalMusicMixer& external_music_mixer();

// Adds the process's external music into a buffer of the game's sound (the audio output's call).
void external_music_mix(int16_t* frames, size_t frame_count, uint32_t output_rate);

}  // namespace host
