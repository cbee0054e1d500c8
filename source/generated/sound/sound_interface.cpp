// How the game's threads start and shape the music player's sounds: effect starts (with retrigger
// and priority stealing) and the channel set-up they share, song starts with their channels set
// up held, the channel choice for a song's tracks, stops with fades, the per-handle setters and
// the bank selections for the next start.
#include <cstdint>
#include <optional>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "sound/music_player_layout.h"
#include "sound/sound_images.h"

using namespace recomp;
using namespace generated::sound;

namespace {

constexpr int32_t default_priority = -1;  // an effect's own priority from its bank
constexpr int32_t control_track = -1;
constexpr int32_t not_stopping = -1;
constexpr uint8_t notes_carry_velocity = 1;
// The song channel choice divides by the number of voiced channels; with none the division's
// break ends the program (the break lies in the choice; its entry is named).
constexpr uint32_t track_choice_division_break = 0x8007F278;

// The effect start's frame holds the stack arguments of its largest call, the restart on a given
// channel (pan and priority).
constexpr unsigned effect_start_stack_words = 2;

constexpr auto first_voiced = static_cast<int32_t>(music_player::unvoiced_channels);

int32_t channel_count(const uint8_t* rdram) {
    return load_s32(rdram, music_player::channel_count);
}

uint32_t channel_at(const uint8_t* rdram, int32_t c) {
    return load_u32(rdram, music_player::channels) + static_cast<uint32_t>(c) * music_channel::size;
}

bool is_free(const uint8_t* rdram, uint32_t channel) {
    return load_u32(rdram, channel + music_channel::read_pointer) == 0;
}
bool plays_effect(const uint8_t* rdram, uint32_t channel) {
    return load_u32(rdram, channel + music_channel::effect_bank) != 0;
}
int32_t priority_of(const uint8_t* rdram, uint32_t channel) {
    return load_s32(rdram, channel + music_channel::priority);
}

uint32_t effect_entry_of(uint32_t bank, uint32_t effect) {
    return bank + effect_bank::effects + effect_entry::size * effect;
}

int32_t effect_priority(const uint8_t* rdram, uint32_t bank, uint32_t effect, int32_t priority) {
    return priority == default_priority ? load_s32(rdram, effect_entry_of(bank, effect) + effect_entry::priority)
                                        : priority;
}

uint32_t take_handle(uint8_t* rdram) {
    uint32_t handle = load_u32(rdram, music_player::next_handle);
    store_u32(rdram, music_player::next_handle, handle + 1);
    return handle;
}

// Resets the channel and starts effect `effect` of `bank` on it under a new handle, which is
// returned: it plays from the next tick.
uint32_t set_up_effect_channel(uint8_t* rdram, recomp_context* ctx, uint32_t channel, uint32_t bank, uint32_t effect,
                               uint32_t volume, uint32_t pan, int32_t priority) {
    using namespace music_channel;
    call_routine(rdram, ctx, func_8007F13C, channel);
    uint32_t handle = take_handle(rdram);
    store_u16(rdram, channel + effect_number, static_cast<uint16_t>(effect));
    store_u32(rdram, channel + music_channel::effect_bank, bank);
    store_u16(rdram, channel + interface_volume, static_cast<uint16_t>(volume));
    store_u16(rdram, channel + interface_pan, static_cast<uint16_t>(pan));
    store_u32(rdram, channel + music_channel::handle, handle);
    store_u32(rdram, channel + music_channel::priority, static_cast<uint32_t>(priority));
    uint32_t samples = load_u32(rdram, bank + generated::sound::effect_bank::sample_bank);
    if (samples != 0) {
        store_u32(rdram, channel + music_channel::sample_bank, samples);
    }
    uint32_t sequence = load_u32(rdram, effect_entry_of(bank, effect) + effect_entry::sequence);
    store_u32(rdram, channel + main_sequence, sequence);
    store_u32(rdram, channel + read_pointer, sequence);
    return handle;
}

// The first voiced channel, by number, for which `matches` (taking the channel's address) holds.
template <typename Matches>
std::optional<int32_t> first_voiced_where(const uint8_t* rdram, Matches matches) {
    for (int32_t c = first_voiced; c < channel_count(rdram); ++c) {
        if (matches(channel_at(rdram, c))) {
            return c;
        }
    }
    return std::nullopt;
}

// The voiced channel playing effect `effect` of `bank`, if any: the first in channel order.
std::optional<int32_t> channel_playing(const uint8_t* rdram, uint32_t bank, uint32_t effect) {
    return first_voiced_where(rdram, [&](uint32_t channel) {
        return load_u16(rdram, channel + music_channel::effect_number) == effect &&
               load_u32(rdram, channel + music_channel::effect_bank) == bank;
    });
}

// The voiced effect channel of the lowest priority, the first or the last of equals; none when
// no voiced channel plays an effect.
std::optional<int32_t> lowest_priority_effect(const uint8_t* rdram, bool last_of_equals) {
    std::optional<int32_t> lowest;
    for (int32_t c = first_voiced; c < channel_count(rdram); ++c) {
        uint32_t channel = channel_at(rdram, c);
        if (!plays_effect(rdram, channel)) {
            continue;
        }
        int32_t priority = priority_of(rdram, channel);
        if (!lowest || priority < priority_of(rdram, channel_at(rdram, *lowest)) ||
            (last_of_equals && priority == priority_of(rdram, channel_at(rdram, *lowest)))) {
            lowest = c;
        }
    }
    return lowest;
}

// Resets the channel and sets it up for one of a song's tracks (or its control track), held.
void set_up_song_channel(uint8_t* rdram, recomp_context* ctx, uint32_t channel, uint32_t song, uint32_t flags,
                         uint32_t handle, uint32_t sequence) {
    using namespace music_channel;
    call_routine(rdram, ctx, func_8007F13C, channel);
    store_u8(rdram, channel + velocity_bytes, notes_carry_velocity);
    store_u32(rdram, channel + music_channel::song, song);
    store_u32(rdram, channel + music_channel::flags, flags);
    store_u32(rdram, channel + music_channel::handle, handle);
    store_u32(rdram, channel + main_sequence, sequence);
    store_u32(rdram, channel + read_pointer, sequence);
}

uint32_t table_word(const uint8_t* rdram, uint32_t song, uint32_t table, uint32_t track) {
    return load_u32(rdram, load_u32(rdram, song + table) + 4 * track);
}

uint32_t song_channel(uint8_t* rdram, recomp_context* ctx, uint32_t song, int32_t track) {
    return channel_at(
        rdram, static_cast<int32_t>(call_routine(rdram, ctx, func_8007F278, song, static_cast<uint32_t>(track))));
}

// Stops the channel over `fade` player ticks: a started channel fades (a fade of 0 ends it at
// the next player tick); a held one runs its first tick and ends.
void stop_channel(uint8_t* rdram, uint32_t channel, int32_t fade) {
    using namespace music_channel;
    uint32_t flags = load_u32(rdram, channel + music_channel::flags);
    if ((flags & channel_flag::held) == 0) {
        store_u32(rdram, channel + fade_length, static_cast<uint32_t>(fade != 0 ? fade : 1));
        store_u32(rdram, channel + stop_countdown, static_cast<uint32_t>(fade));
    } else {
        store_u32(rdram, channel + fade_length, 1);
        store_u32(rdram, channel + stop_countdown, 0);
        store_u32(rdram, channel + music_channel::flags, flags & ~channel_flag::held);
    }
}

bool stopping(const uint8_t* rdram, uint32_t channel) {
    return load_s32(rdram, channel + music_channel::stop_countdown) != not_stopping;
}

// Runs `change` on every channel of the handle; returns how many there were (none for handle 0).
template <typename Change>
uint32_t for_each_channel_of(const uint8_t* rdram, uint32_t handle, Change change) {
    uint32_t count = 0;
    if (handle == 0) {
        return count;
    }
    for (int32_t c = 0; c < channel_count(rdram); ++c) {
        uint32_t channel = channel_at(rdram, c);
        if (load_u32(rdram, channel + music_channel::handle) == handle) {
            change(channel);
            ++count;
        }
    }
    return count;
}

}  // namespace

