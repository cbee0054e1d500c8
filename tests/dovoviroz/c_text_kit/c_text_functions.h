#pragma once
// The functions of the compiled C text of the MIPS corpus, by console address, and of the random
// sequences (defined by the texts, see c_text_kit.h).
#include <cstdint>

#include "recomp/context.h"

extern "C" {
struct CTextFunction {
    uint32_t vram;
    recomp_func_t* function;
};
extern const CTextFunction c_text_functions[];
extern const unsigned c_text_function_count;
// The random sequences compared with an outside MIPS core, the first of them
// (support/mips_sequences.h): sequence n is c_text_sequences[n - 1].
extern recomp_func_t* const c_text_sequences[];
}
