#pragma once
// The floor of the audio task benchmarks: the playing time of the frame their lists make; and the
// microcode data their tasks run with.
#include <map>
#include <string>

namespace korvel_bench {

inline constexpr double audio_frame_samples = 552;
inline constexpr double audio_output_rate = 22050;
inline constexpr double audio_frame_playing_time_ns = audio_frame_samples / audio_output_rate * 1e9;  // 25 ms

// Writes the tests' microcode data image into the signal processor's data memory: the dispatch
// table, the nibble set, the constant vectors and a filter table, as a game might ship them (the
// real values come from the cartridge).
void plant_microcode_data();

// From the benchmarks' CPU times (ns by name): the audio task's median beside the frame's
// playing time and beside its SIMD floor's median, added to the summary; and the line saying how
// far each is from its goal.
void compare_audio_task(const std::map<std::string, double>& cpu_nanoseconds);
void print_audio_task_goal(const std::map<std::string, double>& cpu_nanoseconds);

}  // namespace korvel_bench