// Starts the song record at a0: its channels are set up held and a release request lets them
// all start on the same tick; v0 = the song's handle.
extern "C" void func_8007CEE0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t song = argument(rdram, ctx, 0);
    uint32_t handle = call_routine(rdram, ctx, func_8007F6D0, song);
    call_routine(rdram, ctx, func_8007D8B8, handle);
    set_result(ctx, handle);
}

// Starts effect a0 of the one-shot effect bank (used once) or else the default one, with volume
// a1, pan a2 and priority at sp + 0x10 (-1: the effect's own). With the retrigger flag a3 an
// effect already playing from that bank restarts on its channel. v0 = the handle, or 0 when no
// bank is set or no channel could be had. The sample bank selected for the next start is
// cleared in every case; with none selected the bank's own is used.
extern "C" void func_8007D1E0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t effect = argument(rdram, ctx, 0);
    uint32_t volume = argument(rdram, ctx, 1);
    uint32_t pan = argument(rdram, ctx, 2);
    uint32_t retrigger = argument(rdram, ctx, 3);
    auto priority = static_cast<int32_t>(argument(rdram, ctx, 4));
    StackFrame frame(rdram, ctx, call_frame_size(effect_start_stack_words));
    uint32_t bank = load_u32(rdram, music_player::one_shot_effect_bank);
    if (bank != 0) {
        store_u32(rdram, music_player::one_shot_effect_bank, 0);
    } else {
        bank = load_u32(rdram, music_player::default_effect_bank);
    }
    uint32_t handle = 0;
    if (bank != 0) {
        if (load_u32(rdram, music_player::selected_sample_bank) == 0) {
            store_u32(rdram, music_player::selected_sample_bank, load_u32(rdram, bank + effect_bank::sample_bank));
        }
        std::optional<int32_t> playing = retrigger != 0 ? channel_playing(rdram, bank, effect) : std::nullopt;
        if (playing) {
            handle = frame.call(func_8007F478, channel_at(rdram, *playing), bank, effect, volume, pan,
                                static_cast<uint32_t>(effect_priority(rdram, bank, effect, priority)));
        } else {
            handle = frame.call(func_8007F528, bank, effect, volume, pan, static_cast<uint32_t>(priority));
        }
    }
    store_u32(rdram, music_player::selected_sample_bank, 0);
    set_result(ctx, handle);
}

