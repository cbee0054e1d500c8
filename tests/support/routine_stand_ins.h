#pragma once
// Stand-ins for routines that are not built yet, so that a test can run a built routine that
// calls them: each call to a stood-in routine is recorded (the arguments the routine takes) and
// returns the chosen v0. Calls of built routines are not affected, and a pending routine without
// a stand-in still ends the program.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "recomp/context.h"
#include "recomp/routines.h"

namespace test_support {

// What a routine takes, one letter per argument in order: 'w' a 32-bit word, 'f' a float,
// 'd' a double, 'l' a 64-bit integer; the arguments are found where the calling convention puts
// them. They are recorded as the words of their values: a float as its bits, a double or a
// 64-bit integer as two words, high word first.
std::vector<uint32_t> argument_words(const uint8_t* rdram, const recomp_context* ctx, std::string_view signature);

struct StandInCall {
    uint32_t address = 0;
    std::vector<uint32_t> arguments;  // the words of the arguments, in order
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
    // The same for a routine whose arguments `signature` gives (see argument_words).
    void stand_in_taking(uint32_t address, std::string_view signature, uint32_t result = 0);
    // From now on a call of the stood-in routine at `address` also runs `action` on the calling
    // thread, after the call is recorded and v0 is set (for a routine that never returns, say).
    void on_call(uint32_t address, std::function<void(uint8_t* rdram, recomp_context* ctx)> action);

    // Every recorded call, in call order (console threads may record calls meanwhile).
    std::vector<StandInCall> calls() const;
    std::vector<StandInCall> calls_to(uint32_t address) const;

    bool run(uint32_t address, uint8_t* rdram, recomp_context* ctx) override;

private:
    struct Reply {
        uint32_t result;
        std::string signature;
        std::function<void(uint8_t* rdram, recomp_context* ctx)> action;
    };
    std::map<uint32_t, Reply> replies_;
    mutable std::mutex calls_mutex_;
    std::vector<StandInCall> calls_;
    recomp::PendingRoutineStandIn* previous_;
};

}  // namespace test_support
