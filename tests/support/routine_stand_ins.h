#pragma once
// Stand-ins for routines that are not built yet, so that a test can run a built routine that
// calls them: each call to a stood-in routine is recorded (a0..a3 and the stack words asked
// for) and returns the chosen v0. Calls of built routines are not affected, and a pending
// routine without a stand-in still ends the program.
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "recomp/context.h"
#include "recomp/routines.h"

namespace test_support {

struct StandInCall {
    uint32_t address = 0;
    std::vector<uint32_t> arguments;  // a0..a3, then the stack words of arguments 4, 5, ...
};

// Installed for its lifetime; one at a time.
class RoutineStandIns final : public recomp::PendingRoutineStandIn {
public:
    RoutineStandIns();
    ~RoutineStandIns();
    RoutineStandIns(const RoutineStandIns&) = delete;
    RoutineStandIns& operator=(const RoutineStandIns&) = delete;

    // From now on the pending routine at `address` returns `result` in v0 and records its
    // four register arguments and `stack_arguments` stack words.
    void stand_in_for(uint32_t address, uint32_t result = 0, unsigned stack_arguments = 0);
    // From now on a call of the stood-in routine at `address` also runs `action` on the calling
    // thread, after the call is recorded and v0 is set (for a routine that never returns, say).
    void on_call(uint32_t address, std::function<void(uint8_t* rdram, recomp_context* ctx)> action);

    // Every recorded call, in call order.
    const std::vector<StandInCall>& calls() const { return calls_; }
    std::vector<StandInCall> calls_to(uint32_t address) const;

    bool run(uint32_t address, uint8_t* rdram, recomp_context* ctx) override;

private:
    struct Reply {
        uint32_t result;
        unsigned stack_arguments;
        std::function<void(uint8_t* rdram, recomp_context* ctx)> action;
    };
    std::map<uint32_t, Reply> replies_;
    std::vector<StandInCall> calls_;
    recomp::PendingRoutineStandIn* previous_;
};

}  // namespace test_support
