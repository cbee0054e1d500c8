#pragma once
// One sound clip at a time, played from a WAV file held in memory on the default playback
// device, beside whatever else plays. Every call is safe from any thread.
#include <cstdint>
#include <span>

namespace platform {

// Stops the clip playing now, if any, and starts `wav` (copied); returns at once. False when the
// bytes are not a WAV file the system plays or no device opens.
bool play_sound_clip(std::span<const uint8_t> wav);

// Stops the clip playing now; nothing when none plays.
void stop_sound_clip();

// Whether a clip was started and not stopped since (it may have played to its end).
bool sound_clip_started();

}  // namespace platform
