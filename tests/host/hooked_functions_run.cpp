/*
 * Calls the hookable functions at boot and reports what came back. Each call passes one argument
 * in r4 and takes the result from r2, while hooks append words to a log in the game's memory. The
 * boot must clear the log's count before the first call, and ends the run only after the line is
 * printed.
 */
#include "hooked_functions_run.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "host/release_thread.h"
#include "recomp/memory.h"
#include "recomp/overlays.h"
#include "support/hookable_game_code.h"

namespace test_support {
namespace {

uint64_t call_with(recomp_func_t* function, uint8_t* rdram, recomp_context* ctx, uint64_t a0) {
    ctx->r4 = a0;
    function(rdram, ctx);
    return ctx->r2;
}

std::string logged_hooks(uint8_t* rdram) {
    std::string text;
    const uint32_t count = recomp::load_u32(rdram, hook_log);
    // The count is a word of game memory, so the cap of 64 bounds the text whatever it holds.
    for (uint32_t i = 0; i < count && i < 64; ++i) {
        char word[16];
        std::snprintf(word, sizeof(word), "%s%X", text.empty() ? "" : " ",
                      recomp::load_u32(rdram, hook_log + 4 + 4 * i));
        text += word;
    }
    return text;
}

}  // namespace

void hooked_functions_boot(uint8_t* rdram, recomp_context* ctx) {
    ctx->r29 = 0xFFFFFFFF803FFFF0u;  // the test game's boot stack
    recomp::store_u32(rdram, hook_log, 0);
    const uint64_t add_offset = call_with(recomp::overlays::get_function(hookable::add_offset), rdram, ctx, 5);
    const uint64_t call_add = call_with(recomp::overlays::get_function(hookable::call_add), rdram, ctx, 5);
    // The argument is 6 here, so this result can be told from the table call's.
    const uint64_t native_call_add = call_with(hookable::native_function(hookable::call_add), rdram, ctx, 6);
    std::fprintf(stderr,
                 "[test-host] hooked functions: add_offset(5)=0x%" PRIX64 " call_add(5)=0x%" PRIX64
                 " native call_add(6)=0x%" PRIX64 " hooks=%s\n",
                 add_offset, call_add, native_call_add, logged_hooks(rdram).c_str());
    host::end_timed_run();
}

}  // namespace test_support
