#pragma once
// The Timer Thread's own record of the armed timers, in the order they fire: by fire time,
// then by timer address. It keeps a copy of each timer's values, so no ordering key changes
// while it is in the set.
#include <cstdint>
#include <set>
#include <unordered_map>
#include <utility>

namespace osrt {

struct ArmedTimer {
    uint64_t fire_time;
    uint64_t interval;
    uint32_t queue;
    uint32_t message;
};

// The armed timers, in the order they fire. Owned by the Timer Thread alone.
class TimerSchedule {
public:
    // Arming a timer that is already armed replaces it.
    void add(uint32_t timer, const ArmedTimer& armed) {
        remove(timer);
        armed_.emplace(timer, armed);
        order_.emplace(armed.fire_time, timer);
    }

    void remove(uint32_t timer) {
        auto found = armed_.find(timer);
        if (found != armed_.end()) {
            order_.erase({found->second.fire_time, timer});
            armed_.erase(found);
        }
    }

    bool empty() const {
        return order_.empty();
    }

    std::pair<uint32_t, ArmedTimer> earliest() const {
        uint32_t timer = order_.begin()->second;
        return {timer, armed_.at(timer)};
    }

private:
    std::set<std::pair<uint64_t, uint32_t>> order_;  // (fire time, timer address)
    std::unordered_map<uint32_t, ArmedTimer> armed_;
};

}  // namespace osrt
