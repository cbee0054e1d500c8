// The routines the game's trigger tables use as conditions or actions that always answer the
// same: 1 (always true, or an action that does nothing and reports done) or 0. They read
// nothing.
#include "generated/routines.h"
#include "recomp/recomp.h"

using recomp::set_result;

// Hands fixed answers back through the recompiled context: each routine passes a constant to
// set_result and returns, so neither its arguments nor console memory can change the outcome. The
// memory parameter is unnamed because nothing is loaded or stored, yet it stays so that the
// signature matches the other routines here. They share no state and need no order of calls; those
// answering 1 come first, those answering 0 last.
extern "C" void func_8001EE70(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
// The function itself returns void, so the context is the only way out for the answer. Without
// this call the result would be whatever the context held before.
extern "C" void func_8001F2F4(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
extern "C" void func_8001F2FC(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
extern "C" void func_8001F304(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
extern "C" void func_8001F30C(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
extern "C" void func_8001F984(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
extern "C" void func_8001F98C(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
extern "C" void func_8001F994(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
// Equal bodies still need separate definitions: extern "C" gives each routine its own unmangled
// symbol, and dropping one would break whatever refers to that name.
extern "C" void func_8001FA5C(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
extern "C" void func_8001FB80(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
extern "C" void func_8001FBC4(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
extern "C" void func_8001FBCC(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
extern "C" void func_8001FBD4(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
extern "C" void func_8001FE88(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
extern "C" void func_8002056C(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
// The 1 is the same answer func_80020B1C gives after setting a checkpoint's state, so the result
// alone does not tell an action that did nothing from one that did its work.
extern "C" void func_80020574(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
extern "C" void func_800206DC(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
extern "C" void func_800206E4(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
extern "C" void func_800206EC(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
extern "C" void func_800206F4(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
extern "C" void func_800206FC(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
extern "C" void func_800208D8(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
extern "C" void func_800208E0(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
extern "C" void func_800208E8(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
extern "C" void func_80020A74(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
extern "C" void func_80020A7C(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
extern "C" void func_80020A84(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
extern "C" void func_80020A8C(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
extern "C" void func_80020A94(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
extern "C" void func_80020A9C(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
extern "C" void func_80020AA4(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
extern "C" void func_80020AAC(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
extern "C" void func_80020AB4(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
extern "C" void func_80020ABC(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}
extern "C" void func_80020AC4(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 1);
}

// From here on the answer is 0: used as a condition, the routine never holds, whatever arguments
// the command carries. The zero is written explicitly, since an empty body would leave the earlier
// result in place.
extern "C" void func_80020C54(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 0);
}
extern "C" void func_80020C5C(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 0);
}
extern "C" void func_80020C64(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 0);
}
