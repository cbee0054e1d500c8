#pragma once
// For hook and event tests: host functions registered as mod callbacks that record what they
// saw and then disturb the register file and console memory, and a mod manager whose mod order
// differs from the order of the mods' indices.
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "mod_context_fixture.h"
#include "recomp/context.h"
#include "recomp/memory.h"
#include "recomp/mods/mod_context.h"

namespace test_support {

// Each recording callback writes its number to the word at this address plus 4 times it.
inline constexpr uint32_t callback_marks = 0x80100000;

struct CallbackCall {
    int callback;
    uint64_t a0;  // as the callback found it
    bool operator==(const CallbackCall&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const CallbackCall& call) {
        return out << "callback " << call.callback << " a0 0x" << std::hex << call.a0 << std::dec;
    }
};

inline std::vector<CallbackCall>& callback_calls() {
    static std::vector<CallbackCall> calls;
    return calls;
}

// Records its number and a0, then overwrites a0, v0 and f0 and leaves its mark in memory.
template <int Number>
void recording_callback(uint8_t* rdram, recomp_context* ctx) {
    callback_calls().push_back({Number, ctx->r4});
    ctx->r4 = 0xBAD00000 + Number;
    ctx->r2 = 0xBAD10000 + Number;
    ctx->f0.u64 = 0xBAD20000 + Number;
    recomp::store_u32(rdram, callback_marks + 4 * Number, Number);
}

// Three opened mods with indices 0, 1, 2 in the mod order 2, 0, 1.
struct OrderedMods {
    OrderedMods() {
        for (const char* id : {"first.index", "second.index", "third.index"}) {
            add_opened_mod(manager, {.mod_id = id, .root_path = std::string("/mods/") + id});
        }
        recomp::mods::ModContextTestAccess::set_order(manager, {2, 0, 1});
    }
    recomp::mods::ModContext manager;
};

}  // namespace test_support
