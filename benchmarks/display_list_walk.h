#pragma once
// The display-list walk's figures: its median beside its two floors' medians.
#include <map>
#include <string>

namespace korvel_bench {

// From the benchmarks' CPU times (ns by name): the walk's median beside the switch floor's and the
// bare decode's, added to the summary; and the line saying how far it is from its goal.
void compare_display_list_walk(const std::map<std::string, double>& cpu_nanoseconds);
void print_display_list_walk_goal(const std::map<std::string, double>& cpu_nanoseconds);

}  // namespace korvel_bench
