/*
 * Gathers measured figures in one process-wide list and prints them as a table in the order they
 * were added. Both functions hold the same mutex, and printing leaves the list as it was.
 */
#include "floors.h"

#include <cstdio>
#include <mutex>

namespace korvel_bench {
namespace {

std::mutex comparisons_lock;
std::vector<Comparison> comparisons;

}  // namespace

void compare(const std::string& figure, double value, const std::string& floor, double floor_value) {
    std::lock_guard lock(comparisons_lock);
    comparisons.push_back({figure, value, floor, floor_value});
}

void print_comparisons() {
    std::lock_guard lock(comparisons_lock);
    std::printf("\n%-46s %12s   %-40s %12s %8s\n", "figure", "value", "floor", "floor", "ratio");
    for (const Comparison& c : comparisons) {
        // A zero floor prints as ratio 0 instead of dividing; 6 against 4 prints 1.50x.
        double ratio = c.floor_value != 0 ? c.value / c.floor_value : 0;
        std::printf("%-46s %12.3f   %-40s %12.3f %7.2fx\n", c.figure.c_str(), c.value, c.floor.c_str(), c.floor_value,
                    ratio);
    }
}

std::string median_of(const char* benchmark, int runs) {
    // "BM_X" with 5 runs gives "BM_X/repeats:5_median".
    return std::string(benchmark) + "/repeats:" + std::to_string(runs) + "_median";
}

}  // namespace korvel_bench
