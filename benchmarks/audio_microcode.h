#pragma once
// The floor of the audio task benchmark: the playing time of the frame its list makes.
namespace korvel_bench {

inline constexpr double audio_frame_samples = 552;
inline constexpr double audio_output_rate = 22050;
inline constexpr double audio_frame_playing_time_ns = audio_frame_samples / audio_output_rate * 1e9;  // 25 ms

}  // namespace korvel_bench
