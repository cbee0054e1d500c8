#pragma once
// KORVEL_KEPT_WHOLE, inside __attribute__((...)): the compiler keeps the function one body of its
// own that every call enters, neither inlined nor copied into tailored variants, so a jump or a
// patch a test writes at its entry is always reached. GCC's noipa says so; clang has no such
// attribute and makes no such copies of a function it may not inline whose address escapes
// (called from other files or kept in a table), so noinline does there.
#if defined(__clang__)
#define KORVEL_KEPT_WHOLE noinline
#else
#define KORVEL_KEPT_WHOLE noipa
#endif
