#pragma once
// KORVEL_NOT_SPECIALISED, inside __attribute__((...)): the compiler neither inlines, clones nor
// specialises the function, so every call reaches its entry, where a test writes a jump or a
// patch. GCC's noipa says so; clang has no such attribute and does neither to a function it may
// not inline whose address escapes (called from other files or kept in a table), so noinline
// does there.
#if defined(__clang__)
#define KORVEL_NOT_SPECIALISED noinline
#else
#define KORVEL_NOT_SPECIALISED noipa
#endif
