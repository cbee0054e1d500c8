#pragma once
#include <string>

namespace korvel_bench {

// Runs the test host headless on `cartridge` for `seconds` in a fresh folder and measures its
// CPU time per wall second and its wake-ups (voluntary context switches of all its threads) per
// second, beside the wake-ups the runtime's fixed waits imply.
void measure_headless_run(const std::string& test_host, const std::string& cartridge, int seconds);

}  // namespace korvel_bench
