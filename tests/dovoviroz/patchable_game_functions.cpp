#include "patchable_game_functions.h"

#include "support/kept_whole.h"

// Every call reaches the entry a patch writes. The first one starts a page and the others follow
// it in their own section, which keeps all four on that page.
#define PATCHABLE(alignment) \
    __attribute__((KORVEL_KEPT_WHOLE, aligned(alignment), section(".text.korvel_patchable_game_functions")))

extern "C" {

PATCHABLE(4096) void patchable_game_function_a(uint8_t*, recomp_context* ctx) {
    ctx->r2 = ctx->r4 + 0x100;
}

PATCHABLE(16) void patchable_game_function_b(uint8_t*, recomp_context* ctx) {
    ctx->r2 = ctx->r4 + 0x200;
}

PATCHABLE(16) void patchable_game_function_c(uint8_t*, recomp_context* ctx) {
    ctx->r2 = ctx->r4 + 0x300;
}

PATCHABLE(16) void patchable_page_neighbour(uint8_t*, recomp_context* ctx) {
    ctx->r2 = ctx->r2 + 1;
}
}
