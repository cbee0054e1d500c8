#pragma once
// The weapon shot (func_8006BB44) runs as built under the tests of its callers; a watch shows
// each round it fires in its place among the logged calls.
#include <cstdint>
#include <string>
#include <vector>

#include "call_log.h"
#include "recomp/memory.h"

namespace generated_test {

// From now on `log` notes "shot <weapon>" in its place among the calls each time one of
// `weapons` fires a round (the shot sets the weapon's flag bit 20, which the watch clears
// again so that the next round shows too).
inline void watch_shots(CallLog& log, uint8_t* rdram, const std::vector<uint32_t>& weapons) {
    constexpr uint32_t flags = 0x50;
    constexpr uint32_t shot_fired = 0x00100000;
    log.watch([rdram, weapons](std::vector<std::string>& lines) {
        for (uint32_t weapon : weapons) {
            uint32_t word = recomp::load_u32(rdram, weapon + flags);
            if ((word & shot_fired) != 0) {
                lines.push_back("shot " + hex(weapon));
                recomp::store_u32(rdram, weapon + flags, word & ~shot_fired);
            }
        }
    });
}

// The "shot" lines of `lines`.
inline std::vector<std::string> shot_lines(const std::vector<std::string>& lines) {
    std::vector<std::string> shots;
    for (const std::string& line : lines) {
        if (line.rfind("shot ", 0) == 0) {
            shots.push_back(line);
        }
    }
    return shots;
}

}  // namespace generated_test
