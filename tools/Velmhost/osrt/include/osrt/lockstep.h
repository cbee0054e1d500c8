#pragma once
// Lockstep pacing, for runs that must repeat exactly (a test host's headless audio captures).
//
// Normally the VI Thread ticks on the wall clock and host threads post their messages whenever
// their work ends, so where in the game's code a message arrives depends on how the host's
// threads meet. In lockstep, once the game has started:
// - the VI Thread ticks only while the console waits for a host message (the idle thread, or a
//   thread polling for one) and none is posted; the console waits until the tick is done;
// - a console thread that hands a task to the SP Task Thread or the Gfx Thread waits until the
//   task's messages are posted, so they arrive at its next queue operation;
// - the console clock moves by one sixtieth of a second per tick, and the audio device's
//   playback by the frames a tick lasts at the game's rate, instead of the wall clock.
// Two runs of the same input then deliver every message at the same point of the game's code,
// so they fill console memory and the audio buffers alike, as fast as the machine runs them.
// Console timers still fire from the Timer Thread once the clock passes them, not at a fixed
// point of a tick. Without lockstep (every normal run) nothing here has any effect.
#include <cstdint>

namespace osrt {

// Before the runtime starts; the clock is then the manual console clock, at 0.
void use_lockstep_pacing();
bool lockstep_pacing();

// --- the console side ----------------------------------------------------------------------------
// A console thread that found no posted message (or could only post one back): waits until the
// VI Thread has run one tick, or until the runtime exits.
void wait_for_lockstep_tick();
// Around a task handed to a host thread: the console thread counts it, the host thread marks it
// finished once its messages are posted, and the console thread waits for that.
void lockstep_task_started();
void lockstep_task_finished();
void wait_for_lockstep_tasks();

// --- the VI Thread's side ------------------------------------------------------------------------
// Waits until a console thread waits for a tick; false when the runtime exits first.
bool wait_for_lockstep_turn();
// After the tick's messages are posted: lets the waiting console thread go on.
void end_lockstep_turn();

}  // namespace osrt
