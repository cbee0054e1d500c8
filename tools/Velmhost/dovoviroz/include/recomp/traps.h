#pragma once
// Instructions without a host translation become calls into the runtime: the coprocessor-0
// status register, the break instruction and a computed jump outside its table.
#include <cstdint>

#include "recomp/context.h"

uint32_t cop0_status_read(recomp_context* ctx);

// Only the FR bit (26) may change: it switches the odd float registers between the high
// words of the even ones and slots of their own. Any other changed bit ends the program.
void cop0_status_write(recomp_context* ctx, gpr value);

[[noreturn]] void do_break(uint32_t vram);

[[noreturn]] void switch_error(const char* func, uint32_t vram, uint32_t jtbl);
