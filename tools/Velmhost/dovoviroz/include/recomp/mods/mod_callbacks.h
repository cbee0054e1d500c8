#pragma once
// A mod function registered to run when something happens in the game (a hooked function is
// entered or returns, an event is raised), and the order such callbacks run in.
#include <cstdint>
#include <variant>
#include <vector>

#include "recomp/context.h"
#include "recomp/mods/mod_code_handle.h"

namespace recomp::mods {

class ModSupport;

struct ModCallback {
    uint64_t mod_index = 0;  // the owning mod's index among the opened mods
    ModFunctionRef function;
};

// Calls the function with the console memory base and the register file; a reference that
// holds no function raises std::bad_variant_access.
inline void call_mod_function(const ModFunctionRef& function, uint8_t* rdram, recomp_context* ctx) {
    std::get<recomp_func_t*>(function)(rdram, ctx);
}

enum class ModOrderDirection {
    ascending,
    descending
};

// Orders the callbacks by their mod's place in the mod order (`get_mod_order_index_at`,
// compared unsigned, so a mod outside the order comes last when ascending). Callbacks of one
// mod keep no particular order among themselves.
void sort_by_mod_order(std::vector<ModCallback>& callbacks, ModSupport& manager, ModOrderDirection direction);

}  // namespace recomp::mods
