#include "support/routine_stand_ins.h"

#include <gtest/gtest.h>

#include "recomp/calls.h"

namespace test_support {

RoutineStandIns::RoutineStandIns() : previous_(recomp::install_pending_stand_in(this)) {
    EXPECT_EQ(previous_, nullptr) << "another stand-in set is still installed";
}

RoutineStandIns::~RoutineStandIns() { recomp::install_pending_stand_in(previous_); }

void RoutineStandIns::stand_in_for(uint32_t address, uint32_t result, unsigned stack_arguments) {
    replies_[address] = Reply{result, stack_arguments, {}};
}

void RoutineStandIns::on_call(uint32_t address, std::function<void(uint8_t* rdram, recomp_context* ctx)> action) {
    replies_.at(address).action = std::move(action);
}

std::vector<StandInCall> RoutineStandIns::calls_to(uint32_t address) const {
    std::vector<StandInCall> matching;
    for (const StandInCall& call : calls_) {
        if (call.address == address) {
            matching.push_back(call);
        }
    }
    return matching;
}

bool RoutineStandIns::run(uint32_t address, uint8_t* rdram, recomp_context* ctx) {
    auto reply = replies_.find(address);
    if (reply == replies_.end()) {
        return false;
    }
    StandInCall call{address, {}};
    for (unsigned n = 0; n < 4 + reply->second.stack_arguments; ++n) {
        call.arguments.push_back(recomp::argument(rdram, ctx, n));
    }
    calls_.push_back(std::move(call));
    recomp::set_result(ctx, reply->second.result);
    if (reply->second.action) {
        reply->second.action(rdram, ctx);
    }
    return true;
}

}  // namespace test_support
