#pragma once
// Helpers of the music player over its sound images that its routines share: the song record's
// one-time relocation (the first step of a song start), a note's sound look-up with its target
// pitch (the event step), and the loading of an envelope definition into a channel.
#include <cstdint>

#include "recomp/recomp.h"

namespace generated::sound {

// Relocates the song record at `song` in place once: its seven table words and the words of its
// track, volume-sequence and pitch-sequence tables, each non-zero word only.
void relocate_song_record(uint8_t* rdram, recomp_context* ctx, uint32_t song);

// What a note of a channel plays.
struct NoteSound {
    bool rest = false;         // the note is a rest: nothing else was looked up or changed
    uint32_t wave_number = 0;  // the sound map's entry for the channel's sound number
    uint32_t wave = 0;         // that wave's WaveRecord in the channel's sample bank
};

// Looks up note `note` of `channel`: a rest for the rest note, and on a song channel without a
// key map for a sound whose map entry is "no sound". Otherwise a key map, when the channel has
// one, gives the sound number, note pan, envelope and the note played; the wave comes from the
// channel's sound map and sample bank, and the target pitch (wave tuning + note + transposition)
// is stored.
NoteSound look_up_note(uint8_t* rdram, uint32_t channel, uint32_t note);

// Loads the 7-byte envelope definition at `definition` into `channel`, with its slopes scaled by
// the double constant at `constant`.
void load_envelope(uint8_t* rdram, uint32_t channel, uint32_t definition, uint32_t constant);

}  // namespace generated::sound
