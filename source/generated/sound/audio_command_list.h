#pragma once
// The writer of the game synthesizer's audio command list. Every command of a frame goes through
// it, so that the list never runs past its end: the commands a voice's pull writes must leave
// room for the fixed commands (buses, reverb, interleave and save) of the chunk being built and
// of the frame's chunks still to come. A voice command that would reach into that room is not
// written; the auxiliary bus then rolls the voice back to where its commands began.
#include <cstdint>

namespace generated::sound {

// The list's end (the address after its last command), recorded when the audio manager
// allocates the list; 0 = not known, and nothing is bounded.
void set_audio_command_list_end(uint32_t end);

namespace audio_command_list {

// The fixed commands still to come in this frame once the chunk being built has written its
// voices.
void keep_room_for(uint32_t commands);

// A command of a voice's pull (decoder, resampler, envelope mixer): v = at + 8, or `at` when it
// would reach into the kept room (it is then not written and the list is marked overfull).
uint32_t append_voice(uint8_t* rdram, uint32_t at, uint32_t w0, uint32_t w1);

// A fixed command: written into the kept room, but never past the list's end.
uint32_t append_fixed(uint8_t* rdram, uint32_t at, uint32_t w0, uint32_t w1);

// Whether a voice command was refused since the last call; clears the mark.
bool take_overfull();

// Reports, once per list (the audio manager allocates one for the whole run), that a voice was
// silenced for a chunk because the list was full.
void report_silenced_voice();

}  // namespace audio_command_list
}  // namespace generated::sound
