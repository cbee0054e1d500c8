#pragma once
// The lookup every call through a pointer makes: the host function at a console address, read
// from the function map inline (two dependent loads). Routine files include this header alone;
// recomp/overlays.h, with the section tables and mod loading's lookups, includes it too.
#include <cstdint>

#include "recomp/context.h"
#include "recomp/function_map.h"

namespace recomp::overlays {

// Every routine at the address it is entered at: the game's loaded sections and the patches.
// Rebuilt by init_overlays and load_overlay while no console thread runs; read without a lock.
extern FunctionMap function_map;
// Ends the program as an unresolved indirect call does: the address, the memory dump and the
// calling stack.
[[noreturn]] void report_failed_lookup(uint32_t address);

// The host function at a console address. An address without a function ends the program
// with a memory dump and the calling stack.
inline recomp_func_t* get_function(uint32_t address) {
    if (recomp_func_t* function = function_map.find(address)) [[likely]] {
        return function;
    }
    report_failed_lookup(address);
}

}  // namespace recomp::overlays