// Stops every playing effect (a0 bit 0) and every music channel, control tracks among them (bit
// 1: the kind bits of the master volumes), over a1 player ticks. Channels already stopping keep
// their fade.
extern "C" void func_8007D2F8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t flags = argument(rdram, ctx, 0);
    auto fade = static_cast<int32_t>(argument(rdram, ctx, 1));
    for (int32_t c = 0; c < channel_count(rdram); ++c) {
        uint32_t channel = channel_at(rdram, c);
        uint32_t kind_flag =
            plays_effect(rdram, channel) ? music_player::effect_volume_flag : music_player::music_volume_flag;
        if (!stopping(rdram, channel) && !is_free(rdram, channel) && (flags & kind_flag) != 0) {
            stop_channel(rdram, channel, fade);
        }
    }
}

// Stops every channel of handle a0 over a1 player ticks; v0 = the channels stopped (not those
// already stopping; none for handle 0).
extern "C" void func_8007D444(uint8_t* rdram, recomp_context* ctx) {
    uint32_t handle = argument(rdram, ctx, 0);
    auto fade = static_cast<int32_t>(argument(rdram, ctx, 1));
    uint32_t stopped = 0;
    for_each_channel_of(rdram, handle, [&](uint32_t channel) {
        if (!stopping(rdram, channel)) {
            stop_channel(rdram, channel, fade);
            ++stopped;
        }
    });
    set_result(ctx, stopped);
}

// v0 = the number of channels of handle a0 (0 for handle 0).
extern "C" void func_8007D4F8(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, for_each_channel_of(rdram, argument(rdram, ctx, 0), [](uint32_t) {}));
}

// Volume a1 for every channel of handle a0; v0 = their number.
extern "C" void func_8007D550(uint8_t* rdram, recomp_context* ctx) {
    uint32_t handle = argument(rdram, ctx, 0);
    auto volume = static_cast<uint16_t>(argument(rdram, ctx, 1));
    set_result(ctx, for_each_channel_of(rdram, handle, [&](uint32_t channel) {
                   store_u16(rdram, channel + music_channel::interface_volume, volume);
               }));
}

