#pragma once
// The floor of the audio task benchmarks: the playing time of the frame their lists make; and the
// microcode data their tasks run with.
namespace korvel_bench {

inline constexpr double audio_frame_samples = 552;
inline constexpr double audio_output_rate = 22050;
inline constexpr double audio_frame_playing_time_ns = audio_frame_samples / audio_output_rate * 1e9;  // 25 ms

// Writes the microcode data into the signal processor's data memory: the dispatch table, the
// nibble set, the constant vectors and a filter table, as a game might ship them (the real
// values come from the cartridge).
void plant_microcode_data();

}  // namespace korvel_bench
