/*
 * Takes snapshots of the planted player's channels in console memory and turns the differences
 * between two of them into text lines for a call log. Planting writes the player's globals and has
 * a game routine reset each channel; PlayerWatch then keeps one view per channel, taken when it is
 * built and again each time it is called. Both work on the same fixed addresses, so a watch needs
 * no link to the planting code, but planting before watching keeps the planted state out of the
 * log. The remaining functions edit channel handles and read pointers directly, or pick the
 * watch's lines out of a log by their prefixes.
 */
#include "music_player_watch.h"

#include <bit>
#include <set>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "sound/music_player_layout.h"

namespace generated_test {
namespace {

namespace player = generated::sound::music_player;
namespace channel = generated::sound::music_channel;
using recomp::load_u16;
using recomp::load_u32;

constexpr uint32_t ring_length = 64;
constexpr uint32_t planted_effects = 500;

uint32_t channel_at(uint32_t c) {
    return planted_player_channels + c * channel::size;
}

// What the watch compares of a channel.
struct ChannelView {
    // Volume, pan and effect are 16-bit in memory and widened without sign, so FFFF prints as
    // FFFF. Pitch holds the raw bits of a float.
    uint32_t handle, countdown, fade, volume, pan, pitch, flags, song, effect_bank, effect, priority;
    bool operator==(const ChannelView&) const = default;
};

ChannelView view_of(const uint8_t* rdram, uint32_t c) {
    uint32_t at = channel_at(c);
    return {load_u32(rdram, at + channel::handle),        load_u32(rdram, at + channel::stop_countdown),
            load_u32(rdram, at + channel::fade_length),   load_u16(rdram, at + channel::interface_volume),
            load_u16(rdram, at + channel::interface_pan), load_u32(rdram, at + channel::pitch_offset),
            load_u32(rdram, at + channel::flags),         load_u32(rdram, at + channel::song),
            load_u32(rdram, at + channel::effect_bank),   load_u16(rdram, at + channel::effect_number),
            load_u32(rdram, at + channel::priority)};
}

// Keeps a plain pointer to console memory, which must outlive the log that holds the watch.
class PlayerWatch {
public:
    explicit PlayerWatch(const uint8_t* rdram) : rdram_(rdram), seen_(planted_player_channel_count) {
        look();
    }

