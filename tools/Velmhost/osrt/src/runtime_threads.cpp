#include "osrt/runtime_threads.h"

#include "osrt/audio_input.h"
#include "osrt/event_threads.h"
#include "osrt/threads.h"
#include "osrt/timers.h"

namespace osrt {

void init_runtime_threads(uint8_t* rdram, renderer::WindowHandle window) {
    // Its message operations then deliver directly; it runs no console thread itself.
    set_is_game_thread(true);
    init_events(rdram, window);
    start_timer_thread(rdram);
    init_audio();
    start_thread_cleaner();
}

}  // namespace osrt
