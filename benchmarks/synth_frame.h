#pragma once
// The synthesizer frame benchmarks' goal: a frame's command list and its audio task together run
// at least 200 times faster than the frame plays, on one core.
namespace korvel_bench {

inline constexpr double synth_frame_real_time_goal = 200;

// Prints how many times faster than real time the list and its task ran (the frame's playing
// time over their time together), with the goal and whether it is met.
void print_synth_frame_goal(double list_and_task_ns);

}  // namespace korvel_bench
