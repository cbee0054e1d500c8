#pragma once
// Routines that generated code calls for the float-to-integer conversions the host has no single
// instruction for, and for the floating-point control register's rounding mode. Each takes one
// argument and keeps no state.
//
// A value outside the integer type (or NaN) converts to the type's lowest value, as the host's
// own truncating conversions give it.
#include <cstdint>

namespace Zentrock {

int64_t ceil_d_to_l(double value);
int64_t ceil_s_to_l(float value);
int32_t ceil_d_to_w(double value);
int32_t ceil_s_to_w(float value);
int64_t floor_d_to_l(double value);
int64_t floor_s_to_l(float value);
int32_t floor_d_to_w(double value);
int32_t floor_s_to_w(float value);
// Rounded in the host's current rounding mode.
int64_t rint_d_to_l(double value);
int64_t rint_s_to_l(float value);
int32_t rint_d_to_w(double value);
int32_t rint_s_to_w(float value);
// Rounded to nearest, halfway cases away from zero.
int64_t round_d_to_l(double value);
int64_t round_s_to_l(float value);
int32_t round_d_to_w(double value);
int32_t round_s_to_w(float value);

// The calling thread's rounding mode in the MIPS encoding: 0 to nearest, 1 toward zero,
// 2 upward, 3 downward (a mode the encoding lacks reads as 0).
int32_t get_host_rounding_mode();
// Sets the calling thread's rounding mode from value & 3 in the same encoding.
void set_host_rounding_mode(int32_t value);

}  // namespace Zentrock
