#pragma once
// Checks of the console stack frames that recompiled routines open, in checked builds
// (KORVEL_CHECKED_FRAMES=1, every build type but Release): a stack argument written outside
// the calling routine's frame, and a stack argument read by a routine whose own frame is open
// (sp then points into that frame, not at the caller's words), end the program at once.
//
// Each host thread keeps the frames open on it, innermost last, with the number of calls
// running out of each: a stack read while the innermost frame has a call running is the
// callee reading its caller's words, which is right.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "recomp/context.h"

#if KORVEL_CHECKED_FRAMES
#include <vector>
#endif

namespace recomp::frame_checks {

#if KORVEL_CHECKED_FRAMES

struct OpenFrame {
    const recomp_context* ctx;
    gpr sp;         // sp while the frame is open
    uint32_t size;  // bytes
    unsigned calls_running;
};

inline thread_local std::vector<OpenFrame> open_frames;

[[noreturn]] inline void fail(const char* message, unsigned slot, uint32_t size) {
    std::fprintf(stderr, message, slot, size);
    std::fflush(stderr);
    std::abort();
}

// The innermost frame open on this thread, when it belongs to `ctx`; else null.
inline OpenFrame* innermost(const recomp_context* ctx) {
    if (open_frames.empty() || open_frames.back().ctx != ctx) {
        return nullptr;
    }
    return &open_frames.back();
}

inline void open_frame(const recomp_context* ctx, uint32_t size) {
    open_frames.push_back({ctx, ctx->r29, size, 0});
}

inline void close_frame(const recomp_context* ctx) {
    if (innermost(ctx) != nullptr) {
        open_frames.pop_back();
    }
}

// Argument slot `slot` (>= 4) is about to be written at sp + 4 * slot for a call.
inline void check_stack_write(const recomp_context* ctx, unsigned slot) {
    const OpenFrame* frame = innermost(ctx);
    uint32_t size = frame != nullptr ? frame->size : 0;
    if (slot < 4 || frame == nullptr || frame->sp != ctx->r29 || 4 * slot + 4 > size) {
        fail("[recomp] stack argument %u lies outside the calling routine's %u-byte frame\n", slot, size);
    }
}

// Argument slot `slot` (>= 4) is about to be read from sp + 4 * slot.
inline void check_stack_read(const recomp_context* ctx, unsigned slot) {
    const OpenFrame* frame = innermost(ctx);
    if (frame != nullptr && frame->sp == ctx->r29 && frame->calls_running == 0) {
        fail(
            "[recomp] stack argument %u read from the routine's own %u-byte frame: read arguments before "
            "opening the frame\n",
            slot, frame->size);
    }
}

// Marks a call running out of the innermost frame for as long as it lives.
class CallInProgress {
public:
    explicit CallInProgress(const recomp_context* ctx) {
        if (OpenFrame* frame = innermost(ctx)) {
            ++frame->calls_running;
            index_ = open_frames.size() - 1;
        }
    }
    ~CallInProgress() {
        if (index_ < open_frames.size()) {
            --open_frames[index_].calls_running;
        }
    }
    CallInProgress(const CallInProgress&) = delete;
    CallInProgress& operator=(const CallInProgress&) = delete;

private:
    std::size_t index_ = SIZE_MAX;
};

#else

inline void open_frame(const recomp_context*, uint32_t) {}
inline void close_frame(const recomp_context*) {}
inline void check_stack_write(const recomp_context*, unsigned) {}
inline void check_stack_read(const recomp_context*, unsigned) {}
class CallInProgress {
public:
    explicit CallInProgress(const recomp_context*) {}
};

#endif

}  // namespace recomp::frame_checks
