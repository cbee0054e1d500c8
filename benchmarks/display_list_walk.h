#pragma once
// The display-list walk's figures: its median beside its two floors' medians, and the walk beside
// the bare decode when the two run in turn.
#include <map>
#include <string>

namespace korvel_bench {

// From the benchmarks' CPU times (ns by name): the walk's median beside the switch floor's and the
// bare decode's, and the medians of the walk and the bare decode run in turn, added to the
// summary.
void compare_display_list_walk(const std::map<std::string, double>& cpu_nanoseconds);
// The line saying how far the walk is from its goal: the median ratio of the runs in turn.
void print_display_list_walk_goal();

}  // namespace korvel_bench