// Pan a1 for every channel of handle a0, sent again at the next player tick; v0 = their number.
extern "C" void func_8007D5B0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t handle = argument(rdram, ctx, 0);
    auto pan = static_cast<uint16_t>(argument(rdram, ctx, 1));
    set_result(ctx, for_each_channel_of(rdram, handle, [&](uint32_t channel) {
                   store_u16(rdram, channel + music_channel::interface_pan, pan);
                   store_u8(rdram, channel + music_channel::last_pan, 0xFF);
               }));
}

// Pitch offset a1 (float bits, semitones) for every channel of handle a0, replacing the previous
// one beside the sequence's fine tune; v0 = their number.
extern "C" void func_8007D620(uint8_t* rdram, recomp_context* ctx) {
    auto [handle, pitch_offset] = read_arguments<uint32_t, float>(rdram, ctx);
    float offset = pitch_offset;  // a lambda takes a copy, not the structured binding itself
    set_result(ctx, for_each_channel_of(rdram, handle, [&](uint32_t channel) {
                   float fine_tune = load_f32(rdram, channel + music_channel::fine_tune);
                   store_f32(rdram, channel + music_channel::pitch_offset, fine_tune + offset);
               }));
}

// Selects the installed sample bank at a0 for the next start (a bank not installed, or 0,
// selects nothing); v0 = the bank selected now.
extern "C" void func_8007D7E0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t bank = argument(rdram, ctx, 0);
    if (bank != 0 && (load_u32(rdram, bank + sample_bank::flags) & sample_bank::installed_bit) != 0) {
        store_u32(rdram, music_player::selected_sample_bank, bank);
    }
    set_result(ctx, load_u32(rdram, music_player::selected_sample_bank));
}

// The next effect start takes its effect from the effect bank at a0.
extern "C" void func_8007DA04(uint8_t* rdram, recomp_context* ctx) {
    store_u32(rdram, music_player::one_shot_effect_bank, argument(rdram, ctx, 0));
}

// Sets the channel flags of every channel of handle a0 to (flags AND a1) OR a2.
extern "C" void func_8007F93C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t handle = argument(rdram, ctx, 0);
    uint32_t keep = argument(rdram, ctx, 1);
    uint32_t add = argument(rdram, ctx, 2);
    for (int32_t c = 0; c < channel_count(rdram); ++c) {
        uint32_t channel = channel_at(rdram, c);
        if (load_u32(rdram, channel + music_channel::handle) == handle) {
            store_u32(rdram, channel + music_channel::flags,
                      (load_u32(rdram, channel + music_channel::flags) & keep) | add);
        }
    }
}

// Restarts the channel at a0 with effect a2 of bank a1, volume a3, pan at sp + 0x10 and priority
// at sp + 0x14; v0 = its new handle.
extern "C" void func_8007F478(uint8_t* rdram, recomp_context* ctx) {
    uint32_t channel = argument(rdram, ctx, 0);
    uint32_t bank = argument(rdram, ctx, 1);
    uint32_t effect = argument(rdram, ctx, 2);
    uint32_t volume = argument(rdram, ctx, 3);
    uint32_t pan = argument(rdram, ctx, 4);
    auto priority = static_cast<int32_t>(argument(rdram, ctx, 5));
    set_result(ctx, set_up_effect_channel(rdram, ctx, channel, bank, effect, volume, pan, priority));
}

// Starts effect a1 of bank a0 with volume a2, pan a3 and priority at sp + 0x10 (-1: the
// effect's own) on the first free voiced channel, or else takes over the busy effect channel of
// the lowest priority (the first of equals) when that is below the new one's; song channels are
// never taken. v0 = the handle, or 0 when nothing started.
extern "C" void func_8007F528(uint8_t* rdram, recomp_context* ctx) {
    uint32_t bank = argument(rdram, ctx, 0);
    uint32_t effect = argument(rdram, ctx, 1);
    uint32_t volume = argument(rdram, ctx, 2);
    uint32_t pan = argument(rdram, ctx, 3);
    int32_t priority = effect_priority(rdram, bank, effect, static_cast<int32_t>(argument(rdram, ctx, 4)));
    std::optional<int32_t> chosen = first_voiced_where(rdram, [&](uint32_t channel) {
        return is_free(rdram, channel);
    });
    if (!chosen) {
        std::optional<int32_t> lowest = lowest_priority_effect(rdram, false);
        if (lowest && priority_of(rdram, channel_at(rdram, *lowest)) < priority) {
            chosen = lowest;
        }
    }
    uint32_t handle = 0;
    if (chosen) {
        handle = set_up_effect_channel(rdram, ctx, channel_at(rdram, *chosen), bank, effect, volume, pan, priority);
    }
    set_result(ctx, handle);
}

