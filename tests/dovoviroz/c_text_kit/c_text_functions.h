#pragma once
// The functions of the compiled C text of the MIPS corpus, by console address (defined by the
// text, see c_text_kit.h).
#include <cstdint>

#include "recomp/context.h"

extern "C" {
struct CTextFunction {
    uint32_t vram;
    recomp_func_t* function;
};
extern const CTextFunction c_text_functions[];
extern const unsigned c_text_function_count;
}
