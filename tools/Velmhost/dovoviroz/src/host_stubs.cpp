/*
 * Replaces several console OS routines with stubs that log the call and at most put a result in
 * r2. The two KMC status calls share one emulated word, so a value written by one is read back by
 * the other. Logging stops after the first 16 calls of each counter, while the stubs keep working.
 */
#include "recomp/host_stubs.h"

#include <atomic>
#include <cstdio>

#include "recomp/calls.h"

namespace recomp {
namespace {

constexpr uint32_t logged_calls = 16;

// Shared by all stubs except `__osSiRawStartDma`, which has its own counter: once one stub has
// been called 16 times, the others log nothing either.
std::atomic<uint32_t> host_stub_call_count{0};
std::atomic<uint32_t> si_trace_call_count{0};
// A status read before the first write returns 1.
std::atomic<uint32_t> emulated_status_word{1};

void log_stub_call(const char* name) {
    uint32_t call = ++host_stub_call_count;
    if (call <= logged_calls) {
        std::fprintf(stderr, "[host-stub] %s invoked (call %u)\n", name, call);
    }
}

uint32_t low_word(gpr value) {
    return static_cast<uint32_t>(value);
}

}  // namespace

void __osDispatchThread(uint8_t*, recomp_context*) {
    log_stub_call("__osDispatchThread");
}

void __osEnqueueAndYield(uint8_t*, recomp_context*) {
    log_stub_call("__osEnqueueAndYield");
}

void __osEnqueueThread(uint8_t*, recomp_context*) {
    log_stub_call("__osEnqueueThread");
}

void __osPopThread(uint8_t*, recomp_context* ctx) {
    log_stub_call("__osPopThread");
    ctx->r2 = 0;
}

void __osSetCompare(uint8_t*, recomp_context*) {
    log_stub_call("__osSetCompare");
}

void kmc_mfc0_status(uint8_t*, recomp_context* ctx) {
    log_stub_call("KMC mfc0 status");
    ctx->r2 = emulated_status_word.load();  // zero-extended
}

void kmc_mtc0_status(uint8_t*, recomp_context* ctx) {
    log_stub_call("KMC mtc0 status");
    emulated_status_word.exchange(low_word(ctx->r4));
}

void __osSiRawStartDma(uint8_t*, recomp_context* ctx) {
    uint32_t call = ++si_trace_call_count;
    if (call <= logged_calls) {
        std::fprintf(stderr,
                     "[si] __osSiRawStartDma call=%u direction=%u buffer=0x%08X caller=0x%08X sp=0x%08X s0=0x%08X "
                     "s1=0x%08X s2=0x%08X s3=0x%08X s4=0x%08X s5=0x%08X s6=0x%08X s7=0x%08X\n",
                     call, low_word(ctx->r4), low_word(ctx->r5), low_word(ctx->r31), low_word(ctx->r29),
                     low_word(ctx->r16), low_word(ctx->r17), low_word(ctx->r18), low_word(ctx->r19), low_word(ctx->r20),
                     low_word(ctx->r21), low_word(ctx->r22), low_word(ctx->r23));
    }
    // No transfer is started; the caller just gets 0.
    ctx->r2 = 0;
}

}  // namespace recomp