// Sets up every channel of the song record at a0, held, under one new handle (v0): the control
// track on a channel flagged as such, then each track that has a main sequence with its volume
// and pitch sequences. The record is relocated first, once; the sample bank selected for the
// next start is cleared.
extern "C" void func_8007F6D0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t song = argument(rdram, ctx, 0);
    relocate_song_record(rdram, ctx, song);
    uint32_t handle = take_handle(rdram);
    set_up_song_channel(rdram, ctx, song_channel(rdram, ctx, song, control_track), song,
                        channel_flag::held | channel_flag::control_track, handle,
                        load_u32(rdram, song + song_record::control_sequence));
    int32_t tracks = load_s32(rdram, song + song_record::track_count);
    for (int32_t t = 0; t < tracks; ++t) {
        auto track = static_cast<uint32_t>(t);
        uint32_t sequence = table_word(rdram, song, song_record::tracks, track);
        if (sequence == 0) {
            continue;
        }
        uint32_t channel = song_channel(rdram, ctx, song, t);
        set_up_song_channel(rdram, ctx, channel, song, channel_flag::held, handle, sequence);
        uint32_t volume = table_word(rdram, song, song_record::volume_sequences, track);
        uint32_t pitch = table_word(rdram, song, song_record::pitch_sequences, track);
        store_u32(rdram, channel + music_channel::volume_sequence_start, volume);
        store_u32(rdram, channel + music_channel::volume_sequence, volume);
        store_u32(rdram, channel + music_channel::pitch_sequence_start, pitch);
        store_u32(rdram, channel + music_channel::pitch_sequence, pitch);
    }
    store_u32(rdram, music_player::selected_sample_bank, 0);
    set_result(ctx, handle);
}

// The channel number for track a1 of the song record at a0 (-1: its control track), by the first
// rule that finds one: a free unvoiced channel (control track only); a free voiced channel; the
// effect channel of the lowest priority (the last of equals), whatever the song's; a channel of
// another song; for a track, the channel already playing it; else track mod voiced channels,
// plus 4 (3 for the control track).
extern "C" void func_8007F278(uint8_t* rdram, recomp_context* ctx) {
    uint32_t song = argument(rdram, ctx, 0);
    auto track = static_cast<int32_t>(argument(rdram, ctx, 1));
    auto free = [&](uint32_t channel) {
        return is_free(rdram, channel);
    };
    std::optional<int32_t> chosen;
    for (int32_t c = 0; track == control_track && !chosen && c < first_voiced; ++c) {
        if (free(channel_at(rdram, c))) {
            chosen = c;
        }
    }
    if (!chosen) {
        chosen = first_voiced_where(rdram, free);
    }
    if (!chosen) {
        chosen = lowest_priority_effect(rdram, true);
    }
    if (!chosen) {
        chosen = first_voiced_where(rdram, [&](uint32_t channel) {
            return !plays_effect(rdram, channel) && load_u32(rdram, channel + music_channel::song) != song;
        });
    }
    if (!chosen && track >= 0) {
        uint32_t sequence = table_word(rdram, song, song_record::tracks, static_cast<uint32_t>(track));
        chosen = first_voiced_where(rdram, [&](uint32_t channel) {
            return load_u32(rdram, channel + music_channel::song) == song &&
                   load_u32(rdram, channel + music_channel::main_sequence) == sequence;
        });
    }
    if (!chosen) {
        int32_t voiced = channel_count(rdram) - first_voiced;
        if (voiced == 0) {
            do_break(track_choice_division_break);
        }
        chosen = track % voiced + first_voiced;
    }
    set_result(ctx, static_cast<uint32_t>(*chosen));
}
