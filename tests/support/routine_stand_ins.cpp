/*
 * Answers calls to routines that have no built body with a chosen v0 and keeps a log of them. A
 * test registers replies first and then runs its code. The runtime hook ends in run(), which finds
 * the reply by address, decodes the arguments by its signature, logs the call, sets the result and
 * last runs the optional action. The mutex guards the log but not the replies, so register these
 * before other threads can call in.
 */
#include "support/routine_stand_ins.h"

#include <mutex>

#include <gtest/gtest.h>

#include "recomp/calls.h"

namespace test_support {

std::vector<uint32_t> argument_words(const uint8_t* rdram, const recomp_context* ctx, std::string_view signature) {
    using recomp::convention::Kind;
    std::vector<Kind> kinds;
    for (char letter : signature) {
        switch (letter) {
            case 'w':
                kinds.push_back(Kind::word);
                break;
            case 'f':
                kinds.push_back(Kind::single);
                break;
            case 'd':
                kinds.push_back(Kind::pair_double);
                break;
            case 'l':
                kinds.push_back(Kind::pair_word);
                break;
            default:
                ADD_FAILURE() << "unknown argument letter '" << letter << "' in " << signature;
                return {};
        }
    }
    std::vector<recomp::convention::Placement> placements(kinds.size());
    recomp::convention::place_kinds(kinds.data(), kinds.size(), placements.data());
    std::vector<uint32_t> words;
    for (const recomp::convention::Placement& at : placements) {
        // Register number 0 means the argument was not placed in a float register and is read by
        // its slot instead.
        if (at.float_register != 0) {
            // Counts from f0, so the context must keep its float registers contiguous and in
            // order.
            uint64_t bits = (&ctx->f0)[at.float_register].u64;
            if (at.kind == Kind::single) {
                words.push_back(static_cast<uint32_t>(bits));
            } else {
                words.push_back(static_cast<uint32_t>(bits >> 32));
                words.push_back(static_cast<uint32_t>(bits));
            }
        } else {
            words.push_back(recomp::argument(rdram, ctx, at.slot));
            // A 64-bit value fills two successive slots, high word first.
            if (at.kind == Kind::pair_double || at.kind == Kind::pair_word) {
                words.push_back(recomp::argument(rdram, ctx, at.slot + 1));
            }
        }
    }
    return words;
}

RoutineStandIns::RoutineStandIns() : previous_(recomp::install_pending_stand_in(this)) {
    EXPECT_EQ(previous_, nullptr) << "another stand-in set is still installed";
}

// Puts back whatever the constructor found installed.
RoutineStandIns::~RoutineStandIns() {
    recomp::install_pending_stand_in(previous_);
}

// Two stack arguments give the signature "wwwwww".
void RoutineStandIns::stand_in_for(uint32_t address, uint32_t result, unsigned stack_arguments) {
    stand_in_taking(address, std::string(4 + stack_arguments, 'w'), result);
}

// Replaces the whole reply, including an action set earlier, so on_call has to come after this.
void RoutineStandIns::stand_in_taking(uint32_t address, std::string_view signature, uint32_t result) {
    replies_[address] = Reply{result, std::string(signature), {}};
}

void RoutineStandIns::on_call(uint32_t address, std::function<void(uint8_t* rdram, recomp_context* ctx)> action) {
    replies_.at(address).action = std::move(action);
}

std::vector<StandInCall> RoutineStandIns::calls() const {
    std::lock_guard lock(calls_mutex_);
    return calls_;
}

std::vector<StandInCall> RoutineStandIns::calls_to(uint32_t address) const {
    std::lock_guard lock(calls_mutex_);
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
    // Arguments are read before the result and the action can change registers or memory.
    StandInCall call{address, argument_words(rdram, ctx, reply->second.signature)};
    {
        std::lock_guard lock(calls_mutex_);
        calls_.push_back(std::move(call));
    }
    recomp::set_result(ctx, reply->second.result);
    if (reply->second.action) {
        reply->second.action(rdram, ctx);
    }
    return true;
}

}  // namespace test_support