    void operator()(std::vector<std::string>& lines) {
        // The old views are copied first because look() overwrites them in place.
        std::vector<ChannelView> before = seen_;
        look();
        std::set<std::string> once;  // a handle's channels change together: one line for them
        auto add = [&](const std::string& line) {
            if (once.insert(line).second) {
                lines.push_back(line);
            }
        };
        for (uint32_t c = 0; c < planted_player_channel_count; ++c) {
            const ChannelView& was = before[c];
            const ChannelView& now = seen_[c];
            std::string handle = hex(now.handle);
            // A new handle means a new sound on the channel. Its volume and pan belong to the
            // start, so the comparisons with the previous sound further down are skipped.
            if (now.handle != was.handle && now.handle != 0) {
                // A non-zero effect bank marks an effect. A song is reported from its control
                // track's channel alone; its other tracks add no start line.
                if (now.effect_bank != 0) {
                    add("effect " + hex(now.effect) + " of " + hex(now.effect_bank) + " handle " + handle + " volume " +
                        hex(now.volume) + " pan " + hex(now.pan) + " priority " + hex(now.priority));
                } else if ((now.flags & generated::sound::channel_flag::control_track) != 0) {
                    add("song " + hex(now.song) + " handle " + handle);
                }
                if (now.pitch != 0) {
                    add("pitch " + handle + " " + hex(now.pitch));  // set since the start
                }
                continue;
            }
            if (now.handle == 0) {
                continue;
            }
            // 0xFFFFFFFF stands for no stop under way. Leaving it is the stop, and the first
            // countdown seen is the fade: 60 ticks print as "fade 3C". Later countdown steps give
            // no line.
            if (now.countdown != was.countdown && was.countdown == 0xFFFFFFFF) {
                add("stop " + handle + " fade " + hex(now.countdown));
            }
            if (now.volume != was.volume) {
                add("volume " + handle + " " + hex(now.volume));
            }
            if (now.pan != was.pan) {
                add("pan " + handle + " " + hex(now.pan));
            }
            if (now.pitch != was.pitch) {
                add("pitch " + handle + " " + hex(now.pitch));
            }
        }
    }

private:
    void look() {
        for (uint32_t c = 0; c < planted_player_channel_count; ++c) {
            seen_[c] = view_of(rdram_, c);
        }
    }
    const uint8_t* rdram_;
    std::vector<ChannelView> seen_;
};

}  // namespace

void plant_music_player(uint8_t* rdram, recomp_context* ctx) {
    using recomp::store_u32;
    store_u32(rdram, player::rate, 60);
    store_u32(rdram, player::tick_microseconds, 16666);
    store_u32(rdram, player::channel_count, planted_player_channel_count);
    store_u32(rdram, player::channels, planted_player_channels);
    store_u32(rdram, player::first_voiced_channel, channel_at(player::unvoiced_channels));
    // Handles start at 1 because the watch reads handle 0 as a free channel.
    store_u32(rdram, player::next_handle, 1);
    store_u32(rdram, player::ring_entries, planted_player_ring);
    store_u32(rdram, player::ring_length, ring_length);
    store_u32(rdram, player::ring_read, 0);
    store_u32(rdram, player::ring_write, 0);
    recomp::fill_console(rdram, planted_effect_bank, 0, 0x1000);
    for (uint32_t e = 0; e < planted_effects; ++e) {
        store_u32(
            rdram,
            planted_effect_bank + generated::sound::effect_bank::effects + generated::sound::effect_entry::size * e,
            planted_effect_bank);
    }
    store_u32(rdram, player::default_effect_bank, planted_effect_bank);
    for (uint32_t c = 0; c < planted_player_channel_count; ++c) {
        // The flag is cleared first so that the reset routine finds no voice sounding on the
        // channel.
        recomp::store_u8(rdram, channel_at(c) + channel::voice_sounding, 0);
        recomp::call_routine(rdram, ctx, func_8007F13C, channel_at(c));
    }
}

void watch_music_player(CallLog& log, const uint8_t* rdram) {
    log.watch(PlayerWatch(rdram));
}

void plant_watched_music_player(CallLog& log, uint8_t* rdram, recomp_context* ctx) {
    plant_music_player(rdram, ctx);
    watch_music_player(log, rdram);
}

// The bank's address merely serves as a non-zero read pointer. A watch already running sees the
// handle as a start if the channel has an effect bank or the control track flag.
void keep_playing(uint8_t* rdram, uint32_t c, uint32_t handle) {
    recomp::store_u32(rdram, channel_at(c) + channel::read_pointer, planted_effect_bank);
    recomp::store_u32(rdram, channel_at(c) + channel::handle, handle);
}

// Walks the whole table because several channels can share a handle. The watch logs nothing for a
// channel whose handle is now 0.
void end_playing(uint8_t* rdram, uint32_t handle) {
    for (uint32_t c = 0; c < planted_player_channel_count; ++c) {
        if (load_u32(rdram, channel_at(c) + channel::handle) == handle) {
            recomp::store_u32(rdram, channel_at(c) + channel::handle, 0);
            recomp::store_u32(rdram, channel_at(c) + channel::read_pointer, 0);
        }
    }
}

void end_planted_sounds(uint8_t* rdram) {
    for (uint32_t c = 0; c < planted_player_channel_count; ++c) {
        recomp::store_u32(rdram, channel_at(c) + channel::read_pointer, 0);
    }
}

bool is_player_line(const std::string& line) {
    for (const char* kind : {"effect ", "song ", "stop ", "volume ", "pan ", "pitch "}) {
        // A master volume line such as "effect volume 7FFF" also begins with "effect ", so the
        // prefix alone is not enough.
        if (line.rfind(kind, 0) == 0 && line.rfind("effect volume ", 0) != 0 && line.rfind("music volume ", 0) != 0) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> effect_lines(const std::vector<std::string>& lines) {
    std::vector<std::string> started;
    for (const std::string& line : lines) {
        if (line.rfind("effect ", 0) == 0 && line.find(" of ") != std::string::npos) {
            started.push_back(line);
        }
    }
    return started;
}

std::vector<uint32_t> effects_started(const std::vector<std::string>& lines) {
    std::vector<uint32_t> started;
    for (const std::string& line : effect_lines(lines)) {
        // Skips the 7 characters of "effect "; stoul then stops at the next space, so "effect 1A
        // of 80703000" gives 26.
        started.push_back(static_cast<uint32_t>(std::stoul(line.substr(7), nullptr, 16)));
    }
    return started;
}

}  // namespace generated_test
