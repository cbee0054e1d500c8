#pragma once
// The figures the benchmarks collect, each with the floor it is printed beside.
#include <string>
#include <vector>

namespace korvel_bench {

struct Comparison {
    std::string figure;  // what is measured, with its unit
    double value;
    std::string floor;  // the floor it is compared with
    double floor_value;
};

// Adds a line of the summary printed after the benchmarks.
void compare(const std::string& figure, double value, const std::string& floor, double floor_value);
// Prints every comparison as "figure  value  floor  floor value  ratio".
void print_comparisons();

// The name Google Benchmark gives the median of a benchmark run `runs` times.
std::string median_of(const char* benchmark, int runs);

}  // namespace korvel_bench
