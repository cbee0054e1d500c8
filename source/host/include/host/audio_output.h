#pragma once
// The host audio output: what the runtime's audio glue calls, and the output's backend choice.
#include <cstdint>

namespace host {

// Appends `count` 16-bit samples (as they lie in console memory) to the output, with the
// external music mixed in.
void queue_audio_samples(int16_t* samples, uint32_t count);

// Stereo frames still queued at the output device (0 when none is open).
uint64_t get_audio_frames_remaining();

// The game's output rate; a change reopens the device for it.
void host_set_audio_frequency(uint32_t frequency);

// The output backend (0 WASAPI, 1 DirectSound); taken only while no output device is open yet.
void audio_set_backend(int32_t backend);

}  // namespace host
