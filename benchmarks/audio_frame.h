#pragma once
// The whole audio frame benchmark's goal: the music player's ticks, the frame's command list and
// its audio task together run at least 200 times faster than the frame plays, on one core.
namespace korvel_bench {

inline constexpr double audio_frame_real_time_goal = 200;

// Prints how many times faster than real time the whole frame ran (its playing time over its
// time), with the goal and whether it is met.
void print_audio_frame_goal(double frame_ns);

}  // namespace korvel_bench
