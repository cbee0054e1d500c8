#include "osrt/callbacks.h"

namespace osrt {
namespace {

// Written once by set_callbacks before any reader thread starts; read without a lock after.
RuntimeCallbacks stored_callbacks;

}  // namespace

void set_callbacks(const RspCallbacks& rsp, const RendererCallbacks& renderer, const AudioCallbacks& audio,
                   const InputCallbacks& input, const GfxCallbacks& /*gfx: used only by the runtime's start*/,
                   const EventCallbacks& events, const ErrorHandlingCallbacks& errors, const ThreadCallbacks& threads) {
    stored_callbacks = RuntimeCallbacks{rsp, renderer, audio, input, events, errors, threads};
}

const RuntimeCallbacks& callbacks() {
    return stored_callbacks;
}

}  // namespace osrt
